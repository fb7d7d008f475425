// The checked parallel operations users call. Until their blocked parallel
// algorithms land, each one gathers whole copies of its operands on every
// process through the object layer, runs the local kernel on them and
// scatters the result back with CRV_Copy: correct on any grid, meant to be
// replaced by the blocked versions.
#include <corvane.h>

#include <array>
#include <initializer_list>

#include "crv_kernels_local.hpp"

namespace {

// Whole copies of a set of operands, freed on scope exit.
class Gathered {
 public:
  Gathered(std::initializer_list<CRV_Obj> objs) {
    std::size_t k = 0;
    for (CRV_Obj obj : objs) {
      if (k == copies_.size()) break;
      if (obj && CRV_Valid_object(obj) &&
          CRV_Mscalar_create_conf_to(obj, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, &copies_[k]) == 0)
        CRV_Copy(obj, copies_[k]);
      ++k;
    }
  }
  ~Gathered() {
    for (CRV_Obj &c : copies_) CRV_Obj_free(&c);
  }
  Gathered(const Gathered &) = delete;
  Gathered &operator=(const Gathered &) = delete;
  CRV_Obj operator[](std::size_t k) const { return copies_[k]; }
  // Every process computed the same result on its copy: hand it back.
  void scatter(std::size_t k, CRV_Obj target) const {
    if (copies_[k]) CRV_Copy(copies_[k], target);
  }

 private:
  std::array<CRV_Obj, 6> copies_{};
};

// Entry check, work, exit check; the exit's result becomes the operation's.
template <class Enter, class Work, class Exit>
int checked(Enter &&enter, Work &&work, Exit &&exit) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) enter();
  work();
  return checking ? exit() : 0;
}

}  // namespace

extern "C" {

int CRV_Gemm(int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta, CRV_Obj C) {
  return checked([&] { return CRV_Gemm_enter(transa, transb, alpha, A, B, beta, C); },
                 [&] { CRV_Gemm_blocked(transa, transb, alpha, A, B, beta, C); },
                 [&] { return CRV_Gemm_exit(transa, transb, alpha, A, B, beta, C); });
}

int CRV_Gemm_x(int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
               CRV_Obj C) {
  return checked([&] { return CRV_Gemm_x_enter(transa, transb, alpha, A, B, beta, C); },
                 [&] {
                   Gathered g{alpha, A, B, beta, C};
                   CRV_Local_gemm(transa, transb, g[0], g[1], g[2], g[3], g[4]);
                   g.scatter(4, C);
                 },
                 [&] { return CRV_Gemm_x_exit(transa, transb, alpha, A, B, beta, C); });
}

int CRV_Symm(int side, int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta, CRV_Obj C) {
  return checked([&] { return CRV_Symm_enter(side, uplo, alpha, A, B, beta, C); },
                 [&] { CRV_Symm_blocked(side, uplo, alpha, A, B, beta, C); },
                 [&] { return CRV_Symm_exit(side, uplo, alpha, A, B, beta, C); });
}

int CRV_Syrk(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C) {
  return checked([&] { return CRV_Syrk_enter(uplo, trans, alpha, A, beta, C); },
                 [&] {
                   Gathered g{alpha, A, beta, C};
                   CRV_Local_syrk(uplo, trans, g[0], g[1], g[2], g[3]);
                   g.scatter(3, C);
                 },
                 [&] { return CRV_Syrk_exit(uplo, trans, alpha, A, beta, C); });
}

int CRV_Syr2k(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta, CRV_Obj C) {
  return checked([&] { return CRV_Syr2k_enter(uplo, trans, alpha, A, B, beta, C); },
                 [&] {
                   Gathered g{alpha, A, B, beta, C};
                   CRV_Local_syr2k(uplo, trans, g[0], g[1], g[2], g[3], g[4]);
                   g.scatter(4, C);
                 },
                 [&] { return CRV_Syr2k_exit(uplo, trans, alpha, A, B, beta, C); });
}

int CRV_Trmm(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B) {
  return checked([&] { return CRV_Trmm_enter(side, uplo, trans, diag, alpha, A, B); },
                 [&] { CRV_Trmm_blocked(side, uplo, trans, diag, alpha, A, B); },
                 [&] { return CRV_Trmm_exit(side, uplo, trans, diag, alpha, A, B); });
}

int CRV_Trsm(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B) {
  return checked([&] { return CRV_Trsm_enter(side, uplo, trans, diag, alpha, A, B); },
                 [&] { CRV_Trsm_blocked(side, uplo, trans, diag, alpha, A, B); },
                 [&] { return CRV_Trsm_exit(side, uplo, trans, diag, alpha, A, B); });
}

int CRV_Gemv(int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y) {
  return checked([&] { return CRV_Gemv_enter(trans, alpha, A, x, beta, y); },
                 [&] {
                   Gathered g{alpha, A, x, beta, y};
                   CRV_Local_gemv(trans, g[0], g[1], g[2], g[3], g[4]);
                   g.scatter(4, y);
                 },
                 [&] { return CRV_Gemv_exit(trans, alpha, A, x, beta, y); });
}

int CRV_Symv(int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y) {
  return checked([&] { return CRV_Symv_enter(uplo, alpha, A, x, beta, y); },
                 [&] {
                   Gathered g{alpha, A, x, beta, y};
                   CRV_Local_symv(uplo, g[0], g[1], g[2], g[3], g[4]);
                   g.scatter(4, y);
                 },
                 [&] { return CRV_Symv_exit(uplo, alpha, A, x, beta, y); });
}

int CRV_Hemv(int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y) {
  return checked([&] { return CRV_Hemv_enter(uplo, alpha, A, x, beta, y); },
                 [&] {
                   Gathered g{alpha, A, x, beta, y};
                   CRV_Local_hemv(uplo, g[0], g[1], g[2], g[3], g[4]);
                   g.scatter(4, y);
                 },
                 [&] { return CRV_Hemv_exit(uplo, alpha, A, x, beta, y); });
}

int CRV_Ger(CRV_Obj alpha, CRV_Obj x, CRV_Obj y, CRV_Obj A) {
  return checked([&] { return CRV_Ger_enter(alpha, x, y, A); },
                 [&] {
                   Gathered g{alpha, x, y, A};
                   CRV_Local_ger(g[0], g[1], g[2], g[3]);
                   g.scatter(3, A);
                 },
                 [&] { return CRV_Ger_exit(alpha, x, y, A); });
}

int CRV_Syr2(int uplo, CRV_Obj alpha, CRV_Obj x, CRV_Obj y, CRV_Obj A) {
  return checked([&] { return CRV_Syr2_enter(uplo, alpha, x, y, A); },
                 [&] {
                   Gathered g{alpha, x, y, A};
                   CRV_Local_syr2(uplo, g[0], g[1], g[2], g[3]);
                   g.scatter(3, A);
                 },
                 [&] { return CRV_Syr2_exit(uplo, alpha, x, y, A); });
}

int CRV_Trmv(int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x) {
  return checked([&] { return CRV_Trmv_enter(uplo, trans, diag, A, x); },
                 [&] {
                   Gathered g{A, x};
                   CRV_Local_trmv(uplo, trans, diag, g[0], g[1]);
                   g.scatter(1, x);
                 },
                 [&] { return CRV_Trmv_exit(uplo, trans, diag, A, x); });
}

int CRV_Trsv(int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x) {
  return checked([&] { return CRV_Trsv_enter(uplo, trans, diag, A, x); },
                 [&] {
                   Gathered g{A, x};
                   CRV_Local_trsv(uplo, trans, diag, g[0], g[1]);
                   g.scatter(1, x);
                 },
                 [&] { return CRV_Trsv_exit(uplo, trans, diag, A, x); });
}

int CRV_Axpy(CRV_Obj alpha, CRV_Obj x, CRV_Obj y) {
  return checked([&] { return CRV_Axpy_enter(alpha, x, y); },
                 [&] {
                   Gathered g{alpha, x, y};
                   CRV_Local_axpy(g[0], g[1], g[2]);
                   g.scatter(2, y);
                 },
                 [&] { return CRV_Axpy_exit(alpha, x, y); });
}

int CRV_Dot(CRV_Obj x, CRV_Obj y, CRV_Obj alpha) {
  return checked([&] { return CRV_Dot_enter(x, y, alpha); },
                 [&] {
                   Gathered g{x, y, alpha};
                   CRV_Local_dot(g[0], g[1], g[2]);
                   g.scatter(2, alpha);
                 },
                 [&] { return CRV_Dot_exit(x, y, alpha); });
}

int CRV_Matrix_one_norm(CRV_Obj A, CRV_Obj alpha) {
  return checked([&] { return CRV_Matrix_one_norm_enter(A, alpha); },
                 [&] {
                   Gathered g{A, alpha};
                   CRV_Local_matrix_one_norm(g[0], g[1]);
                   g.scatter(1, alpha);
                 },
                 [&] { return CRV_Matrix_one_norm_exit(A, alpha); });
}

int CRV_Matrix_infinity_norm(CRV_Obj A, CRV_Obj alpha) {
  return checked([&] { return CRV_Matrix_infinity_norm_enter(A, alpha); },
                 [&] {
                   Gathered g{A, alpha};
                   CRV_Local_matrix_infinity_norm(g[0], g[1]);
                   g.scatter(1, alpha);
                 },
                 [&] { return CRV_Matrix_infinity_norm_exit(A, alpha); });
}

}  // extern "C"
