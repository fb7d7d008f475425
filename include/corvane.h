/*
 * Corvane: distributed-memory dense linear algebra.
 *
 * One C-compatible header for users and for the library's own layers.
 * Every routine returns int, 0 on success, unless said otherwise; results go
 * through out-parameters. Global indices and alignments given to the
 * creation routines are 0-based.
 *
 * Usage in brief:
 *
 *   MPI_Init(&argc, &argv);
 *   CRV_Init(MPI_COMM_WORLD, 0, 0);            // near-square process grid
 *   CRV_Template t = NULL;
 *   CRV_Temp_create(64, 0, &t);                // nb = 64, 0-based indices
 *   CRV_Obj a = NULL, x = NULL;
 *   CRV_Matrix_create(MPI_DOUBLE, n, n, t, 0, 0, &a);
 *   CRV_Mvector_create(MPI_DOUBLE, n, 1, t, 0, &x);
 *   ...
 *   CRV_Obj_free(&x); CRV_Obj_free(&a);
 *   CRV_Temp_free(&t);
 *   CRV_Finalize();
 *   MPI_Finalize();
 */
#ifndef CORVANE_H
#define CORVANE_H

/* C++ users get the C interface of MPI only; its C++ bindings need a
 * library of their own. */
#if defined(__cplusplus) && !defined(OMPI_SKIP_MPICXX)
#define OMPI_SKIP_MPICXX 1
#endif
#if defined(__cplusplus) && !defined(MPICH_SKIP_MPICXX)
#define MPICH_SKIP_MPICXX 1
#endif
#include <mpi.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- codes */

/* Object types. 15 is not a type. */
#define CRV_MVECTOR 12
#define CRV_MATRIX 13
#define CRV_MSCALAR 14
#define CRV_PMVECTOR 16

/* Transposition. */
#define CRV_NO_TRANS 21
#define CRV_TRANS 22
#define CRV_CONJ_TRANS 23
#define CRV_CONJ 24

/* Sides / directions and quadrants. */
#define CRV_SIDE_TOP 41
#define CRV_SIDE_BOTTOM 42
#define CRV_SIDE_LEFT 43
#define CRV_SIDE_RIGHT 44
#define CRV_QUAD_TL 45
#define CRV_QUAD_TR 46
#define CRV_QUAD_BL 47
#define CRV_QUAD_BR 48

/* Triangles and shapes. */
#define CRV_UPPER_TRIANGULAR 51
#define CRV_LOWER_TRIANGULAR 52
#define CRV_SHAPE_GENERAL 53

/* Operation classes for the block-size query. */
#define CRV_OP_ALG_AUX 82
#define CRV_OP_ALG 83

/* Projections (also the two orientations of any object). */
#define CRV_ONTO_COL 91
#define CRV_ONTO_ROW 92

/* Owners of duplicated objects. */
#define CRV_OWNER_ALL_ROWS (-31)
#define CRV_OWNER_ALL_COLS (-32)

/* Diagonals. */
#define CRV_DIAG_UNIT 101
#define CRV_DIAG_NONUNIT 102
#define CRV_DIAG_ZERO 103

/* API mode of an object record (read and written by the application interface). */
#define CRV_OBJ_API_CLOSED 71
#define CRV_OBJ_API_OPEN 72

/* Directions of the distribution arithmetic. */
#define CRV_DIR_COMM_COL 9997
#define CRV_DIR_COMM_ROW 9998
#define CRV_DIR_COMM_ALL 9999

/* Routine stack geometry. */
#define CRV_ROUTINE_STACK_SLOTS 200
#define CRV_ROUTINE_NAME_SIZE 35

/* ---------------------------------------------------------------- handles */

/* The head of every object record: its type (first int) and API mode. The
 * rest of the record is private to the object layer. */
typedef struct CRV_Obj_head {
  int objtype;
  int api_mode;
} CRV_Obj_head;
typedef CRV_Obj_head *CRV_Obj;

/* A template (process grid and block size); fields in this order. */
typedef struct CRV_Template_record {
  MPI_Comm comm_all;
  MPI_Comm comm_row;
  MPI_Comm comm_col;
  int nb;
  int zero_or_one;
  int me;
  int myrow;
  int mycol;
  int nprows;
  int npcols;
  int shared;
} CRV_Template_record;
typedef CRV_Template_record *CRV_Template;

/* ------------------------------------------ flags, validation, reporting */

extern int CRV_ERROR_CHECKING;           /* initially 1 */
extern int CRV_CHECK_PARAMETERS;         /* initially 1 */
extern int CRV_CHECK_AGAINST_SEQUENTIAL; /* initially 0 */
extern int CRV_CHECK_AGAINST_R12;        /* initially 0 */

int CRV_Valid_objtype(int objtype);
int CRV_Valid_object(CRV_Obj obj);
int CRV_Valid_datatype(MPI_Datatype datatype);
int CRV_Valid_template(CRV_Template t);
int CRV_Valid_side_parameter(int side);
int CRV_Valid_trans_parameter(int trans);
int CRV_Valid_uplo_parameter(int uplo);
int CRV_Valid_diag_parameter(int diag);

int CRV_Set_error_checking(int error_checking, int check_parameters,
                           int check_against_sequential, int check_against_r12);
int CRV_Get_error_checking(int *error_checking, int *check_parameters,
                           int *check_against_sequential, int *check_against_r12);
int CRV_Print_objtype(CRV_Obj obj);

int CRV_Routine_stack_initialize(void);
int CRV_Routine_stack_push(const char *name);
/* name_out must hold CRV_ROUTINE_NAME_SIZE characters. */
int CRV_Routine_stack_pop(char *name_out);
int CRV_Print_stack_history(void);

int CRV_Warning(const char *message);
/* Prints the message, source and line and the stack, then ends the calling
 * process with a non-zero exit status (other processes are not told). */
int CRV_Abort(const char *message, int line, const char *source);

int CRV_Compare_local_arrays(int m, int n, const double *buffer1, int ldim1,
                             const double *buffer2, int ldim2);

/* ------------------------------------------------- initialisation, grid */

/* Builds the library's 2-D Cartesian base communicator over comm with
 * nprows x npcols processes (0 and 0 choose a near-square grid; one of them 0
 * is derived from the other). nprows * npcols must equal the size of comm.
 * Returns non-zero (and warns) on bad shapes or when already initialised. */
int CRV_Init(MPI_Comm comm, int nprows, int npcols);
/* Frees the communicators made by CRV_Init; templates must be freed first. */
int CRV_Finalize(void);
/* The base communicator, MPI_COMM_NULL before CRV_Init. */
int CRV_Base_comm(MPI_Comm *comm);
/* All processes numbered column-major: rank = row + col * nprows. Non-zero
 * before CRV_Init. */
int CRV_Base_comm_1d(MPI_Comm *comm);

/* Block size of an operation class (CRV_OP_ALG, CRV_OP_ALG_AUX): returned. */
int CRV_Environ_nb_alg(int op_class, CRV_Template t);

/* ----------------------------------------------------------- templates */

int CRV_Temp_create(int nb, int zero_or_one, CRV_Template *out);
int CRV_Temp_free(CRV_Template *t);
int CRV_Temp_comm_all(CRV_Template t, MPI_Comm *comm);
int CRV_Temp_comm_row(CRV_Template t, MPI_Comm *comm);
int CRV_Temp_comm_col(CRV_Template t, MPI_Comm *comm);
int CRV_Temp_nb(CRV_Template t, int *nb);
int CRV_Temp_zero_or_one(CRV_Template t, int *zero_or_one);
int CRV_Temp_comm_all_rank(CRV_Template t, int *me);
int CRV_Temp_comm_col_rank(CRV_Template t, int *myrow);
int CRV_Temp_comm_row_rank(CRV_Template t, int *mycol);
int CRV_Temp_comm_col_size(CRV_Template t, int *nprows);
int CRV_Temp_comm_row_size(CRV_Template t, int *npcols);
int CRV_Temp_comm_all_size(CRV_Template t, int *size);
int CRV_Temp_comm_all_info(CRV_Template t, MPI_Comm *comm, int *me, int *size);
int CRV_Temp_comm_row_info(CRV_Template t, MPI_Comm *comm, int *mycol, int *npcols);
int CRV_Temp_comm_col_info(CRV_Template t, MPI_Comm *comm, int *myrow, int *nprows);
int CRV_Temp_compute_local_length(int direction, CRV_Template t, int align, int length,
                                  int *local_length);
int CRV_Temp_compute_owners_and_sizes(int direction, CRV_Template t, int align, int length,
                                      int *local_length, int *first_size, int *first_owner,
                                      int *last_size, int *last_owner);

/* ----------------------------------------------------------- allocator */

/* Every byte handed out here (and every object record and local part) is
 * counted; CRV_Total_size_malloced returns the bytes held. */
void *CRV_malloc(size_t bytes);
void *CRV_calloc(size_t count, size_t size);
void CRV_free(void *ptr);
long CRV_Total_size_malloced(void);

/* ------------------------------------------------------------- objects */

/* Distribution on a template with P = nprows * npcols processes numbered
 * column-major: vector index i lies in block i / nb, owned by process
 * (block mod P). Matrix row i: process row (i / nb) mod nprows; matrix column
 * j: process column (j / (nb * nprows)) mod npcols. Local parts are stored
 * column-major: element (i, j) at buffer + i * stride + j * ldim. */
int CRV_Matrix_create(MPI_Datatype datatype, int length, int width, CRV_Template t,
                      int align_row, int align_col, CRV_Obj *new_obj);
int CRV_Mvector_create(MPI_Datatype datatype, int length, int width, CRV_Template t,
                       int align, CRV_Obj *new_obj);
/* project_onto CRV_ONTO_COL: rows like matrix rows, held by process column
 * owner or by all (CRV_OWNER_ALL_COLS); CRV_ONTO_ROW: columns like matrix
 * columns, held by process row owner or by all (CRV_OWNER_ALL_ROWS). */
int CRV_Pmvector_create(MPI_Datatype datatype, int project_onto, int owner, int length,
                        int width, CRV_Template t, int align_row, int align_col,
                        CRV_Obj *new_obj);
/* Whole on process (owner_row, owner_col); CRV_OWNER_ALL_ROWS / _COLS duplicate. */
int CRV_Mscalar_create(MPI_Datatype datatype, int owner_row, int owner_col, int length,
                       int width, CRV_Template t, CRV_Obj *new_obj);
int CRV_Obj_free(CRV_Obj *obj);

int CRV_Matrix_create_conf_to(CRV_Obj obj, CRV_Obj *new_obj);
int CRV_Mvector_create_conf_to(CRV_Obj obj, int width, CRV_Obj *new_obj);
int CRV_Pmvector_create_conf_to(CRV_Obj obj, int project_onto, int owner, int width,
                                CRV_Obj *new_obj);
int CRV_Mscalar_create_conf_to(CRV_Obj obj, int owner_row, int owner_col, CRV_Obj *new_obj);
int CRV_Create_constants_conf_to(CRV_Obj obj, CRV_Obj *minus_one, CRV_Obj *zero, CRV_Obj *one);

/* Queries. */
int CRV_Obj_objtype(CRV_Obj obj, int *objtype);
int CRV_Obj_datatype(CRV_Obj obj, MPI_Datatype *datatype);
int CRV_Obj_global_length(CRV_Obj obj, int *length);
int CRV_Obj_global_width(CRV_Obj obj, int *width);
int CRV_Obj_global_align_row(CRV_Obj obj, int *align); /* 0-based */
int CRV_Obj_global_align_col(CRV_Obj obj, int *align); /* 0-based */
/* Global index of a vector's first element, in the template's index base. */
int CRV_Obj_global_align(CRV_Obj obj, int *align);
int CRV_Obj_local_length(CRV_Obj obj, int *length);
int CRV_Obj_local_width(CRV_Obj obj, int *width);
int CRV_Obj_local_ldim(CRV_Obj obj, int *ldim);
int CRV_Obj_local_stride(CRV_Obj obj, int *stride);
int CRV_Obj_local_buffer(CRV_Obj obj, void **buffer);
int CRV_Obj_template(CRV_Obj obj, CRV_Template *t);
int CRV_Obj_project_onto(CRV_Obj obj, int *project_onto); /* 0 unless a PMVECTOR */
int CRV_Obj_owner_row(CRV_Obj obj, int *owner_row);       /* -1 when distributed */
int CRV_Obj_owner_col(CRV_Obj obj, int *owner_col);       /* -1 when distributed */
int CRV_Obj_set_orientation(CRV_Obj obj, int orientation); /* CRV_ONTO_COL or CRV_ONTO_ROW */
int CRV_Obj_get_orientation(CRV_Obj obj, int *orientation);
int CRV_Obj_ooc(CRV_Obj obj, int *flag);   /* 0: every object lives in memory */
int CRV_Obj_local_fd(CRV_Obj obj, int *fd); /* -1 */

/* Views share storage with their object; freeing either is independent. */
int CRV_Obj_view_all(CRV_Obj obj, CRV_Obj *view);
/* m x n view whose first element sits at (disp_row, disp_col) within obj,
 * displacements in the template's index base. */
int CRV_Obj_view(CRV_Obj obj, int m, int n, int disp_row, int disp_col, CRV_Obj *view);
/* Split at row m, column n; -k counts k from the bottom / right; null skips. */
int CRV_Obj_split_4(CRV_Obj obj, int m, int n, CRV_Obj *tl, CRV_Obj *tr, CRV_Obj *bl,
                    CRV_Obj *br);
int CRV_Obj_horz_split_2(CRV_Obj obj, int k, CRV_Obj *top, CRV_Obj *bottom);
int CRV_Obj_vert_split_2(CRV_Obj obj, int k, CRV_Obj *left, CRV_Obj *right);
/* Adds each amount to its edge, positive down / right; the view must stay
 * inside the storage it shares. */
int CRV_Obj_view_shift(CRV_Obj view, int top, int left, int right, int bottom);
/* Extent from side to the next block boundary (blocks of nb) and the owner:
 * process row (top/bottom of matrices and column projections), process column
 * (left/right of matrices and row projections), all-process rank (top/bottom
 * of multivectors); along an undistributed direction the whole extent and the
 * holding row / column (or CRV_OWNER_ALL_ROWS / _COLS). */
int CRV_Obj_split_size(CRV_Obj obj, int side, int *size, int *owner);

/* Local contents. trans: CRV_NO_TRANS, CRV_TRANS, CRV_CONJ_TRANS, CRV_CONJ.
 * m x n is the shape in the buffer (local width x local length when transposed). */
int CRV_Obj_get_local_contents(CRV_Obj obj, int trans, int *m, int *n, void *buffer, int ldim,
                               int stride);
int CRV_Obj_set_local_contents(int trans, int m, int n, const void *buffer, int ldim,
                               int stride, CRV_Obj obj);
/* Local part += buffer; buffer += local part. */
int CRV_Obj_add_from_local_contents(int trans, int m, int n, const void *buffer, int ldim,
                                    int stride, CRV_Obj obj);
int CRV_Obj_add_to_local_contents(int trans, int m, int n, void *buffer, int ldim, int stride,
                                  CRV_Obj obj);

/* Copies an m x n column-major block of datatype elements (helper of the
 * packing routines). Returns non-zero for invalid arguments. */
int crv_array_copy_new(MPI_Datatype datatype, int m, int n, const void *source, int source_ldim,
                       void *target, int target_ldim);

/* In place, on every local copy. */
int CRV_Obj_set_to_zero(CRV_Obj obj);
int CRV_Obj_set_to_one(CRV_Obj obj);
int CRV_Obj_set_to_identity(CRV_Obj obj);
int CRV_Conjugate(CRV_Obj obj);
/* Every element := *value, given in datatype (converted to obj's datatype). */
int CRV_Obj_set(CRV_Obj obj, MPI_Datatype datatype, const void *value);
/* obj(i, i) := diag(i) for i < min(length, width); collective. diag holds the
 * values as one vector (any kind). */
int CRV_Obj_set_diagonal(CRV_Obj obj, CRV_Obj diag);

/* Collective redistribution between any two kinds on one process grid.
 * Vectors are columns, except in row projections and objects marked
 * CRV_ONTO_ROW; between a column-vector and a row-vector object the data is
 * transposed. A duplicated target is fed from the nearest copy. */
int CRV_Copy(CRV_Obj from, CRV_Obj to);
/* to := op over all held copies of from (MPI_SUM, MPI_PROD, MPI_MAX, MPI_MIN;
 * the last two real or integer only). */
int CRV_Reduce(CRV_Obj from, MPI_Op op, CRV_Obj to);
/* to := to + op over all held copies of from. */
int CRV_Reduce_add(CRV_Obj from, MPI_Op op, CRV_Obj to);
/* to := to + alpha * sum of the held copies of from, on the elements of shape
 * (CRV_SHAPE_GENERAL; CRV_LOWER_TRIANGULAR: i >= j; CRV_UPPER_TRIANGULAR:
 * i <= j, in to's own indices). alpha: 1 x 1 multiscalar held by every process. */
int CRV_Reduce_x(int shape, CRV_Obj from, CRV_Obj alpha, CRV_Obj to);

/* --------------------------------------------------- timings and display */

extern double *CRV_TIMINGS;
#define CRV_TIMINGS_SLOTS 100
int CRV_Timings_initialize(void);
int CRV_Timings_average(void);
int CRV_Timings_print(void);
int CRV_Global_show(const char *label, CRV_Obj obj, const char *format, const char *trailer);

#ifdef __cplusplus
}
#endif

#include "corvane_api.h" /* application interface, packing, out-of-core files */

/* Local kernels, partitioning, checking companions, norms. */
#include <corvane_kernels.h>

/* Blocked parallel level-3 operations. */
#include <corvane_algorithms.h>
/* Factorizations, interchanges and solves. */
#include <corvane_factor.h>
/* Householder: WY transforms, Q, QR and least squares. */
#include <corvane_householder.h>
/* Householder primitives, tridiagonal and bidiagonal reduction. */
#include <corvane_reduction.h>
/* Level-2 local-part engines and one-vector triangular solves. */
#include <corvane_level2.h>

#endif /* CORVANE_H */
