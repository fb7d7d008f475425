/*
 * Corvane: application interface, packing, local-part copies and
 * out-of-core files. Included by corvane.h.
 *
 * Application interface in brief (every process of the grid):
 *
 *   CRV_API_begin();                         // collective
 *   CRV_Obj_API_open(a);                     // collective
 *   CRV_API_axpy_global_to_matrix(m, n, &one, a, i0, j0, buf, ldim);  // any process, any block
 *   CRV_Obj_API_close(a);                    // collective: remote pieces arrive here
 *   CRV_API_end();                           // collective
 *
 * Contributions are added (never scaled: alpha is ignored). Reads
 * (CRV_API_axpy_matrix_to_global) add the object's block into the caller's
 * buffer; the buffer must stay valid until the next CRV_Obj_API_sync,
 * CRV_Obj_API_close or CRV_API_end, which are collective over all processes.
 */
#ifndef CORVANE_API_H
#define CORVANE_API_H

#include <mpi.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interface state. */
#define CRV_API_STATE_ACTIVE 73
#define CRV_API_STATE_INACTIVE 74

/* ------------------------------------------------ application interface */

int CRV_API_begin(void);
int CRV_API_end(void);
int CRV_API_state(int *state);
int CRV_Obj_API_open(CRV_Obj obj);
int CRV_Obj_API_close(CRV_Obj obj);
int CRV_Obj_API_mode(CRV_Obj obj, int *mode);
int CRV_Obj_API_sync(CRV_Obj obj);

/* Displacements are global indices in the template's index base. */
int CRV_API_axpy_global_to_matrix(int m, int n, void *alpha, CRV_Obj obj, int disp_row,
                                  int disp_col, void *buffer, int ldim);
int CRV_API_axpy_matrix_to_global(int m, int n, void *alpha, void *buffer, int ldim, CRV_Obj obj,
                                  int disp_row, int disp_col);
int CRV_API_axpy_global_to_vector(int m, void *alpha, CRV_Obj obj, int disp, void *buffer,
                                  int stride);
int CRV_API_axpy_vector_to_global(int m, void *alpha, void *buffer, int stride, CRV_Obj obj,
                                  int disp);
int CRV_API_multi_axpy_global_to_matrix(int nrows, int ncols, int *row_sizes, int *col_sizes,
                                        void *alpha, CRV_Obj obj, int *row_disps, int *col_disps,
                                        void *buffer, int ldim);
int CRV_API_multi_axpy_matrix_to_global(int nrows, int ncols, int *row_sizes, int *col_sizes,
                                        void *alpha, void *buffer, int ldim, CRV_Obj obj,
                                        int *row_disps, int *col_disps);
int CRV_API_multi_axpy_global_to_vector(int nblocks, int *sizes, void *alpha, CRV_Obj obj,
                                        int *disps, void *buffer, int stride);
int CRV_API_multi_axpy_vector_to_global(int nblocks, int *sizes, void *alpha, void *buffer,
                                        int stride, CRV_Obj obj, int *disps);

/* Message layer behind the interface. Pieces handed to CRV_API_request are
 * added into the owner's part, pieces handed to CRV_API_put are added into
 * the requester's buffer; both by the time the next sync returns. The syncs
 * are collective over all processes. */
int CRV_API_Init_put_buffers(void);
int CRV_API_Init_recv_buffer(void);
int CRV_API_Init_request_buffers(void);
int CRV_API_Init_open_objects_list(void);
int CRV_API_Free_open_objects_list(void);
int CRV_API_Free_request_buffers(void);
int CRV_API_Free_recv_buffer(void);
int CRV_API_Free_put_buffers(void);
int CRV_API_add_obj_to_open_objects_list(CRV_Obj obj);
int CRV_API_delete_obj_from_open_objects_list(CRV_Obj obj);
int CRV_API_number_open_objects(int *count);
/* -1 when obj is not open. */
int CRV_Obj_index_in_open_objects(CRV_Obj obj, int *index);
int CRV_API_request(MPI_Datatype datatype, int rows, int cols, void *buffer, int ldim, int owner,
                    int index, int disp_row, int disp_col);
int CRV_API_put(MPI_Datatype datatype, int rows, int cols, void *buffer, int ldim, int owner,
                int index, int disp_row, int disp_col);
int crv2_api_sync_request(int during_sync);
int crv2_api_sync_put(int during_sync);
int CRV_API_flush_sync_messages(void);

/* --------------------------------------------- packing, local-part copies */

/* The third argument of the row forms is not read. */
int CRV_Pack_from_mv_to_pmv_onto_row(CRV_Obj mv, void *buffer, void *unused);
int CRV_Unpack_from_pmv_onto_row_to_mv(CRV_Obj mv, void *buffer, void *unused);
/* Segment displacements (and counts for the column forms) per partner, in
 * elements from base. */
int CRV_Pack_from_pmv_onto_row_to_mv(CRV_Obj pmv, void *base, int *unused, int *displs,
                                     CRV_Obj mv);
int CRV_Unpack_from_mv_to_pmv_onto_row(CRV_Obj pmv, void *base, int *unused, int *displs,
                                       CRV_Obj mv);
int CRV_Pack_from_pmv_onto_col_to_mv(CRV_Obj pmv, void *base, int *counts, int *displs,
                                     CRV_Obj mv);
int CRV_Unpack_from_mv_to_pmv_onto_col(CRV_Obj pmv, void *base, int *counts, int *displs,
                                       CRV_Obj mv);
int CRV_Copy_local_part_from_mv_to_msc(CRV_Obj mv, CRV_Obj msc);
int CRV_Copy_local_part_from_matrix_to_msc(CRV_Obj a, CRV_Obj msc);
int CRV_Copy_local_part_from_msc_to_matrix(CRV_Obj msc, CRV_Obj a);

/* ------------------------------------------------------- out-of-core files */

int CRV_File_create(const char *path, MPI_Datatype datatype, int n, int *fd);
int CRV_File_open(const char *path, MPI_Datatype unused_datatype, int unused_n, int *fd);
int CRV_File_close(int fd);
int CRV_File_unlink(const char *path);
int CRV_Write(int length, const void *data, int fd, int offset);
int CRV_Read(int length, int fd, int offset, void *buffer);
int CRV_Write_matrix(int length, int count, const char *data, int step, int fd, int offset,
                     int file_step);
int CRV_Read_matrix(int length, int count, int fd, int offset, int file_step, char *buffer,
                    int step);
int CRV_OOC_Copy(CRV_Obj from, CRV_Obj to);
int CRV_Copy_to_ooc_matrix(CRV_Obj from, CRV_Obj to);
int CRV_Copy_from_ooc_matrix(CRV_Obj from, CRV_Obj to);
int CRV_Copy_to_ooc_mv(void);
int CRV_Copy_from_ooc_mv(void);
int CRV_Copy_to_ooc_msc(void);
int CRV_Copy_from_ooc_msc(void);

/* An out-of-core matrix: distributed like CRV_Matrix_create, but each
 * process's local part lives in its own file fd (opened by the caller, for
 * example with CRV_File_create), starting at byte offset file_offset, column
 * after column file_ldim elements apart (file_ldim >= the local length; 0
 * picks the local length). The file is neither closed nor removed by
 * CRV_Obj_free. Only CRV_OOC_Copy and the queries accept such an object:
 * CRV_Obj_ooc is 1, CRV_Obj_local_fd gives fd, CRV_Obj_local_buffer the byte
 * offset (as a pointer value) and CRV_Obj_local_ldim file_ldim. */
int CRV_Matrix_create_ooc(MPI_Datatype datatype, int length, int width, CRV_Template t,
                          int align_row, int align_col, int fd, int file_offset, int file_ldim,
                          CRV_Obj *new_obj);

/* File statistics: bytes moved and seconds spent, per direction, since the
 * last reset. */
int CRV_File_stats_write(long bytes, double seconds);
int CRV_File_stats_read(long bytes, double seconds);
int CRV_File_stats_get(long *bytes_written, double *seconds_writing, long *bytes_read,
                       double *seconds_reading);
int CRV_File_stats_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_API_H */
