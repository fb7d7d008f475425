/* libvrnx: typed conversion between memory arrays and the netCDF external
 * data representation (big-endian XDR encoding).
 *
 * Every conversion routine is named vrnx_<op>_<external>_<memory> and takes
 *   cursor  the address of the caller's pointer into the external buffer; on
 *           return it points past every byte read or written, padding included;
 *   n       the element count (n <= 0 moves nothing and returns VRNX_NOERR);
 *   values  n elements of the memory type (written by readers, only read by
 *           writers).
 * ops: getn (external -> memory), putn (memory -> external), and for the 1- and
 * 2-byte external types pad_getn / pad_putn, which end the run on a 4-byte
 * boundary (writers store zero padding, readers skip it).
 * The result is VRNX_NOERR, or VRNX_ERANGE when at least one value did not fit
 * its target type; every element is still converted and stored.
 * All routines are reentrant. See docs/vrnx.md. */
#ifndef VRNX_H
#define VRNX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Zero, so a caller can test a result for truth to detect trouble. When one variable is carried
   over a series of runs, keep the first non-zero result: plain assignment would let a later
   VRNX_NOERR hide an earlier range error. */
#define VRNX_NOERR 0
/* Has the same value as NC_ERANGE in the netCDF C library. It says that some element was out of
   range but not which one or how many, so a caller that needs the position must compare the values
   itself. The parentheses keep the minus sign attached to the number when the macro stands inside
   a larger expression. */
#define VRNX_ERANGE (-60)

/* Big-endian 64-bit integers at an arbitrary address; no cursor moves. */
void get_ix_int64(const void *xp, long long *ip);
/* Stores 8 bytes, highest first, in two's complement: 1 becomes 00 00 00 00 00 00 00 01 and -2
   becomes FF seven times, then FE. The caller must have 8 writable bytes at xp and step the
   address itself between elements. */
void put_ix_int64(void *xp, const long long *ip);
/* Takes the same 8 bytes as get_ix_int64 but gives the top bit a positive weight: eight FF bytes
   are 18446744073709551615 here and -1 there. The caller therefore has to know the external type,
   since the bytes don't tell. */
void get_ix_uint64(const void *xp, unsigned long long *ip);
/* Byte order example: 258 is stored as six zero bytes, then 01 02. There is no status to return,
   because a 64-bit value fits its 8 external bytes. */
void put_ix_uint64(void *xp, const unsigned long long *ip);

/* The external type "long" is the 4-byte int: these equal
 * vrnx_getn_int_long and vrnx_putn_int_long. */
int vrnx_getn_long_long(const void **cursor, int64_t n, long *values);
/* The cursor moves 4 bytes per element whatever sizeof(long) is, so 3 elements take 12 bytes.
   Where long has 64 bits this is a narrowing: 2147483648 is one above the external maximum and
   gives VRNX_ERANGE. Writers take void **, readers const void **; C does not convert one to the
   other implicitly, so declare the cursor variable with the matching type. */
int vrnx_putn_long_long(void **cursor, int64_t n, const long *values);

/* External schar. */
int vrnx_getn_schar_schar(const void **cursor, int64_t n, signed char *values);
/* Half of the external byte values have no counterpart here: bytes 80 to FF stand for -128 to -1,
   which unsigned char cannot hold. Byte 7F reads as 127, while byte FF means -1 and is a range
   error, not 255. */
int vrnx_getn_schar_uchar(const void **cursor, int64_t n, unsigned char *values);
/* The target holds -128 to 127 completely, so no element can be out of range. Without the pad_
   prefix the cursor moves exactly n bytes and may stop off a 4-byte boundary, which is what a run
   read in several pieces needs. */
int vrnx_getn_schar_short(const void **cursor, int64_t n, short *values);
int vrnx_getn_schar_ushort(const void **cursor, int64_t n, unsigned short *values);
int vrnx_getn_schar_int(const void **cursor, int64_t n, int *values);
int vrnx_getn_schar_uint(const void **cursor, int64_t n, unsigned int *values);
int vrnx_getn_schar_long(const void **cursor, int64_t n, long *values);
/* A float represents whole numbers up to 2^24 exactly, so the external values -128 to 127 arrive
   without rounding. */
int vrnx_getn_schar_float(const void **cursor, int64_t n, float *values);
int vrnx_getn_schar_double(const void **cursor, int64_t n, double *values);
int vrnx_getn_schar_int64(const void **cursor, int64_t n, long long *values);
/* Width does not help against the sign: external -1 has no unsigned 64-bit value, so it is a range
   error here although the target is eight times as wide. */
int vrnx_getn_schar_uint64(const void **cursor, int64_t n, unsigned long long *values);
/* For a run that starts on a 4-byte boundary, the bytes skipped are (4 - n % 4) % 4: n = 5 reads 5
   and skips 3, n = 8 skips none. Use the padded form only for the last piece of a run. Two padded
   calls with 5 and 3 elements move the cursor 8 + 4 = 12 bytes, where the 8 elements together
   occupy 8. */
int vrnx_pad_getn_schar_schar(const void **cursor, int64_t n, signed char *values);
int vrnx_pad_getn_schar_uchar(const void **cursor, int64_t n, unsigned char *values);
int vrnx_pad_getn_schar_short(const void **cursor, int64_t n, short *values);
int vrnx_pad_getn_schar_ushort(const void **cursor, int64_t n, unsigned short *values);
/* The padding depends on the external width, not on the memory type: 5 elements still take 5 + 3
   bytes of the buffer, while values needs room for 5 ints. */
int vrnx_pad_getn_schar_int(const void **cursor, int64_t n, int *values);
int vrnx_pad_getn_schar_uint(const void **cursor, int64_t n, unsigned int *values);
int vrnx_pad_getn_schar_long(const void **cursor, int64_t n, long *values);
int vrnx_pad_getn_schar_float(const void **cursor, int64_t n, float *values);
int vrnx_pad_getn_schar_double(const void **cursor, int64_t n, double *values);
int vrnx_pad_getn_schar_int64(const void **cursor, int64_t n, long long *values);
int vrnx_pad_getn_schar_uint64(const void **cursor, int64_t n, unsigned long long *values);
/* Source and target share the range -128 to 127, so range errors cannot occur and the bytes go out
   unchanged. */
int vrnx_putn_schar_schar(void **cursor, int64_t n, const signed char *values);
/* Values 128 to 255 exceed the external maximum of 127: 100 fits, 200 gives VRNX_ERANGE. Data that
   uses the full unsigned range belongs in vrnx_putn_uchar_uchar. */
int vrnx_putn_schar_uchar(void **cursor, int64_t n, const unsigned char *values);
int vrnx_putn_schar_short(void **cursor, int64_t n, const short *values);
int vrnx_putn_schar_ushort(void **cursor, int64_t n, const unsigned short *values);
/* One int shrinks to one byte, so only -128 to 127 fits: -128 is accepted, while -129 and 128 are
   range errors. */
int vrnx_putn_schar_int(void **cursor, int64_t n, const int *values);
int vrnx_putn_schar_uint(void **cursor, int64_t n, const unsigned int *values);
int vrnx_putn_schar_long(void **cursor, int64_t n, const long *values);
int vrnx_putn_schar_float(void **cursor, int64_t n, const float *values);
/* The external type holds whole numbers only, so a fraction such as that of 2.5 cannot survive the
   round trip even though its size is in range. A value like 1000.0 is out of range altogether. */
int vrnx_putn_schar_double(void **cursor, int64_t n, const double *values);
int vrnx_putn_schar_int64(void **cursor, int64_t n, const long long *values);
int vrnx_putn_schar_uint64(void **cursor, int64_t n, const unsigned long long *values);
/* The buffer must have room for the rounded length, not just for n bytes: from a 4-byte boundary,
   n = 6 writes 6 data bytes and 2 zeros, 8 in total. Since the padding is written as zeros, the
   output does not depend on what the buffer held before. */
int vrnx_pad_putn_schar_schar(void **cursor, int64_t n, const signed char *values);
int vrnx_pad_putn_schar_uchar(void **cursor, int64_t n, const unsigned char *values);
int vrnx_pad_putn_schar_short(void **cursor, int64_t n, const short *values);
int vrnx_pad_putn_schar_ushort(void **cursor, int64_t n, const unsigned short *values);
/* A range error does not shorten the run. With n = 3 and values 1, 300, 2 the result is
   VRNX_ERANGE, yet three data bytes and one zero are written and the cursor ends 4 bytes further
   on, so the next run still lands in its proper place. */
int vrnx_pad_putn_schar_int(void **cursor, int64_t n, const int *values);
int vrnx_pad_putn_schar_uint(void **cursor, int64_t n, const unsigned int *values);
int vrnx_pad_putn_schar_long(void **cursor, int64_t n, const long *values);
int vrnx_pad_putn_schar_float(void **cursor, int64_t n, const float *values);
int vrnx_pad_putn_schar_double(void **cursor, int64_t n, const double *values);
int vrnx_pad_putn_schar_int64(void **cursor, int64_t n, const long long *values);
int vrnx_pad_putn_schar_uint64(void **cursor, int64_t n, const unsigned long long *values);

/* External uchar. */
int vrnx_getn_uchar_schar(const void **cursor, int64_t n, signed char *values);
/* Both sides hold 0 to 255, so the bytes carry over as they are and no range error is possible. */
int vrnx_getn_uchar_uchar(const void **cursor, int64_t n, unsigned char *values);
/* The external byte has no sign: FF reads as 255 here, where vrnx_getn_schar_short gives -1 for
   the same byte. Choosing the wrong external type is thus not reported by the status. */
int vrnx_getn_uchar_short(const void **cursor, int64_t n, short *values);
int vrnx_getn_uchar_ushort(const void **cursor, int64_t n, unsigned short *values);
int vrnx_getn_uchar_int(const void **cursor, int64_t n, int *values);
int vrnx_getn_uchar_uint(const void **cursor, int64_t n, unsigned int *values);
int vrnx_getn_uchar_long(const void **cursor, int64_t n, long *values);
int vrnx_getn_uchar_float(const void **cursor, int64_t n, float *values);
int vrnx_getn_uchar_double(const void **cursor, int64_t n, double *values);
int vrnx_getn_uchar_int64(const void **cursor, int64_t n, long long *values);
int vrnx_getn_uchar_uint64(const void **cursor, int64_t n, unsigned long long *values);
/* Bytes 80 to FF stand for 128 to 255 and do not fit a signed char; 7F, or 127, is the largest
   that does. The padding is skipped whether or not a range error occurred. */
int vrnx_pad_getn_uchar_schar(const void **cursor, int64_t n, signed char *values);
int vrnx_pad_getn_uchar_uchar(const void **cursor, int64_t n, unsigned char *values);
int vrnx_pad_getn_uchar_short(const void **cursor, int64_t n, short *values);
int vrnx_pad_getn_uchar_ushort(const void **cursor, int64_t n, unsigned short *values);
int vrnx_pad_getn_uchar_int(const void **cursor, int64_t n, int *values);
int vrnx_pad_getn_uchar_uint(const void **cursor, int64_t n, unsigned int *values);
int vrnx_pad_getn_uchar_long(const void **cursor, int64_t n, long *values);
int vrnx_pad_getn_uchar_float(const void **cursor, int64_t n, float *values);
int vrnx_pad_getn_uchar_double(const void **cursor, int64_t n, double *values);
int vrnx_pad_getn_uchar_int64(const void **cursor, int64_t n, long long *values);
int vrnx_pad_getn_uchar_uint64(const void **cursor, int64_t n, unsigned long long *values);
int vrnx_putn_uchar_schar(void **cursor, int64_t n, const signed char *values);
/* The lossless partner of vrnx_getn_uchar_uchar: source and target ranges are equal, so what is
   written reads back unchanged. */
int vrnx_putn_uchar_uchar(void **cursor, int64_t n, const unsigned char *values);
/* Both ends can fail: -1 lies below and 256 above the external range 0 to 255. */
int vrnx_putn_uchar_short(void **cursor, int64_t n, const short *values);
int vrnx_putn_uchar_ushort(void **cursor, int64_t n, const unsigned short *values);
int vrnx_putn_uchar_int(void **cursor, int64_t n, const int *values);
int vrnx_putn_uchar_uint(void **cursor, int64_t n, const unsigned int *values);
int vrnx_putn_uchar_long(void **cursor, int64_t n, const long *values);
int vrnx_putn_uchar_float(void **cursor, int64_t n, const float *values);
int vrnx_putn_uchar_double(void **cursor, int64_t n, const double *values);
int vrnx_putn_uchar_int64(void **cursor, int64_t n, const long long *values);
/* Only the upper limit matters for an unsigned source: 255 is stored as FF and 256 is a range
   error. */
int vrnx_putn_uchar_uint64(void **cursor, int64_t n, const unsigned long long *values);
/* Negative elements do not fit, but 0 to 127 does. From a 4-byte boundary, n = 2 stores two data
   bytes followed by two zeros. */
int vrnx_pad_putn_uchar_schar(void **cursor, int64_t n, const signed char *values);
int vrnx_pad_putn_uchar_uchar(void **cursor, int64_t n, const unsigned char *values);
int vrnx_pad_putn_uchar_short(void **cursor, int64_t n, const short *values);
int vrnx_pad_putn_uchar_ushort(void **cursor, int64_t n, const unsigned short *values);
int vrnx_pad_putn_uchar_int(void **cursor, int64_t n, const int *values);
int vrnx_pad_putn_uchar_uint(void **cursor, int64_t n, const unsigned int *values);
int vrnx_pad_putn_uchar_long(void **cursor, int64_t n, const long *values);
int vrnx_pad_putn_uchar_float(void **cursor, int64_t n, const float *values);
int vrnx_pad_putn_uchar_double(void **cursor, int64_t n, const double *values);
int vrnx_pad_putn_uchar_int64(void **cursor, int64_t n, const long long *values);
int vrnx_pad_putn_uchar_uint64(void **cursor, int64_t n, const unsigned long long *values);

/* External short. */
int vrnx_getn_short_schar(const void **cursor, int64_t n, signed char *values);
/* Each element takes 2 external bytes, high byte first: 00 FF is 255 and fits, 01 00 is 256 and
   does not, and FF FF is -1 and does not either. */
int vrnx_getn_short_uchar(const void **cursor, int64_t n, unsigned char *values);
/* With a 16-bit short the ranges agree, but the byte order may not: 00 01 must read as 1, which a
   plain memory copy would turn into 256 on a little-endian host. */
int vrnx_getn_short_short(const void **cursor, int64_t n, short *values);
/* The bit patterns could be carried over, but the contract is about values: FF FE means -2, which
   is out of range for unsigned short, not 65534. */
int vrnx_getn_short_ushort(const void **cursor, int64_t n, unsigned short *values);
int vrnx_getn_short_int(const void **cursor, int64_t n, int *values);
int vrnx_getn_short_uint(const void **cursor, int64_t n, unsigned int *values);
int vrnx_getn_short_long(const void **cursor, int64_t n, long *values);
/* Exact for all external values, because the 24-bit significand of a float covers a 16-bit
   integer. */
int vrnx_getn_short_float(const void **cursor, int64_t n, float *values);
int vrnx_getn_short_double(const void **cursor, int64_t n, double *values);
int vrnx_getn_short_int64(const void **cursor, int64_t n, long long *values);
int vrnx_getn_short_uint64(const void **cursor, int64_t n, unsigned long long *values);
/* With 2-byte elements, padding arises only for odd n: from a 4-byte boundary, n = 3 reads 6 bytes
   and skips 2, while n = 4 reads 8 and skips none. */
int vrnx_pad_getn_short_schar(const void **cursor, int64_t n, signed char *values);
int vrnx_pad_getn_short_uchar(const void **cursor, int64_t n, unsigned char *values);
int vrnx_pad_getn_short_short(const void **cursor, int64_t n, short *values);
int vrnx_pad_getn_short_ushort(const void **cursor, int64_t n, unsigned short *values);
int vrnx_pad_getn_short_int(const void **cursor, int64_t n, int *values);
int vrnx_pad_getn_short_uint(const void **cursor, int64_t n, unsigned int *values);
int vrnx_pad_getn_short_long(const void **cursor, int64_t n, long *values);
int vrnx_pad_getn_short_float(const void **cursor, int64_t n, float *values);
int vrnx_pad_getn_short_double(const void **cursor, int64_t n, double *values);
int vrnx_pad_getn_short_int64(const void **cursor, int64_t n, long long *values);
int vrnx_pad_getn_short_uint64(const void **cursor, int64_t n, unsigned long long *values);
int vrnx_putn_short_schar(void **cursor, int64_t n, const signed char *values);
/* Widening from 0 to 255 cannot fail. The high byte comes out as zero: 200 is stored as 00 C8. */
int vrnx_putn_short_uchar(void **cursor, int64_t n, const unsigned char *values);
int vrnx_putn_short_short(void **cursor, int64_t n, const short *values);
/* The upper half of the source range does not fit: 32767 is stored as 7F FF, 32768 is a range
   error. */
int vrnx_putn_short_ushort(void **cursor, int64_t n, const unsigned short *values);
/* Accepts -32768 to 32767; an int such as 40000 gives VRNX_ERANGE here but would fit the external
   ushort. */
int vrnx_putn_short_int(void **cursor, int64_t n, const int *values);
int vrnx_putn_short_uint(void **cursor, int64_t n, const unsigned int *values);
int vrnx_putn_short_long(void **cursor, int64_t n, const long *values);
int vrnx_putn_short_float(void **cursor, int64_t n, const float *values);
int vrnx_putn_short_double(void **cursor, int64_t n, const double *values);
int vrnx_putn_short_int64(void **cursor, int64_t n, const long long *values);
int vrnx_putn_short_uint64(void **cursor, int64_t n, const unsigned long long *values);
/* The sign is extended into the high byte, so -2 becomes FF FE. A single element is followed by
   two zero bytes, and the cursor moves 4 from a 4-byte boundary. */
int vrnx_pad_putn_short_schar(void **cursor, int64_t n, const signed char *values);
int vrnx_pad_putn_short_uchar(void **cursor, int64_t n, const unsigned char *values);
int vrnx_pad_putn_short_short(void **cursor, int64_t n, const short *values);
int vrnx_pad_putn_short_ushort(void **cursor, int64_t n, const unsigned short *values);
int vrnx_pad_putn_short_int(void **cursor, int64_t n, const int *values);
int vrnx_pad_putn_short_uint(void **cursor, int64_t n, const unsigned int *values);
int vrnx_pad_putn_short_long(void **cursor, int64_t n, const long *values);
int vrnx_pad_putn_short_float(void **cursor, int64_t n, const float *values);
int vrnx_pad_putn_short_double(void **cursor, int64_t n, const double *values);
int vrnx_pad_putn_short_int64(void **cursor, int64_t n, const long long *values);
int vrnx_pad_putn_short_uint64(void **cursor, int64_t n, const unsigned long long *values);

/* External ushort. */
int vrnx_getn_ushort_schar(const void **cursor, int64_t n, signed char *values);
int vrnx_getn_ushort_uchar(const void **cursor, int64_t n, unsigned char *values);
/* Same width, different range: 7F FF is 32767 and fits, 80 00 is 32768 and does not.
   vrnx_getn_ushort_int takes the full external range. */
int vrnx_getn_ushort_short(const void **cursor, int64_t n, short *values);
int vrnx_getn_ushort_ushort(const void **cursor, int64_t n, unsigned short *values);
/* A 32-bit int holds 0 to 65535 entirely, so this target avoids both the sign problem of short and
   any range error. */
int vrnx_getn_ushort_int(const void **cursor, int64_t n, int *values);
int vrnx_getn_ushort_uint(const void **cursor, int64_t n, unsigned int *values);
int vrnx_getn_ushort_long(const void **cursor, int64_t n, long *values);
int vrnx_getn_ushort_float(const void **cursor, int64_t n, float *values);
int vrnx_getn_ushort_double(const void **cursor, int64_t n, double *values);
int vrnx_getn_ushort_int64(const void **cursor, int64_t n, long long *values);
int vrnx_getn_ushort_uint64(const void **cursor, int64_t n, unsigned long long *values);
/* The target takes only 0 to 127 of the 65536 external values. The cursor moves by external size
   all the same: 5 elements from a 4-byte boundary take 10 bytes plus 2 of padding. */
int vrnx_pad_getn_ushort_schar(const void **cursor, int64_t n, signed char *values);
int vrnx_pad_getn_ushort_uchar(const void **cursor, int64_t n, unsigned char *values);
int vrnx_pad_getn_ushort_short(const void **cursor, int64_t n, short *values);
int vrnx_pad_getn_ushort_ushort(const void **cursor, int64_t n, unsigned short *values);
int vrnx_pad_getn_ushort_int(const void **cursor, int64_t n, int *values);
int vrnx_pad_getn_ushort_uint(const void **cursor, int64_t n, unsigned int *values);
int vrnx_pad_getn_ushort_long(const void **cursor, int64_t n, long *values);
int vrnx_pad_getn_ushort_float(const void **cursor, int64_t n, float *values);
int vrnx_pad_getn_ushort_double(const void **cursor, int64_t n, double *values);
int vrnx_pad_getn_ushort_int64(const void **cursor, int64_t n, long long *values);
int vrnx_pad_getn_ushort_uint64(const void **cursor, int64_t n, unsigned long long *values);
int vrnx_putn_ushort_schar(void **cursor, int64_t n, const signed char *values);
int vrnx_putn_ushort_uchar(void **cursor, int64_t n, const unsigned char *values);
/* Negative values are the only ones that fail, since 32767 is well below the external maximum of
   65535. */
int vrnx_putn_ushort_short(void **cursor, int64_t n, const short *values);
int vrnx_putn_ushort_ushort(void **cursor, int64_t n, const unsigned short *values);
/* Fits 0 to 65535: 65535 is stored as FF FF, while -1, which has the same low 16 bits, is a range
   error. */
int vrnx_putn_ushort_int(void **cursor, int64_t n, const int *values);
int vrnx_putn_ushort_uint(void **cursor, int64_t n, const unsigned int *values);
int vrnx_putn_ushort_long(void **cursor, int64_t n, const long *values);
int vrnx_putn_ushort_float(void **cursor, int64_t n, const float *values);
int vrnx_putn_ushort_double(void **cursor, int64_t n, const double *values);
int vrnx_putn_ushort_int64(void **cursor, int64_t n, const long long *values);
int vrnx_putn_ushort_uint64(void **cursor, int64_t n, const unsigned long long *values);
int vrnx_pad_putn_ushort_schar(void **cursor, int64_t n, const signed char *values);
int vrnx_pad_putn_ushort_uchar(void **cursor, int64_t n, const unsigned char *values);
int vrnx_pad_putn_ushort_short(void **cursor, int64_t n, const short *values);
/* Equal ranges leave only byte order and padding to deal with: from a 4-byte boundary, the single
   value 258 is written as 01 02 00 00. */
int vrnx_pad_putn_ushort_ushort(void **cursor, int64_t n, const unsigned short *values);
int vrnx_pad_putn_ushort_int(void **cursor, int64_t n, const int *values);
int vrnx_pad_putn_ushort_uint(void **cursor, int64_t n, const unsigned int *values);
int vrnx_pad_putn_ushort_long(void **cursor, int64_t n, const long *values);
int vrnx_pad_putn_ushort_float(void **cursor, int64_t n, const float *values);
int vrnx_pad_putn_ushort_double(void **cursor, int64_t n, const double *values);
int vrnx_pad_putn_ushort_int64(void **cursor, int64_t n, const long long *values);
int vrnx_pad_putn_ushort_uint64(void **cursor, int64_t n, const unsigned long long *values);

/* External int. */
int vrnx_getn_int_schar(const void **cursor, int64_t n, signed char *values);
/* External elements of 4 bytes or more keep a run on a 4-byte boundary by themselves, which is why
   no pad_ forms exist from here on. The cursor moves 4 bytes for each unsigned char stored. */
int vrnx_getn_int_uchar(const void **cursor, int64_t n, unsigned char *values);
int vrnx_getn_int_short(const void **cursor, int64_t n, short *values);
int vrnx_getn_int_ushort(const void **cursor, int64_t n, unsigned short *values);
int vrnx_getn_int_int(const void **cursor, int64_t n, int *values);
/* External values below zero do not fit: FF FF FF FF is -1 here, not 4294967295, which is how
   vrnx_getn_uint_uint reads it. */
int vrnx_getn_int_uint(const void **cursor, int64_t n, unsigned int *values);
int vrnx_getn_int_long(const void **cursor, int64_t n, long *values);
/* Size is no obstacle, precision is: a float has 24 significant bits, so 16777217 has no float of
   its own and cannot arrive exactly. vrnx_getn_int_double keeps 32-bit integers exact. */
int vrnx_getn_int_float(const void **cursor, int64_t n, float *values);
int vrnx_getn_int_double(const void **cursor, int64_t n, double *values);
int vrnx_getn_int_int64(const void **cursor, int64_t n, long long *values);
int vrnx_getn_int_uint64(const void **cursor, int64_t n, unsigned long long *values);
int vrnx_putn_int_schar(void **cursor, int64_t n, const signed char *values);
int vrnx_putn_int_uchar(void **cursor, int64_t n, const unsigned char *values);
int vrnx_putn_int_short(void **cursor, int64_t n, const short *values);
int vrnx_putn_int_ushort(void **cursor, int64_t n, const unsigned short *values);
int vrnx_putn_int_int(void **cursor, int64_t n, const int *values);
/* Values from 2147483648 up exceed the signed external maximum and give VRNX_ERANGE; the external
   uint takes them. */
int vrnx_putn_int_uint(void **cursor, int64_t n, const unsigned int *values);
int vrnx_putn_int_long(void **cursor, int64_t n, const long *values);
int vrnx_putn_int_float(void **cursor, int64_t n, const float *values);
int vrnx_putn_int_double(void **cursor, int64_t n, const double *values);
/* Keeps only what fits 32 bits: 2147483647 is accepted and 2147483648 is not. For larger values
   the external type has to be int64, double the space per element. */
int vrnx_putn_int_int64(void **cursor, int64_t n, const long long *values);
int vrnx_putn_int_uint64(void **cursor, int64_t n, const unsigned long long *values);

/* External uint. */
int vrnx_getn_uint_schar(const void **cursor, int64_t n, signed char *values);
int vrnx_getn_uint_uchar(const void **cursor, int64_t n, unsigned char *values);
int vrnx_getn_uint_short(const void **cursor, int64_t n, short *values);
int vrnx_getn_uint_ushort(const void **cursor, int64_t n, unsigned short *values);
/* Values with the top bit set do not fit a 32-bit int: 7F FF FF FF is 2147483647 and is fine, 80
   00 00 00 is 2147483648 and out of range. */
int vrnx_getn_uint_int(const void **cursor, int64_t n, int *values);
int vrnx_getn_uint_uint(const void **cursor, int64_t n, unsigned int *values);
/* Depends on the platform: a 64-bit long holds 0 to 4294967295, while a 32-bit long, as on 64-bit
   Windows, fails from 2147483648 on. Use the int64 form where the result must be the same
   everywhere. */
int vrnx_getn_uint_long(const void **cursor, int64_t n, long *values);
int vrnx_getn_uint_float(const void **cursor, int64_t n, float *values);
int vrnx_getn_uint_double(const void **cursor, int64_t n, double *values);
int vrnx_getn_uint_int64(const void **cursor, int64_t n, long long *values);
int vrnx_getn_uint_uint64(const void **cursor, int64_t n, unsigned long long *values);
int vrnx_putn_uint_schar(void **cursor, int64_t n, const signed char *values);
int vrnx_putn_uint_uchar(void **cursor, int64_t n, const unsigned char *values);
int vrnx_putn_uint_short(void **cursor, int64_t n, const short *values);
int vrnx_putn_uint_ushort(void **cursor, int64_t n, const unsigned short *values);
/* Negative values are the only ones out of range, as a 32-bit int never reaches the external
   maximum. */
int vrnx_putn_uint_int(void **cursor, int64_t n, const int *values);
int vrnx_putn_uint_uint(void **cursor, int64_t n, const unsigned int *values);
int vrnx_putn_uint_long(void **cursor, int64_t n, const long *values);
int vrnx_putn_uint_float(void **cursor, int64_t n, const float *values);
int vrnx_putn_uint_double(void **cursor, int64_t n, const double *values);
/* Both limits apply: -1 is too small, 4294967295 is the largest value that fits, and 4294967296 is
   a range error. */
int vrnx_putn_uint_int64(void **cursor, int64_t n, const long long *values);
int vrnx_putn_uint_uint64(void **cursor, int64_t n, const unsigned long long *values);

/* External float. */
int vrnx_getn_float_schar(const void **cursor, int64_t n, signed char *values);
/* The external form is an IEEE single with the sign and exponent byte first, so 1.0 is 3F 80 00
   00. A value fits here only from 0 to 255, and any fraction is lost in an integer target. */
int vrnx_getn_float_uchar(const void **cursor, int64_t n, unsigned char *values);
int vrnx_getn_float_short(const void **cursor, int64_t n, short *values);
int vrnx_getn_float_ushort(const void **cursor, int64_t n, unsigned short *values);
/* The limit needs care at the top: 2147483647 is not a float. The neighbouring floats are
   2147483520, which fits a 32-bit int, and 2147483648, which does not, so a limit check done in
   float arithmetic would compare against the wrong number. */
int vrnx_getn_float_int(const void **cursor, int64_t n, int *values);
int vrnx_getn_float_uint(const void **cursor, int64_t n, unsigned int *values);
int vrnx_getn_float_long(const void **cursor, int64_t n, long *values);
int vrnx_getn_float_float(const void **cursor, int64_t n, float *values);
/* Each float has an exact double, so this widening loses nothing; values grows to 8 bytes per
   element while the cursor moves 4. */
int vrnx_getn_float_double(const void **cursor, int64_t n, double *values);
int vrnx_getn_float_int64(const void **cursor, int64_t n, long long *values);
int vrnx_getn_float_uint64(const void **cursor, int64_t n, unsigned long long *values);
int vrnx_putn_float_schar(void **cursor, int64_t n, const signed char *values);
int vrnx_putn_float_uchar(void **cursor, int64_t n, const unsigned char *values);
int vrnx_putn_float_short(void **cursor, int64_t n, const short *values);
int vrnx_putn_float_ushort(void **cursor, int64_t n, const unsigned short *values);
/* The range always suffices, but above 16777216 in size not every int has a float: 16777217 cannot
   be stored exactly. Use the external double when integers must read back unchanged. */
int vrnx_putn_float_int(void **cursor, int64_t n, const int *values);
int vrnx_putn_float_uint(void **cursor, int64_t n, const unsigned int *values);
int vrnx_putn_float_long(void **cursor, int64_t n, const long *values);
int vrnx_putn_float_float(void **cursor, int64_t n, const float *values);
/* Two different losses: 1e300 is beyond the largest float, about 3.4e38, and is out of range,
   whereas 0.1 is in range but keeps only the digits a float can carry. */
int vrnx_putn_float_double(void **cursor, int64_t n, const double *values);
int vrnx_putn_float_int64(void **cursor, int64_t n, const long long *values);
/* Even the largest source value, about 1.8e19, is far below the float maximum, so only precision
   is at stake, with 24 significant bits left of 64. */
int vrnx_putn_float_uint64(void **cursor, int64_t n, const unsigned long long *values);

/* External double. */
int vrnx_getn_double_schar(const void **cursor, int64_t n, signed char *values);
int vrnx_getn_double_uchar(const void **cursor, int64_t n, unsigned char *values);
int vrnx_getn_double_short(const void **cursor, int64_t n, short *values);
int vrnx_getn_double_ushort(const void **cursor, int64_t n, unsigned short *values);
int vrnx_getn_double_int(const void **cursor, int64_t n, int *values);
int vrnx_getn_double_uint(const void **cursor, int64_t n, unsigned int *values);
int vrnx_getn_double_long(const void **cursor, int64_t n, long *values);
/* Narrows 8 external bytes to a 4-byte float. A stored 1e300 is out of range; smaller values may
   still lose digits. */
int vrnx_getn_double_float(const void **cursor, int64_t n, float *values);
/* On a host with IEEE doubles only the byte order differs: 1.0 is 3F F0 followed by six zero
   bytes. */
int vrnx_getn_double_double(const void **cursor, int64_t n, double *values);
/* Near the top, doubles are 1024 apart: 9223372036854774784 is the largest that fits, and the
   next, 9223372036854775808, is already out of range. The int64 maximum itself has no double. */
int vrnx_getn_double_int64(const void **cursor, int64_t n, long long *values);
int vrnx_getn_double_uint64(const void **cursor, int64_t n, unsigned long long *values);
int vrnx_putn_double_schar(void **cursor, int64_t n, const signed char *values);
int vrnx_putn_double_uchar(void **cursor, int64_t n, const unsigned char *values);
int vrnx_putn_double_short(void **cursor, int64_t n, const short *values);
int vrnx_putn_double_ushort(void **cursor, int64_t n, const unsigned short *values);
/* Exact for a 32-bit int, as a double has 53 significant bits. */
int vrnx_putn_double_int(void **cursor, int64_t n, const int *values);
int vrnx_putn_double_uint(void **cursor, int64_t n, const unsigned int *values);
int vrnx_putn_double_long(void **cursor, int64_t n, const long *values);
int vrnx_putn_double_float(void **cursor, int64_t n, const float *values);
int vrnx_putn_double_double(void **cursor, int64_t n, const double *values);
/* Whole numbers stay exact up to 2^53 = 9007199254740992; the next one, 9007199254740993, has no
   double and cannot read back unchanged. The external int64 avoids this at the same 8 bytes per
   element. */
int vrnx_putn_double_int64(void **cursor, int64_t n, const long long *values);
int vrnx_putn_double_uint64(void **cursor, int64_t n, const unsigned long long *values);

/* External int64. */
int vrnx_getn_int64_schar(const void **cursor, int64_t n, signed char *values);
int vrnx_getn_int64_uchar(const void **cursor, int64_t n, unsigned char *values);
int vrnx_getn_int64_short(const void **cursor, int64_t n, short *values);
int vrnx_getn_int64_ushort(const void **cursor, int64_t n, unsigned short *values);
/* The cursor moves 8 bytes for each 4-byte int stored. Only -2147483648 to 2147483647 fits, so a
   file offset or count of 3000000000 gives VRNX_ERANGE. */
int vrnx_getn_int64_int(const void **cursor, int64_t n, int *values);
int vrnx_getn_int64_uint(const void **cursor, int64_t n, unsigned int *values);
/* A 64-bit long takes the full external range; a 32-bit long has the same limits as the int form. */
int vrnx_getn_int64_long(const void **cursor, int64_t n, long *values);
int vrnx_getn_int64_float(const void **cursor, int64_t n, float *values);
int vrnx_getn_int64_double(const void **cursor, int64_t n, double *values);
/* Same 8-byte encoding as get_ix_int64, but for n elements and with the cursor moved 8 * n bytes. */
int vrnx_getn_int64_int64(const void **cursor, int64_t n, long long *values);
int vrnx_getn_int64_uint64(const void **cursor, int64_t n, unsigned long long *values);
int vrnx_putn_int64_schar(void **cursor, int64_t n, const signed char *values);
int vrnx_putn_int64_uchar(void **cursor, int64_t n, const unsigned char *values);
int vrnx_putn_int64_short(void **cursor, int64_t n, const short *values);
int vrnx_putn_int64_ushort(void **cursor, int64_t n, const unsigned short *values);
int vrnx_putn_int64_int(void **cursor, int64_t n, const int *values);
int vrnx_putn_int64_uint(void **cursor, int64_t n, const unsigned int *values);
int vrnx_putn_int64_long(void **cursor, int64_t n, const long *values);
/* Floats reach about 3.4e38, while the external maximum is about 9.2e18: 1e18 is in range, 1e19 is
   not. */
int vrnx_putn_int64_float(void **cursor, int64_t n, const float *values);
int vrnx_putn_int64_double(void **cursor, int64_t n, const double *values);
int vrnx_putn_int64_int64(void **cursor, int64_t n, const long long *values);
/* The upper half of the source range fails: 9223372036854775807 is the last value that fits, and
   the external uint64 is needed above it. */
int vrnx_putn_int64_uint64(void **cursor, int64_t n, const unsigned long long *values);

/* External uint64. */
int vrnx_getn_uint64_schar(const void **cursor, int64_t n, signed char *values);
int vrnx_getn_uint64_uchar(const void **cursor, int64_t n, unsigned char *values);
int vrnx_getn_uint64_short(const void **cursor, int64_t n, short *values);
int vrnx_getn_uint64_ushort(const void **cursor, int64_t n, unsigned short *values);
int vrnx_getn_uint64_int(const void **cursor, int64_t n, int *values);
int vrnx_getn_uint64_uint(const void **cursor, int64_t n, unsigned int *values);
int vrnx_getn_uint64_long(const void **cursor, int64_t n, long *values);
int vrnx_getn_uint64_float(const void **cursor, int64_t n, float *values);
int vrnx_getn_uint64_double(const void **cursor, int64_t n, double *values);
/* An external value with the top bit set, 9223372036854775808 or more, exceeds long long and is a
   range error rather than a negative number. */
int vrnx_getn_uint64_int64(const void **cursor, int64_t n, long long *values);
/* Equal ranges, so no element can fail; each is the value get_ix_uint64 gives for its 8 bytes. */
int vrnx_getn_uint64_uint64(const void **cursor, int64_t n, unsigned long long *values);
int vrnx_putn_uint64_schar(void **cursor, int64_t n, const signed char *values);
int vrnx_putn_uint64_uchar(void **cursor, int64_t n, const unsigned char *values);
int vrnx_putn_uint64_short(void **cursor, int64_t n, const short *values);
int vrnx_putn_uint64_ushort(void **cursor, int64_t n, const unsigned short *values);
int vrnx_putn_uint64_int(void **cursor, int64_t n, const int *values);
int vrnx_putn_uint64_uint(void **cursor, int64_t n, const unsigned int *values);
int vrnx_putn_uint64_long(void **cursor, int64_t n, const long *values);
int vrnx_putn_uint64_float(void **cursor, int64_t n, const float *values);
/* Negative values such as -1.0 are out of range, and so is 18446744073709551616.0, which is 2^64,
   one above the external maximum. */
int vrnx_putn_uint64_double(void **cursor, int64_t n, const double *values);
/* Fails for negative values only: -1 gives VRNX_ERANGE, although put_ix_int64 would store it as
   eight FF bytes. */
int vrnx_putn_uint64_int64(void **cursor, int64_t n, const long long *values);
int vrnx_putn_uint64_uint64(void **cursor, int64_t n, const unsigned long long *values);

#ifdef __cplusplus
}
#endif

#endif /* VRNX_H */
