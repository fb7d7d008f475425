// Routers behind the public CRV_Syrk, CRV_Herk and CRV_Syr2k: op(A) (and
// op(B)) is spread panel by panel along C's rows and columns and every panel
// goes to the local-part engine. beta rides with the first panel, so only
// triangle uplo of C is ever written, and no reduction is needed.
#include "crv_alg_support.hpp"
#include "crv_kernels_local.hpp"
#include "rank_update_local_part.hpp"

namespace {

using namespace crv_alg;

// Panels of several distribution blocks (as the multiply uses): fewer
// spreads and engine walks, wider local products.
int panel_width(CRV_Obj C) {
  constexpr int kPanelTarget = 256;
  CRV_Template t = nullptr;
  CRV_Obj_template(C, &t);
  const int block = std::max(1, CRV_Environ_nb_alg(CRV_OP_ALG, t));
  return block * std::max(1, kPanelTarget / block);
}

// C square and op(A) n x k for every operand: the k of the update, or -1.
int update_depth(int trans, std::initializer_list<CRV_Obj> operands, CRV_Obj C) {
  const int n = length_of(C);
  if (width_of(C) != n) return -1;
  const bool plain = trans == CRV_NO_TRANS;
  int k = -1;
  for (CRV_Obj A : operands) {
    const int rows = plain ? length_of(A) : width_of(A), depth = plain ? width_of(A) : length_of(A);
    if (rows != n || (k >= 0 && depth != k)) return -1;
    k = depth;
  }
  return k;
}

// The scalar held by every process with its imaginary part dropped.
Handle real_part(CRV_Obj scalar) {
  Handle h = duplicated(scalar);
  crv::keep_real_part(h);
  return h;
}

// Triangle uplo of C := alpha * op(A) * op(A)^T (^H) + beta * C.
int rank_k(bool hermitian, int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta,
           CRV_Obj C) {
  if (!same_kind({A, C}) || update_depth(trans, {A}, C) < 0) return 0;
  const bool plain = trans == CRV_NO_TRANS;
  const int k = plain ? width_of(A) : length_of(A);
  const int nb = std::max(1, std::min(panel_width(C), k));
  Handle a_col = col_workspace(C, nb), a_row = row_workspace(C, nb);
  const Update kind = hermitian ? Update::Hermitian : Update::Rank_k;
  if (k == 0) {
    // C := beta * C on the triangle: zero operands.
    CRV_Obj_set_to_zero(a_col);
    CRV_Obj_set_to_zero(a_row);
    return rank_update_local_part(kind, uplo, false, alpha, a_col, a_row, nullptr, nullptr, beta,
                                  C);
  }
  CRV_Obj factor = beta;
  Constants constants(C, false, false);
  Handle rest;
  CRV_Obj_view_all(A, rest.out());
  while (true) {
    const int b = std::min(nb, plain ? width_of(rest) : length_of(rest));
    if (b == 0) break;
    Handle a1;
    if (plain) {
      CRV_Obj_vert_split_2(rest, b, a1.out(), rest.out());
    } else {
      CRV_Obj_horz_split_2(rest, b, a1.out(), rest.out());
      CRV_Obj_set_orientation(a1, CRV_ONTO_ROW);
    }
    if (b < nb) {
      a_col = view(a_col, 0, 0, length_of(a_col), b);
      a_row = view(a_row, 0, 0, b, width_of(a_row), CRV_ONTO_ROW);
    }
    // A col := op(A1), A row := its transpose (conjugate transpose for a
    // Hermitian update: the conjugation goes to whichever copy holds A1^H).
    CRV_Copy(a1, a_col);
    CRV_Copy(a_col, a_row);
    if (hermitian) CRV_Conjugate(plain ? a_row.get() : a_col.get());
    // C := alpha * A col * A row + factor * C on triangle uplo
    rank_update_local_part(kind, uplo, false, alpha, a_col, a_row, nullptr, nullptr, factor, C);
    factor = constants.one;
  }
  return 0;
}

}  // namespace

extern "C" {

int CRV_Syrk_blocked(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C) {
  return rank_k(false, uplo, trans, alpha, A, beta, C);
}

int CRV_Herk_blocked(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C) {
  if (!same_kind({A, C})) return 0;
  // The diagonal kernel reads alpha and beta as real numbers; the
  // off-diagonal products must see the same values.
  Handle real_alpha = real_part(alpha), real_beta = real_part(beta);
  return rank_k(true, uplo, trans, real_alpha, A, real_beta, C);
}

int CRV_Syr2k_blocked(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
                      CRV_Obj C) {
  if (!same_kind({A, B, C}) || update_depth(trans, {A, B}, C) < 0) return 0;
  return CRV_Syr2k_panpan(panel_width(C), uplo, trans, alpha, A, B, beta, C);
}

}  // extern "C"
