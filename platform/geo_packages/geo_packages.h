/* Numerical and graphics packages under libgeonum: correlation with missing
 * values, Student t, cubic-spline and modified-Shepard fitting, error
 * services, graphics-kernel internals and machine constants.  Same calling
 * convention as geonum.h.  The gz_* / geoerr_* functions at the end are
 * plain C hooks for programs and tests that drive the graphics kernel or
 * inspect the error state. */
#ifndef GEO_PACKAGES_H
#define GEO_PACKAGES_H

#include <stddef.h>
#include <stdint.h>

#include "geonum.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pairwise-deletion correlation of the ncol columns of x (ldx rows
 * declared, nrow used); crm receives the packed upper triangle (lcrm
 * entries available).  ier: 0 ok, -1 bad dimensions, -2 crm too short,
 * 1 some correlation undefined (fewer than two joint values or a constant
 * column; that entry is set to xmsg). */
void dcrmssm_(const double *x, const int32_t *nrow, const int32_t *ncol, const int32_t *ldx,
              const int32_t *mcol, const double *xmsg, double *crm, const int32_t *lcrm,
              int32_t *ier);

/* Student t distribution: which = 1 gives p, q from t and df; 2 gives t
 * from p, q and df; 3 gives df from p, q and t. */
void cdft_(const int32_t *which, double *p, double *q, double *t, double *df, int32_t *status,
           double *bound);

/* Tensor-product cubic B-spline least-squares fit (ndim 1..4) and its
 * evaluation.  ierror: 0 ok, 1 ndim out of range, 2 fewer than 4 nodes in a
 * direction, 3 ncf too small, 4 nwrk too small, 5 bad box (xmax <= xmin),
 * 6 normal equations not positive definite, 7 no data, 8 nderiv out of range. */
void splcw_(const int32_t *ndim, const float *xdata, const int32_t *l_xdata, const float *ydata,
            const float *wdata, const int32_t *ndata, const float *xmin, const float *xmax,
            const int32_t *nodes, const float *smth, float *coef, const int32_t *ncf, float *work,
            const int32_t *nwrk, int32_t *ierror);
void splcwd_(const int32_t *ndim, const double *xdata, const int32_t *l_xdata,
             const double *ydata, const double *wdata, const int32_t *ndata, const double *xmin,
             const double *xmax, const int32_t *nodes, const double *smth, double *coef,
             const int32_t *ncf, double *work, const int32_t *nwrk, int32_t *ierror);
float splde_(const int32_t *ndim, const float *x, const int32_t *nderiv, const float *coef,
             const float *xmin, const float *xmax, const int32_t *nodes, int32_t *ierror);
double splded_(const int32_t *ndim, const double *x, const int32_t *nderiv, const double *coef,
               const double *xmin, const double *xmax, const int32_t *nodes, int32_t *ierror);

/* Modified Shepard interpolation in three dimensions.  ier: 0 ok,
 * 1 n, nq or nw out of range, 2 duplicate nodes, 3 nr out of range,
 * 4 nodes coplanar (box of zero extent). */
void shqshep_(const int32_t *n, const float *x, const float *y, const float *z, const float *f,
              const int32_t *nq, const int32_t *nw, const int32_t *nr, int32_t *lcell,
              int32_t *lnext, float *xyzmin, float *xyzdel, float *rmax, float *rsq, float *a,
              int32_t *ier);
float sh3val_(const float *px, const float *py, const float *pz, const int32_t *n,
              const float *x, const float *y, const float *z, const float *f, const int32_t *nr,
              const int32_t *lcell, const int32_t *lnext, const float *xyzmin,
              const float *xyzdel, const float *rmax, const float *rsq, const float *a);
void csblda_(void);

/* Error services of the spline packages. */
void cfaerr_(const int32_t *ierr, const char *mess, const int32_t *lmess, size_t mess_len);
void seter_(const char *messg, const int32_t *nerr, const int32_t *iopt, size_t messg_len);
int32_t icfell_(const char *messg, const int32_t *nerr, size_t messg_len);
int32_t geoerr_current(char *message, size_t message_capacity);
void geoerr_clear(void);

/* Graphics-kernel internals used by the cell-array primitive. */
void gzckst_(const int32_t *required_state, const int32_t *fctid, int32_t *errind);
void gerhnd_(const int32_t *errnr, const int32_t *fctid, const int32_t *errfil);
void gzw2nx_(const int32_t *n, const float *wx, float *nx);
void gzw2ny_(const int32_t *n, const float *wy, float *ny);
void gzroi_(const int32_t *mode);
void gztowk_(void);

/* Graphics-kernel hooks: operating state (0 closed .. 4 segment open),
 * normalisation transformation, the log of records sent and of errors. */
void gz_set_operating_state(int state);
void gz_set_transformation(float wx1, float wx2, float wy1, float wy2, float vx1, float vx2,
                           float vy1, float vy2);
size_t gz_sent_count(void);
int gz_sent_record(size_t index, geo_gzirec_block *out);
void gz_clear_log(void);
void gz_fail_send(size_t send_index, int32_t error_number);
size_t gz_error_count(void);
int32_t gz_last_error(void);

/* Machine constants and shifts. */
int32_t i1mach_(const int32_t *item);
int32_t ishift_(const int32_t *value, const int32_t *count);

#ifdef __cplusplus
}
#endif

#endif /* GEO_PACKAGES_H */
