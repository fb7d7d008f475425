// File primitives of out-of-core objects: create, open, close and unlink a
// process's file, and positioned, timed reads and writes of bytes and of
// column-major blocks.
#include <corvane.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "crv_core_internal.hpp"

namespace {

const char *const kSource = "CRV_File";

constexpr int kLineCreate = 36;
constexpr int kLineOpen = 55;
constexpr int kLineClose = 68;
constexpr int kLineUnlink = 81;
constexpr int kLineSeekBeforeRead = 97;
constexpr int kLineWrite = 122;

// The path may be of any length: the message grows with it.
std::string with_path(const char *format_head, const char *path) {
  return std::string(format_head) + (path ? path : "(null)");
}

int element_bytes(MPI_Datatype datatype) {
  int size = 0;
  if (CRV_Valid_datatype(datatype)) MPI_Type_size(datatype, &size);
  return size;
}

// Moves up to `length` bytes, resuming after partial transfers and signals;
// returns the bytes moved.
template <class Io, class Buffer>
long transfer_all(Io io, int fd, Buffer buffer, long length) {
  long done = 0;
  while (done < length) {
    const ssize_t n = io(fd, buffer + done, static_cast<size_t>(length - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace

extern "C" {

int CRV_File_create(const char *path, MPI_Datatype datatype, int n, int *fd) {
  const int file = path ? ::open(path, O_RDWR | O_CREAT | O_TRUNC, 0700) : -1;
  if (file < 0) CRV_Abort(with_path("Cannot open file ", path).c_str(), kLineCreate, kSource);
  // One zero byte just past n elements makes the file hold them all.
  const char zero = 0;
  const off_t end = static_cast<off_t>(n < 0 ? 0 : n) * element_bytes(datatype);
  if (::pwrite(file, &zero, 1, end) != 1) CRV_Abort("error writing file", kLineWrite, kSource);
  if (fd) *fd = file;
  return 0;
}

int CRV_File_open(const char *path, MPI_Datatype unused_datatype, int unused_n, int *fd) {
  const int file = path ? ::open(path, O_RDWR) : -1;
  if (file < 0) CRV_Abort(with_path("Cannot open file ", path).c_str(), kLineOpen, kSource);
  if (fd) *fd = file;
  return 0;
}

int CRV_File_close(int fd) {
  if (::close(fd) != 0) CRV_Abort("Trouble closing file", kLineClose, kSource);
  return 0;
}

int CRV_File_unlink(const char *path) {
  if (!path || ::unlink(path) != 0)
    CRV_Abort(with_path("Trouble unlinking file ", path).c_str(), kLineUnlink, kSource);
  return 0;
}

int CRV_Write(int length, const void *data, int fd, int offset) {
  const double start = MPI_Wtime();
  long written = -1;
  if (length >= 0 && offset >= 0 && (data || length == 0) &&
      ::lseek(fd, offset, SEEK_SET) == static_cast<off_t>(offset))
    written = transfer_all(::write, fd, static_cast<const char *>(data), length);
  if (written < length) CRV_Abort("error writing file", kLineWrite, kSource);
  CRV_File_stats_write(length, MPI_Wtime() - start);
  return 0;
}

int CRV_Read(int length, int fd, int offset, void *buffer) {
  const double start = MPI_Wtime();
  // A failed seek (-1) never counts as landing, whatever offset was asked for.
  const off_t landed = ::lseek(fd, offset, SEEK_SET);
  if (offset < 0 || landed != static_cast<off_t>(offset))
    CRV_Abort("error seeking in file before reading", kLineSeekBeforeRead, kSource);
  long got = 0;
  if (length > 0 && buffer) got = transfer_all(::read, fd, static_cast<char *>(buffer), length);
  if (got < length) CRV_Warning("error reading file");
  CRV_File_stats_read(got, MPI_Wtime() - start);
  return 0;
}

int CRV_Write_matrix(int length, int count, const char *data, int step, int fd, int offset,
                     int file_step) {
  const long whole = static_cast<long>(length) * count;
  if (length == step && step == file_step && whole <= 0x7fffffffL)
    return CRV_Write(static_cast<int>(whole), data, fd, offset);
  for (long k = 0; k < count; ++k)
    CRV_Write(length, data + k * step, fd, static_cast<int>(offset + k * file_step));
  return 0;
}

int CRV_Read_matrix(int length, int count, int fd, int offset, int file_step, char *buffer,
                    int step) {
  const long whole = static_cast<long>(length) * count;
  if (length == step && step == file_step && whole <= 0x7fffffffL)
    return CRV_Read(static_cast<int>(whole), fd, offset, buffer);
  for (long k = 0; k < count; ++k)
    CRV_Read(length, fd, static_cast<int>(offset + k * file_step), buffer + k * step);
  return 0;
}

}  // extern "C"
