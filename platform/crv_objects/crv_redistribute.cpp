// The redistribution engine behind CRV_Copy and the reductions.
//
// Both objects are cut, in the target's indices, into rectangles on which the
// holders of the source elements and of the target elements do not change.
// Every process walks the same rectangles in the same order, so a sender
// packs, per partner, exactly the sequence that the partner unpacks; one
// message per partner moves everything, read from and written to the
// objects in place where a partner's part is contiguous, otherwise packed
// with one memcpy per column. In large copies between processes of one
// node, a receiver reads a partner's source part in place when it lies in
// node-shared storage (NodeHeap); other parts stream the same sequences
// through the node's shared-memory rings (NodeExchange), stored into the
// target slot by slot. The part that stays on a process is copied directly
// (transposing copies through a cache-friendly transpose) while the data
// travel. Copies take each target copy from the nearest source copy (same
// process, else same process row or column); reductions gather every held
// copy and combine them in rank order, so that duplicated results are
// identical on every holder.
#include <corvane.h>

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "crv_object_layer.hpp"

namespace crv {
namespace {

enum class Mode { Copy, Reduce, ReduceAdd, ReduceScaled };

std::vector<long> &exchange_send_bytes() {
  static std::vector<long> bytes;
  return bytes;
}
long &exchange_local_bytes() {
  static long bytes = 0;
  return bytes;
}

struct Segment {
  long start = 0, len = 0;  // in the target's relative indices
  Holders src, tgt;
};

struct Rect {
  long ti = 0, tj = 0, h = 0, w = 0;  // target rectangle, relative indices
  long count() const { return h * w; }
  bool operator==(const Rect &) const = default;
};

Holders merge(Holders a, Holders b) {
  return Holders{a.prow >= 0 ? a.prow : b.prow, a.pcol >= 0 ? a.pcol : b.pcol};
}

bool holds(Holders h, int prow, int pcol) {
  return (h.prow < 0 || h.prow == prow) && (h.pcol < 0 || h.pcol == pcol);
}

// Cuts one target dimension where either the target's or the matching
// source dimension may change owner.
std::vector<Segment> cut(const Grid &tg, const Axis &t_axis, long t_align, const Grid &sg,
                         const Axis &s_axis, long s_align, long extent) {
  std::vector<Segment> segments;
  for (long pos = 0; pos < extent;) {
    const long t_next = t_axis.distributed()
                            ? t_axis.next_boundary(tg, t_align + pos) - t_align
                            : extent;
    const long s_next = s_axis.distributed()
                            ? s_axis.next_boundary(sg, s_align + pos) - s_align
                            : extent;
    const long end = std::min({t_next, s_next, extent});
    segments.push_back(Segment{pos, end - pos, axis_holders(s_axis, sg, s_align + pos),
                               axis_holders(t_axis, tg, t_align + pos)});
    pos = end;
  }
  return segments;
}

// Process rows (or columns) of a holder constraint: one or all.
void each_coordinate(int fixed, int count, const auto &f) {
  if (fixed >= 0) f(fixed);
  else
    for (int k = 0; k < count; ++k) f(k);
}

// Bytes of the on-process copy between two looks at the messages in flight.
constexpr long kLocalBandBytes = 256 * 1024;

struct Plan {
  std::vector<std::vector<Rect>> send, recv;  // per partner rank in comm_all
  std::vector<Rect> local;                    // Copy: source and target on this process
  // Reductions: per target rectangle, the contributing ranks in rank order.
  struct Gather {
    Rect rect;
    std::vector<int> sources;
  };
  std::vector<Gather> gathers;
};

// Local position, on process (prow, pcol), of relative index i of a
// dimension that starts at global index align.
long axis_position(const Axis &axis, const Grid &g, long align, long i, int prow, int pcol) {
  if (!axis.distributed()) return i;
  int r = 0;
  switch (axis.spread) {
    case Spread::GridRows: r = prow; break;
    case Spread::GridCols: r = pcol; break;
    default: r = prow + pcol * g.nprows; break;
  }
  return axis.owned_before(g, align + i, r);
}

Plan make_plan(const ObjectRecord &from, const ObjectRecord &to, bool transposed, Mode mode) {
  const Grid sg = from.grid(), tg = to.grid();
  const int nprows = tg.nprows, npcols = tg.npcols, me = tg.me;
  const int mr = tg.myrow, mc = tg.mycol;
  const Axis &s_for_rows = transposed ? from.cols : from.rows;
  const Axis &s_for_cols = transposed ? from.rows : from.cols;
  const long s_align_rows = transposed ? from.align_col : from.align_row;
  const long s_align_cols = transposed ? from.align_row : from.align_col;
  const auto row_segs = cut(tg, to.rows, to.align_row, sg, s_for_rows, s_align_rows, to.length);
  const auto col_segs = cut(tg, to.cols, to.align_col, sg, s_for_cols, s_align_cols, to.width);

  // A process outside the held range of a Held axis holds nothing there.
  const bool src_here = from.rows.participates(sg) && from.cols.participates(sg);
  const bool tgt_here = to.rows.participates(tg) && to.cols.participates(tg);
  Plan plan;
  plan.send.resize(static_cast<std::size_t>(tg.size()));
  plan.recv.resize(static_cast<std::size_t>(tg.size()));

  std::vector<const Segment *> src_rows, src_cols, tgt_rows, tgt_cols;
  for (const auto &s : row_segs) {
    if (holds(s.src, mr, mc)) src_rows.push_back(&s);
    if (holds(s.tgt, mr, mc)) tgt_rows.push_back(&s);
  }
  for (const auto &s : col_segs) {
    if (holds(s.src, mr, mc)) src_cols.push_back(&s);
    if (holds(s.tgt, mr, mc)) tgt_cols.push_back(&s);
  }

  // Column strips outer, row segments inner, on both sides: runs of rows
  // of one strip can then be merged (below).
  if (src_here) {
    for (const Segment *cs : src_cols) {
      for (const Segment *rs : src_rows) {
        const Holders S = merge(rs->src, cs->src), T = merge(rs->tgt, cs->tgt);
        const Rect rect{rs->start, cs->start, rs->len, cs->len};
        if (mode == Mode::Copy) {
          // Target t reads from (S's fixed coordinates, else t's own): those
          // that land on this process are ours to feed.
          const int trow = S.prow >= 0 ? T.prow : (T.prow < 0 || T.prow == mr ? mr : -2);
          const int tcol = S.pcol >= 0 ? T.pcol : (T.pcol < 0 || T.pcol == mc ? mc : -2);
          if (trow == -2 || tcol == -2) continue;
          each_coordinate(trow, nprows, [&](int r) {
            each_coordinate(tcol, npcols, [&](int c) {
              const int t = r + c * nprows;
              if (t != me) plan.send[static_cast<std::size_t>(t)].push_back(rect);
            });
          });
        } else {
          each_coordinate(T.prow, nprows, [&](int r) {
            each_coordinate(T.pcol, npcols, [&](int c) {
              const int t = r + c * nprows;
              if (t != me) plan.send[static_cast<std::size_t>(t)].push_back(rect);
            });
          });
        }
      }
    }
  }
  if (tgt_here) {
    for (const Segment *cs : tgt_cols) {
      for (const Segment *rs : tgt_rows) {
        const Holders S = merge(rs->src, cs->src);
        const Rect rect{rs->start, cs->start, rs->len, cs->len};
        if (mode == Mode::Copy) {
          const int s = (S.prow >= 0 ? S.prow : mr) + (S.pcol >= 0 ? S.pcol : mc) * nprows;
          if (s == me) plan.local.push_back(rect);
          else plan.recv[static_cast<std::size_t>(s)].push_back(rect);
        } else {
          Plan::Gather gather{rect, {}};
          each_coordinate(S.prow, nprows, [&](int r) {
            each_coordinate(S.pcol, npcols, [&](int c) { gather.sources.push_back(r + c * nprows); });
          });
          std::sort(gather.sources.begin(), gather.sources.end());
          for (int s : gather.sources)
            if (s != me) plan.recv[static_cast<std::size_t>(s)].push_back(rect);
          plan.gathers.push_back(std::move(gather));
        }
      }
    }
  }
  if (mode == Mode::Copy) {
    // Consecutive rectangles of one strip whose rows are adjacent in the
    // sender's source part and in the receiver's target part move as one
    // (reductions keep rectangles whole: they combine them one by one).
    const Axis &t_rows = to.rows;
    auto source_pos = [&](long i, int pr, int pc) {
      return axis_position(s_for_rows, sg, s_align_rows, i, pr, pc);
    };
    auto target_pos = [&](long i, int pr, int pc) {
      return axis_position(t_rows, tg, to.align_row, i, pr, pc);
    };
    auto merge_runs = [&](std::vector<Rect> &rects, int sender, int receiver) {
      const int spr = sender % nprows, spc = sender / nprows;
      const int rpr = receiver % nprows, rpc = receiver / nprows;
      std::vector<Rect> merged;
      for (const Rect &r : rects) {
        if (!merged.empty()) {
          Rect &last = merged.back();
          if (last.tj == r.tj && last.w == r.w &&
              source_pos(r.ti, spr, spc) == source_pos(last.ti, spr, spc) + last.h &&
              target_pos(r.ti, rpr, rpc) == target_pos(last.ti, rpr, rpc) + last.h) {
            last.h += r.h;
            continue;
          }
        }
        merged.push_back(r);
      }
      rects.swap(merged);
    };
    for (int p = 0; p < tg.size(); ++p) {
      merge_runs(plan.send[static_cast<std::size_t>(p)], me, p);
      merge_runs(plan.recv[static_cast<std::size_t>(p)], p, me);
    }
    merge_runs(plan.local, me, me);
    // The on-process copy goes in column bands, so that MPI can move the
    // messages between them.
    const long band_elements = std::max(1L, kLocalBandBytes / std::max(1, to.elem_size));
    std::vector<Rect> bands;
    for (const Rect &r : plan.local) {
      const long w = std::max(1L, band_elements / std::max(1L, r.h));
      for (long j = 0; j < r.w; j += w)
        bands.push_back(Rect{r.ti, r.tj + j, r.h, std::min(w, r.w - j)});
    }
    plan.local.swap(bands);
  }
  return plan;
}

// Local position of relative element (i, j) of r; (i, j) must be held here.
std::byte *element(const ObjectRecord &r, const Grid &g, long i, long j) {
  const long li = r.rows.local_offset(g, r.align_row, r.align_row + i);
  const long lj = r.cols.local_offset(g, r.align_col, r.align_col + j);
  return r.local_at(li, lj);
}

// A rectangle of a local part: count columns of run elements, ld apart.
// Rectangles never cross a block boundary (merged ones are adjacent on both
// sides), so their local rows and columns are consecutive.
template <class T>
struct Strips {
  T *first = nullptr;
  long run = 0, count = 0, ld = 0;
  T *column(long k) const { return first + k * ld; }
  bool dense() const { return run == ld || count == 1; }
};

template <class T>
Strips<T> target_strips(const ObjectRecord &to, const Grid &tg, const Rect &r) {
  return {reinterpret_cast<T *>(element(to, tg, r.ti, r.tj)), r.h, r.w, to.ldim};
}

// The source elements of target rectangle r in the source's own layout:
// messages carry them so, and a transposing copy is transposed where it is
// stored (usually on the less loaded side: sources are held by fewer
// processes than duplicated targets), unless the two processes send to each
// other (see run()). The local part starts at part with leading dimension
// ldim on the process that sg describes: this one (the default), or another
// process of the node whose part is read in place.
template <class T>
Strips<T> source_strips(const ObjectRecord &from, const Grid &sg, bool transposed, const Rect &r,
                        const std::byte *part, long ldim) {
  const long i = transposed ? r.tj : r.ti, j = transposed ? r.ti : r.tj;
  const long li = from.rows.local_offset(sg, from.align_row, from.align_row + i);
  const long lj = from.cols.local_offset(sg, from.align_col, from.align_col + j);
  const std::byte *at = part + (li + lj * ldim) * from.elem_size;
  T *first = reinterpret_cast<T *>(const_cast<std::byte *>(at));
  if (!transposed) return {first, r.h, r.w, ldim};
  return {first, r.w, r.h, ldim};
}
template <class T>
Strips<T> source_strips(const ObjectRecord &from, const Grid &sg, bool transposed, const Rect &r) {
  return source_strips<T>(from, sg, transposed, r, from.local_buffer, from.ldim);
}

// The grid g as process rank of it sees it.
Grid seen_by(Grid g, int rank) {
  g.me = rank;
  g.myrow = rank % g.nprows;
  g.mycol = rank / g.nprows;
  return g;
}

template <class T>
T *pack(const Strips<T> &s, T *out) {
  if (s.dense()) {
    std::memcpy(out, s.first, static_cast<std::size_t>(s.run * s.count) * sizeof(T));
    return out + s.run * s.count;
  }
  for (long k = 0; k < s.count; ++k, out += s.run)
    std::memcpy(out, s.column(k), static_cast<std::size_t>(s.run) * sizeof(T));
  return out;
}

#if defined(__x86_64__)
// The transpose below for 8-byte elements in 4 x 4 blocks of AVX2
// registers: four loads of four rows, eight shuffles, four stores. The
// shuffles only move bits, so this serves every 8-byte type. A source with
// more rows than columns goes 16 rows at a time across all its columns, so
// that whole destination columns are written one after the other (2000 x
// 128: 67 us instead of 102 us for bands of columns, memcpy 51 us); wider
// sources go down bands of eight columns (128 x 2000: 60 us against 93).
__attribute__((target("avx2"))) void transpose_8_avx2(const std::byte *src, long src_ld, long m,
                                                       long n, std::byte *dst, long dst_ld) {
  constexpr long w = 8;  // bytes per element
  const long m4 = m / 4 * 4, n8 = n / 8 * 8;
  const long tile = m >= n ? 16 : m4;
  for (long r0 = 0; r0 < m4; r0 += tile) {
    const long r_end = std::min(r0 + tile, m4);
    for (long c0 = 0; c0 < n8; c0 += 8) {
      for (long r = r0; r < r_end; r += 4) {
        for (long h = 0; h < 8; h += 4) {
          const std::byte *s = src + (r + (c0 + h) * src_ld) * w;
          const __m256d a = _mm256_loadu_pd(reinterpret_cast<const double *>(s));
          const __m256d b = _mm256_loadu_pd(reinterpret_cast<const double *>(s + src_ld * w));
          const __m256d c = _mm256_loadu_pd(reinterpret_cast<const double *>(s + 2 * src_ld * w));
          const __m256d d = _mm256_loadu_pd(reinterpret_cast<const double *>(s + 3 * src_ld * w));
          const __m256d ab_lo = _mm256_unpacklo_pd(a, b), ab_hi = _mm256_unpackhi_pd(a, b);
          const __m256d cd_lo = _mm256_unpacklo_pd(c, d), cd_hi = _mm256_unpackhi_pd(c, d);
          std::byte *o = dst + (c0 + h + r * dst_ld) * w;
          _mm256_storeu_pd(reinterpret_cast<double *>(o),
                           _mm256_permute2f128_pd(ab_lo, cd_lo, 0x20));
          _mm256_storeu_pd(reinterpret_cast<double *>(o + dst_ld * w),
                           _mm256_permute2f128_pd(ab_hi, cd_hi, 0x20));
          _mm256_storeu_pd(reinterpret_cast<double *>(o + 2 * dst_ld * w),
                           _mm256_permute2f128_pd(ab_lo, cd_lo, 0x31));
          _mm256_storeu_pd(reinterpret_cast<double *>(o + 3 * dst_ld * w),
                           _mm256_permute2f128_pd(ab_hi, cd_hi, 0x31));
        }
      }
    }
  }
  // The rows below the last block of four, then the columns right of the
  // last band of eight.
  for (long r = m4; r < m; ++r)
    for (long c = 0; c < n8; ++c)
      std::memcpy(dst + (c + r * dst_ld) * w, src + (r + c * src_ld) * w, w);
  for (long r = 0; r < m; ++r)
    for (long c = n8; c < n; ++c)
      std::memcpy(dst + (c + r * dst_ld) * w, src + (r + c * src_ld) * w, w);
}

bool have_avx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

// dst(c, r) := src(r, c) for an m x n column-major src. Bands of a cache
// line's worth of source columns are walked down together: every source
// line and every destination line is touched once, and the few lines in
// flight do not collide in the cache even when the leading dimensions are
// powers of two (square tiles do, and run three times slower).
template <class T>
void transpose(const T *src, long src_ld, long m, long n, T *dst, long dst_ld) {
#if defined(__x86_64__)
  if constexpr (sizeof(T) == 8) {
    if (have_avx2())
      return transpose_8_avx2(reinterpret_cast<const std::byte *>(src), src_ld, m, n,
                              reinterpret_cast<std::byte *>(dst), dst_ld);
  }
#endif
  constexpr long band = std::max<long>(4, 64 / static_cast<long>(sizeof(T)));
  long c0 = 0;
  for (; c0 + band <= n; c0 += band) {
    const T *s = src + c0 * src_ld;
    T *d = dst + c0;
    for (long r = 0; r < m; ++r)
      for (long c = 0; c < band; ++c) d[c + r * dst_ld] = s[r + c * src_ld];
  }
  for (long r = 0; r < m; ++r)
    for (long c = c0; c < n; ++c) dst[c + r * dst_ld] = src[r + c * src_ld];
}

// Stores a target rectangle given in the source's layout (leading dimension
// src_ld), transposing when the copy does.
template <class T>
void store(const T *src, long src_ld, bool transposed, const Strips<T> &dst) {
  if (transposed) {
    transpose(src, src_ld, dst.count, dst.run, dst.first, dst.ld);
  } else if (dst.dense() && (src_ld == dst.run || dst.count == 1)) {
    std::memcpy(dst.first, src, static_cast<std::size_t>(dst.run * dst.count) * sizeof(T));
  } else {
    for (long k = 0; k < dst.count; ++k)
      std::memcpy(dst.column(k), src + k * src_ld, static_cast<std::size_t>(dst.run) * sizeof(T));
  }
}

// Writes the source values of target rectangle r in the target's layout to
// out (h per column).
template <class T>
void read_source(const ObjectRecord &from, const Grid &sg, bool transposed, const Rect &r, T *out) {
  const Strips<T> s = source_strips<T>(from, sg, transposed, r);
  store(s.first, s.ld, transposed, Strips<T>{out, r.h, r.w, r.h});
}

// Position in the sequence of elements that one partner's rectangles hold.
struct Cursor {
  std::size_t rect = 0;
  long at = 0;  // element within the rectangle
};

// Moves elements [at, at + n) of a rectangle between its strips s in a local
// part and the contiguous buffer buf, which holds them in the strips' layout
// or, when crossed, transposed (each strip's column then one element per
// column of buf, a row of the rectangle in the other layout): packs s into
// buf, or stores buf into s (IntoStrips).
template <bool IntoStrips, class T>
void move_piece(const Strips<T> &s, long at, long n, bool crossed,
                std::conditional_t<IntoStrips, const T *, T *> buf) {
  auto copy = [&](T *strip, long k) {
    if constexpr (IntoStrips) std::memcpy(strip, buf, static_cast<std::size_t>(k) * sizeof(T));
    else std::memcpy(buf, strip, static_cast<std::size_t>(k) * sizeof(T));
  };
  auto advance = [&](long k) {
    buf += k;
    at += k;
    n -= k;
  };
  if (!crossed) {
    while (n > 0) {
      const long off = at % s.run, k = std::min(n, s.run - off);
      copy(s.column(at / s.run) + off, k);
      advance(k);
    }
    return;
  }
  const long run = s.count;
  auto part_of_row = [&](long k) {
    T *strip = s.first + at / run + (at % run) * s.ld;
    for (long e = 0; e < k; ++e) {
      if constexpr (IntoStrips) strip[e * s.ld] = buf[e];
      else buf[e] = strip[e * s.ld];
    }
    advance(k);
  };
  if (at % run != 0) part_of_row(std::min(n, run - at % run));
  if (const long rows = n / run; rows > 0) {
    if constexpr (IntoStrips) transpose(buf, run, run, rows, s.first + at / run, s.ld);
    else transpose<T>(s.first + at / run, s.ld, rows, run, buf, run);
    advance(rows * run);
  }
  if (n > 0) part_of_row(n);
}

// Moves the next n elements of a partner's rectangles between their strips
// and buf, as move_piece does: packs (source strips, in the target's layout
// when crossed) or stores (target strips, given in the source's layout when
// crossed).
template <bool IntoStrips, class T>
void move_next(const std::vector<Strips<T>> &strips, bool crossed, Cursor &c, long n,
               std::conditional_t<IntoStrips, const T *, T *> buf) {
  while (n > 0) {
    const Strips<T> &s = strips[c.rect];
    const long k = std::min(n, s.run * s.count - c.at);
    move_piece<IntoStrips>(s, c.at, k, crossed, buf);
    buf += k;
    n -= k;
    c.at += k;
    if (c.at == s.run * s.count) c = Cursor{c.rect + 1, 0};
  }
}

// Whether a partner's strips, in order, form one contiguous range: MPI then
// reads or writes the object in place.
template <class T>
bool contiguous(const std::vector<Strips<T>> &strips) {
  const T *next = nullptr;
  for (const Strips<T> &s : strips) {
    if (s.dense()) {
      if (next && s.first != next) return false;
      next = s.first + s.run * s.count;
      continue;
    }
    for (long k = 0; k < s.count; ++k) {
      if (next && s.column(k) != next) return false;
      next = s.column(k) + s.run;
    }
  }
  return true;
}

template <class T>
bool combine(MPI_Op op, T *acc, const T *in, long n) {
  if (op == MPI_SUM) {
    for (long k = 0; k < n; ++k) acc[k] += in[k];
  } else if (op == MPI_PROD) {
    for (long k = 0; k < n; ++k) acc[k] *= in[k];
  } else if constexpr (!is_complex<T>::value) {
    if (op == MPI_MAX) {
      for (long k = 0; k < n; ++k) acc[k] = std::max(acc[k], in[k]);
    } else if (op == MPI_MIN) {
      for (long k = 0; k < n; ++k) acc[k] = std::min(acc[k], in[k]);
    } else {
      return false;
    }
  } else {
    return false;
  }
  return true;
}

// Point-to-point messages of one redistribution: at most one per partner and
// direction (under oversubscription every extra handshake can cost a time
// slice). Every process posts its receives before its sends and completes
// all of them before returning; they travel on the library's private
// communicator, where no user receive can take them, and messages
// between a pair match in order. A receive carries a token, handed back
// once all of it has arrived.
class Messages {
 public:
  explicit Messages(MPI_Comm comm) : comm_(comm) {}
  Messages(const Messages &) = delete;
  Messages &operator=(const Messages &) = delete;
  ~Messages() { wait_sends(); }

  void receive(int partner, void *at, long bytes, int token) {
    if (static_cast<std::size_t>(token) >= pending_.size())
      pending_.resize(static_cast<std::size_t>(token) + 1);
    for (long done = 0; done < bytes; done += kPiece) {
      recv_.push_back(MPI_REQUEST_NULL);
      MPI_Irecv(static_cast<std::byte *>(at) + done, piece(bytes - done), MPI_BYTE, partner, kTag,
                comm_, &recv_.back());
      recv_token_.push_back(token);
      ++pending_[static_cast<std::size_t>(token)];
      ++receives_left_;
    }
  }
  void send(int partner, const void *at, long bytes) {
    for (long done = 0; done < bytes; done += kPiece) {
      send_.push_back(MPI_REQUEST_NULL);
      MPI_Isend(static_cast<const std::byte *>(at) + done, piece(bytes - done), MPI_BYTE, partner,
                kTag, comm_, &send_.back());
    }
  }
  // Lets MPI move data while this process works on something else;
  // on_arrival(token) runs for every receive that has completed.
  template <class F>
  void poll(F &&on_arrival) {
    if (receives_left_ > 0) {
      int done = 0;
      indices_.resize(recv_.size());
      MPI_Testsome(static_cast<int>(recv_.size()), recv_.data(), &done, indices_.data(),
                   MPI_STATUSES_IGNORE);
      for (int k = 0; k < done && done != MPI_UNDEFINED; ++k)
        arrived(indices_[static_cast<std::size_t>(k)], on_arrival);
    }
    if (!send_.empty()) {
      int all_sent = 0;
      MPI_Testall(static_cast<int>(send_.size()), send_.data(), &all_sent, MPI_STATUSES_IGNORE);
    }
  }
  template <class F>
  void wait_receives(F &&on_arrival) {
    while (receives_left_ > 0) {
      int index = MPI_UNDEFINED;
      MPI_Waitany(static_cast<int>(recv_.size()), recv_.data(), &index, MPI_STATUS_IGNORE);
      if (index == MPI_UNDEFINED) break;
      arrived(index, on_arrival);
    }
  }
  void wait_sends() {
    if (!send_.empty()) MPI_Waitall(static_cast<int>(send_.size()), send_.data(), MPI_STATUSES_IGNORE);
    send_.clear();
  }

 private:
  static constexpr int kTag = 0x4352;
  static constexpr long kPiece = 1L << 30;  // bytes per MPI call, within an int count
  static int piece(long left) { return static_cast<int>(std::min(kPiece, left)); }

  template <class F>
  void arrived(int index, F &on_arrival) {
    --receives_left_;
    const int token = recv_token_[static_cast<std::size_t>(index)];
    if (--pending_[static_cast<std::size_t>(token)] == 0) on_arrival(token);
  }

  MPI_Comm comm_;
  std::vector<MPI_Request> recv_, send_;
  std::vector<int> recv_token_, pending_, indices_;
  long receives_left_ = 0;
};

struct Request {
  Mode mode = Mode::Copy;
  MPI_Op op = MPI_SUM;
  int shape = CRV_SHAPE_GENERAL;
  const ObjectRecord *alpha = nullptr;
};

template <class T>
int run(const ObjectRecord &from, const ObjectRecord &to, bool transposed, const Request &req,
        const char *routine) {
  const Grid sg = from.grid(), tg = to.grid();
  const Plan plan = make_plan(from, to, transposed, req.mode);
  const int size = tg.size();
  const auto partners = static_cast<std::size_t>(size);
  const bool copy = req.mode == Mode::Copy;

  T alpha = T(1);
  // A missing alpha is reported after the exchange, which the other
  // processes wait for.
  bool alpha_missing = false;
  if (req.mode == Mode::ReduceScaled && !plan.gathers.empty()) {
    if (req.alpha->local_length < 1 || req.alpha->local_width < 1) alpha_missing = true;
    else alpha = *reinterpret_cast<const T *>(req.alpha->local_buffer);
  }

  // MPI reads the source and writes the target in place where a partner's
  // part is one contiguous range; other parts are packed with one memcpy per
  // column. Everything is staged when both objects share storage (a receive
  // could overwrite data still to be sent), and reductions stage what they
  // receive to combine it.
  const bool shared = from.storage == to.storage;
  // Large copies go to partners on this node through the node's rings.
  NodeExchange *const node =
      copy && !shared
          ? node_exchange(private_comm(tg.comm_all),
                          static_cast<long>(to.length) * to.width * static_cast<long>(sizeof(T)))
          : nullptr;
  std::vector<char> via_node(partners);
  for (std::size_t p = 0; p < partners; ++p)
    via_node[p] = node && static_cast<int>(p) != tg.me && node->on_node(static_cast<int>(p));
  // A source part in the node heap is read there by the partners on this
  // node; every process announces, so that all stay in step.
  const bool read_in_place =
      node && node->announce(from.local_length > 0 && from.local_width > 0 ? from.local_buffer
                                                                            : nullptr,
                             from.ldim);
  // A transposing copy is transposed on the receiving side, except between
  // two processes that send to each other: there each transposes what it
  // sends while packing it, and takes what it receives in place (messages)
  // or with plain copies (rings), one pass over the data less for both, or
  // a cheaper one. Both sides see the same pair.
  std::vector<char> sender_transposes(partners);
  for (std::size_t p = 0; p < partners; ++p)
    sender_transposes[p] =
        copy && transposed && !shared && !plan.send[p].empty() && !plan.recv[p].empty();
  std::vector<std::vector<Strips<T>>> send_strips(partners), recv_strips(partners);
  std::vector<long> send_count(partners), recv_count(partners);
  std::vector<char> send_direct(partners), recv_direct(partners);
  long send_staged = 0, recv_staged = 0;
  for (std::size_t p = 0; p < partners; ++p) {
    for (const Rect &rect : plan.send[p]) {
      send_strips[p].push_back(source_strips<T>(from, sg, transposed, rect));
      send_count[p] += rect.count();
    }
    for (const Rect &rect : plan.recv[p]) {
      if (copy) recv_strips[p].push_back(target_strips<T>(to, tg, rect));
      recv_count[p] += rect.count();
    }
    send_direct[p] = !shared && !sender_transposes[p] && contiguous(send_strips[p]);
    recv_direct[p] = copy && !shared && (!transposed || sender_transposes[p]) &&
                     contiguous(recv_strips[p]);
    if (!recv_direct[p] && !via_node[p]) recv_staged += recv_count[p];
  }
  exchange_send_bytes().resize(partners);
  for (std::size_t p = 0; p < partners; ++p)
    exchange_send_bytes()[p] = send_count[p] * static_cast<long>(sizeof(T));
  exchange_local_bytes() = 0;
  for (const Rect &rect : plan.local)
    exchange_local_bytes() += rect.count() * static_cast<long>(sizeof(T));

  // Partners that receive the same rectangles (the copies of a duplicated
  // target) share one packed buffer; sends go in this order, starting with
  // the next rank so that partners are not all served in the same order.
  std::vector<std::size_t> send_order;
  std::vector<long> send_offset(partners, -1);
  for (int k = 1; k <= size; ++k) {
    const auto p = static_cast<std::size_t>((tg.me + k) % size);
    if (send_count[p] == 0 || via_node[p]) continue;
    if (!send_direct[p]) {
      const auto same = std::find_if(send_order.begin(), send_order.end(), [&](std::size_t q) {
        return send_offset[q] >= 0 && plan.send[q] == plan.send[p] &&
               sender_transposes[q] == sender_transposes[p];
      });
      send_offset[p] = same != send_order.end() ? send_offset[*same] : send_staged;
      if (same == send_order.end()) send_staged += send_count[p];
    }
    send_order.push_back(p);
  }
  CountedBytes send_bytes = counted_bytes(static_cast<std::size_t>(send_staged) * sizeof(T));
  CountedBytes recv_bytes = counted_bytes(static_cast<std::size_t>(recv_staged) * sizeof(T));
  T *const send_buf = reinterpret_cast<T *>(send_bytes.get());
  T *const recv_buf = reinterpret_cast<T *>(recv_bytes.get());

  Messages messages(private_comm(tg.comm_all));
  std::vector<T *> received(partners);  // start of each partner's staged data
  {
    T *at = recv_buf;
    for (std::size_t p = 0; p < partners; ++p) {
      if (recv_count[p] == 0 || via_node[p]) continue;
      T *into = recv_direct[p] ? recv_strips[p].front().first : at;
      if (!recv_direct[p]) {
        received[p] = at;
        at += recv_count[p];
      }
      messages.receive(static_cast<int>(p), into, recv_count[p] * static_cast<long>(sizeof(T)),
                       static_cast<int>(p));
    }
  }
  // Received copy data is stored as each partner's message arrives.
  auto store_arrival = [&](int partner) {
    const auto p = static_cast<std::size_t>(partner);
    if (!copy || recv_direct[p]) return;
    const T *in = received[p];
    const bool transpose_here = transposed && !sender_transposes[p];
    for (std::size_t k = 0; k < plan.recv[p].size(); ++k) {
      const Rect &rect = plan.recv[p][k];
      store(in, transpose_here ? rect.w : rect.h, transpose_here, recv_strips[p][k]);
      in += rect.count();
    }
  };
  // On shared storage a store could overwrite source data not yet read:
  // arrivals wait until every source element has been read.
  bool source_read = !shared;
  std::vector<int> deferred;
  auto on_arrival = [&](int token) {
    if (source_read) store_arrival(token);
    else deferred.push_back(token);
  };
  {
    long packed = 0;  // staged elements packed so far
    for (std::size_t p : send_order) {
      const T *data = send_direct[p] ? send_strips[p].front().first : send_buf + send_offset[p];
      if (!send_direct[p] && send_offset[p] == packed) {
        T *at = send_buf + packed;
        if (sender_transposes[p]) {
          for (const Rect &rect : plan.send[p]) {
            read_source<T>(from, sg, true, rect, at);
            at += rect.count();
          }
        } else {
          for (const Strips<T> &strips : send_strips[p]) at = pack(strips, at);
        }
        packed += send_count[p];
      }
      messages.send(static_cast<int>(p), data, send_count[p] * static_cast<long>(sizeof(T)));
      messages.poll(on_arrival);
    }
  }

  // The part that stays on this process, copied directly while the messages
  // travel; staged when both objects share storage.
  // Copies target rectangle rect from a source part that starts at part
  // with leading dimension ldim on the process g describes.
  auto copy_rect = [&](const Grid &g, const std::byte *part, long ldim, const Rect &rect) {
    const Strips<T> s = source_strips<T>(from, g, transposed, rect, part, ldim);
    store(s.first, s.ld, transposed, target_strips<T>(to, tg, rect));
  };
  auto copy_local = [&](const Rect &rect) {
    copy_rect(sg, from.local_buffer, from.ldim, rect);
    messages.poll(on_arrival);
  };
  if (node) {
    // Partners on this node: fill every free slot of the rings out, store
    // every ready slot of the rings in, then copy one band of the own part,
    // until all is moved. A process never waits on a full ring without
    // emptying its own, so no cycle of full rings can stall.
    // A slot is packed here first and then copied whole, even when its data
    // lie together in the source: one copy from the cache writes whole lines
    // at once, which spares fetching each line from the partner that read it
    // last (up to three times faster than packing into the slot directly or
    // copying into it straight from the source).
    // A partner whose source part lies in its node heap is read from there
    // instead, band by band like the own part; it waits for its readers.
    const long slot_elements = NodeExchange::kSlotBytes / static_cast<long>(sizeof(T));
    const long band_elements = kLocalBandBytes / static_cast<long>(sizeof(T));
    CountedBytes scratch;
    std::vector<Cursor> out_at(partners), in_at(partners);
    std::vector<long> out_left(partners), in_left(partners);
    enum class From : char { Unknown, Rings, Part };
    std::vector<From> from_partner(partners, From::Unknown);
    std::vector<NodeExchange::Announcement> part(partners);
    for (std::size_t p = 0; p < partners; ++p) {
      if (!via_node[p]) continue;
      out_left[p] = read_in_place ? 0 : send_count[p];
      in_left[p] = recv_count[p];
      // A process leaves only when its partners here have taken all it
      // sends them, whichever way: the next announcement would otherwise
      // replace this one before they have read it.
      if (send_count[p] > 0) node->expect_reader(static_cast<int>(p));
    }
    // Reads the next band of partner p's source part into the target.
    auto read_band = [&](int q) {
      const auto p = static_cast<std::size_t>(q);
      Cursor &c = in_at[p];
      const Rect &r = plan.recv[p][c.rect];
      const long w = std::min(r.w - c.at, std::max(1L, band_elements / std::max(1L, r.h)));
      const Rect b{r.ti, r.tj + c.at, r.h, w};
      copy_rect(seen_by(sg, q), part[p].part, part[p].ldim, b);
      in_left[p] -= b.count();
      c.at += w;
      if (c.at == r.w) c = Cursor{c.rect + 1, 0};
    };
    std::size_t band = 0;
    for (int idle = 0;;) {
      bool moved = false, waiting = false;
      for (int k = 1; k < size; ++k) {
        const int q = (tg.me + k) % size;
        const auto p = static_cast<std::size_t>(q);
        if (in_left[p] > 0 && from_partner[p] == From::Unknown) {
          part[p] = node->announcement(q);
          if (part[p].made) from_partner[p] = part[p].part ? From::Part : From::Rings;
          else waiting = true;
        }
        if (in_left[p] > 0 && from_partner[p] == From::Part) {
          read_band(q);
          moved = true;
          if (in_left[p] == 0) node->finished_reading(q);
          else waiting = true;  // more bands to come
        }
        for (std::byte *slot; out_left[p] > 0; moved = true) {
          if (!(slot = node->free_slot(q))) {
            waiting = true;
            break;
          }
          const long n = std::min(slot_elements, out_left[p]);
          if (!scratch) scratch = counted_bytes(static_cast<std::size_t>(NodeExchange::kSlotBytes));
          move_next<false>(send_strips[p], sender_transposes[p], out_at[p], n,
                           reinterpret_cast<T *>(scratch.get()));
          std::memcpy(slot, scratch.get(), static_cast<std::size_t>(n) * sizeof(T));
          node->commit(q);
          out_left[p] -= n;
        }
        for (const std::byte *slot; in_left[p] > 0 && from_partner[p] == From::Rings;
             moved = true) {
          if (!(slot = node->ready_slot(q))) {
            waiting = true;
            break;
          }
          const long n = std::min(slot_elements, in_left[p]);
          move_next<true>(recv_strips[p], transposed && !sender_transposes[p], in_at[p], n,
                          reinterpret_cast<const T *>(slot));
          node->release(q);
          in_left[p] -= n;
          if (in_left[p] == 0) node->finished_reading(q);
        }
      }
      if (band < plan.local.size()) {
        copy_local(plan.local[band++]);
        continue;
      }
      if (!waiting) {
        for (int q = 0; q < size && !waiting; ++q)
          waiting = via_node[static_cast<std::size_t>(q)] && !node->readers_finished(q);
      }
      if (!waiting) break;
      messages.poll(on_arrival);
      // Under oversubscription the partner may need this processor.
      idle = moved ? 0 : idle + 1;
      if (idle > 64) std::this_thread::yield();
    }
  } else if (copy && !shared) {
    for (const Rect &rect : plan.local) copy_local(rect);
  } else if (copy) {
    std::vector<T> stage;
    for (const Rect &rect : plan.local) {
      const std::size_t at = stage.size();
      stage.resize(at + static_cast<std::size_t>(rect.count()));
      pack(source_strips<T>(from, sg, transposed, rect), stage.data() + at);
    }
    source_read = true;
    for (int token : deferred) store_arrival(token);
    deferred.clear();
    const T *in = stage.data();
    for (const Rect &rect : plan.local) {
      store(in, transposed ? rect.w : rect.h, transposed, target_strips<T>(to, tg, rect));
      in += rect.count();
    }
  }

  messages.wait_receives(on_arrival);
  messages.wait_sends();
  if (copy) return 0;

  if (alpha_missing) {
    CRV_Warning((std::string(routine) + ": alpha not held by this process").c_str());
    return 1;
  }
  // Reductions: combine the contributions of each rectangle in rank order.
  long largest = 0;
  for (const auto &g : plan.gathers) largest = std::max(largest, g.rect.count());
  std::vector<T> acc(static_cast<std::size_t>(largest)), mine(acc.size());
  bool op_ok = true;
  // In place on shared storage, this process's own contributions are read
  // before any result is written.
  std::vector<T> own_first;
  if (shared) {
    for (const auto &g : plan.gathers) {
      if (std::find(g.sources.begin(), g.sources.end(), tg.me) == g.sources.end()) continue;
      const std::size_t at = own_first.size();
      own_first.resize(at + static_cast<std::size_t>(g.rect.count()));
      read_source<T>(from, sg, transposed, g.rect, own_first.data() + at);
    }
  }
  const T *own_cursor = own_first.data();
  std::vector<const T *> cursor(received.begin(), received.end());
  for (const auto &g : plan.gathers) {
    const Rect &rect = g.rect;
    bool first = true;
    for (int s : g.sources) {
      const T *contribution = nullptr;
      if (s == tg.me && shared) {
        contribution = own_cursor;
        own_cursor += rect.count();
      } else if (s == tg.me) {
        read_source<T>(from, sg, transposed, rect, mine.data());
        contribution = mine.data();
      } else {
        const T *in = cursor[static_cast<std::size_t>(s)];
        cursor[static_cast<std::size_t>(s)] += rect.count();
        contribution = in;
        if (transposed) {  // arrived in the source's layout
          store(in, rect.w, true, Strips<T>{mine.data(), rect.h, rect.w, rect.h});
          contribution = mine.data();
        }
      }
      if (first) std::copy_n(contribution, rect.count(), acc.begin());
      else op_ok &= combine(req.op, acc.data(), contribution, rect.count());
      first = false;
    }
    if (first) continue;  // no holder of the source: nothing to store
    for (long b = 0; b < rect.w; ++b) {
      T *dst = reinterpret_cast<T *>(element(to, tg, rect.ti, rect.tj + b));
      const T *src = acc.data() + b * rect.h;
      const long j = rect.tj + b;
      for (long a = 0; a < rect.h; ++a) {
        const long i = rect.ti + a;
        switch (req.mode) {
          case Mode::Reduce: dst[a] = src[a]; break;
          case Mode::ReduceAdd: {
            T sum = dst[a];
            combine(req.op, &sum, &src[a], 1);
            dst[a] = sum;
            break;
          }
          case Mode::ReduceScaled:
            if (req.shape == CRV_SHAPE_GENERAL ||
                (req.shape == CRV_LOWER_TRIANGULAR && i >= j) ||
                (req.shape == CRV_UPPER_TRIANGULAR && i <= j))
              dst[a] += alpha * src[a];
            break;
          default: break;
        }
      }
    }
  }
  if (!op_ok) {
    CRV_Warning((std::string(routine) + ": operation not supported for datatype").c_str());
    return 1;
  }
  return 0;
}

int redistribute(CRV_Obj from_handle, CRV_Obj to_handle, const Request &req,
                 const char *routine) {
  const ObjectRecord *from = checked(from_handle, routine);
  const ObjectRecord *to = checked(to_handle, routine);
  if (!from || !to) return 1;
  auto fail = [&](const char *what) {
    CRV_Warning((std::string(routine) + ": " + what).c_str());
    return 1;
  };
  if (from->datatype != to->datatype) return fail("datatypes differ");
  if (!from->templ || !to->templ || from->templ->nprows != to->templ->nprows ||
      from->templ->npcols != to->templ->npcols)
    return fail("objects on different process grids");
  const bool transposed = from->row_vectors() != to->row_vectors();
  const int rows = transposed ? from->width : from->length;
  const int cols = transposed ? from->length : from->width;
  if (rows != to->length || cols != to->width) return fail("objects not conformal");
  if (req.mode != Mode::Copy && req.op != MPI_SUM && req.op != MPI_PROD && req.op != MPI_MAX &&
      req.op != MPI_MIN)
    return fail("operation not supported");
  const bool complex_data = to->datatype == MPI_COMPLEX || to->datatype == MPI_DOUBLE_COMPLEX;
  if (req.mode != Mode::Copy && complex_data && (req.op == MPI_MAX || req.op == MPI_MIN))
    return fail("operation not supported for datatype");
  if (req.mode == Mode::ReduceScaled) {
    if (!req.alpha || req.alpha->datatype != to->datatype) return fail("invalid alpha");
    if (req.shape != CRV_SHAPE_GENERAL && req.shape != CRV_LOWER_TRIANGULAR &&
        req.shape != CRV_UPPER_TRIANGULAR)
      return fail("invalid shape");
  }
  return with_element_type(to->datatype, [&]<class T>() {
    return run<T>(*from, *to, transposed, req, routine);
  });
}

}  // namespace

const std::vector<long> &last_exchange_send_bytes() { return exchange_send_bytes(); }
long last_exchange_local_bytes() { return exchange_local_bytes(); }

}  // namespace crv

extern "C" {

int CRV_Copy(CRV_Obj from, CRV_Obj to) {
  return crv::redistribute(from, to, crv::Request{}, "CRV_Copy");
}

int CRV_Reduce(CRV_Obj from, MPI_Op op, CRV_Obj to) {
  return crv::redistribute(from, to, crv::Request{crv::Mode::Reduce, op}, "CRV_Reduce");
}

int CRV_Reduce_add(CRV_Obj from, MPI_Op op, CRV_Obj to) {
  return crv::redistribute(from, to, crv::Request{crv::Mode::ReduceAdd, op}, "CRV_Reduce_add");
}

int CRV_Reduce_x(int shape, CRV_Obj from, CRV_Obj alpha, CRV_Obj to) {
  const crv::ObjectRecord *a = crv::checked(alpha, "CRV_Reduce_x");
  if (!a) return 1;
  return crv::redistribute(from, to, crv::Request{crv::Mode::ReduceScaled, MPI_SUM, shape, a},
                           "CRV_Reduce_x");
}

}  // extern "C"
