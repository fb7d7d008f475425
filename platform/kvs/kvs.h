/* kvs: core library of the Mordax simulation tools.
 *
 * Command-line parsing, file-name resolution, checked allocation, fatal
 * errors, the banner, the run-input reader and the table of interaction
 * function types. Built twice: with KVS_DOUBLE defined "real" is double,
 * otherwise float; both variants export the same C names. */
#ifndef KVS_KVS_H
#define KVS_KVS_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef KVS_DOUBLE
typedef double real;
#else
typedef float real;
#endif

/* Storage of a boolean command-line option (0 = no). */
typedef int kvs_bool;

#if defined(__GNUC__)
#define KVS_NORETURN __attribute__((noreturn))
#define KVS_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KVS_NORETURN
#define KVS_PRINTF(fmt, args)
#endif

/* ---- interaction function types ---------------------------------------- */

enum { KVS_NR_FUNCTYPES = 79 };

/* Flag bits of kvs_ifunc.flags. */
enum {
  KVS_IF_BOND = 0x01,       /* connects its atoms chemically */
  KVS_IF_CONSTRAINT = 0x02, /* a constraint, not a potential */
  KVS_IF_VSITE = 0x04,      /* builds a virtual site from other atoms */
  KVS_IF_RESTRAINT = 0x08,  /* a restraint potential */
  KVS_IF_DIHEDRAL = 0x10,   /* a four-body torsion term */
  KVS_IF_ANGLE = 0x20,      /* a three-body bond-angle term */
  KVS_IF_NONBONDED = 0x40,  /* a pair term between non-bonded atoms */
  KVS_IF_ENERGY = 0x80      /* an energy or state term without interactions */
};

typedef struct {
  const char *name;     /* short name, used in run-input files */
  const char *longname; /* used in messages */
  int nratoms;          /* atoms per interaction */
  const char *params;   /* parameter fields in record order: 'r' real, 'i' int */
  unsigned flags;       /* KVS_IF_* bits */
} kvs_ifunc;

extern const kvs_ifunc interaction_function[KVS_NR_FUNCTYPES];

/* ---- topology record ---------------------------------------------------- */

enum { KVS_MAXPARAMS = 8 };

/* The parameters of one parameter type. The reader writes the member that
 * matches the function type's field list: "ir" uses table, "rri" uses
 * periodic, every all-real list uses reals. */
typedef union {
  struct {
    real c[KVS_MAXPARAMS];
  } reals;
  struct {
    int table;
    real k;
  } table;
  struct {
    real phi;
    real k;
    int mult;
  } periodic;
} kvs_params;

typedef struct {
  real mass;
  real charge;
} kvs_atom;

/* One interaction list: for each interaction the parameter type followed by
 * its atom numbers (0-based); nr counts ints, not interactions. */
typedef struct {
  int nr;
  const int *entries;
} kvs_ilist;

typedef struct {
  int ntypes;               /* number of parameter types */
  const int *ftype;         /* function type of each parameter type */
  const kvs_params *params; /* parameters of each parameter type */
} kvs_forcefield;

typedef struct {
  const char *title;
  int natoms;
  const kvs_atom *atom;
  kvs_forcefield ff;
  kvs_ilist ilist[KVS_NR_FUNCTYPES]; /* indexed by function type */
} kvs_topology;

/* Reads a run-input file; stops with a fatal error on any fault. When
 * version is not null it receives the file's format version. */
kvs_topology *read_top(const char *fn, int *version);
/* Frees a record returned by read_top (null is ignored). */
void kvs_done_top(kvs_topology *top);

/* ---- command line ------------------------------------------------------- */

/* Option kinds. */
enum {
  KVS_ARG_INT = 0,
  KVS_ARG_INT64 = 1,
  KVS_ARG_REAL = 2,
  KVS_ARG_STRING = 3,
  KVS_ARG_TIME = 4,
  KVS_ARG_BOOL = 5,
  KVS_ARG_RVEC = 6,
  KVS_ARG_CHOICE = 7
};

typedef struct {
  const char *option; /* "-name", with its dash */
  int kind;           /* KVS_ARG_* */
  union {
    int *i;
    long long *i64;
    real *r;          /* REAL and TIME: one value; RVEC: three */
    const char **s;
    kvs_bool *b;
    /* CHOICE: slot 0 empty, the choices, a null slot; after parsing slot 0
     * points at the chosen string (the first choice by default). */
    const char **choice;
  } u;
  const char *help;
  int set; /* set by the parser when the option was given */
} kvs_option;

/* File types. */
enum {
  KVS_FT_TEXT = 0,
  KVS_FT_LOG = 1,
  KVS_FT_INDEX = 24,
  KVS_FT_RUN_INPUT = 27
};

/* File modes. */
enum { KVS_FILE_READ = 2, KVS_FILE_WRITE = 4 };

typedef struct {
  int ftp;             /* KVS_FT_* */
  const char *option;  /* null: the file type's own option */
  const char *defname; /* null: the file type's default name */
  int mode;            /* KVS_FILE_READ or KVS_FILE_WRITE */
  const char *name;    /* set by the parser; owned by the library */
} kvs_filenm;

typedef struct kvs_output_env kvs_output_env;

/* Parses the command line into the option and file tables; prints the help
 * and ends the program with status 0 on -h; stops with a fatal error on an
 * unknown option or a bad value. Consumed arguments are removed from argv. */
void parse_common_args(int *argc, char *argv[], unsigned long flags, int nfile,
                       kvs_filenm fnm[], int npargs, kvs_option pa[], int ndesc,
                       const char **desc, int nbugs, const char **bugs,
                       kvs_output_env **oenv);

/* The name of the first file of type ftp in the table (fatal when absent). */
const char *ftp2fn(int ftp, int nfile, const kvs_filenm fnm[]);

/* ---- banner, files, memory, errors -------------------------------------- */

void CopyRight(FILE *out, const char *program);
void thanx(FILE *out);

FILE *ffopen(const char *file, const char *mode);
/* Closes a file from ffopen; a failed write or close is fatal. */
int ffclose(FILE *fp);

void *save_calloc(const char *name, const char *file, int line, size_t nelem,
                  size_t elsize);
void *save_realloc(const char *name, const char *file, int line, void *ptr,
                   size_t nelem, size_t elsize);

void kvs_fatal(int fatal_errno, const char *file, int line, const char *fmt, ...)
    KVS_NORETURN KVS_PRINTF(4, 5);
/* key: "incons", "range", "open", "call", "memory", "comm" or another word. */
void _kvs_error(const char *key, const char *msg, const char *file, int line)
    KVS_NORETURN;

#ifdef __cplusplus
}
#endif

#endif
