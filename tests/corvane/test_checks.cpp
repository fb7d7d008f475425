// Entry and exit checks of the parallel operations: counted warnings for bad
// arguments, the routine stack while an operation runs, the sequential
// recomputation catching a corrupted result; the parallel maximum search,
// partitioning, index mapping and norms on every process count.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "test_kernels_support.hpp"

namespace {

using namespace crv_ktest;

// Restores the checking flags on scope exit.
struct Flags {
  // Values found at construction, written back by the destructor. The fourth one is saved and
  // restored too, although the constructor takes no argument for it.
  int e, p, s, r;
  Flags(int error, int params, int sequential) {
    // The old values must be read before the next line overwrites them. Nested Flags in one scope
    // unwind in reverse order, so an inner one hands back the outer one's settings first.
    CRV_Get_error_checking(&e, &p, &s, &r);
    CRV_Set_error_checking(error, params, sequential, -1);
  }
  ~Flags() { CRV_Set_error_checking(e, p, s, r); }
};

// Builds an m x n distributed matrix whose contents depend only on the shape and the seed. Two
// calls with the same arguments give equal matrices, and Dense<double>(m, n, seed) is the
// sequential copy to compare with. The result is handed to h, so callers do not free it
// themselves; h must outlive its uses.
CRV_Obj matrix(CRV_Template t, int m, int n, int seed, Handles &h) {
  CRV_Obj a = nullptr;
  CRV_Matrix_create(MPI_DOUBLE, m, n, t, 0, 0, &a);
  h.add(a);
  // Filled from a whole copy so that every process agrees on the values.
  Dense<double> d(m, n, seed);
  CRV_Obj w = whole(t, d);
  CRV_Copy(w, a);
  CRV_Obj_free(&w);
  return a;
}

// Returns the warning texts in the order printed, without rank prefix or closing period: "  0:
// Corvane warning inside.\n" yields "inside". Callers compare the whole vector, so order and
// duplicates matter as well as content.
std::vector<std::string> warnings_in(const std::string &out) {
  std::vector<std::string> found;
  const std::string key = "Corvane warning ";
  for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
    // A text ends at a period followed by a newline, so a period inside a message does not cut it
    // short. If no such end follows, the count becomes huge and substr takes the rest of the
    // output.
    const std::size_t end = out.find(".\n", at);
    found.push_back(out.substr(at + key.size(), end - at - key.size()));
  }
  return found;
}

// Calls only the entry and exit checks, never the product itself, so deliberately mismatched
// shapes are harmless to the arithmetic. The entry check must return minus the number of warnings,
// and the printed texts must match the expected list exactly.
TEST(CrvChecks, GemmEntryCountsBadArguments) {
  World w;
  Flags flags(1, 1, 0);
  struct Case {
    const char *what;
    int transa, transb;
    int alpha_m, alpha_n, a_m, a_n, b_m, b_n, c_m, c_n;
    bool null_a;
    std::vector<std::string> expected;
  };
  // The shape tests use the dimensions after transposition. In the last case A is 3 x 2 and B,
  // transposed, is stored 3 x 4: A's width 2 is compared with B's width 4, and B's length 3 with
  // C's width 4, which gives two warnings and a result of -2. In the bad trans case all shapes fit
  // once both operands count as transposed, so only the codes are reported.
  const std::vector<Case> cases = {
      {"good", 21, 21, 1, 1, 3, 2, 2, 4, 3, 4, false, {}},
      {"3x4 alpha", 21, 21, 3, 4, 3, 2, 2, 4, 3, 4, false,
       {"Invalid global length for alpha", "Invalid global width for alpha"}},
      // Unknown codes count as transposed in the shape tests.
      {"bad trans", 99, 25, 1, 1, 2, 3, 4, 2, 3, 4, false,
       {"Invalid parameter transa", "Invalid parameter transb"}},
      {"conj counts as not transposed", 24, 21, 1, 1, 3, 2, 2, 4, 3, 4, false, {}},
      {"both transposed", 22, 23, 1, 1, 2, 3, 4, 2, 3, 4, false, {}},
      {"null A", 21, 21, 1, 1, 3, 2, 2, 4, 3, 4, true, {"Invalid object A"}},
      {"C too long", 21, 21, 1, 1, 3, 2, 2, 4, 4, 4, false, {"length of A does not match length of C"}},
      {"inner mismatch, B transposed", 21, 22, 1, 1, 3, 2, 3, 4, 3, 4, false,
       {"width of A does not match width of B", "length of B does not match width of C"}},
  };
  for (const Case &c : cases) {
    Handles h;
    CRV_Obj alpha = nullptr, beta = h.add(scalar(w.t(), 1.0));
    CRV_Mscalar_create(MPI_DOUBLE, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, c.alpha_m, c.alpha_n, w.t(), &alpha);
    h.add(alpha);
    // With a null A only the object itself is reported; the expected list holds no shape warning
    // that would need A's dimensions.
    CRV_Obj A = c.null_a ? nullptr : matrix(w.t(), c.a_m, c.a_n, 1, h);
    CRV_Obj B = matrix(w.t(), c.b_m, c.b_n, 2, h), C = matrix(w.t(), c.c_m, c.c_n, 3, h);
    // Starts at 1 because expected results are zero or negative, so a value that was never
    // assigned cannot pass.
    int result = 1;
    const std::string out = captured([&] {
      result = CRV_Gemm_enter(c.transa, c.transb, alpha, A, B, beta, C);
      CRV_Gemm_exit(c.transa, c.transb, alpha, A, B, beta, C);
    });
    EXPECT_EQ(result, -static_cast<int>(c.expected.size())) << c.what << "\n" << out;
    EXPECT_EQ(warnings_in(out), c.expected) << c.what;
  }
  // The stack is balanced after every pair.
  const std::string history = captured([] { CRV_Print_stack_history(); });
  EXPECT_EQ(history.find("CRV_Gemm"), std::string::npos) << history;
}

// Runs each operation's entry and exit check on objects chosen to break particular rules. The exit
// runs even after a rejected entry, so that the routine stack is empty again for the final history
// check. Its output is captured together with the entry's, so an extra warning from the exit would
// also fail the comparison.
TEST(CrvChecks, OtherMembersCountBadArguments) {
  World w;
  Flags flags(1, 1, 0);
  Handles h;
  // A is 3 x 4 so that its two dimensions can be told apart and the square tests fail on it; S is
  // 3 x 3 for the cases where only the other arguments should be wrong.
  CRV_Obj one = h.add(scalar(w.t(), 1.0)), A = matrix(w.t(), 3, 4, 1, h), S = matrix(w.t(), 3, 3, 2, h);
  CRV_Obj x3 = nullptr, x4 = nullptr, wide = nullptr, k = nullptr, kd = nullptr;
  CRV_Mvector_create(MPI_DOUBLE, 3, 1, w.t(), 0, &x3);
  CRV_Mvector_create(MPI_DOUBLE, 4, 1, w.t(), 0, &x4);
  CRV_Mvector_create(MPI_DOUBLE, 3, 2, w.t(), 0, &wide);
  CRV_Mscalar_create(MPI_INT, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 1, w.t(), &k);
  // Same shape as k but of type MPI_DOUBLE, so the maximum search can object to nothing except the
  // datatype of its index result.
  CRV_Mscalar_create(MPI_DOUBLE, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 1, w.t(), &kd);
  for (CRV_Obj o : {x3, x4, wide, k, kd}) h.add(o);
  struct Case {
    const char *what;
    std::function<int()> enter, exit;
    std::vector<std::string> expected;
  };
  // The trsv case breaks every rule at once: codes 50, 20 and 100 are rejected, A is 3 x 4, and
  // its length 3 differs from the 4 of x4, so the result is -5. The trmv case uses 51 and 101,
  // which are accepted, leaving only the transposition code and the length to report, hence -2.
  const std::vector<Case> cases = {
      {"gemv shapes", [&] { return CRV_Gemv_enter(21, one, A, x3, one, x4); },
       [&] { return CRV_Gemv_exit(21, one, A, x3, one, x4); },
       {"length of A does not match length of y", "width of A does not match length of x"}},
      {"gemv wide x", [&] { return CRV_Gemv_enter(22, one, A, wide, one, x4); },
       [&] { return CRV_Gemv_exit(22, one, A, wide, one, x4); }, {"x is not of width 1"}},
      {"trsv", [&] { return CRV_Trsv_enter(50, 20, 100, A, x4); },
       [&] { return CRV_Trsv_exit(50, 20, 100, A, x4); },
       {"Invalid parameter uplo", "Invalid parameter transa", "Invalid parameter diag",
        "A is not a square matrix", "length of A does not match length of x"}},
      {"trmv", [&] { return CRV_Trmv_enter(51, 20, 101, S, x4); },
       [&] { return CRV_Trmv_exit(51, 20, 101, S, x4); },
       {"Invalid parameter trans", "dimension of A does not match length of s"}},
      {"axpy", [&] { return CRV_Axpy_enter(A, x3, x4); }, [&] { return CRV_Axpy_exit(A, x3, x4); },
       {"Invalid objtype for alpha", "Invalid global length for alpha", "Invalid global width for alpha",
        "length of x does not match length of y"}},
      {"dot", [&] { return CRV_Dot_enter(x3, A, one); }, [&] { return CRV_Dot_exit(x3, A, one); },
       {"Invalid objtype for y"}},
      {"iamax", [&] { return CRV_Iamax_enter(x3, kd, one); }, [&] { return CRV_Iamax_exit(x3, kd, one); },
       {"Invalid datatype for k"}},
      {"one norm", [&] { return CRV_Matrix_one_norm_enter(A, x3); },
       [&] { return CRV_Matrix_one_norm_exit(A, x3); },
       {"Invalid objtype for alpha (currently must be MSCALAR)"}},
      {"syrk", [&] { return CRV_Syrk_enter(52, 21, one, A, one, A); },
       [&] { return CRV_Syrk_exit(52, 21, one, A, one, A); }, {"C is not a square matrix"}},
  };
  for (const Case &c : cases) {
    int result = 1;
    const std::string out = captured([&] {
      result = c.enter();
      c.exit();
    });
    EXPECT_EQ(result, -static_cast<int>(c.expected.size())) << c.what << "\n" << out;
    EXPECT_EQ(warnings_in(out), c.expected) << c.what;
  }
  const std::string history = captured([] { CRV_Print_stack_history(); });
  EXPECT_EQ(history.find("CRV_"), std::string::npos) << history;
}

// Raises a warning between a matching entry and exit, while the operation's name is on the routine
// stack, and expects the report to list that name. The prefix is built from this process's own
// rank, because each process checks the output it captured itself.
TEST(CrvChecks, WarningInsideAnOperationNamesIt) {
  World w;
  Flags flags(1, 1, 0);
  Handles h;
  CRV_Obj one = h.add(scalar(w.t(), 1.0)), A = matrix(w.t(), 2, 2, 1, h);
  const std::string out = captured([&] {
    CRV_Gemm_enter(21, 21, one, A, A, one, A);
    CRV_Warning("inside");
    CRV_Gemm_exit(21, 21, one, A, A, one, A);
  });
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  char expected[128];
  std::snprintf(expected, sizeof expected, "%3d: Corvane warning inside.\n%3d: Stack history:\n%3d: CRV_Gemm\n",
                rank, rank, rank);
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  // With checking off no check runs and nothing is printed.
  Flags off(0, -1, -1);
  const std::string quiet = captured([&] {
    // The same null A is reported as an invalid object when checking is on. A return of 0 with no
    // such warning therefore shows that the entry check was skipped.
    CRV_Obj bad = nullptr;
    EXPECT_EQ(CRV_Gemm(21, 21, one, bad, A, one, A), 0);
  });
  EXPECT_EQ(quiet.find("Corvane warning Invalid"), std::string::npos) << quiet;
}

// Lets correct results through, then damages one element between an operation and its exit check
// and expects a report. The later part sends the other operations through the same check, each on
// whatever the earlier ones left in the shared objects.
TEST(CrvChecks, SequentialCheckCatchesCorruptedResults) {
  World w(2);
  Flags flags(1, 1, 1);
  Handles h;
  CRV_Obj alpha = h.add(scalar(w.t(), 1.5)), beta = h.add(scalar(w.t(), 0.5));
  CRV_Obj zero = h.add(scalar(w.t(), 0.0));
  CRV_Obj A = matrix(w.t(), 5, 3, 1, h), B = matrix(w.t(), 3, 4, 2, h), C = matrix(w.t(), 5, 4, 3, h);
  // Correct results pass, also with beta = 0 and NaN in C.
  std::string out = captured([&] { EXPECT_EQ(CRV_Gemm(21, 21, alpha, A, B, beta, C), 0); });
  EXPECT_EQ(out.find("large relative error"), std::string::npos) << out;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // With beta zero the old C must not enter the result: 0 times NaN is NaN, so merely scaling C
  // would spoil it. The product that follows overwrites the NaNs, which leaves C usable for the
  // steps below.
  CRV_Obj_set(C, MPI_DOUBLE, &nan);
  out = captured([&] { EXPECT_EQ(CRV_Gemm(21, 21, alpha, A, B, zero, C), 0) << "beta 0"; });
  EXPECT_EQ(out.find("large relative error"), std::string::npos) << out;
  // A fault between the operation and its exit check is reported.
  out = captured([&] {
    // The entry has to come before the product. Beta is 0.5, so the recomputation depends on C as
    // it was before the update.
    CRV_Gemm_enter(21, 21, alpha, A, B, beta, C);
    // Checking is off only for the inner call, so that it does not run its own entry and exit
    // inside the pair opened by hand. It must be on again before the exit check, which would
    // otherwise have nothing to report.
    CRV_ERROR_CHECKING = 0;
    CRV_Gemm(21, 21, alpha, A, B, beta, C);
    CRV_ERROR_CHECKING = 1;
    const double wrong = 1e3;
    CRV_Obj corner = nullptr;
    CRV_Obj_view(C, 1, 1, 0, 0, &corner);
    CRV_Obj_set(corner, MPI_DOUBLE, &wrong);
    CRV_Obj_free(&corner);
    EXPECT_EQ(CRV_Gemm_exit(21, 21, alpha, A, B, beta, C), -1);
  });
  EXPECT_NE(out.find("CRV_Gemm: large relative error encountered"), std::string::npos) << out;

  // The other members pass on correct results.
  CRV_Obj x = nullptr, y = nullptr, S = matrix(w.t(), 4, 4, 5, h), T = matrix(w.t(), 4, 4, 6, h);
  CRV_Mvector_create(MPI_DOUBLE, 4, 1, w.t(), 0, &x);
  CRV_Mvector_create(MPI_DOUBLE, 4, 1, w.t(), 0, &y);
  h.add(x);
  h.add(y);
  CRV_Obj xw = h.add(whole(w.t(), Dense<double>(4, 1, 7))), yw = h.add(whole(w.t(), Dense<double>(4, 1, 8)));
  CRV_Copy(xw, x);
  CRV_Copy(yw, y);
  // The triangular solves divide by T's diagonal, so it is set to 4 to keep them well away from
  // division by zero.
  const double four = 4.0;
  CRV_Obj diagonal = nullptr;
  for (int i = 0; i < 4; ++i) {
    CRV_Obj_view(T, 1, 1, i, i, &diagonal);
    CRV_Obj_set(diagonal, MPI_DOUBLE, &four);
  }
  CRV_Obj_free(&diagonal);
  CRV_Obj norm = h.add(scalar(w.t(), 0.0));
  struct Run {
    const char *name;
    std::function<int()> op;
  };
  // The lambdas hold references, and the objects created inside them come into being only when the
  // entry runs. Order matters: trmv overwrites x and trsv then solves with that x, while ger, syr2
  // and trmm change S for the entries after them. A new entry that modifies an operand affects all
  // later ones.
  const std::vector<Run> runs = {
      {"gemv", [&] { return CRV_Gemv(CRV_TRANS, alpha, S, x, beta, y); }},
      {"symv", [&] { return CRV_Symv(CRV_LOWER_TRIANGULAR, alpha, S, x, beta, y); }},
      {"ger", [&] { return CRV_Ger(alpha, x, y, S); }},
      {"syr2", [&] { return CRV_Syr2(CRV_UPPER_TRIANGULAR, alpha, x, y, S); }},
      {"trmv", [&] { return CRV_Trmv(CRV_LOWER_TRIANGULAR, CRV_NO_TRANS, CRV_DIAG_NONUNIT, T, x); }},
      {"trsv", [&] { return CRV_Trsv(CRV_UPPER_TRIANGULAR, CRV_TRANS, CRV_DIAG_NONUNIT, T, x); }},
      {"axpy", [&] { return CRV_Axpy(alpha, x, y); }},
      {"dot", [&] { return CRV_Dot(x, y, norm); }},
      {"syrk", [&] { return CRV_Syrk(CRV_LOWER_TRIANGULAR, CRV_NO_TRANS, alpha, A, beta, matrix(w.t(), 5, 5, 9, h)); }},
      {"syr2k", [&] { return CRV_Syr2k(CRV_UPPER_TRIANGULAR, CRV_TRANS, alpha, S, T, beta, matrix(w.t(), 4, 4, 10, h)); }},
      {"symm", [&] { return CRV_Symm(CRV_SIDE_RIGHT, CRV_UPPER_TRIANGULAR, alpha, S, C, beta, matrix(w.t(), 5, 4, 3, h)); }},
      {"trmm", [&] { return CRV_Trmm(CRV_SIDE_LEFT, CRV_UPPER_TRIANGULAR, CRV_NO_TRANS, CRV_DIAG_UNIT, h.add(scalar(w.t(), 1.0)), T, S); }},
      {"trsm", [&] { return CRV_Trsm(CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, CRV_TRANS, CRV_DIAG_NONUNIT, alpha, T, C); }},
      {"gemm_x", [&] { return CRV_Gemm_x(CRV_NO_TRANS, CRV_TRANS, alpha, S, T, beta, matrix(w.t(), 4, 4, 11, h)); }},
      {"one norm", [&] { return CRV_Matrix_one_norm(C, norm); }},
      {"inf norm", [&] { return CRV_Matrix_infinity_norm(C, norm); }},
  };
  for (const Run &r : runs) {
    int rc = 1;
    out = captured([&] { rc = r.op(); });
    EXPECT_EQ(rc, 0) << r.name << "\n" << out;
    EXPECT_EQ(out.find("warning"), std::string::npos) << r.name << "\n" << out;
  }
}

TEST(CrvChecks, TrsvToleranceFollowsTheScale) {
  // max |A| = 1000 and a difference of 1e-4 pass (tolerance 1e-3).
  World w;
  Flags flags(1, 1, 1);
  Handles h;
  Dense<double> a(3, 3), x(3, 1, 1);
  for (int i = 0; i < 3; ++i) a(i, i) = 1000.0;
  CRV_Obj A = h.add(whole(w.t(), a)), X = h.add(whole(w.t(), x));
  for (double delta : {1e-4, 1e-2}) {
    // Each pass begins with the original right-hand side, since the previous pass left its
    // perturbed solution in X. This has to happen before the entry check sees X.
    CRV_Obj_set_local_contents(CRV_NO_TRANS, 3, 1, x.v.data(), 3, 1, X);
    int rc = 1;
    const std::string out = captured([&] {
      CRV_Trsv_enter(CRV_LOWER_TRIANGULAR, CRV_NO_TRANS, CRV_DIAG_NONUNIT, A, X);
      Dense<double> solved = x;
      for (auto &v : solved.v) v /= 1000.0;
      // The exact solution is x / 1000, and only its second element is shifted. The shift of 1e-4
      // lies below the tolerance of 1e-3 and gives 0; 1e-2 lies above it and gives -1.
      solved(1, 0) += delta;
      CRV_Obj_set_local_contents(CRV_NO_TRANS, 3, 1, solved.v.data(), 3, 1, X);
      rc = CRV_Trsv_exit(CRV_LOWER_TRIANGULAR, CRV_NO_TRANS, CRV_DIAG_NONUNIT, A, X);
    });
    EXPECT_EQ(rc, delta < 1e-3 ? 0 : -1) << delta << "\n" << out;
  }
}

// Checks position and value of the element of largest magnitude for both index bases. The returned
// value keeps its sign: in the first case -5 at index 1 beats 5 at index 6, so xmax is -5 and k is
// 1 with base 0 or 2 with base 1.
TEST(CrvIamax, TieBreakAcrossProcesses) {
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  for (int base : {0, 1}) {
    World w(2, base);
    Flags flags(1, 1, 1);
    struct Case {
      std::vector<double> values;
      int index;  // 0-based
      double value;
    };
    const std::vector<Case> cases = {
        {{1, -5, 2, 3, 0, 1, 5, 2}, 1, -5},   // equal magnitudes: the smaller index wins
        {{1, 2, 2, 3, 0, 1, -7, 7}, 6, -7},
        {{0, 0, 0, 0, 0, 0, 0, 9}, 7, 9},     // held by the last block's owner only
    };
    for (const Case &c : cases) {
      Handles h;
      CRV_Obj x = nullptr, k = nullptr, xmax = h.add(scalar(w.t(), 0.0));
      CRV_Mvector_create(MPI_DOUBLE, 8, 1, w.t(), 0, &x);
      CRV_Mscalar_create(MPI_INT, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 1, w.t(), &k);
      h.add(x);
      h.add(k);
      Dense<double> d(8, 1);
      d.v = c.values;
      CRV_Obj dw = h.add(whole(w.t(), d));
      CRV_Copy(dw, x);
      const std::string out = captured([&] { EXPECT_EQ(CRV_Iamax(x, k, xmax), 0); });
      EXPECT_EQ(out.find("warning"), std::string::npos) << out;
      int got = -1;
      void *kb = nullptr;
      // k is an integer object, so its element is read through the local buffer as an int. That
      // works on every process because k is owned by all rows and all columns.
      CRV_Obj_local_buffer(k, &kb);
      got = *static_cast<int *>(kb);
      EXPECT_EQ(got, c.index + base) << "base " << base << " np " << size;
      EXPECT_EQ(read<double>(xmax)(0, 0), c.value);
    }
  }
}

TEST(CrvPartition, SplitsAndIndexMapping) {
  World w(2);
  Handles h;
  CRV_Obj A = matrix(w.t(), 6, 5, 1, h);
  auto dims = [](CRV_Obj o) {
    int m = -1, n = -1;
    CRV_Obj_global_length(o, &m);
    CRV_Obj_global_width(o, &n);
    return std::pair{m, n};
  };
  CRV_Obj AT = nullptr, AB = nullptr;
  // The size 0 applies to the side named last, the top. An empty part is still a proper object
  // that keeps the width: 0 x 5 above, 6 x 5 below.
  CRV_Part_2x1(A, &AT, &AB, 0, CRV_SIDE_TOP);
  h.add(AT);
  h.add(AB);
  EXPECT_EQ(dims(AT), (std::pair{0, 5}));
  EXPECT_EQ(dims(AB), (std::pair{6, 5}));
  // Repartition around the BR block and continue: the boundary moves by (mb, nb).
  CRV_Obj tl = nullptr, tr = nullptr, bl = nullptr, br = nullptr;
  CRV_Part_2x2(A, &tl, &tr, &bl, &br, 0, 0, CRV_QUAD_TL);
  CRV_Obj a[9] = {};
  // The nine parts are numbered by rows, so a[4] is the middle block. The last argument names the
  // quadrant being split: 2 x 3 is cut from the bottom right, which is still the whole 6 x 5
  // matrix.
  CRV_Repart_2x2_to_3x3(tl, tr, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], bl, br, &a[6], &a[7],
                        &a[8], 2, 3, CRV_QUAD_BR);
  EXPECT_EQ(dims(a[4]), (std::pair{2, 3}));
  // Here the last argument names the quadrant that absorbs the middle block. The top left grows
  // from 0 x 0 to 2 x 3 and the bottom right shrinks to 6 - 2 by 5 - 3, that is 4 x 2.
  CRV_Cont_with_3x3_to_2x2(&tl, &tr, a[0], a[1], a[2], a[3], a[4], a[5], &bl, &br, a[6], a[7], a[8],
                           CRV_QUAD_TL);
  EXPECT_EQ(dims(tl), (std::pair{2, 3}));
  EXPECT_EQ(dims(br), (std::pair{4, 2}));
  // The moved block's corner holds A(2, 3).
  CRV_Obj corner = nullptr, wtl = nullptr, wbr = nullptr;
  // The bottom right part is distributed, so it is first copied to an object held by every
  // process; only then can its first element be read everywhere.
  CRV_Mscalar_create_conf_to(br, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, &wbr);
  CRV_Copy(br, wbr);
  EXPECT_EQ(read<double>(wbr)(0, 0), Dense<double>(6, 5, 1)(2, 3));
  for (CRV_Obj *o : {&tl, &tr, &bl, &br, &corner, &wtl, &wbr}) CRV_Obj_free(o);
  for (CRV_Obj &o : a) CRV_Obj_free(&o);

  struct Map {
    int align, local, rank, nprocs, nb, base, expected;
  };
  // The alignment shifts the object within the block-cyclic layout. With alignment 3, two
  // processes, blocks of 2 and base 0, rank 1 holds layout positions 3, 6 and 7, which are global
  // indices 0, 3 and 4, so local 2 maps to 4. Rank 0 holds positions 4 and 5, so its local 1 maps
  // to 2. With base 1, alignment, local and global index all count from 1.
  for (const Map &m : {Map{1, 3, 0, 2, 2, 1, 5}, Map{0, 2, 0, 2, 2, 0, 4}, Map{3, 0, 1, 2, 2, 0, 0},
                       Map{3, 1, 0, 2, 2, 0, 2}, Map{3, 2, 1, 2, 2, 0, 4}})
    EXPECT_EQ(CRV_Index_local_to_global(m.align, m.local, m.rank, m.nprocs, m.nb, m.base), m.expected)
        << m.align << " " << m.local << " " << m.rank;
}

TEST(CrvNorms, NormsProductAndDiagonalScaling) {
  World w(1);
  Flags flags(1, 1, 1);
  Handles h;
  Dense<double> d(2, 2);
  d.v = {1, 3, -2, 4};  // rows (1, -2) and (3, 4)
  CRV_Obj A = nullptr;
  CRV_Matrix_create(MPI_DOUBLE, 2, 2, w.t(), 0, 0, &A);
  h.add(A);
  CRV_Obj dw = h.add(whole(w.t(), d));
  CRV_Copy(dw, A);
  CRV_Obj norm = h.add(scalar(w.t(), 0.0));
  // The infinity norm is the largest row sum of magnitudes, 3 + 4 = 7; the one norm below is the
  // largest column sum, 2 + 4 = 6. The differing values show up a mix-up of the two.
  EXPECT_EQ(CRV_Matrix_infinity_norm(A, norm), 0);
  EXPECT_EQ(read<double>(norm)(0, 0), 7.0);
  EXPECT_EQ(CRV_Matrix_one_norm(A, norm), 0);
  EXPECT_EQ(read<double>(norm)(0, 0), 6.0);
  // Complex weight |re| + |im|; a single-precision result is a float.
  Dense<std::complex<float>> c(1, 2);
  c.v = {{3, -4}, {1, 1}};
  CRV_Obj cf = h.add(whole(w.t(), c)), cn = h.add(scalar(w.t(), std::complex<float>{}));
  // The weights are 3 + 4 = 7 and 1 + 1 = 2, so the row sums to 9. True moduli would give 5 plus
  // the square root of 2. The norm is read from the real part of the complex result.
  CRV_Local_matrix_infinity_norm(cf, cn);
  EXPECT_EQ(read<std::complex<float>>(cn)(0, 0).real(), 9.0f);

  // x and y the same object: z = x squared.
  CRV_Obj z = matrix(w.t(), 2, 2, 0, h);
  CRV_Elementwise_mult(A, A, z);
  Dense<double> zw(2, 2);
  CRV_Obj zc = nullptr;
  CRV_Mscalar_create_conf_to(z, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, &zc);
  h.add(zc);
  CRV_Copy(z, zc);
  EXPECT_EQ(read<double>(zc).v, (std::vector<double>{1, 9, 4, 16}));

  // diag(D) A and A diag(D) with D a matrix (its diagonal is used).
  for (int side : {CRV_SIDE_LEFT, CRV_SIDE_RIGHT}) {
    // A is both the diagonal's source and the target, so the previous side's result must be
    // replaced by the original before each pass.
    CRV_Copy(dw, A);
    // The diagonal is (1, 4). From the left it multiplies the second row by 4, giving 12 and 16;
    // from the right the second column, giving -8 and 16. Because A is overwritten in place, the
    // original 4 must be used throughout, not the 16 that replaces it.
    CRV_Multiply_by_diagonal(side, A, A);
    CRV_Copy(A, zc);
    const std::vector<double> expected =
        side == CRV_SIDE_LEFT ? std::vector<double>{1, 12, -2, 16} : std::vector<double>{1, 3, -8, 16};
    EXPECT_EQ(read<double>(zc).v, expected) << side;
  }
}

TEST(CrvChecks, FactorizationMembers) {
  World w(2);
  Flags flags(1, 1, 1);
  Handles h;
  // LU: the exit refactors the saved input sequentially and compares.
  CRV_Obj A = matrix(w.t(), 4, 4, 1, h), pivots = nullptr;
  CRV_Mvector_create(MPI_INT, 4, 1, w.t(), 0, &pivots);
  h.add(pivots);
  for (bool corrupt : {false, true}) {
    CRV_Obj fresh = matrix(w.t(), 4, 4, 1, h);
    // The pass before left factors in A, so the unfactored values are restored from a matrix built
    // with the same seed.
    CRV_Copy(fresh, A);
    int rc = 1;
    const std::string out = captured([&] {
      EXPECT_EQ(CRV_LU_enter(A, pivots), 0);
      CRV_Obj whole_a = nullptr;
      CRV_Mscalar_create_conf_to(A, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, &whole_a);
      // The factors come from the local kernel applied to a whole copy and are written back to A
      // afterwards. This exercises the exit check alone, without the distributed factorization,
      // and any damage must be done before that copy back.
      CRV_Copy(A, whole_a);
      CRV_Local_lu(whole_a, nullptr);
      if (corrupt) {
        const double wrong = 42.0;
        CRV_Obj corner = nullptr;
        CRV_Obj_view(whole_a, 1, 1, 3, 3, &corner);
        CRV_Obj_set(corner, MPI_DOUBLE, &wrong);
        CRV_Obj_free(&corner);
      }
      CRV_Copy(whole_a, A);
      CRV_Obj_free(&whole_a);
      rc = CRV_LU_exit(A, pivots);
    });
    EXPECT_EQ(rc, corrupt ? -1 : 0) << out;
    EXPECT_EQ(out.find("CRV_LU: large relative error encountered") != std::string::npos, corrupt) << out;
  }
  // General inverse: residual of a correct inverse passes; single precision
  // is not checked.
  Dense<double> d(3, 3), inv(3, 3);
  d.v.assign(9, 0.0);
  inv.v.assign(9, 0.0);
  // G is diag(2, 3, 4) and its inverse diag(1/2, 1/3, 1/4), so their product is the identity up to
  // rounding and the residual stays within the tolerance.
  for (int i = 0; i < 3; ++i) d(i, i) = 2.0 + i, inv(i, i) = 1.0 / (2.0 + i);
  CRV_Obj G = nullptr;
  CRV_Matrix_create(MPI_DOUBLE, 3, 3, w.t(), 0, 0, &G);
  h.add(G);
  CRV_Obj dw = h.add(whole(w.t(), d)), iw = h.add(whole(w.t(), inv));
  CRV_Copy(dw, G);
  std::string out = captured([&] {
    EXPECT_EQ(CRV_General_invert_enter(0, G), 0);
    CRV_Copy(iw, G);
    EXPECT_EQ(CRV_General_invert_exit(0, G), 0);
  });
  EXPECT_EQ(out.find("warning"), std::string::npos) << out;
  CRV_Obj F = nullptr;
  CRV_Matrix_create(MPI_FLOAT, 3, 3, w.t(), 0, 0, &F);
  h.add(F);
  out = captured([&] {
    // Method 7 is unknown and the datatype is MPI_FLOAT, so two warnings are expected in this
    // order. They do not make the exit fail: it still returns 0, since no residual is computed.
    CRV_General_invert_enter(7, F);
    EXPECT_EQ(CRV_General_invert_exit(7, F), 0);
  });
  EXPECT_EQ(warnings_in(out), (std::vector<std::string>{"Unknown method", "residual check not supported for datatype"}));
}

// Positive definite solve: the exit solves the saved system sequentially; a
// correct result passes (matrix and vector right-hand sides), a corrupted
// one is reported.
TEST(CrvChecks, PosDefSolveExitSolvesSequentially) {
  World w(2);
  Flags flags(1, 1, 1);
  Handles h;
  const int n = 5;
  // Symmetric, diagonally dominant: positive definite.
  Dense<double> a(n, n);
  // The entries off the diagonal depend on i + j, which makes a symmetric. The largest row sum of
  // them is 1/2 + 1/3 + 1/4 + 1/5, about 1.28, against a diagonal of at least 10.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) a(i, j) = i == j ? 10.0 + i : 1.0 / (1 + i + j);
  for (bool vector : {false, true}) {
    for (bool corrupt : {false, true}) {
      const std::string label = std::string(vector ? "vector" : "matrix") + (corrupt ? " corrupted" : "");
      CRV_Obj A = nullptr, B = nullptr;
      CRV_Matrix_create(MPI_DOUBLE, n, n, w.t(), 0, 0, &A);
      h.add(A);
      if (vector) CRV_Mvector_create(MPI_DOUBLE, n, 1, w.t(), 0, &B);
      else CRV_Matrix_create(MPI_DOUBLE, n, 3, w.t(), 0, 0, &B);
      h.add(B);
      CRV_Copy(h.add(whole(w.t(), a)), A);
      CRV_Copy(h.add(whole(w.t(), Dense<double>(n, vector ? 1 : 3, 4))), B);
      int rc = 1;
      const std::string out = captured([&] {
        // The correct run uses the complete operation with its built-in checks. The corrupted one
        // has to open the pair by hand, because the damage must fall between the solve and the
        // exit check.
        if (!corrupt) {
          rc = CRV_Pos_def_solve(A, B);
          return;
        }
        EXPECT_EQ(CRV_Pos_def_solve_enter(A, B), 0);
        CRV_ERROR_CHECKING = 0;
        CRV_Pos_def_solve(A, B);
        CRV_ERROR_CHECKING = 1;
        const double wrong = 1e3;
        CRV_Obj corner = nullptr;
        // The last row of column 0 exists for both right-hand sides, n x 1 and n x 3, so one view
        // serves either case.
        CRV_Obj_view(B, 1, 1, n - 1, 0, &corner);
        CRV_Obj_set(corner, MPI_DOUBLE, &wrong);
        CRV_Obj_free(&corner);
        rc = CRV_Pos_def_solve_exit(A, B);
      });
      EXPECT_EQ(rc, corrupt ? -1 : 0) << label << "\n" << out;
      EXPECT_EQ(warnings_in(out), corrupt ? std::vector<std::string>{"CRV_Pos_def_solve: large relative error encountered"}
                                          : std::vector<std::string>{})
          << label;
    }
  }
}

// Panel factorization: the exit factors the saved panel with the local
// kernel and compares; a corrupted factor is reported.
TEST(CrvChecks, LUPanelExitRefactorsSequentially) {
  World w(2);
  Flags flags(1, 1, 1);
  Handles h;
  const int m = 7, b = 3;
  // Columns of sampled sines span two dimensions only: a unit diagonal
  // makes the panel non-singular.
  Dense<double> d(m, b, 6);
  for (int j = 0; j < b; ++j) d(j, j) += 1.0;
  for (bool corrupt : {false, true}) {
    CRV_Obj panel = nullptr, A11 = nullptr, piv = nullptr;
    CRV_Mvector_create(MPI_DOUBLE, m, b, w.t(), 0, &panel);
    h.add(panel);
    CRV_Copy(h.add(whole(w.t(), d)), panel);
    // A11 and piv are held by every process, while the panel is distributed. They are created anew
    // in each pass, like the panel, so nothing from the correct run reaches the corrupted one.
    CRV_Mscalar_create(MPI_DOUBLE, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, b, b, w.t(), &A11);
    CRV_Mscalar_create(MPI_INT, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, b, 1, w.t(), &piv);
    h.add(A11);
    h.add(piv);
    int rc = 1;
    const std::string out = captured([&] {
      if (!corrupt) {
        rc = CRV_LU_right_mv(panel, A11, piv);
        return;
      }
      EXPECT_EQ(CRV_LU_mv_enter(panel, A11, piv), 0);
      CRV_ERROR_CHECKING = 0;
      CRV_LU_right_mv(panel, A11, piv);
      CRV_ERROR_CHECKING = 1;
      const double wrong = 1e3;
      CRV_Obj corner = nullptr;
      // The damaged element is the last of the 7 x 3 panel, in row 6, outside the leading 3 x 3
      // block. The exit check therefore has to compare the rows below that block too.
      CRV_Obj_view(panel, 1, 1, m - 1, b - 1, &corner);
      CRV_Obj_set(corner, MPI_DOUBLE, &wrong);
      CRV_Obj_free(&corner);
      rc = CRV_LU_mv_exit(panel, A11, piv);
    });
    EXPECT_EQ(rc, corrupt ? -1 : 0) << out;
    EXPECT_EQ(warnings_in(out), corrupt ? std::vector<std::string>{"CRV_LU_mv: large relative error encountered"}
                                        : std::vector<std::string>{})
        << out;
  }
}

}  // namespace
