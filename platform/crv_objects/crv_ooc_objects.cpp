// Out-of-core matrices: distributed like any matrix, but each process's
// local part lives in a file of that process. The file, offset and leading
// dimension hang off the shared storage, so views of such a matrix are out
// of core too. Also the file-transfer statistics.
#include <corvane.h>

#include <map>
#include <memory>

#include "crv_object_layer.hpp"

namespace crv {
namespace {

struct OocFile {
  std::weak_ptr<Storage> storage;  // expired once the last view is gone
  int fd = -1;
  long offset = 0;  // bytes, of the storage's first local element
};

std::map<const Storage *, OocFile> &ooc_files() {
  static std::map<const Storage *, OocFile> files;
  return files;
}

struct FileStats {
  long bytes_written = 0, bytes_read = 0;
  double seconds_writing = 0, seconds_reading = 0;
};
FileStats &stats() {
  static FileStats s;
  return s;
}

}  // namespace

std::optional<OocPart> ooc_part(const ObjectRecord &r) {
  auto &files = ooc_files();
  const auto it = files.find(r.storage.get());
  if (it == files.end()) return std::nullopt;
  if (it->second.storage.expired()) {  // a new storage at a recycled address
    files.erase(it);
    return std::nullopt;
  }
  const Grid g = r.grid();
  OocPart part;
  part.fd = it->second.fd;
  part.file_ldim = r.storage->ldim;
  const long li = r.rows.local_offset(g, r.storage->align_row, r.align_row);
  const long lj = r.cols.local_offset(g, r.storage->align_col, r.align_col);
  part.offset = it->second.offset + (li + lj * part.file_ldim) * r.elem_size;
  return part;
}

}  // namespace crv

extern "C" {

int CRV_Matrix_create_ooc(MPI_Datatype datatype, int length, int width, CRV_Template t,
                          int align_row, int align_col, int fd, int file_offset, int file_ldim,
                          CRV_Obj *new_obj) {
  const int elem = crv::element_size(datatype);
  if (!new_obj || !t || elem == 0 || length < 0 || width < 0 || align_row < 0 || align_col < 0 ||
      fd < 0 || file_offset < 0 || file_ldim < 0) {
    CRV_Warning("CRV_Matrix_create_ooc: invalid arguments");
    return 1;
  }
  auto r = std::make_unique<crv::ObjectRecord>();
  r->head.objtype = CRV_MATRIX;
  r->head.api_mode = CRV_OBJ_API_CLOSED;
  r->datatype = datatype;
  r->templ = t;
  r->elem_size = elem;
  r->length = length;
  r->width = width;
  r->align_row = align_row;
  r->align_col = align_col;
  r->rows = crv::Axis{crv::Spread::GridRows, 0, -1};
  r->cols = crv::Axis{crv::Spread::GridCols, 1, -1};
  const crv::Grid g = crv::grid_of(t);
  const int local_length = r->rows.local_extent(g, align_row, length);
  if (file_ldim == 0) file_ldim = std::max(1, local_length);
  if (file_ldim < local_length) {
    CRV_Warning("CRV_Matrix_create_ooc: file_ldim below the local length");
    return 1;
  }
  // No memory behind the local part: it is in the file.
  auto storage = std::make_shared<crv::Storage>();
  storage->align_row = align_row;
  storage->align_col = align_col;
  storage->length = length;
  storage->width = width;
  storage->ldim = file_ldim;
  r->storage = storage;
  r->refresh_local();
  r->local_buffer = nullptr;
  crv::ooc_files()[storage.get()] = crv::OocFile{storage, fd, file_offset};
  crv::store_handle(new_obj, std::move(r));
  return 0;
}

int CRV_File_stats_write(long bytes, double seconds) {
  crv::stats().bytes_written += bytes;
  crv::stats().seconds_writing += seconds;
  return 0;
}

int CRV_File_stats_read(long bytes, double seconds) {
  crv::stats().bytes_read += bytes;
  crv::stats().seconds_reading += seconds;
  return 0;
}

int CRV_File_stats_get(long *bytes_written, double *seconds_writing, long *bytes_read,
                       double *seconds_reading) {
  const crv::FileStats &s = crv::stats();
  if (bytes_written) *bytes_written = s.bytes_written;
  if (seconds_writing) *seconds_writing = s.seconds_writing;
  if (bytes_read) *bytes_read = s.bytes_read;
  if (seconds_reading) *seconds_reading = s.seconds_reading;
  return 0;
}

int CRV_File_stats_reset(void) {
  crv::stats() = crv::FileStats{};
  return 0;
}

}  // extern "C"
