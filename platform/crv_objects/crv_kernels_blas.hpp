// Typed front of the Fortran BLAS: one overload set per routine family, so
// that kernels written once as templates pick s, d, c or z by their element
// type. Character arguments carry their hidden lengths.
#pragma once

#include <complex>
#include <cstddef>
#include <type_traits>

using crv_scomplex = std::complex<float>;
using crv_dcomplex = std::complex<double>;

extern "C" {
// Level 1.
void sswap_(const int *, float *, const int *, float *, const int *);
// Fortran takes every argument by address, lengths and strides included. The int here must be as
// wide as the INTEGER of the linked BLAS: a library built for 64-bit integers would read past
// these 4-byte values.
void dswap_(const int *, double *, const int *, double *, const int *);
// std::complex is laid out as two consecutive reals, the same as a Fortran COMPLEX, so complex
// arrays cross this boundary without conversion or copy.
void cswap_(const int *, crv_scomplex *, const int *, crv_scomplex *, const int *);
void zswap_(const int *, crv_dcomplex *, const int *, crv_dcomplex *, const int *);
float sasum_(const int *, const float *, const int *);
double dasum_(const int *, const double *, const int *);
// The result is real although the vector is complex, hence two letters in the name: s for the
// result, c for the argument. dzasum_, scnrm2_ and dznrm2_ follow the same pattern.
float scasum_(const int *, const crv_scomplex *, const int *);
double dzasum_(const int *, const crv_dcomplex *, const int *);
float snrm2_(const int *, const float *, const int *);
double dnrm2_(const int *, const double *, const int *);
float scnrm2_(const int *, const crv_scomplex *, const int *);
double dznrm2_(const int *, const crv_dcomplex *, const int *);
double ddot_(const int *, const double *, const int *, const double *, const int *);
void saxpy_(const int *, const float *, const float *, const int *, float *, const int *);
void daxpy_(const int *, const double *, const double *, const int *, double *, const int *);
void caxpy_(const int *, const crv_scomplex *, const crv_scomplex *, const int *, crv_scomplex *,
            const int *);
void zaxpy_(const int *, const crv_dcomplex *, const crv_dcomplex *, const int *, crv_dcomplex *,
            const int *);
void sscal_(const int *, const float *, float *, const int *);
void dscal_(const int *, const double *, double *, const int *);
void cscal_(const int *, const crv_scomplex *, crv_scomplex *, const int *);
void zscal_(const int *, const crv_dcomplex *, crv_dcomplex *, const int *);
// The result is a Fortran position counted from 1, and 0 when the vector is empty.
int isamax_(const int *, const float *, const int *);
int idamax_(const int *, const double *, const int *);
int icamax_(const int *, const crv_scomplex *, const int *);
int izamax_(const int *, const crv_dcomplex *, const int *);

// Level 2.
#define CRV_BLAS_GEMV(p, T)                                                                   \
  void p##gemv_(const char *, const int *, const int *, const T *, const T *, const int *,    \
                const T *, const int *, const T *, T *, const int *, std::size_t);
// The macro pastes the prefix, so this line declares sgemv_. The trailing size_t is the hidden
// length of the one character argument and, unlike the other arguments, is passed by value.
// Families whose complex members have irregular names, such as cgeru_ or chemv_, pass the full
// routine name to their macro instead.
CRV_BLAS_GEMV(s, float)
CRV_BLAS_GEMV(d, double)
CRV_BLAS_GEMV(c, crv_scomplex)
CRV_BLAS_GEMV(z, crv_dcomplex)
#undef CRV_BLAS_GEMV
#define CRV_BLAS_GER(name, T)                                                                 \
  void name(const int *, const int *, const T *, const T *, const int *, const T *,           \
            const int *, T *, const int *);
CRV_BLAS_GER(sger_, float)
CRV_BLAS_GER(dger_, double)
CRV_BLAS_GER(cgeru_, crv_scomplex)
CRV_BLAS_GER(zgeru_, crv_dcomplex)
#undef CRV_BLAS_GER
#define CRV_BLAS_TRXV(name, T)                                                                \
  void name(const char *, const char *, const char *, const int *, const T *, const int *,    \
            T *, const int *, std::size_t, std::size_t, std::size_t);
CRV_BLAS_TRXV(strsv_, float)
CRV_BLAS_TRXV(dtrsv_, double)
CRV_BLAS_TRXV(ctrsv_, crv_scomplex)
CRV_BLAS_TRXV(ztrsv_, crv_dcomplex)
CRV_BLAS_TRXV(strmv_, float)
CRV_BLAS_TRXV(dtrmv_, double)
CRV_BLAS_TRXV(ctrmv_, crv_scomplex)
CRV_BLAS_TRXV(ztrmv_, crv_dcomplex)
#undef CRV_BLAS_TRXV
#define CRV_BLAS_SYXV(name, T)                                                                \
  void name(const char *, const int *, const T *, const T *, const int *, const T *,          \
            const int *, const T *, T *, const int *, std::size_t);
CRV_BLAS_SYXV(ssymv_, float)
CRV_BLAS_SYXV(dsymv_, double)
CRV_BLAS_SYXV(chemv_, crv_scomplex)
CRV_BLAS_SYXV(zhemv_, crv_dcomplex)
#undef CRV_BLAS_SYXV
#define CRV_BLAS_SYR2(name, T)                                                                \
  void name(const char *, const int *, const T *, const T *, const int *, const T *,          \
            const int *, T *, const int *, std::size_t);
CRV_BLAS_SYR2(ssyr2_, float)
CRV_BLAS_SYR2(dsyr2_, double)
#undef CRV_BLAS_SYR2

// Level 3.
#define CRV_BLAS_GEMM(p, T)                                                                   \
  void p##gemm_(const char *, const char *, const int *, const int *, const int *, const T *, \
                const T *, const int *, const T *, const int *, const T *, T *, const int *,  \
                std::size_t, std::size_t);
CRV_BLAS_GEMM(s, float)
CRV_BLAS_GEMM(d, double)
CRV_BLAS_GEMM(c, crv_scomplex)
CRV_BLAS_GEMM(z, crv_dcomplex)
#undef CRV_BLAS_GEMM
#define CRV_BLAS_SYR2K(p, T)                                                                  \
  void p##syr2k_(const char *, const char *, const int *, const int *, const T *, const T *,  \
                 const int *, const T *, const int *, const T *, T *, const int *,            \
                 std::size_t, std::size_t);
CRV_BLAS_SYR2K(s, float)
CRV_BLAS_SYR2K(d, double)
CRV_BLAS_SYR2K(c, crv_scomplex)
CRV_BLAS_SYR2K(z, crv_dcomplex)
#undef CRV_BLAS_SYR2K
#define CRV_BLAS_TRXM(name, T)                                                                \
  void name(const char *, const char *, const char *, const char *, const int *, const int *, \
            const T *, const T *, const int *, T *, const int *, std::size_t, std::size_t,    \
            std::size_t, std::size_t);
CRV_BLAS_TRXM(strsm_, float)
CRV_BLAS_TRXM(dtrsm_, double)
CRV_BLAS_TRXM(ctrsm_, crv_scomplex)
CRV_BLAS_TRXM(ztrsm_, crv_dcomplex)
CRV_BLAS_TRXM(strmm_, float)
CRV_BLAS_TRXM(dtrmm_, double)
CRV_BLAS_TRXM(ctrmm_, crv_scomplex)
CRV_BLAS_TRXM(ztrmm_, crv_dcomplex)
#undef CRV_BLAS_TRXM
#define CRV_BLAS_SYMM(name, T)                                                                \
  void name(const char *, const char *, const int *, const int *, const T *, const T *,       \
            const int *, const T *, const int *, const T *, T *, const int *, std::size_t,    \
            std::size_t);
CRV_BLAS_SYMM(ssymm_, float)
CRV_BLAS_SYMM(dsymm_, double)
CRV_BLAS_SYMM(csymm_, crv_scomplex)
CRV_BLAS_SYMM(zsymm_, crv_dcomplex)
#undef CRV_BLAS_SYMM
#define CRV_BLAS_SYRK(name, T, R)                                                             \
  void name(const char *, const char *, const int *, const int *, const R *, const T *,       \
            const int *, const R *, T *, const int *, std::size_t, std::size_t);
CRV_BLAS_SYRK(ssyrk_, float, float)
CRV_BLAS_SYRK(dsyrk_, double, double)
CRV_BLAS_SYRK(csyrk_, crv_scomplex, crv_scomplex)
CRV_BLAS_SYRK(zsyrk_, crv_dcomplex, crv_dcomplex)
CRV_BLAS_SYRK(cherk_, crv_scomplex, float)
CRV_BLAS_SYRK(zherk_, crv_dcomplex, double)
#undef CRV_BLAS_SYRK
}

namespace crv::blas {

// Overloads by element type; names follow the BLAS routine without prefix.

inline void swap(int n, float *x, int incx, float *y, int incy) { sswap_(&n, x, &incx, y, &incy); }
// n and the strides arrive by value, so each wrapper can hand Fortran the address of its own copy
// and callers may pass literals or expressions.
inline void swap(int n, double *x, int incx, double *y, int incy) { dswap_(&n, x, &incx, y, &incy); }
inline void swap(int n, crv_scomplex *x, int incx, crv_scomplex *y, int incy) { cswap_(&n, x, &incx, y, &incy); }
inline void swap(int n, crv_dcomplex *x, int incx, crv_dcomplex *y, int incy) { zswap_(&n, x, &incx, y, &incy); }

// For complex vectors each entry counts as |re| + |im|, not as its modulus: 3+4i adds 7 here,
// while the same single entry gives 5 in nrm2.
inline float asum(int n, const float *x, int incx) { return sasum_(&n, x, &incx); }
inline double asum(int n, const double *x, int incx) { return dasum_(&n, x, &incx); }
inline float asum(int n, const crv_scomplex *x, int incx) { return scasum_(&n, x, &incx); }
inline double asum(int n, const crv_dcomplex *x, int incx) { return dzasum_(&n, x, &incx); }

inline float nrm2(int n, const float *x, int incx) { return snrm2_(&n, x, &incx); }
inline double nrm2(int n, const double *x, int incx) { return dnrm2_(&n, x, &incx); }
// The return type is the real type of the element, so generic code should store it in auto or a
// real type, not in T, when T may be complex.
inline float nrm2(int n, const crv_scomplex *x, int incx) { return scnrm2_(&n, x, &incx); }
inline double nrm2(int n, const crv_dcomplex *x, int incx) { return dznrm2_(&n, x, &incx); }

// T is deduced from alpha, x and y together, so all three must agree exactly. A double literal as
// alpha with float arrays does not compile; write T(-1) or name T explicitly.
template <class T>
inline void axpy(int n, T alpha, const T *x, int incx, T *y, int incy) {
  // The branches must be if constexpr: with a plain if, all four calls would be compiled for each
  // T, and passing float pointers to daxpy_ is an error. The last branch has no test of its own,
  // so an unsupported T such as int ends in zaxpy_ and is rejected there for its pointer type.
  if constexpr (std::is_same_v<T, float>) saxpy_(&n, &alpha, x, &incx, y, &incy);
  else if constexpr (std::is_same_v<T, double>) daxpy_(&n, &alpha, x, &incx, y, &incy);
  else if constexpr (std::is_same_v<T, crv_scomplex>) caxpy_(&n, &alpha, x, &incx, y, &incy);
  else zaxpy_(&n, &alpha, x, &incx, y, &incy);
}

// The vector is overwritten. Since alpha has type T, scaling a complex vector by a real factor
// means passing that factor as a complex number with zero imaginary part.
template <class T>
inline void scal(int n, T alpha, T *x, int incx) {
  if constexpr (std::is_same_v<T, float>) sscal_(&n, &alpha, x, &incx);
  else if constexpr (std::is_same_v<T, double>) dscal_(&n, &alpha, x, &incx);
  else if constexpr (std::is_same_v<T, crv_scomplex>) cscal_(&n, &alpha, x, &incx);
  else zscal_(&n, &alpha, x, &incx);
}

// 1-based position of the entry of largest |re| + |im|.
inline int iamax(int n, const float *x, int incx) { return isamax_(&n, x, &incx); }
// To get an array offset, subtract 1 and multiply by incx: for {1, -7, 3} with incx 1 the result
// is 2, which is x[1]. Check n first, since an empty vector gives 0 and the subtraction would then
// yield -1.
inline int iamax(int n, const double *x, int incx) { return idamax_(&n, x, &incx); }
// The measure can rank entries differently from the modulus: 3+4i counts as 7 and wins over 6,
// although its modulus is only 5.
inline int iamax(int n, const crv_scomplex *x, int incx) { return icamax_(&n, x, &incx); }
inline int iamax(int n, const crv_dcomplex *x, int incx) { return izamax_(&n, x, &incx); }

// Computes y := alpha op(A) x + beta y. m and n describe A as stored, column by column, not op(A):
// with m = 3, n = 2 and trans 'T', x has 3 entries and y has 2. When beta is zero y is only
// written, so it may start uninitialised.
template <class T>
inline void gemv(char trans, int m, int n, T alpha, const T *a, int lda, const T *x, int incx,
                 T beta, T *y, int incy) {
  // The final 1 is the length of trans. Each wrapper below ends in as many 1s as it has character
  // arguments, and the two must stay in step if a signature changes.
  if constexpr (std::is_same_v<T, float>) sgemv_(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
  else if constexpr (std::is_same_v<T, double>) dgemv_(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
  else if constexpr (std::is_same_v<T, crv_scomplex>) cgemv_(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
  else zgemv_(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
}

// Unconjugated rank-1 update for every type.
template <class T>
inline void geru(int m, int n, T alpha, const T *x, int incx, const T *y, int incy, T *a, int lda) {
  // Entry (i, j) of A gains alpha x[i] y[j]. The complex branches need the geru routines because
  // the gerc ones conjugate y: with alpha = 1 and x = y = i, this adds -1 where gerc would add +1.
  // No character arguments, so no hidden lengths.
  if constexpr (std::is_same_v<T, float>) sger_(&m, &n, &alpha, x, &incx, y, &incy, a, &lda);
  else if constexpr (std::is_same_v<T, double>) dger_(&m, &n, &alpha, x, &incx, y, &incy, a, &lda);
  else if constexpr (std::is_same_v<T, crv_scomplex>) cgeru_(&m, &n, &alpha, x, &incx, y, &incy, a, &lda);
  else zgeru_(&m, &n, &alpha, x, &incx, y, &incy, a, &lda);
}

// Solves op(A) x = b in place: x holds b on entry and the solution on return. For lower A = [2 0;
// 1 4] and b = {2, 9}, x becomes {1, 2}. Only the uplo triangle is read, and with diag 'U' the
// diagonal is taken as ones without being read. There is no test for a zero pivot, so callers must
// rule out a singular A.
template <class T>
inline void trsv(char uplo, char trans, char diag, int n, const T *a, int lda, T *x, int incx) {
  if constexpr (std::is_same_v<T, float>) strsv_(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
  else if constexpr (std::is_same_v<T, double>) dtrsv_(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
  else if constexpr (std::is_same_v<T, crv_scomplex>) ctrsv_(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
  else ztrsv_(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
}

// The product that trsv undoes: x := op(A) x, so with the same A = [2 0; 1 4], {1, 2} becomes {2,
// 9}. The input vector is lost; keep a copy if it is needed afterwards.
template <class T>
inline void trmv(char uplo, char trans, char diag, int n, const T *a, int lda, T *x, int incx) {
  if constexpr (std::is_same_v<T, float>) strmv_(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
  else if constexpr (std::is_same_v<T, double>) dtrmv_(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
  else if constexpr (std::is_same_v<T, crv_scomplex>) ctrmv_(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
  else ztrmv_(&uplo, &trans, &diag, &n, a, &lda, x, &incx, 1, 1, 1);
}

// Symmetric matrix-vector product for real types, Hermitian for complex ones.
template <class T>
inline void syhemv(char uplo, int n, T alpha, const T *a, int lda, const T *x, int incx, T beta,
                   T *y, int incy) {
  // Only the uplo triangle is read. In the complex branches the other one is its conjugate, so a
  // stored A(1,0) = i acts as A(0,1) = -i, and imaginary parts on the diagonal are ignored. A
  // complex matrix that is symmetric but not Hermitian gives wrong results here.
  if constexpr (std::is_same_v<T, float>) ssymv_(&uplo, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
  else if constexpr (std::is_same_v<T, double>) dsymv_(&uplo, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
  else if constexpr (std::is_same_v<T, crv_scomplex>) chemv_(&uplo, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
  else zhemv_(&uplo, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
}

// Here m and n are the sizes of C, unlike in gemv, and k is the inner size: op(A) is m x k and
// op(B) is k x n. Leading dimensions still follow the stored matrices: with ta = 'T', m = 4 and k
// = 3, A is stored as 3 x 4 and lda must be at least 3. C must not overlap A or B.
template <class T>
inline void gemm(char ta, char tb, int m, int n, int k, T alpha, const T *a, int lda, const T *b,
                 int ldb, T beta, T *c, int ldc) {
  if constexpr (std::is_same_v<T, float>) sgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
  else if constexpr (std::is_same_v<T, double>) dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
  else if constexpr (std::is_same_v<T, crv_scomplex>) cgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
  else zgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

// Adds alpha (A B^T + B A^T) to beta C, touching only the uplo triangle of the n x n matrix C. A
// and B are n x k for trans 'N' and k x n for 'T'. The transposes stay unconjugated for complex
// types too, so 'C' is not valid there.
template <class T>
inline void syr2k(char uplo, char trans, int n, int k, T alpha, const T *a, int lda, const T *b,
                  int ldb, T beta, T *c, int ldc) {
  if constexpr (std::is_same_v<T, float>) ssyr2k_(&uplo, &trans, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
  else if constexpr (std::is_same_v<T, double>) dsyr2k_(&uplo, &trans, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
  else if constexpr (std::is_same_v<T, crv_scomplex>) csyr2k_(&uplo, &trans, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
  else zsyr2k_(&uplo, &trans, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

// B is m x n and is overwritten by the solution of op(A) X = alpha B, or of X op(A) = alpha B for
// side 'R'. The order of A follows the side: m for 'L', n for 'R'. alpha scales B before the
// solve, so 1 x 1 values a = 2, b = 6, alpha = -1 leave -3.
template <class T>
inline void trsm(char side, char uplo, char trans, char diag, int m, int n, T alpha, const T *a,
                 int lda, T *b, int ldb) {
  // All four selectors are plain chars, so swapping two of them still compiles. The order is side,
  // uplo, trans, diag, here and in trmm.
  if constexpr (std::is_same_v<T, float>) strsm_(&side, &uplo, &trans, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
  else if constexpr (std::is_same_v<T, double>) dtrsm_(&side, &uplo, &trans, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
  else if constexpr (std::is_same_v<T, crv_scomplex>) ctrsm_(&side, &uplo, &trans, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
  else ztrsm_(&side, &uplo, &trans, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}

// Multiplies in place, B := alpha op(A) B or alpha B op(A), with the same shape rules as trsm. B
// is both input and result, so no separate output matrix is needed.
template <class T>
inline void trmm(char side, char uplo, char trans, char diag, int m, int n, T alpha, const T *a,
                 int lda, T *b, int ldb) {
  if constexpr (std::is_same_v<T, float>) strmm_(&side, &uplo, &trans, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
  else if constexpr (std::is_same_v<T, double>) dtrmm_(&side, &uplo, &trans, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
  else if constexpr (std::is_same_v<T, crv_scomplex>) ctrmm_(&side, &uplo, &trans, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
  else ztrmm_(&side, &uplo, &trans, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}

// Symmetric for every type: the complex branches mirror the stored triangle without conjugation,
// unlike syhemv, so the two are not interchangeable for complex data. side tells where A stands in
// the product; A has order m for 'L' and n for 'R'.
template <class T>
inline void symm(char side, char uplo, int m, int n, T alpha, const T *a, int lda, const T *b,
                 int ldb, T beta, T *c, int ldc) {
  if constexpr (std::is_same_v<T, float>) ssymm_(&side, &uplo, &m, &n, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
  else if constexpr (std::is_same_v<T, double>) dsymm_(&side, &uplo, &m, &n, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
  else if constexpr (std::is_same_v<T, crv_scomplex>) csymm_(&side, &uplo, &m, &n, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
  else zsymm_(&side, &uplo, &m, &n, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

// Updates only the uplo triangle of C with alpha A A^T, or alpha A^T A for trans 'T'. Complex
// types also use the plain transpose: a 1 x 1 A = i with alpha = 1 adds -1, where a Hermitian
// update would add +1.
template <class T>
inline void syrk(char uplo, char trans, int n, int k, T alpha, const T *a, int lda, T beta, T *c,
                 int ldc) {
  // cherk_ and zherk_ could not simply replace the complex calls here: they take alpha and beta as
  // real numbers, while this signature has both as T.
  if constexpr (std::is_same_v<T, float>) ssyrk_(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
  else if constexpr (std::is_same_v<T, double>) dsyrk_(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
  else if constexpr (std::is_same_v<T, crv_scomplex>) csyrk_(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
  else zsyrk_(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
}

}  // namespace crv::blas
