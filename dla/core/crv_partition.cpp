// Partitioning of views for blocked algorithms (split, expose the block at
// the boundary, move the boundary past it), local-to-global index mapping
// and the parallel search for the entry of largest magnitude.
#include <corvane.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "crv_kernels_local.hpp"

namespace {

// Hands the length back by value, so that the split arithmetic below can use it inside an
// expression.
int length_of(CRV_Obj obj) {
  int n = 0;
  CRV_Obj_global_length(obj, &n);
  return n;
}
int width_of(CRV_Obj obj) {
  int n = 0;
  CRV_Obj_global_width(obj, &n);
  return n;
}

// Candidate of one process in the maximum search, exchanged as raw bytes.
template <class T>
struct Candidate {
  T value;
  int index;
};

// Magnitude by which the processes' candidates are ranked. For complex values it is |re| + |im|,
// the measure BLAS uses in its own search, so the local and the global step agree on what is
// largest.
template <class T>
double weight(T v) {
  if constexpr (std::is_same_v<T, std::complex<float>>) return crv2_cabs({v.real(), v.imag()});
  else if constexpr (std::is_same_v<T, std::complex<double>>) return crv2_zabs(v.real(), v.imag());
  else return std::fabs(static_cast<double>(v));
}

// Finds the local maximum first, then gathers one candidate per process and lets every process
// pick the winner by the same rule, so all reach the same answer without a broadcast. The gather
// is collective: each process of the template's communicator has to get here, even one that holds
// no part of x.
template <class T>
void iamax_typed(CRV_Obj x_obj, CRV_Obj k, CRV_Obj xmax) {
  const crv::LocalPart x = crv::local_part(x_obj);
  CRV_Template t = nullptr;
  int align = 0, nb = 1, base = 0, me = 0, size = 1;
  MPI_Comm comm = MPI_COMM_NULL;
  CRV_Obj_template(x_obj, &t);
  CRV_Obj_global_align(x_obj, &align);
  CRV_Temp_nb(t, &nb);
  CRV_Temp_zero_or_one(t, &base);
  CRV_Temp_comm_all_info(t, &comm, &me, &size);
  // A process without elements still contributes this zero candidate, because the gather expects
  // one from each rank.
  Candidate<T> mine{T{}, 0};
  if (x.elements() >= 1) {
    // The BLAS position counts from 1 and ignores the stride: p = 3 with stride 2 means the
    // element at offset 4.
    const int p = crv::blas::iamax(x.length, x.data<T>(), x.stride);
    mine.value = x.data<T>()[static_cast<long>(p - 1) * x.stride];
    // The local position is handed over in the template's index base, so
    // that base-1 libraries get exact indices as well.
    mine.index = CRV_Index_local_to_global(align, p - 1 + base, me, size, nb, base);
  }
  std::vector<Candidate<T>> all(static_cast<std::size_t>(size));
  MPI_Allgather(&mine, sizeof(mine), MPI_BYTE, all.data(), sizeof(mine), MPI_BYTE, comm);
  // Largest magnitude wins; among equal magnitudes the smaller global index,
  // whichever process holds it.
  Candidate<T> best = all[0];
  for (std::size_t r = 1; r < all.size(); ++r) {
    const double w = weight(all[r].value), wb = weight(best.value);
    if (w > wb || (w == wb && all[r].index < best.index)) best = all[r];
  }
  const crv::LocalPart kp = crv::local_part(k), xp = crv::local_part(xmax);
  // Results are stored only where this process holds an element of the target and the datatype
  // fits. Elsewhere k and xmax stay as they were.
  if (kp.valid && kp.datatype == MPI_INT && kp.elements() > 0) *kp.data<int>() = best.index;
  if (xp.valid && xp.datatype == x.datatype && xp.elements() > 0) *xp.data<T>() = best.value;
}

}  // namespace

extern "C" {

// The split is always given as the number of rows on top, so a size meant for the bottom is turned
// round: 10 rows with size 3 at the bottom split at 7. Any side other than CRV_SIDE_TOP counts as
// the bottom.
int CRV_Part_2x1(CRV_Obj A, CRV_Obj *AT, CRV_Obj *AB, int size, int side) {
  const int split = side == CRV_SIDE_TOP ? size : length_of(A) - size;
  CRV_Obj_horz_split_2(A, split, AT, AB);
  return 0;
}

int CRV_Part_1x2(CRV_Obj A, CRV_Obj *AL, CRV_Obj *AR, int size, int side) {
  const int split = side == CRV_SIDE_LEFT ? size : width_of(A) - size;
  CRV_Obj_vert_split_2(A, split, AL, AR);
  return 0;
}

// mb x nb is the size of the quadrant named, while CRV_Obj_split_4 takes the size of the top left
// one. For a 10 x 8 A with mb = 3 and nb = 2, CRV_QUAD_TR splits at row 3 and column 6. An unknown
// quadrant leaves the four views untouched.
int CRV_Part_2x2(CRV_Obj A, CRV_Obj *A_tl, CRV_Obj *A_tr, CRV_Obj *A_bl, CRV_Obj *A_br, int mb,
                 int nb, int quadrant) {
  const int L = length_of(A), W = width_of(A);
  switch (quadrant) {
    case CRV_QUAD_TL: CRV_Obj_split_4(A, mb, nb, A_tl, A_tr, A_bl, A_br); break;
    case CRV_QUAD_TR: CRV_Obj_split_4(A, mb, W - nb, A_tl, A_tr, A_bl, A_br); break;
    case CRV_QUAD_BL: CRV_Obj_split_4(A, L - mb, nb, A_tl, A_tr, A_bl, A_br); break;
    case CRV_QUAD_BR: CRV_Obj_split_4(A, L - mb, W - nb, A_tl, A_tr, A_bl, A_br); break;
    default: break;
  }
  return 0;
}

// The side names the part that gives up A1, and A1 is cut from the edge next to the boundary. With
// 6 rows in AT and size 2, CRV_SIDE_TOP gives A0 4 rows and A1 the last 2, and A2 views all of AB.
int CRV_Repart_2x1_to_3x1(CRV_Obj AT, CRV_Obj AB, CRV_Obj *A0, CRV_Obj *A1, CRV_Obj *A2, int size,
                          int side) {
  if (side == CRV_SIDE_TOP) {
    CRV_Obj_horz_split_2(AT, length_of(AT) - size, A0, A1);
    CRV_Obj_view_all(AB, A2);
  } else {
    CRV_Obj_view_all(AT, A0);
    CRV_Obj_horz_split_2(AB, size, A1, A2);
  }
  return 0;
}

int CRV_Repart_1x2_to_1x3(CRV_Obj AL, CRV_Obj AR, CRV_Obj *A0, CRV_Obj *A1, CRV_Obj *A2, int size,
                          int side) {
  if (side == CRV_SIDE_LEFT) {
    CRV_Obj_vert_split_2(AL, width_of(AL) - size, A0, A1);
    CRV_Obj_view_all(AR, A2);
  } else {
    CRV_Obj_view_all(AL, A0);
    CRV_Obj_vert_split_2(AR, size, A1, A2);
  }
  return 0;
}

// Cuts the mb x nb block A11 out of the named quadrant at the corner where the four quadrants
// meet. The two neighbouring quadrants are cut along the same row or column, so that the nine
// views line up, and the opposite one is passed on whole. With CRV_QUAD_TL, a 6 x 6 A_tl and mb =
// nb = 2, A00 is 4 x 4 and A11 is 2 x 2.
int CRV_Repart_2x2_to_3x3(CRV_Obj A_tl, CRV_Obj A_tr, CRV_Obj *A00, CRV_Obj *A01, CRV_Obj *A02,
                          CRV_Obj *A10, CRV_Obj *A11, CRV_Obj *A12, CRV_Obj A_bl, CRV_Obj A_br,
                          CRV_Obj *A20, CRV_Obj *A21, CRV_Obj *A22, int mb, int nb,
                          int quadrant) {
  switch (quadrant) {
    case CRV_QUAD_TL: {
      const int L = length_of(A_tl), W = width_of(A_tl);
      CRV_Obj_split_4(A_tl, L - mb, W - nb, A00, A01, A10, A11);
      CRV_Obj_horz_split_2(A_tr, L - mb, A02, A12);
      CRV_Obj_vert_split_2(A_bl, W - nb, A20, A21);
      CRV_Obj_view_all(A_br, A22);
      break;
    }
    case CRV_QUAD_TR: {
      const int L = length_of(A_tr);
      CRV_Obj_split_4(A_tr, L - mb, nb, A01, A02, A11, A12);
      CRV_Obj_horz_split_2(A_tl, L - mb, A00, A10);
      CRV_Obj_vert_split_2(A_br, nb, A21, A22);
      CRV_Obj_view_all(A_bl, A20);
      break;
    }
    case CRV_QUAD_BL: {
      const int W = width_of(A_bl);
      CRV_Obj_vert_split_2(A_tl, W - nb, A00, A01);
      CRV_Obj_view_all(A_tr, A02);
      CRV_Obj_split_4(A_bl, mb, W - nb, A10, A11, A20, A21);
      CRV_Obj_horz_split_2(A_br, mb, A12, A22);
      break;
    }
    case CRV_QUAD_BR:
      CRV_Obj_split_4(A_br, mb, nb, A11, A12, A21, A22);
      CRV_Obj_horz_split_2(A_bl, mb, A10, A20);
      CRV_Obj_vert_split_2(A_tr, nb, A01, A02);
      CRV_Obj_view_all(A_tl, A00);
      break;
    default: break;
  }
  return 0;
}

// Here the side names the part that receives A1. A sweep from top to bottom therefore repartitions
// with the bottom side and continues with CRV_SIDE_TOP; the same side in both calls would put A1
// back where it came from.
int CRV_Cont_with_3x1_to_2x1(CRV_Obj *AT, CRV_Obj A0, CRV_Obj A1, CRV_Obj *AB, CRV_Obj A2,
                             int side) {
  CRV_Obj_view_all(A0, AT);
  CRV_Obj_view_all(A2, AB);
  const int L = length_of(A1);
  // The shifts apply to the top, left, right and bottom edges in that order. AT grows by moving
  // its bottom edge down L rows, AB by moving its top edge up, hence the minus sign.
  if (side == CRV_SIDE_TOP) CRV_Obj_view_shift(*AT, 0, 0, 0, L);
  else CRV_Obj_view_shift(*AB, -L, 0, 0, 0);
  return 0;
}

int CRV_Cont_with_1x3_to_1x2(CRV_Obj *AL, CRV_Obj *AR, CRV_Obj A0, CRV_Obj A1, CRV_Obj A2,
                             int side) {
  CRV_Obj_view_all(A0, AL);
  CRV_Obj_view_all(A2, AR);
  const int W = width_of(A1);
  if (side == CRV_SIDE_LEFT) CRV_Obj_view_shift(*AL, 0, 0, W, 0);
  else CRV_Obj_view_shift(*AR, 0, -W, 0, 0);
  return 0;
}

// The four unnamed blocks are not needed: widening the corner views by the size of A11 covers
// them.
int CRV_Cont_with_3x3_to_2x2(CRV_Obj *A_tl, CRV_Obj *A_tr, CRV_Obj A00, CRV_Obj, CRV_Obj A02,
                             CRV_Obj, CRV_Obj A11, CRV_Obj, CRV_Obj *A_bl, CRV_Obj *A_br,
                             CRV_Obj A20, CRV_Obj, CRV_Obj A22, int quadrant) {
  CRV_Obj_view_all(A00, A_tl);
  CRV_Obj_view_all(A02, A_tr);
  CRV_Obj_view_all(A20, A_bl);
  CRV_Obj_view_all(A22, A_br);
  const int L = length_of(A11), W = width_of(A11);
  switch (quadrant) {
    // A_tl grows right and down over A01, A10 and A11, A_tr down over A12, and A_bl right over
    // A21. A_br stays equal to A22.
    case CRV_QUAD_TL:
      CRV_Obj_view_shift(*A_tl, 0, 0, W, L);
      CRV_Obj_view_shift(*A_tr, 0, 0, 0, L);
      CRV_Obj_view_shift(*A_bl, 0, 0, W, 0);
      break;
    case CRV_QUAD_BR:
      CRV_Obj_view_shift(*A_tr, 0, -W, 0, 0);
      CRV_Obj_view_shift(*A_bl, -L, 0, 0, 0);
      CRV_Obj_view_shift(*A_br, -L, -W, 0, 0);
      break;
    default: std::printf("not yet implemented 1\n"); break;
  }
  return 0;
}

// Inverse of the block-cyclic layout. With align 5, base 0, nb 4 and 3 processes, r0 = 1 and
// owner0 = 1. Rank 1 has local index 3 at b = 4, which gives -1 + 0 + 4 * 3 = 11; rank 0 starts at
// -1 + 4 * (3 - 1) = 7.
int CRV_Index_local_to_global(int align, int local_index, int rank, int nprocs, int nb, int base) {
  if (nb < 1 || nprocs < 1) return base;  // no distribution to map through
  const int a = align - base;
  // Floor division and modulus, so that an alignment below the base still maps.
  auto floor_div = [](int p, int q) { return p / q - ((p % q != 0) && ((p < 0) != (q < 0))); };
  auto mod = [&](int p, int q) { return p - q * floor_div(p, q); };
  const int r0 = mod(a, nb), owner0 = mod(floor_div(a, nb), nprocs);
  // The first owner's block begins r0 places before the range, so its local indices are moved on
  // by r0. Ranks below owner0 get their first block one cycle later, which the added 1 in the
  // result accounts for.
  const int b = local_index - base + (rank == owner0 ? r0 : 0);
  return base - r0 + mod(b, nb) +
         nb * (nprocs * (floor_div(b, nb) + (rank < owner0 ? 1 : 0)) + rank - owner0);
}

// Not the Euclidean modulus: 3 + 4i gives 7, not 5.
float crv2_cabs(crv_complex z) { return std::fabs(z.real) + std::fabs(z.imag); }
double crv2_zabs(double re, double im) { return std::fabs(re) + std::fabs(im); }

int CRV_Iamax(CRV_Obj x, CRV_Obj k, CRV_Obj xmax) {
  // Read once, so that the enter and exit calls stay paired even if the flag changes in between.
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) CRV_Iamax_enter(x, k, xmax);
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  if (CRV_Valid_object(x)) CRV_Obj_datatype(x, &datatype);
  const int rc = crv::with_numeric_type(datatype, -1, [&]<class T>() {
    iamax_typed<T>(x, k, xmax);
    return 0;
  });
  if (rc != 0) CRV_Abort("datatype not yet implemented", 283, "CRV_Iamax");
  return checking ? CRV_Iamax_exit(x, k, xmax) : 0;
}

}  // extern "C"
