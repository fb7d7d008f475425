// The one engine behind the rank-k, Hermitian rank-k and rank-2k local-part
// routines, for callers inside the library that need a form the exported
// routines do not offer.
#pragma once

#include <corvane.h>

namespace crv_alg {

enum class Update {
  Rank_k,     // alpha * Ac * Ar with Ar = Ac^T
  Hermitian,  // alpha * Ac * Ar with Ar = Ac^H
  Rank_2k,    // alpha * (Ac * Br + Bc * Ar) with Ar = Ac^T, Br = Bc^T
  // As Rank_2k for rows that are not the plain transposes of the columns
  // (Ar = Ac^H, Br = Bc^H after a conjugate transpose): the diagonal blocks
  // are formed from all four operands.
  Rank_2k_general,
};

// Triangle uplo of C := alpha * (the products of `kind`) + beta * C on
// operands spread along C's rows (ac, bc) and columns (ar, br); bc and br are
// null for rank-k. Every kind honours uplo. by_panels skips the recursive
// split. No communication.
int rank_update_local_part(Update kind, int uplo, bool by_panels, CRV_Obj alpha, CRV_Obj ac,
                           CRV_Obj ar, CRV_Obj bc, CRV_Obj br, CRV_Obj beta, CRV_Obj C);

}  // namespace crv_alg
