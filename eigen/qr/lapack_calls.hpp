// Typed access to the system LAPACK/BLAS helpers used by the QR iterations.
// The Fortran symbols are declared here (by reference, hidden character
// lengths last) and wrapped per precision so one template serves d and s.
#pragma once

#include <cstddef>

extern "C" {
// Gives the QR iterations one interface to LAPACK and BLAS in both precisions. The raw symbols
// come first, mostly in d and s pairs with matching signatures. A macro then turns the pairs into
// two specialisations of one struct, so a template picks its precision by writing Lapack<Real>.
// The wrappers take scalars by value and supply the addresses and hidden lengths; routines without
// an s twin here are called directly by the double-only code.
int lsame_(const char *ca, const char *cb, std::size_t, std::size_t);
// Takes the positive argument position. The name is not read as null-terminated, so srname_len
// must equal its length, such as 8 for "DBDSQR_X".
void xerbla_(const char *srname, const int *info, std::size_t srname_len);

// The letter selects the machine parameter: 'E' is the relative precision and 'S' the smallest
// number whose reciprocal does not overflow.
double dlamch_(const char *cmach, std::size_t);
float slamch_(const char *cmach, std::size_t);
// For a symmetric tridiagonal matrix with n entries in d and n - 1 in e; 'I' asks for the largest
// absolute row sum.
double dlanst_(const char *norm, const int *n, const double *d, const double *e, std::size_t);
float slanst_(const char *norm, const int *n, const float *d, const float *e, std::size_t);
void dlascl_(const char *type, const int *kl, const int *ku, const double *cfrom,
             const double *cto, const int *m, const int *n, double *a, const int *lda,
             int *info, std::size_t);
void slascl_(const char *type, const int *kl, const int *ku, const float *cfrom,
             const float *cto, const int *m, const int *n, float *a, const int *lda,
             int *info, std::size_t);
// Eigenvalues of the symmetric matrix [a b; b c]; rt1 is the one of larger absolute value.
void dlae2_(const double *a, const double *b, const double *c, double *rt1, double *rt2);
void slae2_(const float *a, const float *b, const float *c, float *rt1, float *rt2);
// As dlae2_, but (cs1, sn1) is also returned as the unit eigenvector for rt1.
void dlaev2_(const double *a, const double *b, const double *c, double *rt1, double *rt2,
             double *cs1, double *sn1);
void slaev2_(const float *a, const float *b, const float *c, float *rt1, float *rt2,
             float *cs1, float *sn1);
// Computes sqrt(x*x + y*y) with scaling, so large inputs do not overflow when squared: 3 and 4
// give 5.
double dlapy2_(const double *x, const double *y);
float slapy2_(const float *x, const float *y);
// Produces c and s with c*f + s*g = r and c*g - s*f = 0; f = 3, g = 4 gives c = 0.6, s = 0.8, r =
// 5.
void dlartg_(const double *f, const double *g, double *c, double *s, double *r);
void slartg_(const float *f, const float *g, float *c, float *s, float *r);
// Applies a sequence of plane rotations to the m-by-n matrix a. Side 'R' combines columns and
// reads n - 1 pairs from c and s; side 'L' combines rows and reads m - 1. Direction 'F' starts
// with the first pair, 'B' with the last.
void dlasr_(const char *side, const char *pivot, const char *direct, const int *m,
            const int *n, const double *c, const double *s, double *a, const int *lda,
            std::size_t, std::size_t, std::size_t);
void slasr_(const char *side, const char *pivot, const char *direct, const int *m,
            const int *n, const float *c, const float *s, float *a, const int *lda,
            std::size_t, std::size_t, std::size_t);
void dlasrt_(const char *id, const int *n, double *d, int *info, std::size_t);
void slasrt_(const char *id, const int *n, float *d, int *info, std::size_t);
void dswap_(const int *n, double *x, const int *incx, double *y, const int *incy);
void sswap_(const int *n, float *x, const int *incx, float *y, const int *incy);

// Mind the output order: the smaller singular value precedes the larger, and each sine precedes
// its cosine.
void dlasv2_(const double *f, const double *g, const double *h, double *ssmin, double *ssmax,
             double *snr, double *csr, double *snl, double *csl);
void dlas2_(const double *f, const double *g, const double *h, double *ssmin, double *ssmax);
// Overwrites d with the singular values in decreasing order, destroys e and needs 4*n entries of
// work.
void dlasq1_(const int *n, double *d, double *e, double *work, int *info);
// Replaces x by c*x + s*y and y by c*y - s*x, both from the old values.
void drot_(const int *n, double *x, const int *incx, double *y, const int *incy,
           const double *c, const double *s);
void dscal_(const int *n, const double *a, double *x, const int *incx);
}

namespace qrx {

// Compares a single character without regard to case, so "u" and "Upper" both match "U".
inline bool same_letter(const char *arg, const char *letter) { return lsame_(arg, letter, 1, 1) != 0; }

// Left undefined, so using a type other than the two specialised below fails to compile.
template <class Real> struct Lapack;

// The token p is pasted in front of each routine name, so d yields dlartg_ and s yields slartg_.
// By-value parameters act as local copies whose addresses can go to Fortran, which lets callers
// pass expressions and reuse an input variable as an output. lasr fixes the pivot to 'V', meaning
// neighbouring planes (k, k+1). lascl treats x as a one-column matrix and keeps lda at 1 or more,
// as LAPACK requires. lascl and sort_increasing drop info, so callers get no error report from
// them.
#define QRX_LAPACK_TWIN(Real, p)                                                                   \
  template <> struct Lapack<Real> {                                                                \
    static Real lamch(char cmach) { return p##lamch_(&cmach, 1); }                                 \
    static Real lanst(char norm, int n, const Real *d, const Real *e) {                            \
      return p##lanst_(&norm, &n, d, e, 1);                                                        \
    }                                                                                              \
    /* x(1:rows) := x * (cto / cfrom) without intermediate over- or underflow. */                  \
    static void lascl(Real cfrom, Real cto, int rows, Real *x) {                                   \
      const int zero = 0, one = 1, lda = rows > 1 ? rows : 1;                                      \
      int info = 0;                                                                                \
      p##lascl_("G", &zero, &zero, &cfrom, &cto, &rows, &one, x, &lda, &info, 1);                  \
    }                                                                                              \
    static void lae2(Real a, Real b, Real c, Real &rt1, Real &rt2) {                               \
      p##lae2_(&a, &b, &c, &rt1, &rt2);                                                            \
    }                                                                                              \
    static void laev2(Real a, Real b, Real c, Real &rt1, Real &rt2, Real &cs, Real &sn) {          \
      p##laev2_(&a, &b, &c, &rt1, &rt2, &cs, &sn);                                                 \
    }                                                                                              \
    static Real lapy2(Real x, Real y) { return p##lapy2_(&x, &y); }                                \
    static void lartg(Real f, Real g, Real &c, Real &s, Real &r) { p##lartg_(&f, &g, &c, &s, &r); }\
    static void lasr(char side, char direct, int m, int n, const Real *c, const Real *s, Real *a,  \
                     int lda) {                                                                    \
      const char pivot = 'V';                                                                      \
      p##lasr_(&side, &pivot, &direct, &m, &n, c, s, a, &lda, 1, 1, 1);                            \
    }                                                                                              \
    static void sort_increasing(int n, Real *d) {                                                  \
      int info = 0;                                                                                \
      p##lasrt_("I", &n, d, &info, 1);                                                             \
    }                                                                                              \
    static void swap(int n, Real *x, int incx, Real *y, int incy) {                                \
      p##swap_(&n, x, &incx, y, &incy);                                                            \
    }                                                                                              \
  };

// Both expansions must stay inside namespace qrx, where the primary template is declared.
QRX_LAPACK_TWIN(double, d)
QRX_LAPACK_TWIN(float, s)
#undef QRX_LAPACK_TWIN

}  // namespace qrx
