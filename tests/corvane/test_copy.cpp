// CRV_Copy and the reductions between every pair of object kinds, both
// orientations, views at random alignments and sizes (0 and not multiples of
// nb included), on every process grid of the run, against the sequential
// model of the distribution. Every process checks every element it holds.
#include <algorithm>
#include <climits>
#include <random>
#include <stdexcept>
#include <string>

#include "crv_object_layer.hpp"
#include "crv_test_support.hpp"

namespace {

using namespace crv_test;

struct Variant {
  const char *name;
  Kind kind;
  bool fixed_row, fixed_col;  // owners: a random process row/column instead of all
  bool row_vectors;
};

const Variant kVariants[] = {
    {"matrix", Kind::Matrix, false, false, false},
    {"matrix-rows", Kind::Matrix, false, false, true},
    {"mvector", Kind::Mvector, false, false, false},
    {"pmv-col-all", Kind::PmvCol, false, false, false},
    {"pmv-col-one", Kind::PmvCol, false, true, false},
    {"pmv-row-all", Kind::PmvRow, false, false, true},
    {"pmv-row-one", Kind::PmvRow, true, false, true},
    {"msc-all", Kind::Mscalar, false, false, false},
    {"msc-one", Kind::Mscalar, true, true, false},
    {"msc-rows", Kind::Mscalar, false, true, true},
};

template <class T>
T value_of(double v) {
  if constexpr (std::is_same_v<T, std::complex<double>> || std::is_same_v<T, std::complex<float>>)
    return T(static_cast<typename T::value_type>(v), static_cast<typename T::value_type>(0.5 * v + 1));
  else
    return static_cast<T>(v);
}

double pattern(int i, int j) { return 1000.0 * i + j + 1; }

Desc describe(const Variant &v, int length, int width, std::mt19937 &rng, CRV_Template t) {
  Desc d;
  d.kind = v.kind;
  d.length = length;
  d.width = width;
  d.row_vectors = v.row_vectors;
  std::uniform_int_distribution<int> align(0, 4 * t->nb * t->nprows * t->npcols);
  d.align_row = align(rng);
  d.align_col = align(rng);
  if (v.kind == Kind::Mvector) d.align_col = 0;
  if (v.kind == Kind::Mscalar) d.align_row = d.align_col = 0;
  d.owner_row = v.fixed_row ? std::uniform_int_distribution<int>(0, t->nprows - 1)(rng)
                            : CRV_OWNER_ALL_ROWS;
  d.owner_col = v.fixed_col ? std::uniform_int_distribution<int>(0, t->npcols - 1)(rng)
                            : CRV_OWNER_ALL_COLS;
  return d;
}

// Sets every locally held element (i, j) to value(i, j).
template <class T, class F>
void fill(CRV_Obj obj, const Desc &d, const Model &m, CRV_Template t, F value) {
  const auto rows = m.local_rows(d, t->myrow, t->mycol), cols = m.local_cols(d, t->myrow, t->mycol);
  int ll = 0, lw = 0;
  CRV_Obj_local_length(obj, &ll);
  CRV_Obj_local_width(obj, &lw);
  if (static_cast<long>(ll) * lw == 0) return;
  ASSERT_EQ(ll, static_cast<int>(rows.size()));
  ASSERT_EQ(lw, static_cast<int>(cols.size()));
  for (int j : cols)
    for (int i : rows) *element<T>(obj, rows, cols, i, j) = value(i, j);
}

// Checks every locally held element against expected(i, j); returns the
// number of mismatches.
template <class T, class F>
int count_mismatches(CRV_Obj obj, const Desc &d, const Model &m, CRV_Template t, F expected) {
  const auto rows = m.local_rows(d, t->myrow, t->mycol), cols = m.local_cols(d, t->myrow, t->mycol);
  int ll = 0, lw = 0;
  CRV_Obj_local_length(obj, &ll);
  CRV_Obj_local_width(obj, &lw);
  const bool holds_something = !rows.empty() && !cols.empty();
  if (!holds_something) return static_cast<long>(ll) * lw == 0 ? 0 : 1;
  if (ll != static_cast<int>(rows.size()) || lw != static_cast<int>(cols.size())) return 1;
  int bad = 0;
  for (int j : cols)
    for (int i : rows)
      if (*element<T>(obj, rows, cols, i, j) != expected(i, j)) ++bad;
  return bad;
}

enum class Op { Copy, Reduce, ReduceAdd, ReduceX };

struct CaseResult {
  int rc = 0, mismatches = 0;
};

template <class T>
CaseResult run_case(Op op, int shape, const Desc &sd, const Desc &td, MPI_Datatype type,
                    CRV_Template ts, CRV_Template tt, int src_view, int tgt_view) {
  CaseResult result;
  const Model ms = model_of(ts), mt = model_of(tt);
  ObjScope from, to, constant;
  EXPECT_EQ(create(sd, type, ts, from.addr(), src_view), 0);
  EXPECT_EQ(create(td, type, tt, to.addr(), tgt_view), 0);
  const int my_rank = ts->myrow + ts->mycol * ts->nprows;
  const bool transposed = sd.row_vectors != td.row_vectors;
  // Source holders contribute distinct multiples so that reductions show
  // which copies were combined.
  const double weight = op == Op::Copy ? 1.0 : my_rank + 1.0;
  fill<T>(from.get(), sd, ms, ts, [&](int i, int j) { return value_of<T>(weight * pattern(i, j)); });
  auto before = [](int i, int j) { return value_of<T>(3.0 * i - j); };
  fill<T>(to.get(), td, mt, tt, before);
  switch (op) {
    case Op::Copy: result.rc = CRV_Copy(from.get(), to.get()); break;
    case Op::Reduce: result.rc = CRV_Reduce(from.get(), MPI_SUM, to.get()); break;
    case Op::ReduceAdd: result.rc = CRV_Reduce_add(from.get(), MPI_SUM, to.get()); break;
    case Op::ReduceX: {
      CRV_Create_constants_conf_to(to.get(), nullptr, nullptr, constant.addr());
      const double two = 2.0;
      CRV_Obj_set(constant.get(), MPI_DOUBLE, &two);
      result.rc = CRV_Reduce_x(shape, from.get(), constant.get(), to.get());
      break;
    }
  }
  auto expected = [&](int i, int j) {
    const int si = transposed ? j : i, sj = transposed ? i : j;
    if (op == Op::Copy) return value_of<T>(pattern(si, sj));
    // Sum over the holders of the source element, weighted by rank + 1.
    T total = T(0);
    for (int pc = 0; pc < ts->npcols; ++pc)
      for (int pr = 0; pr < ts->nprows; ++pr)
        if (ms.held(sd, si, sj, pr, pc))
          total += value_of<T>((pr + pc * ts->nprows + 1.0) * pattern(si, sj));
    switch (op) {
      case Op::Reduce: return total;
      case Op::ReduceAdd: return before(i, j) + total;
      default: {
        const bool in_shape = shape == CRV_SHAPE_GENERAL ||
                              (shape == CRV_LOWER_TRIANGULAR && i >= j) ||
                              (shape == CRV_UPPER_TRIANGULAR && i <= j);
        return in_shape ? before(i, j) + T(2) * total : before(i, j);
      }
    }
  };
  result.mismatches = count_mismatches<T>(to.get(), td, mt, tt, expected);
  return result;
}

// Copies between processes of one node go through the node's shared rings
// from a size on, else as messages; a source part in the node's shared
// storage is read there instead. A scope that sends every copy one way.
struct Transport {
  const char *name;
  long exchange_threshold;  // 0: every copy between processes of a node uses the node exchange
  long storage_threshold;   // local parts of this many bytes on live in node-shared storage
};
constexpr Transport kMessages{"messages", LONG_MAX, LONG_MAX};
constexpr Transport kRings{"rings", 0, LONG_MAX};
constexpr Transport kInPlace{"in place", 0, 0};
// Some local parts in shared storage, others not: partners read some
// sources in place and stream the others through the rings in one copy.
constexpr Transport kMixed{"mixed", 0, 160};

class TransportScope {
 public:
  explicit TransportScope(const Transport &t)
      : exchange_(crv::set_node_exchange_threshold(t.exchange_threshold)),
        storage_(crv::set_node_storage_threshold(t.storage_threshold)) {}
  TransportScope(const TransportScope &) = delete;
  TransportScope &operator=(const TransportScope &) = delete;
  ~TransportScope() {
    crv::set_node_exchange_threshold(exchange_);
    crv::set_node_storage_threshold(storage_);
  }

 private:
  long exchange_, storage_;
};

template <class T>
void all_pairs(Op op, MPI_Datatype type, int trials, unsigned seed) {
  for (const GridShape &shape : grid_shapes()) {
    GridScope grid(shape);
    ASSERT_TRUE(grid.ok());
    TemplateScope t2(2), t3(3);
    std::mt19937 rng(seed);
    const int sizes[] = {0, 1, 2, 5, 7, 11};
    const int shapes[] = {CRV_SHAPE_GENERAL, CRV_LOWER_TRIANGULAR, CRV_UPPER_TRIANGULAR};
    const long balance = CRV_Total_size_malloced();
    int case_number = 0;
    for (const Variant &sv : kVariants) {
      for (const Variant &tv : kVariants) {
        for (int trial = 0; trial < trials; ++trial, ++case_number) {
          const int length = sizes[rng() % 6], width = sizes[rng() % 6];
          // One case in four moves data between templates of different nb.
          CRV_Template ts = t2.get(), tt = (rng() % 4 == 0) ? t3.get() : t2.get();
          const Desc sd = describe(sv, length, width, rng, ts);
          const bool transposed = sv.row_vectors != tv.row_vectors;
          const Desc td = describe(tv, transposed ? width : length, transposed ? length : width,
                                   rng, tt);
          const int src_view = static_cast<int>(rng() % 3), tgt_view = static_cast<int>(rng() % 3);
          const int reduce_shape = shapes[rng() % 3];
          auto adjust = [](Desc d, int offset) {
            // A view at offset needs room before it in the distributed dims.
            if (d.kind != Kind::Mscalar) d.align_row += offset;
            if (d.kind == Kind::Matrix || d.kind == Kind::PmvCol || d.kind == Kind::PmvRow)
              d.align_col += offset;
            return d;
          };
          Desc sdv = adjust(sd, src_view), tdv = adjust(td, tgt_view);
          if (sdv.kind == Kind::Mvector) sdv.align_col = 0;
          if (tdv.kind == Kind::Mvector) tdv.align_col = 0;
          // Views of multiscalars and mvector columns start at offset within
          // the whole, whose alignment is 0 there.
          if (sdv.kind == Kind::Mscalar) sdv.align_row = sdv.align_col = src_view;
          if (sdv.kind == Kind::Mvector) sdv.align_col = src_view;
          if (tdv.kind == Kind::Mscalar) tdv.align_row = tdv.align_col = tgt_view;
          if (tdv.kind == Kind::Mvector) tdv.align_col = tgt_view;
          const CaseResult r =
              run_case<T>(op, reduce_shape, sdv, tdv, type, ts, tt, src_view, tgt_view);
          EXPECT_EQ(r.rc, 0) << grid_name(shape) << " " << sv.name << " -> " << tv.name;
          EXPECT_EQ(r.mismatches, 0)
              << grid_name(shape) << " case " << case_number << ": " << sv.name << " "
              << sd.length << "x" << sd.width << " -> " << tv.name << " views " << src_view
              << "/" << tgt_view << " nb " << ts->nb << "/" << tt->nb;
        }
      }
    }
    EXPECT_EQ(CRV_Total_size_malloced(), balance) << "allocator balance on " << grid_name(shape);
  }
}

TEST(CrvCopy, EveryKindPairDouble) { all_pairs<double>(Op::Copy, MPI_DOUBLE, 2, 11); }
TEST(CrvCopy, EveryKindPairComplexAndInt) {
  all_pairs<std::complex<double>>(Op::Copy, MPI_DOUBLE_COMPLEX, 1, 12);
  all_pairs<int>(Op::Copy, MPI_INT, 1, 13);
}
TEST(CrvCopy, EveryKindPairBetweenProcessesOfANode) {
  for (const Transport &transport : {kRings, kInPlace, kMixed}) {
    SCOPED_TRACE(transport.name);
    TransportScope scope(transport);
    all_pairs<double>(Op::Copy, MPI_DOUBLE, 1, 14);
    all_pairs<std::complex<double>>(Op::Copy, MPI_DOUBLE_COMPLEX, 1, 15);
    all_pairs<int>(Op::Copy, MPI_INT, 1, 16);
  }
}
TEST(CrvReduce, EveryKindPair) { all_pairs<double>(Op::Reduce, MPI_DOUBLE, 1, 21); }
TEST(CrvReduceAdd, EveryKindPair) {
  all_pairs<std::complex<float>>(Op::ReduceAdd, MPI_COMPLEX, 1, 22);
}
TEST(CrvReduceX, EveryKindPairAndShape) { all_pairs<double>(Op::ReduceX, MPI_DOUBLE, 1, 23); }

const Variant &variant(const std::string &name) {
  for (const Variant &v : kVariants)
    if (name == v.name) return v;
  throw std::invalid_argument(name);
}

// Panels large enough that the part staying on a process is copied in
// several bands, transposes run over full and partial cache-line bands (on
// the receiving side, or while packing between processes that send to each
// other), and the copies of a duplicated target share one packed message;
// through the node's rings, the streams wrap around the rings and slots end
// inside columns and inside transposed rows; read in place, the partners'
// parts are read in several bands.
TEST(CrvCopy, LargePanelsBetweenTheSpreadKinds) {
  struct PanelCase {
    const char *from, *to;
  };
  const PanelCase cases[] = {
      {"matrix", "pmv-col-all"}, {"matrix", "pmv-row-all"}, {"matrix-rows", "pmv-row-all"},
      {"mvector", "matrix"},     {"matrix", "mvector"},     {"pmv-row-one", "matrix"},
      {"matrix", "msc-all"},     {"pmv-col-one", "mvector"},  {"mvector", "matrix-rows"},
  };
  const int length = 1100, width = 42;  // 370 KB of doubles
  for (const Transport &transport : {kMessages, kRings, kInPlace}) {
    TransportScope scope(transport);
    for (const GridShape &shape : grid_shapes()) {
      GridScope grid(shape);
      ASSERT_TRUE(grid.ok());
      TemplateScope t2(2), t16(16);
      std::mt19937 rng(31);
      const long balance = CRV_Total_size_malloced();
      for (const PanelCase &c : cases) {
        const Variant &sv = variant(c.from), &tv = variant(c.to);
        const bool transposed = sv.row_vectors != tv.row_vectors;
        for (CRV_Template t : {t2.get(), t16.get()}) {
          const Desc sd = describe(sv, length, width, rng, t);
          const Desc td =
              describe(tv, transposed ? width : length, transposed ? length : width, rng, t);
          std::vector<CaseResult> results{
              run_case<double>(Op::Copy, 0, sd, td, MPI_DOUBLE, t, t, 0, 0)};
          // 4-byte elements take the transpose in wider bands.
          if (transposed)
            results.push_back(run_case<int>(Op::Copy, 0, sd, td, MPI_INT, t, t, 0, 0));
          for (const CaseResult &r : results) {
            EXPECT_EQ(r.rc, 0);
            EXPECT_EQ(r.mismatches, 0) << transport.name << " " << grid_name(shape) << " " << c.from
                                       << " -> " << c.to << " nb " << t->nb;
          }
        }
      }
      EXPECT_EQ(CRV_Total_size_malloced(), balance)
          << "allocator balance on " << grid_name(shape);
    }
  }
}

// The spreads and reductions of a panel multiply: a matrix panel to a row
// projection transposes, and the partial products reduced back land in the
// panel, added.
TEST(CrvCopy, PanelSpreadAndReduceRoundTrip) {
  for (const GridShape &shape : grid_shapes()) {
    GridScope grid(shape);
    TemplateScope t(2);
    const Model m = model_of(t.get());
    ObjScope panel, spread, partial, one;
    const int k = 9, b = 3;
    ASSERT_EQ(CRV_Matrix_create(MPI_DOUBLE, k, b, t.get(), 1, 2, panel.addr()), 0);
    ASSERT_EQ(CRV_Pmvector_create(MPI_DOUBLE, CRV_ONTO_ROW, CRV_OWNER_ALL_ROWS, b, k, t.get(), 0, 1,
                                  spread.addr()),
              0);
    Desc pd{Kind::Matrix, k, b, 1, 2};
    fill<double>(panel.get(), pd, m, t.get(), [](int i, int j) { return pattern(i, j); });
    ASSERT_EQ(CRV_Copy(panel.get(), spread.get()), 0);
    Desc sd{Kind::PmvRow, b, k, 0, 1, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, true};
    EXPECT_EQ(count_mismatches<double>(spread.get(), sd, m, t.get(),
                                       [](int i, int j) { return pattern(j, i); }),
              0);
    // Every process row holds the spread copy: reducing it back sums nprows copies.
    ASSERT_EQ(CRV_Create_constants_conf_to(panel.get(), nullptr, nullptr, one.addr()), 0);
    ASSERT_EQ(CRV_Reduce_x(CRV_SHAPE_GENERAL, spread.get(), one.get(), panel.get()), 0);
    EXPECT_EQ(count_mismatches<double>(panel.get(), pd, m, t.get(),
                                       [&](int i, int j) {
                                         return (1.0 + shape.nprows) * pattern(i, j);
                                       }),
              0)
        << grid_name(shape);
  }
}

// In place: a duplicated multiscalar summed into itself, and a transposed
// copy between two views of one matrix that overlap.
TEST(CrvCopy, InPlaceOnSharedStorage) {
  for (const GridShape &shape : grid_shapes()) {
    GridScope grid(shape);
    TemplateScope t(2);
    const Model m = model_of(t.get());
    const int P = shape.nprows * shape.npcols;
    ObjScope s;
    ASSERT_EQ(CRV_Mscalar_create(MPI_DOUBLE, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 3, 3, t.get(), s.addr()), 0);
    Desc sd{Kind::Mscalar, 3, 3, 0, 0};
    fill<double>(s.get(), sd, m, t.get(), [](int i, int j) { return pattern(i, j); });
    ObjScope st;
    ASSERT_EQ(CRV_Obj_view_all(s.get(), st.addr()), 0);
    CRV_Obj_set_orientation(st.get(), CRV_ONTO_ROW);  // transposed, same storage
    ASSERT_EQ(CRV_Reduce(st.get(), MPI_SUM, s.get()), 0);
    EXPECT_EQ(count_mismatches<double>(s.get(), sd, m, t.get(),
                                       [&](int i, int j) { return P * pattern(j, i); }),
              0)
        << grid_name(shape);

    ObjScope a, top, left;
    ASSERT_EQ(CRV_Matrix_create(MPI_DOUBLE, 6, 6, t.get(), 0, 0, a.addr()), 0);
    Desc ad{Kind::Matrix, 6, 6, 0, 0};
    fill<double>(a.get(), ad, m, t.get(), [](int i, int j) { return pattern(i, j); });
    // top = rows 0..3, left = columns 0..3 (marked as row vectors): they overlap.
    ASSERT_EQ(CRV_Obj_view(a.get(), 4, 6, 0, 0, top.addr()), 0);
    ASSERT_EQ(CRV_Obj_view(a.get(), 6, 4, 0, 0, left.addr()), 0);
    CRV_Obj_set_orientation(left.get(), CRV_ONTO_ROW);
    ASSERT_EQ(CRV_Copy(top.get(), left.get()), 0);  // left(i, j) := top(j, i)
    EXPECT_EQ(count_mismatches<double>(a.get(), ad, m, t.get(),
                                       [](int i, int j) {
                                         return j < 4 ? pattern(j, i) : pattern(i, j);
                                       }),
              0)
        << grid_name(shape);
  }
}

// A receive from any source with any tag that the user has pending on the
// template's communicator during copies and reductions is left for the
// user's own message.
TEST(CrvCopy, PendingUserWildcardReceiveIsNotMatched) {
  for (const GridShape &shape : grid_shapes()) {
    GridScope grid(shape);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(2);
    std::mt19937 rng(41);
    MPI_Comm user = t.get()->comm_all;
    const int me = t.get()->me;
    std::vector<double> inbox(4096, -1.0);
    MPI_Request pending = MPI_REQUEST_NULL;
    MPI_Irecv(inbox.data(), static_cast<int>(inbox.size()), MPI_DOUBLE, MPI_ANY_SOURCE,
              MPI_ANY_TAG, user, &pending);
    struct Move {
      Op op;
      const char *from, *to;
    };
    const Move moves[] = {{Op::Copy, "matrix", "mvector"},
                          {Op::Copy, "mvector", "pmv-row-all"},
                          {Op::Reduce, "msc-all", "msc-one"}};
    for (const Move &mv : moves) {
      const Variant &sv = variant(mv.from), &tv = variant(mv.to);
      const bool transposed = sv.row_vectors != tv.row_vectors;
      const Desc sd = describe(sv, 37, 5, rng, t.get());
      const Desc td = describe(tv, transposed ? 5 : 37, transposed ? 37 : 5, rng, t.get());
      const CaseResult r = run_case<double>(mv.op, 0, sd, td, MPI_DOUBLE, t.get(), t.get(), 0, 0);
      EXPECT_EQ(r.rc, 0);
      EXPECT_EQ(r.mismatches, 0) << grid_name(shape) << " " << mv.from << " -> " << mv.to;
    }
    int taken = 1;
    MPI_Test(&pending, &taken, MPI_STATUS_IGNORE);
    EXPECT_EQ(taken, 0) << grid_name(shape) << ": a library message matched the user's receive";
    if (!taken) {
      const double note = 7.0 + me;
      MPI_Send(&note, 1, MPI_DOUBLE, me, 99, user);  // the pending receive takes it
      MPI_Status status;
      MPI_Wait(&pending, &status);
      EXPECT_EQ(status.MPI_SOURCE, me);
      EXPECT_EQ(status.MPI_TAG, 99);
      EXPECT_EQ(inbox[0], note);
    }
  }
}

TEST(CrvReduce, OtherOperations) {
  GridScope grid(grid_shapes().back());
  TemplateScope t(2);
  const int rank = t.get()->me, P = t.get()->nprows * t.get()->npcols;
  ObjScope s, r, z;
  ASSERT_EQ(CRV_Mscalar_create(MPI_INT, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 2, t.get(), s.addr()), 0);
  ASSERT_EQ(CRV_Mscalar_create_conf_to(s.get(), 0, 0, r.addr()), 0);
  const int values[2] = {rank, -rank};
  ASSERT_EQ(CRV_Obj_set_local_contents(CRV_NO_TRANS, 1, 2, values, 1, 1, s.get()), 0);
  struct Case {
    MPI_Op op;
    int first, second;
  };
  int prod = 1, prod2 = 1;
  for (int p = 0; p < P; ++p) {
    prod *= p;
    prod2 *= -p;
  }
  const Case cases[] = {{MPI_MAX, P - 1, 0}, {MPI_MIN, 0, -(P - 1)}, {MPI_PROD, prod, prod2}};
  for (const Case &c : cases) {
    ASSERT_EQ(CRV_Reduce(s.get(), c.op, r.get()), 0);
    if (t.get()->myrow == 0 && t.get()->mycol == 0) {
      int got[2] = {-99, -99}, m = 0, n = 0;
      CRV_Obj_get_local_contents(r.get(), CRV_NO_TRANS, &m, &n, got, 1, 1);
      EXPECT_EQ(got[0], c.first);
      EXPECT_EQ(got[1], c.second);
    }
  }
  ASSERT_EQ(CRV_Mscalar_create(MPI_DOUBLE_COMPLEX, 0, 0, 1, 1, t.get(), z.addr()), 0);
  testing::internal::CaptureStdout();
  EXPECT_NE(CRV_Reduce(z.get(), MPI_MAX, z.get()), 0);
  testing::internal::GetCapturedStdout();
}

TEST(CrvCopy, BadArgumentsWarnAndLeaveTargetAlone) {
  GridScope grid(grid_shapes().front());
  TemplateScope t(2);
  ObjScope a, b, c;
  ASSERT_EQ(CRV_Matrix_create(MPI_DOUBLE, 4, 3, t.get(), 0, 0, a.addr()), 0);
  ASSERT_EQ(CRV_Matrix_create(MPI_DOUBLE, 3, 4, t.get(), 0, 0, b.addr()), 0);
  ASSERT_EQ(CRV_Matrix_create(MPI_FLOAT, 4, 3, t.get(), 0, 0, c.addr()), 0);
  testing::internal::CaptureStdout();
  EXPECT_NE(CRV_Copy(a.get(), b.get()), 0);
  EXPECT_NE(CRV_Copy(a.get(), c.get()), 0);
  EXPECT_NE(CRV_Copy(nullptr, b.get()), 0);
  EXPECT_NE(CRV_Reduce(a.get(), MPI_LAND, a.get()), 0);
  EXPECT_NE(CRV_Reduce_x(77, a.get(), a.get(), a.get()), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  EXPECT_NE(out.find("Corvane warning CRV_Copy: objects not conformal."), std::string::npos) << out;
  EXPECT_NE(out.find("Corvane warning CRV_Copy: datatypes differ."), std::string::npos);
  EXPECT_NE(out.find("Corvane warning CRV_Copy: null object."), std::string::npos);
  EXPECT_NE(out.find("CRV_Reduce: operation not supported"), std::string::npos);
}

}  // namespace

// A local part in node-shared storage stays usable until its object is
// freed, also after CRV_Finalize; the next CRV_Init makes a new shared area
// whose parts are read in place again.
TEST(CrvCopy, SharedStorageOutlivesFinalize) {
  TransportScope scope(kInPlace);
  const long balance = CRV_Total_size_malloced();
  CRV_Obj kept = nullptr;
  {
    GridScope grid(GridShape{0, 0});
    ASSERT_TRUE(grid.ok());
    TemplateScope t(4);
    ASSERT_EQ(CRV_Mvector_create(MPI_DOUBLE, 400, 3, t.get(), 0, &kept), 0);
    ASSERT_EQ(CRV_Obj_set_to_one(kept), 0);
  }
  int length = 0, width = 0, ldim = 0;
  void *buffer = nullptr;
  CRV_Obj_local_length(kept, &length);
  CRV_Obj_local_width(kept, &width);
  CRV_Obj_local_ldim(kept, &ldim);
  CRV_Obj_local_buffer(kept, &buffer);
  long ones = 0;
  for (int j = 0; j < width; ++j)
    for (int i = 0; i < length; ++i)
      ones += static_cast<const double *>(buffer)[i + j * ldim] == 1.0;
  EXPECT_EQ(ones, static_cast<long>(length) * width);
  EXPECT_EQ(CRV_Obj_free(&kept), 0);
  EXPECT_EQ(CRV_Total_size_malloced(), balance);

  GridScope grid(GridShape{0, 0});
  ASSERT_TRUE(grid.ok());
  TemplateScope t(2);
  std::mt19937 rng(41);
  const long balance_again = CRV_Total_size_malloced();
  const Desc sd = describe(variant("mvector"), 300, 5, rng, t.get());
  const Desc td = describe(variant("matrix"), 300, 5, rng, t.get());
  const CaseResult r = run_case<double>(Op::Copy, 0, sd, td, MPI_DOUBLE, t.get(), t.get(), 0, 0);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.mismatches, 0);
  EXPECT_EQ(CRV_Total_size_malloced(), balance_again);
}
