// Message layer of the application interface: the open-object list and the
// delivery of pieces owned by other processes. Pieces are queued per owner
// and travel at the next sync in one all-to-all exchange over all processes,
// so every process may queue any number of pieces (none included).
#include <corvane.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "crv_object_layer.hpp"

namespace crv {
namespace {

// Header in front of every piece on the wire (plain ints, copied bytewise).
struct PieceHeader {
  int index;     // object's slot in the open list (same on every process)
  int rows, cols;
  int disp_row, disp_col;
  int ticket;    // put only: the requester's record of where the answer goes
  int elem;      // bytes per element of the data that follows (0: no data)
  int unused = 0;

  std::size_t data_bytes() const {
    if (rows <= 0 || cols <= 0 || elem <= 0) return 0;
    return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) *
           static_cast<std::size_t>(elem);
  }
  // Data is padded so that every header and every block on the wire starts
  // on a boundary fit for any element type.
  std::size_t wire_bytes() const { return (data_bytes() + kWireAlign - 1) / kWireAlign * kWireAlign; }
  static constexpr std::size_t kWireAlign = 16;
};
static_assert(sizeof(PieceHeader) % PieceHeader::kWireAlign == 0);

void pad_to_wire(std::vector<std::byte> &out, const PieceHeader &h) {
  out.resize(out.size() + (h.wire_bytes() - h.data_bytes()), std::byte{0});
}

// Where the answer to a put must be added on the requesting process.
struct PendingPut {
  MPI_Datatype datatype;
  int rows, cols, ldim;
  void *buffer;
};

struct MessageLayer {
  bool open_list_ready = false;
  bool request_ready = false, put_ready = false, recv_ready = false;
  // Slots never move: a closed object leaves a hole, so that indices agree
  // on every process whatever order the objects are closed in.
  std::vector<CRV_Obj> open_objects;
  std::vector<std::vector<std::byte>> request_out;  // per owner: headers + data
  std::vector<std::vector<std::byte>> put_out;      // per owner: headers only
  std::vector<PendingPut> pending_puts;
  std::vector<std::byte> recv;
};

MessageLayer &layer() {
  static MessageLayer state;
  return state;
}

void warn(const std::string &message) { CRV_Warning(message.c_str()); }

MPI_Comm all_processes() {
  MPI_Comm comm = MPI_COMM_NULL;
  if (CRV_Base_comm_1d(&comm) != 0) return MPI_COMM_NULL;
  return comm;
}

int comm_size(MPI_Comm comm) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  return size;
}

void append(std::vector<std::byte> &out, const void *data, std::size_t bytes) {
  const auto *p = static_cast<const std::byte *>(data);
  out.insert(out.end(), p, p + bytes);
}

// Sends every process its queue and returns what the others sent here,
// with the byte offset of each sender's part. Collective over comm.
bool exchange(MPI_Comm comm, std::vector<std::vector<std::byte>> &out,
              std::vector<std::byte> &in, std::vector<int> &in_displs) {
  const int size = comm_size(comm);
  out.resize(static_cast<std::size_t>(size));
  std::vector<int> send_counts(size), send_displs(size), recv_counts(size);
  long total = 0;
  for (int p = 0; p < size; ++p) {
    send_displs[p] = static_cast<int>(total);
    send_counts[p] = static_cast<int>(out[p].size());
    total += static_cast<long>(out[p].size());
  }
  // Counts and displacements are ints on the wire: refuse to wrap.
  const int too_big_here = total > INT_MAX ? 1 : 0;
  int too_big = 0;
  MPI_Allreduce(&too_big_here, &too_big, 1, MPI_INT, MPI_MAX, comm);
  if (too_big) {
    warn("CRV_API sync: more than 2 GB queued on one process; pieces dropped");
    for (auto &queue : out) queue.clear();
    return false;
  }
  std::vector<std::byte> send(static_cast<std::size_t>(total));
  for (int p = 0; p < size; ++p)
    if (!out[p].empty()) std::memcpy(send.data() + send_displs[p], out[p].data(), out[p].size());
  MPI_Alltoall(send_counts.data(), 1, MPI_INT, recv_counts.data(), 1, MPI_INT, comm);
  in_displs.assign(static_cast<std::size_t>(size) + 1, 0);
  long received = 0;
  for (int p = 0; p < size; ++p) {
    in_displs[p] = static_cast<int>(received);
    received += recv_counts[p];
  }
  const int too_big_there = received > INT_MAX ? 1 : 0;
  MPI_Allreduce(&too_big_there, &too_big, 1, MPI_INT, MPI_MAX, comm);
  if (too_big) {
    warn("CRV_API sync: more than 2 GB to receive on one process; pieces dropped");
    for (auto &queue : out) queue.clear();
    return false;
  }
  in_displs[size] = static_cast<int>(received);
  in.resize(static_cast<std::size_t>(received));
  MPI_Alltoallv(send.data(), send_counts.data(), send_displs.data(), MPI_BYTE, in.data(),
                recv_counts.data(), in_displs.data(), MPI_BYTE, comm);
  for (auto &queue : out) queue.clear();
  return true;
}

// The open object behind a slot, or null (with a warning) for a stale one.
CRV_Obj open_object(int index) {
  const auto &list = layer().open_objects;
  if (index < 0 || index >= static_cast<int>(list.size()) || !list[index]) {
    warn("CRV_API sync: piece for an object that is not open here; dropped");
    return nullptr;
  }
  return list[index];
}

// The m x n block of obj at the given displacements, held wholly here.
struct PieceView {
  CRV_Obj view = nullptr;
  PieceView(CRV_Obj obj, const PieceHeader &h) {
    if (CRV_Obj_view(obj, h.rows, h.cols, h.disp_row, h.disp_col, &view) != 0) view = nullptr;
  }
  ~PieceView() { CRV_Obj_free(&view); }
  PieceView(const PieceView &) = delete;
  PieceView &operator=(const PieceView &) = delete;
  // The view's local part must be exactly the piece.
  bool local() const {
    int ll = -1, lw = -1;
    if (!view) return false;
    CRV_Obj_local_length(view, &ll);
    CRV_Obj_local_width(view, &lw);
    return ll == view_rows() && lw == view_cols();
  }
  int view_rows() const {
    int m = 0;
    CRV_Obj_global_length(view, &m);
    return m;
  }
  int view_cols() const {
    int n = 0;
    CRV_Obj_global_width(view, &n);
    return n;
  }
};

bool valid_piece(const char *routine, MPI_Datatype datatype, int rows, int cols,
                 const void *buffer, int ldim, int owner, int index, int &elem_size) {
  const MessageLayer &s = layer();
  std::string problem;
  elem_size = element_size(datatype);
  const MPI_Comm comm = all_processes();
  if (!s.request_ready || !s.put_ready || comm == MPI_COMM_NULL) problem = "API not active";
  else if (index < 0) problem = "object not open";
  else if (elem_size == 0) problem = "invalid datatype";
  else if (rows < 0 || cols < 0) problem = "negative size";
  else if (owner < 0 || owner >= comm_size(comm)) problem = "invalid owner";
  else if (rows > 0 && cols > 0 && (!buffer || ldim < rows)) problem = "invalid buffer or ldim";
  if (problem.empty()) return true;
  warn(std::string(routine) + ": " + problem + "; piece dropped");
  return false;
}

template <class T>
void add_block(int rows, int cols, const std::byte *from, T *to, int ldim) {
  for (long j = 0; j < cols; ++j)
    for (long i = 0; i < rows; ++i) {
      T v;
      std::memcpy(&v, from + (i + j * rows) * static_cast<long>(sizeof(T)), sizeof(T));
      to[i + j * static_cast<long>(ldim)] += v;
    }
}

}  // namespace
}  // namespace crv

using crv::layer;
using crv::PieceHeader;

extern "C" {

int CRV_API_Init_put_buffers(void) {
  layer().put_out.clear();
  layer().pending_puts.clear();
  layer().put_ready = true;
  return 0;
}
int CRV_API_Init_recv_buffer(void) {
  layer().recv.clear();
  layer().recv_ready = true;
  return 0;
}
int CRV_API_Init_request_buffers(void) {
  layer().request_out.clear();
  layer().request_ready = true;
  return 0;
}
int CRV_API_Init_open_objects_list(void) {
  layer().open_objects.clear();
  layer().open_list_ready = true;
  return 0;
}

int CRV_API_Free_open_objects_list(void) {
  std::vector<CRV_Obj>().swap(layer().open_objects);
  layer().open_list_ready = false;
  return 0;
}
int CRV_API_Free_request_buffers(void) {
  std::vector<std::vector<std::byte>>().swap(layer().request_out);
  layer().request_ready = false;
  return 0;
}
int CRV_API_Free_recv_buffer(void) {
  std::vector<std::byte>().swap(layer().recv);
  layer().recv_ready = false;
  return 0;
}
int CRV_API_Free_put_buffers(void) {
  std::vector<std::vector<std::byte>>().swap(layer().put_out);
  std::vector<crv::PendingPut>().swap(layer().pending_puts);
  layer().put_ready = false;
  return 0;
}

int CRV_API_add_obj_to_open_objects_list(CRV_Obj obj) {
  layer().open_objects.push_back(obj);
  return 0;
}

int CRV_API_delete_obj_from_open_objects_list(CRV_Obj obj) {
  auto &list = layer().open_objects;
  const auto it = std::find(list.begin(), list.end(), obj);
  if (it != list.end()) *it = nullptr;
  // Trailing holes can go: no slot above them is in use.
  while (!list.empty() && !list.back()) list.pop_back();
  return 0;
}

int CRV_API_number_open_objects(int *count) {
  if (count)
    *count = static_cast<int>(std::count_if(layer().open_objects.begin(),
                                            layer().open_objects.end(),
                                            [](CRV_Obj o) { return o != nullptr; }));
  return 0;
}

int CRV_Obj_index_in_open_objects(CRV_Obj obj, int *index) {
  const auto &list = layer().open_objects;
  const auto it = obj ? std::find(list.begin(), list.end(), obj) : list.end();
  if (index) *index = it == list.end() ? -1 : static_cast<int>(it - list.begin());
  return 0;
}

int CRV_API_request(MPI_Datatype datatype, int rows, int cols, void *buffer, int ldim, int owner,
                    int index, int disp_row, int disp_col) {
  int elem = 0;
  if (!crv::valid_piece("CRV_API_request", datatype, rows, cols, buffer, ldim, owner, index, elem))
    return 1;
  auto &queues = layer().request_out;
  if (static_cast<int>(queues.size()) <= owner) queues.resize(static_cast<std::size_t>(owner) + 1);
  auto &out = queues[static_cast<std::size_t>(owner)];
  const PieceHeader h{index, rows, cols, disp_row, disp_col, 0, elem, 0};
  crv::append(out, &h, sizeof h);
  const auto *data = static_cast<const std::byte *>(buffer);
  for (long j = 0; j < cols; ++j)
    crv::append(out, data + j * static_cast<long>(ldim) * elem,
                static_cast<std::size_t>(rows) * static_cast<std::size_t>(elem));
  crv::pad_to_wire(out, h);
  return 0;
}

int CRV_API_put(MPI_Datatype datatype, int rows, int cols, void *buffer, int ldim, int owner,
                int index, int disp_row, int disp_col) {
  int elem = 0;
  if (!crv::valid_piece("CRV_API_put", datatype, rows, cols, buffer, ldim, owner, index, elem))
    return 1;
  auto &s = layer();
  if (static_cast<int>(s.put_out.size()) <= owner)
    s.put_out.resize(static_cast<std::size_t>(owner) + 1);
  const PieceHeader h{index, rows, cols, disp_row, disp_col,
                      static_cast<int>(s.pending_puts.size()), 0, 0};
  s.pending_puts.push_back({datatype, rows, cols, ldim, buffer});
  crv::append(s.put_out[static_cast<std::size_t>(owner)], &h, sizeof h);
  return 0;
}

// Delivers every queued global-to-object piece into its owner's part.
int crv2_api_sync_request(int during_sync) {
  auto &s = layer();
  const MPI_Comm comm = crv::all_processes();
  if (!s.request_ready || comm == MPI_COMM_NULL) return 0;
  std::vector<int> displs;
  if (!crv::exchange(comm, s.request_out, s.recv, displs)) return 1;
  std::size_t at = 0;
  while (at + sizeof(PieceHeader) <= s.recv.size()) {
    PieceHeader h;
    std::memcpy(&h, s.recv.data() + at, sizeof h);
    at += sizeof h;
    if (h.wire_bytes() > s.recv.size() - at) break;
    const std::byte *data = s.recv.data() + at;
    at += h.wire_bytes();
    CRV_Obj obj = crv::open_object(h.index);
    if (!obj || h.data_bytes() == 0) continue;
    MPI_Datatype datatype = MPI_DATATYPE_NULL;
    CRV_Obj_datatype(obj, &datatype);
    crv::PieceView piece(obj, h);
    if (crv::element_size(datatype) != h.elem || !piece.local()) {
      crv::warn("CRV_API sync: piece does not match its object here; dropped");
      continue;
    }
    CRV_Obj_add_from_local_contents(CRV_NO_TRANS, h.rows, h.cols, data, h.rows, 1, piece.view);
  }
  s.recv.clear();
  return 0;
}

// Answers every queued object-to-global request: the owners send the blocks
// back and they are added into the requesters' buffers.
int crv2_api_sync_put(int during_sync) {
  auto &s = layer();
  const MPI_Comm comm = crv::all_processes();
  if (!s.put_ready || comm == MPI_COMM_NULL) return 0;
  const int size = crv::comm_size(comm);
  std::vector<int> displs;
  if (!crv::exchange(comm, s.put_out, s.recv, displs)) {
    s.pending_puts.clear();
    return 1;
  }
  // Answers go back to each asker in the order of its questions.
  std::vector<std::vector<std::byte>> answers(static_cast<std::size_t>(size));
  for (int p = 0; p < size; ++p) {
    for (std::size_t at = static_cast<std::size_t>(displs[p]);
         at + sizeof(PieceHeader) <= static_cast<std::size_t>(displs[p + 1]);
         at += sizeof(PieceHeader)) {
      PieceHeader h;
      std::memcpy(&h, s.recv.data() + at, sizeof h);
      CRV_Obj obj = crv::open_object(h.index);
      MPI_Datatype datatype = MPI_DATATYPE_NULL;
      if (obj) CRV_Obj_datatype(obj, &datatype);
      h.elem = 0;  // no data unless the piece can be read here
      std::vector<std::byte> block;
      if (obj && h.rows > 0 && h.cols > 0) {
        crv::PieceView piece(obj, h);
        if (piece.local()) {
          h.elem = crv::element_size(datatype);
          block.resize(h.data_bytes());
          int m = 0, n = 0;
          CRV_Obj_get_local_contents(piece.view, CRV_NO_TRANS, &m, &n, block.data(), h.rows, 1);
        } else {
          crv::warn("CRV_API sync: piece not owned by this process; not answered");
        }
      }
      crv::append(answers[p], &h, sizeof h);
      crv::append(answers[p], block.data(), block.size());
      crv::pad_to_wire(answers[p], h);
    }
  }
  std::vector<std::byte> replies;
  if (!crv::exchange(comm, answers, replies, displs)) {
    s.pending_puts.clear();
    return 1;
  }
  std::size_t at = 0;
  while (at + sizeof(PieceHeader) <= replies.size()) {
    PieceHeader h;
    std::memcpy(&h, replies.data() + at, sizeof h);
    at += sizeof h;
    if (h.wire_bytes() > replies.size() - at) break;
    const std::byte *data = replies.data() + at;
    at += h.wire_bytes();
    if (h.ticket < 0 || h.ticket >= static_cast<int>(s.pending_puts.size())) continue;
    const crv::PendingPut &target = s.pending_puts[static_cast<std::size_t>(h.ticket)];
    if (h.data_bytes() == 0 || h.elem != crv::element_size(target.datatype) ||
        h.rows != target.rows || h.cols != target.cols)
      continue;
    crv::with_element_type(target.datatype, [&]<class T>() {
      crv::add_block<T>(target.rows, target.cols, data, static_cast<T *>(target.buffer),
                        target.ldim);
      return 0;
    });
  }
  s.pending_puts.clear();
  s.recv.clear();
  return 0;
}

int CRV_API_flush_sync_messages(void) {
  // The syncs leave nothing in flight; drop whatever a failed one kept.
  for (auto &queue : layer().request_out) queue.clear();
  for (auto &queue : layer().put_out) queue.clear();
  layer().pending_puts.clear();
  layer().recv.clear();
  return 0;
}

}  // extern "C"
