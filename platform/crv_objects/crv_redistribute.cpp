// The redistribution engine behind CRV_Copy and the reductions.
//
// Both objects are cut, in the target's indices, into rectangles on which the
// holders of the source elements and of the target elements do not change.
// Every process walks the same rectangles in the same order, so a sender
// packs, per partner, exactly the sequence that the partner unpacks; one
// all-to-all exchange moves everything. Copies take each target copy from the
// nearest source copy (same process, else same process row or column);
// reductions gather every held copy and combine them in rank order, so that
// duplicated results are identical on every holder.
#include <corvane.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "crv_object_layer.hpp"

namespace crv {
namespace {

enum class Mode { Copy, Reduce, ReduceAdd, ReduceScaled };

std::vector<long> &exchange_send_bytes() {
  static std::vector<long> bytes;
  return bytes;
}

struct Segment {
  long start = 0, len = 0;  // in the target's relative indices
  Holders src, tgt;
};

struct Rect {
  long ti = 0, tj = 0, h = 0, w = 0;  // target rectangle, relative indices
  long count() const { return h * w; }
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
  }
  return plan;
}

// Local position of relative element (i, j) of r; (i, j) must be held here.
std::byte *element(const ObjectRecord &r, const Grid &g, long i, long j) {
  const long li = r.rows.local_offset(g, r.align_row, r.align_row + i);
  const long lj = r.cols.local_offset(g, r.align_col, r.align_col + j);
  return r.local_at(li, lj);
}

// Writes the source values of a target rectangle, column by column in the
// target's order, to out (contiguous, h per column).
template <class T>
void gather_source(const ObjectRecord &from, const Grid &sg, bool transposed, const Rect &rect,
                   T *out) {
  if (!transposed) {
    const T *src = reinterpret_cast<const T *>(element(from, sg, rect.ti, rect.tj));
    for (long b = 0; b < rect.w; ++b)
      std::memcpy(out + b * rect.h, src + b * from.ldim, static_cast<std::size_t>(rect.h) * sizeof(T));
    return;
  }
  // Target (ti + a, tj + b) is source (tj + b, ti + a): walk in tiles so that
  // both sides stay in cache.
  const T *src = reinterpret_cast<const T *>(element(from, sg, rect.tj, rect.ti));
  const long ld = from.ldim;
  constexpr long tile = 32;
  for (long b0 = 0; b0 < rect.w; b0 += tile) {
    const long b1 = std::min(rect.w, b0 + tile);
    for (long a0 = 0; a0 < rect.h; a0 += tile) {
      const long a1 = std::min(rect.h, a0 + tile);
      for (long b = b0; b < b1; ++b)
        for (long a = a0; a < a1; ++a) out[b * rect.h + a] = src[b + a * ld];
    }
  }
}

template <class T>
void scatter_target(const ObjectRecord &to, const Grid &tg, const Rect &rect, const T *in) {
  T *dst = reinterpret_cast<T *>(element(to, tg, rect.ti, rect.tj));
  for (long b = 0; b < rect.w; ++b)
    std::memcpy(dst + b * to.ldim, in + b * rect.h, static_cast<std::size_t>(rect.h) * sizeof(T));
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

// Byte ranges of one partner's data in a buffer, merged when adjacent and
// cut so that every length fits an int.
struct ByteBlocks {
  std::vector<MPI_Aint> displs;
  std::vector<int> lengths;
  void add(MPI_Aint displ, long length) {
    constexpr long kMax = 1L << 30;
    while (length > 0) {
      if (!displs.empty() && displs.back() + lengths.back() == displ &&
          lengths.back() <= kMax - length) {
        lengths.back() += static_cast<int>(length);
        return;
      }
      const long piece = std::min(length, kMax);
      displs.push_back(displ);
      lengths.push_back(static_cast<int>(piece));
      displ += piece;
      length -= piece;
    }
  }
};

// One all-to-all exchange described by byte ranges of each side's buffer.
void exchange(const std::vector<ByteBlocks> &send, const void *send_base,
              const std::vector<ByteBlocks> &recv, void *recv_base, MPI_Comm comm) {
  const std::size_t size = send.size();
  std::vector<int> send_counts(size), recv_counts(size), zero(size, 0);
  std::vector<MPI_Datatype> send_types(size, MPI_BYTE), recv_types(size, MPI_BYTE);
  auto make = [](const ByteBlocks &blocks, int &count, MPI_Datatype &type) {
    count = blocks.displs.empty() ? 0 : 1;
    if (count == 0) return;
    MPI_Type_create_hindexed(static_cast<int>(blocks.displs.size()), blocks.lengths.data(),
                             blocks.displs.data(), MPI_BYTE, &type);
    MPI_Type_commit(&type);
  };
  for (std::size_t p = 0; p < size; ++p) {
    make(send[p], send_counts[p], send_types[p]);
    make(recv[p], recv_counts[p], recv_types[p]);
  }
  MPI_Alltoallw(send_base, send_counts.data(), zero.data(), send_types.data(), recv_base,
                recv_counts.data(), zero.data(), recv_types.data(), comm);
  for (std::size_t p = 0; p < size; ++p) {
    if (send_counts[p]) MPI_Type_free(&send_types[p]);
    if (recv_counts[p]) MPI_Type_free(&recv_types[p]);
  }
}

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

  T alpha = T(1);
  // A missing alpha is reported after the exchange, which the other
  // processes wait for.
  bool alpha_missing = false;
  if (req.mode == Mode::ReduceScaled && !plan.gathers.empty()) {
    if (req.alpha->local_length < 1 || req.alpha->local_width < 1) alpha_missing = true;
    else alpha = *reinterpret_cast<const T *>(req.alpha->local_buffer);
  }

  // Element offsets of each partner's segment in the packed buffers.
  std::vector<long> send_offset(static_cast<std::size_t>(size) + 1),
      recv_offset(static_cast<std::size_t>(size) + 1);
  for (int p = 0; p < size; ++p) {
    long s = 0, r = 0;
    for (const Rect &rect : plan.send[static_cast<std::size_t>(p)]) s += rect.count();
    for (const Rect &rect : plan.recv[static_cast<std::size_t>(p)]) r += rect.count();
    send_offset[static_cast<std::size_t>(p) + 1] = send_offset[static_cast<std::size_t>(p)] + s;
    recv_offset[static_cast<std::size_t>(p) + 1] = recv_offset[static_cast<std::size_t>(p)] + r;
  }
  exchange_send_bytes().resize(static_cast<std::size_t>(size));
  for (int p = 0; p < size; ++p)
    exchange_send_bytes()[static_cast<std::size_t>(p)] =
        (send_offset[static_cast<std::size_t>(p) + 1] - send_offset[static_cast<std::size_t>(p)]) *
        static_cast<long>(sizeof(T));

  // MPI reads the source and writes the target in place where it can (one
  // datatype per partner listing the columns of its rectangles); it packs
  // only what must be transposed, and stages everything when both objects
  // share storage (a receive could overwrite data still to be sent).
  const bool shared = from.storage == to.storage;
  const bool direct_send = !transposed && !shared;
  const bool direct_recv = req.mode == Mode::Copy && !shared;
  CountedBytes send_bytes = counted_bytes(
      direct_send ? 0 : static_cast<std::size_t>(send_offset.back()) * sizeof(T));
  CountedBytes recv_bytes = counted_bytes(
      direct_recv ? 0 : static_cast<std::size_t>(recv_offset.back()) * sizeof(T));
  T *send_buf = reinterpret_cast<T *>(send_bytes.get());
  T *recv_buf = reinterpret_cast<T *>(recv_bytes.get());
  if (!direct_send) {
    for (int p = 0; p < size; ++p) {
      T *out = send_buf + send_offset[static_cast<std::size_t>(p)];
      for (const Rect &rect : plan.send[static_cast<std::size_t>(p)]) {
        gather_source<T>(from, sg, transposed, rect, out);
        out += rect.count();
      }
    }
  }

  std::vector<ByteBlocks> send_blocks(static_cast<std::size_t>(size)),
      recv_blocks(static_cast<std::size_t>(size));
  for (int p = 0; p < size; ++p) {
    const auto k = static_cast<std::size_t>(p);
    if (direct_send) {
      for (const Rect &rect : plan.send[k])
        for (long b = 0; b < rect.w; ++b)
          send_blocks[k].add(element(from, sg, rect.ti, rect.tj + b) - from.local_buffer,
                             rect.h * static_cast<long>(sizeof(T)));
    } else {
      send_blocks[k].add(send_offset[k] * static_cast<long>(sizeof(T)),
                         (send_offset[k + 1] - send_offset[k]) * static_cast<long>(sizeof(T)));
    }
    if (direct_recv) {
      for (const Rect &rect : plan.recv[k])
        for (long b = 0; b < rect.w; ++b)
          recv_blocks[k].add(element(to, tg, rect.ti, rect.tj + b) - to.local_buffer,
                             rect.h * static_cast<long>(sizeof(T)));
    } else {
      recv_blocks[k].add(recv_offset[k] * static_cast<long>(sizeof(T)),
                         (recv_offset[k + 1] - recv_offset[k]) * static_cast<long>(sizeof(T)));
    }
  }

  // Copies that stay on this process; staged when both objects share storage.
  if (req.mode == Mode::Copy) {
    long staged = 0;
    for (const Rect &rect : plan.local) staged = std::max(staged, rect.count());
    std::vector<T> stage(static_cast<std::size_t>(staged));
    if (from.storage == to.storage) {
      std::vector<T> all;
      for (const Rect &rect : plan.local) {
        const std::size_t at = all.size();
        all.resize(at + static_cast<std::size_t>(rect.count()));
        gather_source<T>(from, sg, transposed, rect, all.data() + at);
      }
      std::size_t at = 0;
      for (const Rect &rect : plan.local) {
        scatter_target<T>(to, tg, rect, all.data() + at);
        at += static_cast<std::size_t>(rect.count());
      }
    } else {
      for (const Rect &rect : plan.local) {
        gather_source<T>(from, sg, transposed, rect, stage.data());
        scatter_target<T>(to, tg, rect, stage.data());
      }
    }
  }

  exchange(send_blocks, direct_send ? from.local_buffer : send_bytes.get(), recv_blocks,
           direct_recv ? to.local_buffer : recv_bytes.get(), tg.comm_all);

  std::vector<const T *> cursor(static_cast<std::size_t>(size));
  for (int p = 0; p < size; ++p)
    cursor[static_cast<std::size_t>(p)] = recv_buf + recv_offset[static_cast<std::size_t>(p)];

  if (req.mode == Mode::Copy) {
    if (!direct_recv) {
      for (int p = 0; p < size; ++p) {
        for (const Rect &rect : plan.recv[static_cast<std::size_t>(p)]) {
          scatter_target<T>(to, tg, rect, cursor[static_cast<std::size_t>(p)]);
          cursor[static_cast<std::size_t>(p)] += rect.count();
        }
      }
    }
    return 0;
  }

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
      gather_source<T>(from, sg, transposed, g.rect, own_first.data() + at);
    }
  }
  const T *own_cursor = own_first.data();
  for (const auto &g : plan.gathers) {
    const Rect &rect = g.rect;
    bool first = true;
    for (int s : g.sources) {
      const T *contribution = nullptr;
      if (s == tg.me && shared) {
        contribution = own_cursor;
        own_cursor += rect.count();
      } else if (s == tg.me) {
        gather_source<T>(from, sg, transposed, rect, mine.data());
        contribution = mine.data();
      } else {
        contribution = cursor[static_cast<std::size_t>(s)];
        cursor[static_cast<std::size_t>(s)] += rect.count();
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
