/* Pixora: host image library (libPixora.so.3).
 *
 * C interface shared by applications and by the coder plug-ins that the
 * module loader opens. Every structure handed across this interface carries
 * PixoraSignature; the plug-ins check it before trusting a pointer.
 */
#ifndef PIXORA_PIXORA_H
#define PIXORA_PIXORA_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PixoraSignature 0xabacadabUL
#define PixoraMaxText 4096

/* ---- exceptions -------------------------------------------------------- */

/* Severities: below 400 the result is usable (warnings), from 400 on the
 * operation failed or its result is incomplete, from 700 on nothing works. */
typedef enum {
  UndefinedException = 0,
  PixoraWarning = 300,
  PixoraError = 400,
  ResourceLimitError = 402,
  CorruptImageError = 425,
  FileOpenError = 430,
  ModuleError = 450,
  PixoraFatalError = 700
} ExceptionType;

/* Identifiers of the host's message texts (GetLocaleMessageFromID). */
enum {
  PixoraMsgImproperImageHeader = 107,
  PixoraMsgUnexpectedEndOfFile = 132,
  PixoraMsgUnableToOpenBlob = 178,
  PixoraMsgMemoryAllocationFailed = 358,
  PixoraMsgUnableToLoadModule = 500,
  PixoraMsgNoDecoderForFormat = 501
};

typedef struct _ExceptionInfo {
  ExceptionType severity; /* 0 while nothing has been recorded */
  char *reason;           /* message text */
  char *description;      /* usually the file name concerned */
  char *module;           /* source that raised it */
  char *function;
  unsigned long line;
  unsigned long signature;
} ExceptionInfo;

/* Prepares an empty record; DestroyExceptionInfo releases its texts. */
void GetExceptionInfo(ExceptionInfo *exception);
void DestroyExceptionInfo(ExceptionInfo *exception);

/* Records an exception unless a more severe one is already held. */
void ThrowLoggedException(ExceptionInfo *exception, ExceptionType severity,
                          const char *reason, const char *description,
                          const char *module, const char *function,
                          unsigned long line);

/* Text of a message identifier; never NULL. */
const char *GetLocaleMessageFromID(long message_id);

/* ---- memory ------------------------------------------------------------ */

/* NULL when size is 0 or the memory is not available. */
void *PixoraMalloc(size_t size);
void PixoraFree(void *memory);

/* ---- images ------------------------------------------------------------ */

typedef unsigned char Quantum;
#define PixoraMaxQuantum 255

typedef struct _PixelPacket {
  Quantum red;
  Quantum green;
  Quantum blue;
  Quantum opacity; /* 0 is opaque */
} PixelPacket;

typedef enum {
  UndefinedQuantum = 0,
  IndexQuantum = 1,
  GrayQuantum = 2
} QuantumType;

typedef struct _ImageInfo {
  char filename[PixoraMaxText];
  char format_name[PixoraMaxText]; /* format name; empty: from the file name */
  unsigned int ping;                /* attributes only, no pixels */
  const void *blob;                 /* read from this memory instead of the file */
  size_t length;
  unsigned long signature;
} ImageInfo;

struct PixoraImageState;

typedef struct _Image {
  unsigned long columns;
  unsigned long rows;
  unsigned int depth;
  unsigned long colors;
  PixelPacket *colormap; /* owned by the image; colors entries */
  char filename[PixoraMaxText];
  char format_name[PixoraMaxText];
  struct _Image *previous;
  struct _Image *next;
  struct PixoraImageState *state; /* blob and pixel storage, host-private */
  unsigned long signature;
} Image;

/* Fills image_info with defaults (no file, no ping, signature set). */
void GetImageInfo(ImageInfo *image_info);

/* New empty image named after image_info's file; NULL on failure. */
Image *AllocateImage(const ImageInfo *image_info);

/* Frees every image of the list image belongs to. */
void DestroyImageList(Image *image);

/* Linear gray colormap (entry 0 black); nonzero on success. */
unsigned int AllocateImageColormap(Image *image, unsigned long colors);

/* Staging area for a region; NULL when the region is outside the image or
 * the pixel storage cannot be had. Committed by SyncImagePixels. */
PixelPacket *SetImagePixels(Image *image, long x, long y,
                            unsigned long columns, unsigned long rows);

/* Fills the staged region from packed samples (MSB first, rows padded to a
 * byte); GrayQuantum at depth 1 or 8. Nonzero on success. */
unsigned int ImportImagePixelArea(Image *image, QuantumType quantum_type,
                                  unsigned int quantum_size,
                                  const unsigned char *source);

/* Commits the staged region; nonzero on success. */
unsigned int SyncImagePixels(Image *image);

/* Read-only view of pixels within one row (rows must be 1); rows never
 * stored read as white. NULL when the region is outside the image or no
 * pixel has been stored yet. */
const PixelPacket *AcquireImagePixels(const Image *image, long x, long y,
                                      unsigned long columns,
                                      unsigned long rows);

/* Largest pixel storage one image may take, in pixels; 0 means no limit. */
void SetPixoraPixelLimit(unsigned long long pixels);

/* ---- blobs ------------------------------------------------------------- */

typedef enum {
  UndefinedBlobMode = 0,
  ReadBlobMode = 1,
  ReadBinaryBlobMode = 2
} BlobMode;

/* Opens the image's byte stream: image_info's memory blob when set, else the
 * file named by image->filename. Nonzero on success. */
unsigned int OpenBlob(const ImageInfo *image_info, Image *image, BlobMode mode,
                      ExceptionInfo *exception);

/* Next byte, or EOF (-1) once the stream is exhausted. */
int ReadBlobByte(Image *image);

/* Next two bytes, little-endian; bytes past the end count as 0. */
unsigned short ReadBlobLSBShort(Image *image);

/* New position, or -1. Seeking clears the end-of-file state. */
off_t SeekBlob(Image *image, off_t offset, int whence);

/* Nonzero once a read has run into the end of the stream. */
int EOFBlob(const Image *image);

void CloseBlob(Image *image);

/* ---- format registry ----------------------------------------------------- */

typedef Image *(*DecoderHandler)(const ImageInfo *image_info,
                                 ExceptionInfo *exception);

typedef struct _PixoraInfo {
  const char *name;
  const char *description;
  const char *module;
  DecoderHandler decoder;
  unsigned int seekable_stream;
  unsigned long signature;
} PixoraInfo;

/* New unregistered entry for format name; registration takes it over. */
PixoraInfo *SetPixoraInfo(const char *name);

/* Adds the entry (replacing one of the same name); returns the registered
 * entry, whose texts the registry now owns. */
PixoraInfo *RegisterPixoraInfo(PixoraInfo *entry);

/* Nonzero when an entry of that name was removed. */
unsigned int UnregisterPixoraInfo(const char *name);

/* Registered entry of a format, loading its coder module on first demand;
 * NULL (with an exception recorded) when there is none. */
const PixoraInfo *GetPixoraInfo(const char *name, ExceptionInfo *exception);

/* ---- coder modules ----------------------------------------------------- */

/* Directories searched for coder modules, separated by ':'. The first of
 * these that is set wins: this call, $PIXORA_MODULE_PATH, the install dir. */
void SetPixoraModulePath(const char *path);

/* Opens <tag in lower case>.so and calls its Register<TAG>Image entry;
 * nonzero on success (also when already loaded). */
unsigned int LoadPixoraModule(const char *tag, ExceptionInfo *exception);

/* Calls every loaded module's Unregister<TAG>Image entry and closes it. */
void UnloadPixoraModules(void);

/* ---- reading ------------------------------------------------------------- */

/* Decodes image_info's file or blob with the decoder of its format
 * (image_info->format_name, else the file name's extension). */
Image *ReadImage(const ImageInfo *image_info, ExceptionInfo *exception);

#ifdef __cplusplus
}
#endif

#endif /* PIXORA_PIXORA_H */
