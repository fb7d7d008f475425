/* Entry points of the MacPaint coder module mac.so, called by the host's
 * module loader. */
#ifndef CODERS_MAC_MAC_H
#define CODERS_MAC_MAC_H

#ifdef __cplusplus
extern "C" {
#endif

#define MAC_MODULE_EXPORT __attribute__((visibility("default")))

/* Adds the "MAC" format with its decoder to the host's registry. */
MAC_MODULE_EXPORT void RegisterMACImage(void);

/* Removes the "MAC" format again. */
MAC_MODULE_EXPORT void UnregisterMACImage(void);

#ifdef __cplusplus
}
#endif

#endif /* CODERS_MAC_MAC_H */
