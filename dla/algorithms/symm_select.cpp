// Router behind the public CRV_Symm: C := beta * C, then the member for the
// side and triangle with the algorithmic block size.
#include "crv_alg_support.hpp"

extern "C" int CRV_Symm_blocked(int side, int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
                                CRV_Obj beta, CRV_Obj C) {
  using namespace crv_alg;
  if (!same_kind({A, B, C})) return 0;
  const int n = length_of(A);
  const bool left = side == CRV_SIDE_LEFT;
  if (width_of(A) != n || length_of(B) != length_of(C) || width_of(B) != width_of(C) ||
      (left ? length_of(C) : width_of(C)) != n)
    return 0;
  CRV_Template t = nullptr;
  CRV_Obj_template(A, &t);
  const int nb = std::max(1, CRV_Environ_nb_alg(CRV_OP_ALG, t));
  // C := beta * C; the members add to C.
  CRV_Local_scal(beta, C);
  const bool lower = uplo == CRV_LOWER_TRIANGULAR;
  if (left) return lower ? CRV_Symm_left_lower(alpha, A, B, C, nb) : CRV_Symm_left_upper(alpha, A, B, C, nb);
  return lower ? CRV_Symm_right_lower(alpha, A, B, C, nb) : CRV_Symm_right_upper(alpha, A, B, C, nb);
}
