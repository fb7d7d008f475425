// Local-part engines of the rank-k, Hermitian rank-k and rank-2k updates:
// triangle uplo of C := alpha * Ac * Ar (+ alpha * Bc * Br) + beta * C with
// operands already spread along C's rows (Ac, Bc) and columns (Ar, Br). They
// split C recursively (pieces under 256 rows go to the block walk) so that
// the off-diagonal work is in large local products, and never write the
// other triangle. No communication.
#include "rank_update_local_part.hpp"

#include "crv_alg_support.hpp"
#include "crv_kernels_local.hpp"

namespace {

using crv_alg::Handle;
using crv_alg::Update;

bool two_products(Update kind) { return kind == Update::Rank_2k || kind == Update::Rank_2k_general; }

bool local_part_empty(CRV_Obj C) {
  int rows = 0, cols = 0;
  CRV_Obj_local_length(C, &rows);
  CRV_Obj_local_width(C, &cols);
  return rows == 0 || cols == 0;
}

struct Operands {
  CRV_Obj ac, ar, bc, br;  // bc, br: rank-2k only
};

// target := alpha * col * row + beta * target, and for rank-2k the mirrored
// product added with factor one.
void off_diagonal(Update kind, CRV_Obj alpha, CRV_Obj ac, CRV_Obj ar, CRV_Obj bc, CRV_Obj br,
                  CRV_Obj beta, CRV_Obj one, CRV_Obj target) {
  if (two_products(kind)) {
    CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, alpha, ac, br, beta, target);
    CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, alpha, bc, ar, one, target);
  } else {
    CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, alpha, ac, ar, beta, target);
  }
}

// Splits a col operand by rows and a row operand by columns at s.
struct Halves {
  Handle first, second;
};
Halves rows_at(CRV_Obj obj, int s) {
  Halves h;
  if (obj) CRV_Obj_horz_split_2(obj, s, h.first.out(), h.second.out());
  return h;
}
Halves cols_at(CRV_Obj obj, int s) {
  Halves h;
  if (obj) CRV_Obj_vert_split_2(obj, s, h.first.out(), h.second.out());
  return h;
}

int by_panels(Update kind, int uplo, CRV_Obj alpha, const Operands &x, CRV_Obj beta, CRV_Obj C) {
  if (local_part_empty(C)) return 0;
  const bool lower = uplo == CRV_LOWER_TRIANGULAR;
  CRV_Template t = nullptr;
  CRV_Obj_template(C, &t);
  crv_alg::Constants constants(C, false, false);
  Handle c_rest, ac_rest, ar_rest, bc_rest, br_rest;
  CRV_Obj_view_all(C, c_rest.out());
  CRV_Obj_view_all(x.ac, ac_rest.out());
  CRV_Obj_view_all(x.ar, ar_rest.out());
  if (two_products(kind)) {
    CRV_Obj_view_all(x.bc, bc_rest.out());
    CRV_Obj_view_all(x.br, br_rest.out());
  }
  while (true) {
    // Square diagonal pieces that stay inside one distribution block.
    int rows = 0, owner_row = 0, cols = 0, owner_col = 0;
    CRV_Obj_split_size(c_rest, CRV_SIDE_TOP, &rows, &owner_row);
    CRV_Obj_split_size(c_rest, CRV_SIDE_LEFT, &cols, &owner_col);
    const int b = std::min(rows, cols);
    if (b <= 0) break;
    Handle c11, c12, c21, ac1, ar1, bc1, br1;
    CRV_Obj_split_4(c_rest, b, b, c11.out(), c12.out(), c21.out(), c_rest.out());
    CRV_Obj_horz_split_2(ac_rest, b, ac1.out(), ac_rest.out());
    CRV_Obj_vert_split_2(ar_rest, b, ar1.out(), ar_rest.out());
    if (two_products(kind)) {
      CRV_Obj_horz_split_2(bc_rest, b, bc1.out(), bc_rest.out());
      CRV_Obj_vert_split_2(br_rest, b, br1.out(), br_rest.out());
    }
    if (owner_col == t->mycol) {
      // C11 := alpha * Ac1 * Ar1 (+ alpha * Bc1 * Br1 ...) + beta * C11 on triangle uplo
      switch (kind) {
        case Update::Rank_k: CRV_Local_syrk(uplo, CRV_NO_TRANS, alpha, ac1, beta, c11); break;
        case Update::Hermitian: CRV_Local_herk(uplo, CRV_NO_TRANS, alpha, ac1, beta, c11); break;
        case Update::Rank_2k:
          CRV_Local_syr2k(uplo, CRV_NO_TRANS, alpha, ac1, bc1, beta, c11);
          break;
        case Update::Rank_2k_general:
          crv::local_two_products_on_triangle(uplo, CRV_NO_TRANS, CRV_NO_TRANS, alpha, ac1, br1,
                                              bc1, ar1, beta, c11);
          break;
      }
      // C21 := alpha * Ac_rest * Ar1 + beta * C21
      if (lower) off_diagonal(kind, alpha, ac_rest, ar1, bc_rest, br1, beta, constants.one, c21);
    }
    // C12 := alpha * Ac1 * Ar_rest + beta * C12
    if (!lower && owner_row == t->myrow)
      off_diagonal(kind, alpha, ac1, ar_rest, bc1, br_rest, beta, constants.one, c12);
  }
  return 0;
}

int recursive(Update kind, int uplo, CRV_Obj alpha, const Operands &x, CRV_Obj beta, CRV_Obj C) {
  if (local_part_empty(C)) return 0;
  const int n = crv_alg::length_of(C);
  const int s = CRV_Local_part_split_size(n);
  if (s == 0) return by_panels(kind, uplo, alpha, x, beta, C);
  const bool lower = uplo == CRV_LOWER_TRIANGULAR;
  crv_alg::Constants constants(C, false, false);
  Handle c_tl, c_tr, c_bl, c_br;
  CRV_Obj_split_4(C, s, s, c_tl.out(), c_tr.out(), c_bl.out(), c_br.out());
  Halves ac = rows_at(x.ac, s), bc = rows_at(x.bc, s);
  Halves ar = cols_at(x.ar, s), br = cols_at(x.br, s);
  if (lower)
    // C_BL := alpha * Ac_bottom * Ar_left (+ twin) + beta * C_BL
    off_diagonal(kind, alpha, ac.second, ar.first, bc.second, br.first, beta, constants.one, c_bl);
  else
    // C_TR := alpha * Ac_top * Ar_right (+ twin) + beta * C_TR
    off_diagonal(kind, alpha, ac.first, ar.second, bc.first, br.second, beta, constants.one, c_tr);
  recursive(kind, uplo, alpha, {ac.first, ar.first, bc.first, br.first}, beta, c_tl);
  recursive(kind, uplo, alpha, {ac.second, ar.second, bc.second, br.second}, beta, c_br);
  return 0;
}

}  // namespace

extern "C" {

int CRV_Local_part_split_size(int n) {
  if (n < 256) return 0;
  // Half of n with its six low bits cleared, plus 64: always below n here.
  return ((n >> 1) & ~63) + 64;
}

// The Hermitian engine always works on the lower triangle.
int CRV_Syrk_perform_local_part(int uplo, CRV_Obj alpha, CRV_Obj Ac, CRV_Obj Ar, CRV_Obj beta,
                                CRV_Obj C) {
  return recursive(Update::Rank_k, uplo, alpha, {Ac, Ar, nullptr, nullptr}, beta, C);
}
int CRV_Syrk_perform_local_part_by_panels(int uplo, CRV_Obj alpha, CRV_Obj Ac, CRV_Obj Ar,
                                          CRV_Obj beta, CRV_Obj C) {
  return by_panels(Update::Rank_k, uplo, alpha, {Ac, Ar, nullptr, nullptr}, beta, C);
}
int CRV_Herk_perform_local_part(int, CRV_Obj alpha, CRV_Obj Ac, CRV_Obj Ar, CRV_Obj beta,
                                CRV_Obj C) {
  return recursive(Update::Hermitian, CRV_LOWER_TRIANGULAR, alpha, {Ac, Ar, nullptr, nullptr},
                   beta, C);
}
int CRV_Herk_perform_local_part_by_panels(int, CRV_Obj alpha, CRV_Obj Ac, CRV_Obj Ar,
                                          CRV_Obj beta, CRV_Obj C) {
  return by_panels(Update::Hermitian, CRV_LOWER_TRIANGULAR, alpha, {Ac, Ar, nullptr, nullptr},
                   beta, C);
}
int CRV_Syr2k_perform_local_part(int uplo, CRV_Obj alpha, CRV_Obj Ac, CRV_Obj Ar, CRV_Obj Bc,
                                 CRV_Obj Br, CRV_Obj beta, CRV_Obj C) {
  return recursive(Update::Rank_2k, uplo, alpha, {Ac, Ar, Bc, Br}, beta, C);
}
int CRV_Syr2k_perform_local_part_by_panels(int uplo, CRV_Obj alpha, CRV_Obj Ac, CRV_Obj Ar,
                                           CRV_Obj Bc, CRV_Obj Br, CRV_Obj beta, CRV_Obj C) {
  return by_panels(Update::Rank_2k, uplo, alpha, {Ac, Ar, Bc, Br}, beta, C);
}

}  // extern "C"

namespace crv_alg {

int rank_update_local_part(Update kind, int uplo, bool panels_only, CRV_Obj alpha, CRV_Obj ac,
                           CRV_Obj ar, CRV_Obj bc, CRV_Obj br, CRV_Obj beta, CRV_Obj C) {
  const Operands x{ac, ar, bc, br};
  return panels_only ? by_panels(kind, uplo, alpha, x, beta, C)
                     : recursive(kind, uplo, alpha, x, beta, C);
}

}  // namespace crv_alg
