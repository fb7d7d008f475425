/* velor: MRRR eigensolver for real symmetric tridiagonal matrices.
 *
 * Fortran calling convention throughout: lower-case names with a trailing
 * underscore, every argument by pointer, 32-bit integers, logical values as
 * 32-bit integers (0 false), column-major 1-based arrays, and one hidden
 * character length (size_t, by value) per character argument after all
 * ordinary arguments.
 */
#ifndef VELOR_H
#define VELOR_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Driver ---------------------------------------------------------- */
void xdstemr_(const char* jobz, const char* range, const int* n, double* d, double* e,
              const double* vl, const double* vu, const int* il, const int* iu, int* m,
              double* w, double* z, const int* ldz, const int* nzc, int* isuppz, int* tryrac,
              double* work, const int* lwork, int* iwork, const int* liwork, int* info,
              size_t jobz_len, size_t range_len);

/* ---- Root representation, bisection, eigenvalue bounds ------------------ */
void xdlarre_(const char* range, const int* n, double* vl, double* vu, const int* il,
              const int* iu, double* d, double* e, double* e2, const double* rtol1,
              const double* rtol2, const double* spltol, int* nsplit, int* isplit, int* m,
              double* w, double* werr, double* wgap, int* iblock, int* indexw, double* gers,
              double* pivmin, double* work, int* iwork, int* info, size_t range_len);
/* nsplit and isplit are inputs here, so the matrix must already be cut into blocks, which is the
   work of xdlarra_. With n = 5 and a cut after row 2, nsplit is 2 and isplit holds 2, 5. The two
   hidden lengths follow the order of their arguments, range first and then order. */
void xdlarrd_(const char* range, const char* order, const int* n, const double* vl,
              const double* vu, const int* il, const int* iu, const double* gers,
              const double* reltol, const double* d, const double* e, const double* e2,
              const double* pivmin, const int* nsplit, const int* isplit, int* m, double* w,
              double* werr, double* wl, double* wu, int* iblock, int* indexw, double* work,
              int* iwork, int* info, size_t range_len, size_t order_len);
/* Finds the single eigenvalue numbered iw by bisection, starting from gl and gu, which must
   bracket it. Takes the squared off-diagonals: an entry of -3 is passed as 9. */
void xdlarrk_(const int* n, const int* iw, const double* gl, const double* gu, const double* d,
              const double* e2, const double* pivmin, const double* reltol, double* w,
              double* werr, int* info);
/* Takes the off-diagonals themselves, not their squares as xdlarrk_ does. eigcnt is the difference
   of the two end counts: lcnt = 3 and rcnt = 8 give 5. */
void xdlarrc_(const char* jobt, const int* n, const double* vl, const double* vu,
              const double* d, const double* e, const double* pivmin, int* eigcnt, int* lcnt,
              int* rcnt, int* info, size_t jobt_len);
double xdlanst_(const char* norm, const int* n, const double* d, const double* e,
                size_t norm_len);

/* ---- dqds, tuning query, sorting ------------------------------------------ */
void xdlasq2_(const int* n, double* z, int* info);
/* i0, n0 and pp are writable, unlike in xdlasq5_ and xdlasq6_, so a caller must reread them after
   each call. The values from ttype to tau carry the shift state from one call to the next and must
   be kept between calls. */
void xdlasq3_(int* i0, int* n0, double* z, int* pp, double* dmin, double* sigma, double* desig,
              double* qmax, int* nfail, int* iter, int* ndiv, const int* ieee, int* ttype,
              double* dmin1, double* dmin2, double* dn, double* dn1, double* dn2, double* g,
              double* tau);
/* Runs one dqds sweep with the shift tau, which it only reads; the minima and last pivots it
   returns are what xdlasq4_ takes to pick the next shift. */
void xdlasq5_(const int* i0, const int* n0, double* z, const int* pp, const double* tau,
              double* dmin, double* dmin1, double* dmin2, double* dn, double* dnm1,
              double* dnm2, const int* ieee);
/* The sweep without a shift, hence no tau argument. */
void xdlasq6_(const int* i0, const int* n0, double* z, const int* pp, double* dmin,
              double* dmin1, double* dmin2, double* dn, double* dnm1, double* dnm2);
int xilaenv_(const int* ispec, const char* name, const char* opts, const int* n1, const int* n2,
             const int* n3, const int* n4, size_t name_len, size_t opts_len);
void xdlasrt_(const char* id, const int* n, double* d, int* info, size_t id_len);

/* ---- Eigenvectors by twisted factorizations -------------------------------- */
void xdlarrv_(const int* n, const double* vl, const double* vu, double* d, double* l,
              const double* pivmin, const int* isplit, const int* m, const int* dol,
              const int* dou, const double* minrgp, double* rtol1, double* rtol2, double* w,
              double* werr, double* wgap, const int* iblock, const int* indexw,
              const double* gers, double* z, const int* ldz, int* isuppz, double* work,
              int* iwork, int* info);
/* r is both input and output: 0 asks the routine to choose the twist index between b1 and bn and
   return it, and a nonzero value is used as given. Reset it to 0 before moving to another
   eigenvector. ld and lld hold l*d and l*l*d, so l = 0.5 and d = 4 give 2 and 1. */
void xdlar1v_(const int* n, const int* b1, const int* bn, const double* lambda,
              const double* d, const double* l, const double* ld, const double* lld,
              const double* pivmin, const double* gaptol, double* z, const int* wantnc,
              int* negcnt, double* ztz, double* mingma, int* r, int* isuppz, double* nrminv,
              double* resid, double* rqcorr, double* work);
/* The parent d and l are read only; the shifted factorization goes to dplus and lplus, with its
   shift in sigma. Check info before using them. */
void xdlarrf_(const int* n, const double* d, const double* l, const double* ld,
              const int* clstrt, const int* clend, const double* w, const double* wgap,
              const double* werr, const double* spdiam, const double* clgapl,
              const double* clgapr, const double* pivmin, double* sigma, double* dplus,
              double* lplus, double* work, int* info);

/* ---- LAPACK-style helpers of the eigensolver ------------------------------ */
int xlsame_(const char* ca, const char* cb, size_t ca_len, size_t cb_len);
double xdlamch_(const char* cmach, size_t cmach_len);
void xxerbla_(const char* name, const int* info, size_t name_len);
int xdisnan_(const double* x);
int xieeeck_(const int* ispec, const float* zero, const float* one);
int xiparmq_(const int* ispec, const char* name, const char* opts, const int* n1, const int* n2,
             const int* n3, const int* n4, size_t name_len, size_t opts_len);
void xdcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy);
void xdscal_(const int* n, const double* alpha, double* x, const int* incx);
void xdswap_(const int* n, double* x, const int* incx, double* y, const int* incy);
/* The off-diagonal value alpha comes before the diagonal value beta, so an identity matrix needs
   alpha = 0 and beta = 1. */
void xdlaset_(const char* uplo, const int* m, const int* n, const double* alpha,
              const double* beta, double* a, const int* lda, size_t uplo_len);
/* Updates scale and sumsq so that scale^2 * sumsq grows by the sum of squares of x, which avoids
   overflow from squaring directly. For x = (3, 4), scale = 4 and sumsq = 1.5625 stand for 25. */
void xdlassq_(const int* n, const double* x, const int* incx, double* scale, double* sumsq);
/* rt1 is the eigenvalue of larger absolute value, not the larger one: a = c = -2 and b = 1 give
   rt1 = -3 and rt2 = -1. */
void xdlae2_(const double* a, const double* b, const double* c, double* rt1, double* rt2);
void xdlaev2_(const double* a, const double* b, const double* c, double* rt1, double* rt2,
              double* cs1, double* sn1);
/* iseed is advanced by the call, so passing the same array again continues the sequence. */
void xdlarnv_(const int* idist, int* iseed, const int* n, double* x);
/* Writes to e as well as e2, so a caller that needs the original off-diagonals must save them
   first. */
void xdlarra_(const int* n, const double* d, double* e, double* e2, const double* spltol,
              const double* tnrm, int* nsplit, int* isplit, int* info);
/* Entry i is found at position i - offset of w, wgap and werr: with offset = 3, eigenvalue 4 uses
   element 1. All three arrays are updated in place. */
void xdlarrb_(const int* n, const double* d, const double* lld, const int* ifirst,
              const int* ilast, const double* rtol1, const double* rtol2, const int* offset,
              double* w, double* wgap, double* werr, double* work, int* iwork,
              const double* pivmin, const double* spdiam, const int* twist, int* info);
/* Works on the tridiagonal matrix itself through d and e2, where xdlarrb_ takes a factored form
   through lld; no gaps are kept up to date. */
void xdlarrj_(const int* n, const double* d, const double* e2, const int* ifirst,
              const int* ilast, const double* rtol, const int* offset, double* w, double* werr,
              double* work, int* iwork, const double* pivmin, const double* spdiam, int* info);
/* info is the only output, so here it carries the answer of the test and not just an error code. */
void xdlarrr_(const int* n, const double* d, const double* e, int* info);
void xdlasq4_(const int* i0, const int* n0, const double* z, const int* pp, const int* n0in,
              const double* dmin, const double* dmin1, const double* dmin2, const double* dn,
              const double* dn1, const double* dn2, double* tau, int* ttype, double* g);

#ifdef __cplusplus
}
#endif

#endif /* VELOR_H */
