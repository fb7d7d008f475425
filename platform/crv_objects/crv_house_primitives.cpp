// Householder primitives on distributed objects: a reflector from a vector,
// its application to a matrix from one side, its two-sided application to a
// symmetric matrix, and random fill for test problems.
//
// An application spreads u once over the process rows or columns of A
// (CRV_Copy into projected multivectors), multiplies on the local parts and
// combines the partial products with one reduction, so the only traffic is
// of vector length.
#include <corvane.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "../../dla/algorithms/house_support.hpp"
#include "crv_kernels_local.hpp"
#include "crv_object_layer.hpp"

namespace {

using crv::LocalPart;
using crv::ObjectRecord;

// A temporary object freed on scope exit.
class Owned {
 public:
  Owned() = default;
  ~Owned() {
    if (obj_) CRV_Obj_free(&obj_);
  }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  Owned(Owned &&other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
  CRV_Obj *out() { return &obj_; }
  operator CRV_Obj() const { return obj_; }
  explicit operator bool() const { return obj_ != nullptr; }

 private:
  CRV_Obj obj_ = nullptr;
};

// One-vector projections conformal to A: rows like A's rows held by every
// process column, or columns like A's columns held by every process row.
Owned col_projection(CRV_Obj A) {
  Owned p;
  CRV_Pmvector_create_conf_to(A, CRV_ONTO_COL, CRV_OWNER_ALL_COLS, 1, p.out());
  return p;
}
Owned row_projection(CRV_Obj A) {
  Owned p;
  CRV_Pmvector_create_conf_to(A, CRV_ONTO_ROW, CRV_OWNER_ALL_ROWS, 1, p.out());
  return p;
}
// u spread into a projection; with implicit_unit its first entry becomes 1.
Owned spread(CRV_Obj u, Owned target, bool implicit_unit) {
  if (!target || CRV_Copy(u, target) != 0) return Owned{};
  if (implicit_unit) {
    const ObjectRecord *r = crv::lookup(target);
    Owned first;
    if (r->row_vectors()) CRV_Obj_vert_split_2(target, 1, first.out(), nullptr);
    else CRV_Obj_horz_split_2(target, 1, first.out(), nullptr);
    CRV_Obj_set_to_one(first);
  }
  return target;
}

bool real_type(MPI_Datatype t) { return t == MPI_DOUBLE || t == MPI_FLOAT; }

// Runs f.template operator()<T>() for the two real datatypes.
template <class F>
int with_real_type(MPI_Datatype datatype, F &&f) {
  if (datatype == MPI_DOUBLE) return f.template operator()<double>();
  if (datatype == MPI_FLOAT) return f.template operator()<float>();
  return 1;
}

// The value of a 1 x 1 scalar held by this process, as double.
bool scalar_value(CRV_Obj beta, double &value) {
  const LocalPart p = crv::local_part(beta);
  if (!p.valid || p.elements() < 1 || !p.buffer) return false;
  if (p.datatype == MPI_DOUBLE) value = *p.data<double>();
  else if (p.datatype == MPI_FLOAT) value = *p.data<float>();
  else return false;
  return true;
}

int fail(const char *message) {
  CRV_Warning(message);
  return 1;
}

// Elements of a one-vector local part, walked along the vector.
struct Along {
  long count = 0, inc = 1;
};
Along along(const LocalPart &p) {
  if (p.length == 1 && p.width != 1) return {p.width, p.ldim};
  return {p.length, p.stride};
}

template <class T>
crv_house::ScaledSsq local_ssq(const LocalPart &p) {
  const Along a = along(p);
  return crv_house::scaled_ssq(p.data<T>(), a.count, a.inc);
}

// Position-keyed pseudo-random value in (-1, 1) that is never zero.
double random_value(std::uint64_t call, std::uint64_t i, std::uint64_t j) {
  std::uint64_t z = call * 0x9E3779B97F4A7C15ull + i * 0xBF58476D1CE4E5B9ull +
                    j * 0x94D049BB133111EBull + 0x2545F4914F6CDD1Dull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // Midpoints of 2^24 cells of (-1, 1): 0 is a cell boundary, never a value.
  return (static_cast<double>(z >> 40) + 0.5) / static_cast<double>(1u << 23) - 1.0;
}

std::uint64_t random_calls = 0;

}  // namespace

extern "C" {

int CRV_Compute_House_v(CRV_Obj x, CRV_Obj beta) {
  const ObjectRecord *r = crv::checked(x, "CRV_Compute_House_v");
  if (!r || !crv::checked(beta, "CRV_Compute_House_v")) return 1;
  if (r->head.objtype != CRV_MVECTOR || r->width != 1)
    return fail("CRV_Compute_House_v: x must be a one-vector multivector");
  if (!real_type(r->datatype)) return fail("CRV_Compute_House_v: datatype not supported");
  double beta_value = 0.0;
  if (r->length == 0) return CRV_Obj_set(beta, MPI_DOUBLE, &beta_value);

  // x = [alpha; x2]: first element and tail as views.
  Owned head, tail;
  CRV_Obj_horz_split_2(x, 1, head.out(), tail.out());
  const LocalPart hp = crv::local_part(head), tp = crv::local_part(tail);

  // Every process contributes (scale, ssq) of its part of the tail and the
  // first element if it holds it; all combine the same list in rank order,
  // so the reflector is bitwise the same everywhere.
  crv_house::NormPart mine;
  with_real_type(r->datatype, [&]<class T>() {
    const crv_house::ScaledSsq s = local_ssq<T>(tp);
    mine.scale = s.scale;
    mine.ssq = s.ssq;
    if (hp.elements() > 0) mine.head = static_cast<double>(*hp.data<T>());
    return 0;
  });
  const crv_house::HeadAndNorm x_parts = crv_house::gather_head_and_norm(mine, r->grid().comm_all);
  if (x_parts.sigma == 0.0) return CRV_Obj_set(beta, MPI_DOUBLE, &beta_value);  // already a multiple of e_0

  const crv_house::Reflector h = crv_house::reflector_of(x_parts.alpha, x_parts.sigma);
  const double rho = h.rho, pivot = h.pivot;
  beta_value = h.beta;
  with_real_type(r->datatype, [&]<class T>() {
    if (hp.elements() > 0) *hp.data<T>() = static_cast<T>(rho);
    const Along a = along(tp);
    for (long i = 0; i < a.count; ++i) {
      T &v = tp.data<T>()[i * a.inc];
      v = static_cast<T>(static_cast<double>(v) / pivot);
    }
    return 0;
  });
  return CRV_Obj_set(beta, MPI_DOUBLE, &beta_value);
}

int CRV_Apply_House_transform(int side, CRV_Obj A, CRV_Obj u, CRV_Obj beta) {
  const ObjectRecord *r = crv::checked(A, "CRV_Apply_House_transform");
  if (!r || !crv::checked(u, "CRV_Apply_House_transform")) return 1;
  if (side != CRV_SIDE_LEFT && side != CRV_SIDE_RIGHT)
    return fail("CRV_Apply_House_transform: invalid side");
  if (!real_type(r->datatype)) return fail("CRV_Apply_House_transform: datatype not supported");
  double b = 0.0;
  MPI_Datatype beta_type = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(beta, &beta_type);
  if (beta_type != r->datatype || !scalar_value(beta, b))
    return fail("CRV_Apply_House_transform: beta not held in A's datatype");
  if (r->length == 0 || r->width == 0 || b == 0.0) return 0;

  Owned zero, one;
  CRV_Create_constants_conf_to(A, nullptr, zero.out(), one.out());
  const bool left = side == CRV_SIDE_LEFT;
  // left:  w := A^T u (partial sums per process row), A := A + beta u w^T
  // right: w := A u (partial sums per process column), A := A + beta w u^T
  Owned spread_u = spread(u, left ? col_projection(A) : row_projection(A), false);
  Owned w_part = left ? row_projection(A) : col_projection(A);
  Owned w = left ? row_projection(A) : col_projection(A);
  if (!spread_u || !w_part || !w) return fail("CRV_Apply_House_transform: u does not fit A");
  CRV_Local_gemv(left ? CRV_TRANS : CRV_NO_TRANS, one, A, spread_u, zero, w_part);
  CRV_Reduce(w_part, MPI_SUM, w);
  if (left) CRV_Local_ger(beta, spread_u, w, A);
  else CRV_Local_ger(beta, w, spread_u, A);
  return 0;
}

int CRV_Apply_sym_House(int uplo, CRV_Obj A, CRV_Obj u, CRV_Obj beta) {
  const ObjectRecord *r = crv::checked(A, "CRV_Apply_sym_House");
  if (!r || !crv::checked(u, "CRV_Apply_sym_House")) return 1;
  if (uplo != CRV_LOWER_TRIANGULAR && uplo != CRV_UPPER_TRIANGULAR)
    return fail("CRV_Apply_sym_House: invalid uplo");
  if (r->length != r->width) return fail("CRV_Apply_sym_House: A is not square");
  if (r->align_row != r->align_col) return fail("CRV_Apply_sym_House: A must start on its diagonal");
  if (!real_type(r->datatype)) return fail("CRV_Apply_sym_House: datatype not supported");
  double b = 0.0;
  if (!scalar_value(beta, b)) return fail("CRV_Apply_sym_House: beta not held");
  if (r->length == 0 || b == 0.0) return 0;

  // H A H = A + u w^T + w u^T with y = A u, w = beta y + (beta^2 u^T y / 2) u.
  Owned uc = spread(u, col_projection(A), true), ur = spread(u, row_projection(A), true);
  Owned yc_part = col_projection(A), yr_part = row_projection(A);
  Owned yc = col_projection(A), yr = row_projection(A);
  Owned dot_part, dot;
  CRV_Mscalar_create(MPI_DOUBLE, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 1, r->templ,
                     dot_part.out());
  CRV_Mscalar_create(MPI_DOUBLE, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 1, r->templ,
                     dot.out());
  if (!uc || !ur || !yc_part || !yr_part || !yc || !yr || !dot_part || !dot)
    return fail("CRV_Apply_sym_House: u does not fit A");

  // Partial products of the stored triangle and of its mirror, and their
  // dot products with u: summed over all processes they give y and u^T y.
  CRV_Symv_perform_local_part(uplo, A, ur, uc, yr_part, yc_part);
  const LocalPart ucp = crv::local_part(uc), urp = crv::local_part(ur);
  const Along uc_at = along(ucp), ur_at = along(urp);
  with_real_type(r->datatype, [&]<class T>() {
    const LocalPart ycp = crv::local_part(yc_part), yrp = crv::local_part(yr_part);
    const Along yc_at = along(ycp), yr_at = along(yrp);
    double partial = 0.0;
    for (long i = 0; i < uc_at.count; ++i)
      partial += static_cast<double>(ucp.data<T>()[i * uc_at.inc]) * ycp.data<T>()[i * yc_at.inc];
    for (long j = 0; j < ur_at.count; ++j)
      partial += static_cast<double>(urp.data<T>()[j * ur_at.inc]) * yrp.data<T>()[j * yr_at.inc];
    *crv::local_part(dot_part).data<double>() = partial;
    return 0;
  });
  CRV_Reduce(yc_part, MPI_SUM, yc);
  CRV_Reduce_add(yr_part, MPI_SUM, yc);
  CRV_Reduce(dot_part, MPI_SUM, dot);
  CRV_Copy(yc, yr);

  // w := beta y + c u in both projections, then A := A + u w^T + w u^T.
  const double c = 0.5 * b * b * *crv::local_part(dot).data<double>();
  with_real_type(r->datatype, [&]<class T>() {
    auto form_w = [&](CRV_Obj y, const LocalPart &u_part, const Along &u_at) {
      const LocalPart yp = crv::local_part(y);
      const Along y_at = along(yp);
      for (long i = 0; i < y_at.count; ++i) {
        T &v = yp.data<T>()[i * y_at.inc];
        v = static_cast<T>(b * v + c * u_part.data<T>()[i * u_at.inc]);
      }
    };
    form_w(yc, ucp, uc_at);
    form_w(yr, urp, ur_at);
    return 0;
  });
  Owned one;
  CRV_Create_constants_conf_to(A, nullptr, nullptr, one.out());
  CRV_Syr2_perform_local_part(uplo, one, uc, yr, yc, ur, A);
  return 0;
}

int create_random_data(CRV_Obj x) {
  const ObjectRecord *r = crv::checked(x, "create_random_data");
  if (!r) return 1;
  const std::uint64_t call = ++random_calls;
  const std::vector<int> rows = crv::local_row_indices(*r), cols = crv::local_col_indices(*r);
  return crv::with_numeric_type(r->datatype, 1, [&]<class T>() {
    const LocalPart p = crv::local_part(x);
    for (long j = 0; j < p.width; ++j)
      for (long i = 0; i < p.length; ++i) {
        const auto gi = static_cast<std::uint64_t>(rows[static_cast<std::size_t>(i)]);
        const auto gj = static_cast<std::uint64_t>(cols[static_cast<std::size_t>(j)]);
        const double re = random_value(call, gi, gj);
        if constexpr (crv::is_complex_v<T>)
          p.at<T>(i, j) = T(static_cast<crv::real_t<T>>(re),
                            static_cast<crv::real_t<T>>(random_value(call, gi, gj + (1ull << 32))));
        else
          p.at<T>(i, j) = static_cast<T>(re);
      }
    return 0;
  });
}

}  // extern "C"
