// Object layer internals: the object record, how each dimension of an object
// is spread over the process grid, and the helpers that the creation, view,
// local-contents and redistribution units share.
#pragma once

#include <corvane.h>

#include <complex>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace crv {

// ------------------------------------------------------------ allocator

// Adds (or removes) bytes that the layer holds outside CRV_malloc, so that
// the balance covers object records as well.
void account_bytes(long delta);

// Highest balance since the last reset (benchmarks measure temporaries).
long peak_bytes();
void reset_peak_bytes();

struct CrvFree {
  void operator()(void *p) const noexcept { CRV_free(p); }
};
// A counted byte buffer from CRV_malloc, released on scope exit.
using CountedBytes = std::unique_ptr<std::byte[], CrvFree>;
CountedBytes counted_bytes(std::size_t bytes);
// CRV_calloc for the local parts of objects: large ones come from the node
// heap when there is one (copies between the processes of a node then read
// them in place). Released with CRV_free like any other block.
void *storage_calloc(std::size_t count, std::size_t size);

// ------------------------------------------------------------ grid

struct Grid {
  int nb = 1;
  int nprows = 1, npcols = 1;
  int myrow = 0, mycol = 0, me = 0;
  int zero_or_one = 0;
  MPI_Comm comm_all = MPI_COMM_NULL;
  int size() const { return nprows * npcols; }
};
Grid grid_of(CRV_Template t);
// The library's own duplicate of comm (same ranks) for its point-to-point
// messages; comm itself when the library made none for it.
MPI_Comm private_comm(MPI_Comm comm);

// Byte streams between the processes of one node, for redistributions on
// the base communicator: one ring of slots in shared memory per ordered pair
// of processes, with a count of slots written (by the sender) and of slots
// read (by the receiver). The counts never restart, so consecutive
// redistributions need no synchronisation between them: each side moves
// exactly the bytes its own plan says, in the same order on both sides.
class NodeHeap;
class NodeExchange {
 public:
  static constexpr long kSlotBytes = 32L << 10;  // a multiple of every element size

  NodeExchange(MPI_Comm base, MPI_Comm node);  // collective over node; takes it over
  NodeExchange(const NodeExchange &) = delete;
  NodeExchange &operator=(const NodeExchange &) = delete;
  ~NodeExchange();  // collective over the node
  // False when MPI could not make the shared window (the library then
  // keeps to messages).
  bool usable() const { return win_ != MPI_WIN_NULL; }
  // Whether process p of the base communicator shares this node.
  bool on_node(int process) const { return index(process) >= 0; }
  // The next slot of the ring to process p, or nullptr while it is full;
  // commit() hands the filled slot over.
  std::byte *free_slot(int process);
  void commit(int process);
  // The next slot from process p, or nullptr while none is ready;
  // release() gives it back once read.
  const std::byte *ready_slot(int process);
  void release(int process);

  // Direct reads. Every process announces, on entering each redistribution
  // that uses this exchange, where its source's local part lies: in its
  // node heap (partners then read it there) or elsewhere (it streams
  // through the rings). A reader signals when it has read all it needs;
  // the owner leaves the redistribution only when its readers are done.
  void attach_heap(const NodeHeap *heap) { heap_ = heap; }
  // Returns whether the partners read this process's part in place.
  bool announce(const std::byte *local_part, long ldim);
  struct Announcement {
    bool made = false;                 // false: the partner has not announced this one yet
    const std::byte *part = nullptr;   // as mapped here; nullptr: not in its node heap
    long ldim = 0;
  };
  Announcement announcement(int process) const;
  void finished_reading(int process);
  void expect_reader(int process);
  bool readers_finished(int process) const;

 private:
  struct Ring {
    long *written = nullptr, *read = nullptr, *done = nullptr;  // in shared memory
    std::byte *slots = nullptr;
    long mine = 0;  // this side's count, as last published
    long readers = 0;  // out: direct reads expected so far (done counts them)
  };
  struct Notice {
    long *sequence = nullptr, *offset = nullptr, *ldim = nullptr;  // in shared memory
  };
  int index(int process) const;

  MPI_Comm node_;
  MPI_Win win_ = MPI_WIN_NULL;
  long slots_per_ring_ = 0;
  std::vector<int> index_;  // node index of each process of the base communicator
  std::vector<Ring> out_, in_;  // by node index
  std::vector<Notice> notices_;  // by node index
  long announced_ = 0;  // redistributions announced by this process
  int me_ = 0;
  const NodeHeap *heap_ = nullptr;  // this node's heap, if any
};
// Node-shared storage for large local parts: one segment of shared memory
// per process of a node, mapped by every process of the node, so that a
// copy between two of them reads the source where it lies. Only its owner
// allocates from a segment.
class NodeHeap {
 public:
  // Collective over node; nullptr on every process when the segments
  // cannot be made.
  static std::unique_ptr<NodeHeap> make(MPI_Comm node, long bytes);
  NodeHeap(const NodeHeap &) = delete;
  NodeHeap &operator=(const NodeHeap &) = delete;
  ~NodeHeap();
  // Zeroed block of this process's segment, or nullptr when it is full or
  // the system has no memory left for it.
  void *allocate(std::size_t bytes);
  // Frees p and gives its size (as asked); false when p is not a block here.
  bool release(void *p, long *bytes);
  bool in_use() const { return !used_.empty(); }
  // Offset of p in this process's segment, -1 outside it.
  long offset_of(const void *p) const;
  // Node process q's segment as mapped here.
  const std::byte *segment(int q) const { return segments_[static_cast<std::size_t>(q)]; }

 private:
  NodeHeap() = default;
  int fd_ = -1, me_ = 0;
  long size_ = 0;
  std::vector<std::byte *> segments_;  // by node index
  std::map<long, long> free_;          // offset -> bytes
  std::map<long, std::pair<long, long>> used_;  // offset -> (bytes held, bytes asked)
  long untouched_ = 0;  // no block has reached this offset or beyond yet
};
// Address space per process for a node of node_size processes.
long node_heap_bytes(int node_size);

// Set up by CRV_Init for the private base communicator, torn down by
// CRV_Finalize (both collective).
void node_exchange_start(MPI_Comm base);
void node_exchange_stop();
// The node exchange for a redistribution of bytes (global size) on comm,
// or nullptr: other communicators, one process per node, or fewer bytes
// than the threshold. Every process gets the same answer for the same call.
NodeExchange *node_exchange(MPI_Comm comm, long bytes);
// Tests and benchmarks: 0 sends every copy between processes of a node
// through the rings, LONG_MAX none. Must be the same on every process.
// Returns the threshold it replaces.
long set_node_exchange_threshold(long bytes);
// Storage of local parts of at least the threshold's bytes comes from the
// node heap while it has room; nullptr: private memory instead.
void *node_storage_allocate(std::size_t bytes);
// Frees a block of a node heap (also one of a heap from before the last
// CRV_Finalize); false when p is not one.
bool node_storage_release(void *p, long *bytes);
// Tests and benchmarks: LONG_MAX keeps every local part private. Returns
// the threshold it replaces.
long set_node_storage_threshold(long bytes);

// How one dimension of an object is laid out.
enum class Spread {
  GridRows,  // blocks of nb over the process rows (matrix rows)
  GridCols,  // blocks of nb * nprows over the process columns (matrix columns)
  AllProcs,  // blocks of nb over all processes, column-major ranks (vectors)
  Held,      // not distributed: held by one process row/column or by all
};

struct Axis {
  Spread spread = Spread::Held;
  int grid_dim = 0;  // 0: this dimension runs along rows, 1: along columns
  int owner = -1;    // Held only: the process row/column, -1 for all

  int block(const Grid &g) const {
    return spread == Spread::GridCols ? g.nb * g.nprows : g.nb;
  }
  int nprocs(const Grid &g) const {
    switch (spread) {
      case Spread::GridRows: return g.nprows;
      case Spread::GridCols: return g.npcols;
      case Spread::AllProcs: return g.size();
      default: return 1;
    }
  }
  int my_index(const Grid &g) const {
    switch (spread) {
      case Spread::GridRows: return g.myrow;
      case Spread::GridCols: return g.mycol;
      case Spread::AllProcs: return g.me;
      default: return grid_dim == 0 ? g.myrow : g.mycol;
    }
  }
  // Indices below global index gi that process r of this axis owns.
  long owned_before(const Grid &g, long gi, int r) const {
    const long b = block(g), cycle = b * nprocs(g);
    const long rest = gi % cycle - static_cast<long>(r) * b;
    return (gi / cycle) * b + (rest < 0 ? 0 : rest > b ? b : rest);
  }
  bool distributed() const { return spread != Spread::Held; }
  // Whether this process holds the dimension at all (Held axes only).
  bool participates(const Grid &g) const {
    return distributed() || owner < 0 || owner == my_index(g);
  }
  // Local extent of the index range [a, a + len) on this process.
  int local_extent(const Grid &g, long a, long len) const {
    if (!distributed()) return participates(g) ? static_cast<int>(len) : 0;
    const int r = my_index(g);
    return static_cast<int>(owned_before(g, a + len, r) - owned_before(g, a, r));
  }
  // Position of global index gi among this process's local indices counted
  // from the one of global index a0 (gi must be held locally or be a bound).
  long local_offset(const Grid &g, long a0, long gi) const {
    if (!distributed()) return gi - a0;
    const int r = my_index(g);
    return owned_before(g, gi, r) - owned_before(g, a0, r);
  }
  // Next global index after gi where the owner may change.
  long next_boundary(const Grid &g, long gi) const {
    if (!distributed()) return std::numeric_limits<long>::max();
    const long b = block(g);
    return (gi / b + 1) * b;
  }
  // Owner coordinate (in this axis's own numbering) of global index gi.
  int owner_of(const Grid &g, long gi) const {
    if (!distributed()) return owner;
    return static_cast<int>((gi / block(g)) % nprocs(g));
  }
};

// Process-grid holders of a range of elements: a fixed process row and/or
// column, -1 standing for every one.
struct Holders {
  int prow = -1, pcol = -1;
};
// Constraint that one axis puts on the holders of global index gi.
Holders axis_holders(const Axis &axis, const Grid &g, long gi);

// ------------------------------------------------------------ storage

// One allocation of a local part; views share it.
struct Storage {
  CountedBytes bytes;
  long align_row = 0, align_col = 0;  // global position of the allocation's first element
  long length = 0, width = 0;         // global extents of the allocation
  int ldim = 1;                       // local leading dimension
};

// The record behind a CRV_Obj. The head must stay first: the handle points to
// it and codes read the type through the handle.
struct ObjectRecord {
  CRV_Obj_head head{};
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  CRV_Template templ = nullptr;
  int elem_size = 0;
  int length = 0, width = 0;        // global extents of this object or view
  long align_row = 0, align_col = 0;  // global position of its first element
  Axis rows, cols;
  int project_onto = 0;
  int orientation = CRV_ONTO_COL;
  std::shared_ptr<Storage> storage;
  // Derived for this process by refresh_local().
  int local_length = 0, local_width = 0, ldim = 1, stride = 1;
  std::byte *local_buffer = nullptr;

  Grid grid() const { return grid_of(templ); }
  bool row_vectors() const { return orientation == CRV_ONTO_ROW; }
  void refresh_local();
  std::byte *local_at(long li, long lj) const {
    return local_buffer + (li * stride + lj * static_cast<long>(ldim)) * elem_size;
  }
};
static_assert(std::is_standard_layout_v<CRV_Obj_head>);

// Registry of live records: handles are validated against it before use.
ObjectRecord *lookup(CRV_Obj obj);
// lookup(), warning "<routine>: invalid object" when obj is not a live object.
ObjectRecord *checked(CRV_Obj obj, const char *routine);
CRV_Obj adopt(std::unique_ptr<ObjectRecord> record);
void release(CRV_Obj obj);
// Writes a new record into a caller's handle, releasing what it held.
void store_handle(CRV_Obj *handle, std::unique_ptr<ObjectRecord> record);
std::unique_ptr<ObjectRecord> clone_view(const ObjectRecord &r);
bool is_live(CRV_Obj obj);

// Global (0-based) indices, relative to the object's first element, of the
// local rows / columns of r on this process, in local order.
std::vector<int> local_row_indices(const ObjectRecord &r);
std::vector<int> local_col_indices(const ObjectRecord &r);

int element_size(MPI_Datatype datatype);  // 0 when not a valid datatype

// Runs f.template operator()<T>() with the element type of datatype.
template <class F>
int with_element_type(MPI_Datatype datatype, F &&f) {
  if (datatype == MPI_DOUBLE) return f.template operator()<double>();
  if (datatype == MPI_FLOAT) return f.template operator()<float>();
  if (datatype == MPI_DOUBLE_COMPLEX) return f.template operator()<std::complex<double>>();
  if (datatype == MPI_COMPLEX) return f.template operator()<std::complex<float>>();
  if (datatype == MPI_INT) return f.template operator()<int>();
  return -1;
}

template <class T>
struct is_complex : std::false_type {};
template <class T>
struct is_complex<std::complex<T>> : std::true_type {};

template <class T>
T conj_if(T v) {
  if constexpr (is_complex<T>::value) return std::conj(v);
  else return v;
}

// Out-of-core local part (crv_ooc_objects.cpp): this process's file, the
// byte offset there of the object's first local element, and the leading
// dimension in the file. Empty for objects in memory.
struct OocPart {
  int fd = -1;
  long offset = 0;
  int file_ldim = 1;
};
std::optional<OocPart> ooc_part(const ObjectRecord &r);

// Per-partner bytes that the last redistribution on this process sent
// (benchmarks replay the same exchange with plain MPI).
const std::vector<long> &last_exchange_send_bytes();
// Bytes that the last redistribution copied within this process.
long last_exchange_local_bytes();

}  // namespace crv
