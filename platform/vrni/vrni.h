/* Byte-order routines of the netCDF layer: copy arrays of 2-, 4- or 8-byte
 * values while reversing the byte order of each value. The destination comes
 * first, the source second; neither needs any alignment. On a big-endian host
 * these would be plain copies. */
#ifndef VRNI_H
#define VRNI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void vrni_swapn2b(void *dst, const void *src, int64_t n);
void vrni_swapn4b(void *dst, const void *src, int64_t n);
void vrni_swapn8b(void *dst, const void *src, int64_t n);
void vrni_swap4b(void *dst, const void *src);
void vrni_swap8b(void *dst, const void *src);

#ifdef __cplusplus
}
#endif

#endif /* VRNI_H */
