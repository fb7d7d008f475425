/* libgeonum: geoscience routines with the Fortran calling convention.
 *
 * Every argument is passed by address; integers and logicals are 32-bit;
 * arrays are column-major.  A character argument adds a hidden length
 * (size_t, by value) after all ordinary arguments.  Shared blocks are
 * declared as C structs whose field order is the block's storage order.
 *
 * The numerical and graphics packages these routines call (correlation,
 * Student t, spline and Shepard fitting, error services, graphics-kernel
 * internals) are declared in geo_packages.h.
 */
#ifndef GEONUM_H
#define GEONUM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Shared blocks ---------------------------------------------------- */

/* Contouring package: when special_switch is nonzero, field values equal to
 * special_value are ignored by clgen_. */
typedef struct {
  int32_t special_switch;
  float special_value;
} geo_conre1_block;
extern geo_conre1_block conre1_;

/* Shepard package parameters: nodes per local quadratic fit, nodes per
 * radius of influence, cells per side of the search grid.  Negative values
 * ask shgrid_ to derive them from the number of data points. */
typedef struct {
  int32_t nmlstq;
  int32_t nminfl;
  int32_t nmcels;
} geo_shcomi_block;
extern geo_shcomi_block shcomi_;

/* Spherical cubic-spline package parameters, set by name with csseti_. */
typedef struct {
  int32_t nls;
  int32_t nsg;
  int32_t isg;
  int32_t igr;
  double mvl;
} geo_cscomi_block;
extern geo_cscomi_block cscomi_;

/* Interface record between the cell-array primitive and the workstation
 * sender. */
typedef struct {
  int32_t function_code;
  int32_t continuation;
  int32_t int_count1;
  int32_t int_count2;
  int32_t int_data[128];
  int32_t colour_total;
  int32_t colour_count;
  int32_t colour_data[128];
  int32_t real_count1;
  int32_t real_count2;
  float x_data[128];
  float y_data[128];
  int32_t string_count1;
  int32_t string_count2;
  int32_t returned_error;
} geo_gzirec_block;
extern geo_gzirec_block gzirec_;

/* Graphics-kernel error state: error-in-progress flag, error-file unit. */
typedef struct {
  int32_t error_in_progress;
  int32_t error_file;
} geo_gzerrb_block;
extern geo_gzerrb_block gzerrb_;

/* ---- Canonical correlation -------------------------------------------- */

void dcancorxy_(const int32_t *nobs, const int32_t *mq, const int32_t *mp, const int32_t *m,
                const int32_t *unused5, const int32_t *unused6, const int32_t *k,
                const double *right_data, const double *left_data, int32_t *ndf, double *canr,
                double *roots, double *wlam, double *chisq, double *coefr, double *coefl,
                double *rr, double *work_data, double *work, const int32_t *lrr, int32_t *ier);
void dcanorx_(const int32_t *n, const int32_t *mp, const int32_t *mq, const double *rr,
              double *roots, double *wlam, double *canr, double *chisq, int32_t *ndf,
              double *coefr, double *coefl, double *r);
void dminvx_(double *a, const int32_t *n, double *d, double *l, double *mw);
void deigenx_(double *a, double *r, const int32_t *n, const int32_t *mv);
void dnrootx_(const int32_t *m, double *a, double *b, double *xl, double *x);

/* ---- Student t ----------------------------------------------------------- */

void dcdfcdftp_(const int32_t *n, double *p, double *t, double *df, int32_t *ier);
void dcdfcdftt_(const int32_t *n, double *p, double *t, double *df, int32_t *ier);
void dcdfterr_(const char *name, const int32_t *ier, size_t name_len);

/* ---- Scattered-data interpolation ----------------------------------------- */

void csa2xs_(const int32_t *ni, const float *xi, const float *ui, const float *wts,
             const int32_t *knots, const float *smth, const int32_t *nderiv, const int32_t *nxo,
             const int32_t *nyo, const float *xo, const float *yo, float *uo,
             const int32_t *nwrk, float *work, int32_t *ier);
void csa2xd_(const int32_t *ni, const double *xi, const double *ui, const double *wts,
             const int32_t *knots, const double *smth, const int32_t *nderiv, const int32_t *nxo,
             const int32_t *nyo, const double *xo, const double *yo, double *uo,
             const int32_t *nwrk, double *work, int32_t *ier);
void csa3lxd_(const int32_t *ni, const double *xi, const double *ui, const double *wts,
              const int32_t *knots, const double *smth, const int32_t *nderiv, const int32_t *no,
              const double *xo, const double *yo, const double *zo, double *uo,
              const int32_t *nwrk, double *work, int32_t *ier);
void shgrid_(const int32_t *n, const float *x, const float *y, const float *z, const float *f,
             const int32_t *nxo, const int32_t *nyo, const int32_t *nzo, const float *xo,
             const float *yo, const float *zo, float *ff, int32_t *iwk, float *rwk, int32_t *ier);
void csseti_(const char *pnam, const int32_t *ival, size_t pnam_len);

/* ---- Contour levels, latitude weights, angular momentum ------------------- */

void clgen_(const float *fld, const int32_t *ldf, const int32_t *nf1, const int32_t *nf2,
            float *clow, float *chigh, float *cstep, const int32_t *nwant, const int32_t *nmax,
            float *clev, int32_t *nlev, int32_t *iflat);
void dcosweight_(const double *lat, const int32_t *nlat, double *w);
void daamom1_(const double *u, const double *dp, const double *lat, const double *wgt,
              const int32_t *mlon, const int32_t *nlat, const int32_t *klev, const double *umsg,
              double *aam);
void daamom3_(const double *u, const double *dp, const double *lat, const double *wgt,
              const int32_t *mlon, const int32_t *nlat, const int32_t *klev, const double *umsg,
              double *aam);

/* ---- Cell array ----------------------------------------------------------- */

void gca_(const float *px, const float *py, const float *qx, const float *qy,
          const int32_t *dimx, const int32_t *dimy, const int32_t *isc, const int32_t *isr,
          const int32_t *dx, const int32_t *dy, const int32_t *colia);

/* ---- Bit packing and byte streams ---------------------------------------- */

void sbytes_(int32_t *npack, const int32_t *isam, const int32_t *ibit, const int32_t *nbits,
             const int32_t *nskip, const int32_t *iter);
int32_t chropn_(int32_t *fd, char *name, int32_t *ios, int32_t *status, size_t name_len);
int32_t binopn_(int32_t *fd, char *name, int32_t *ios, int32_t *status, size_t name_len);
int32_t chrred_(const int32_t *fd, const int32_t *len, char *line, int32_t *ios, int32_t *nread,
                int32_t *status, size_t line_len);
int32_t binred_(const int32_t *fd, const int32_t *nwords, void *buf, int32_t *ios,
                int32_t *status);
int32_t binwri_(const int32_t *fd, const int32_t *nwords, const void *buf, int32_t *ios,
                int32_t *status);
int32_t chrcls_(const int32_t *fd, int32_t *ios, int32_t *status);
int32_t bincls_(const int32_t *fd, int32_t *ios, int32_t *status);
int32_t bclred_(const int32_t *fd, int32_t *ios, int32_t *status);
int32_t readit_(char *buf, const int32_t *size, size_t buf_len);
int32_t writit_(const char *text, const int32_t *len, size_t text_len);
void frprmp_(const int32_t *prompt, const int32_t *len, int32_t *status2, int32_t *status);

#ifdef __cplusplus
}
#endif

#endif /* GEONUM_H */
