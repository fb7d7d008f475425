// tagbend: writes an index file with one group of atom numbers per bonded
// parameter type (bond angles, proper, improper or Ryckaert-Bellemans
// dihedrals), for per-parameter-set angle distributions.
//
// Built twice from this source: tagbend (real = float) and tagbend_d
// (real = double); the mass and charge filters compare in real.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kvs.h"

namespace {

constexpr const char *kSource = "src/tools/tagbend";

// Memory from the checked allocator, released with free.
struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};
template <class T>
using CArray = std::unique_ptr<T[], FreeDeleter>;

template <class T>
CArray<T> checked_calloc(const char *label, int line, size_t count) {
  return CArray<T>(static_cast<T *>(save_calloc(label, kSource, line, count, sizeof(T))));
}

template <class T>
void checked_grow(CArray<T> &array, const char *label, int line, size_t count) {
  T *grown = static_cast<T *>(save_realloc(label, kSource, line, array.get(), count, sizeof(T)));
  (void)array.release();  // realloc has taken over the old block
  array.reset(grown);
}

// An array of separately allocated blocks (group names, group atom lists).
template <class T>
class BlockArray {
 public:
  BlockArray(const char *label, int line, size_t count)
      : blocks_(checked_calloc<T *>(label, line, count)), count_(count) {}
  BlockArray(const BlockArray &) = delete;
  BlockArray &operator=(const BlockArray &) = delete;
  ~BlockArray() {
    for (size_t i = 0; i < count_; ++i) std::free(blocks_[i]);
  }
  T *&operator[](size_t i) { return blocks_[i]; }
  T *operator[](size_t i) const { return blocks_[i]; }

 private:
  CArray<T *> blocks_;
  size_t count_;
};

struct TopologyDeleter {
  void operator()(kvs_topology *top) const { kvs_done_top(top); }
};

// Buffered writer of " %5d"-formatted numbers: printf per number would
// dominate the run time on systems with millions of angles.
class IndexWriter {
 public:
  explicit IndexWriter(FILE *out) : out_(out) {}
  IndexWriter(const IndexWriter &) = delete;
  IndexWriter &operator=(const IndexWriter &) = delete;
  ~IndexWriter() { flush(); }

  void group_header(const char *name) {
    flush();
    std::fprintf(out_, "[ %s ]\n", name);
  }

  // " %5d": a blank, then the number right-aligned in five columns.
  void number(int value) {
    if (used_ + kMaxNumber > sizeof buffer_) flush();
    char digits[16] = {};
    const size_t length = static_cast<size_t>(std::to_chars(digits, digits + 12, value).ptr - digits);
    buffer_[used_++] = ' ';
    for (size_t pad = length; pad < 5; ++pad) buffer_[used_++] = ' ';
    // A fixed-size copy compiles to two moves; the bytes past the digits
    // are overwritten by whatever comes next.
    std::memcpy(buffer_ + used_, digits, sizeof digits);
    used_ += length;
  }

  void newline() {
    if (used_ + 1 > sizeof buffer_) flush();
    buffer_[used_++] = '\n';
  }

  void flush() {
    if (used_ != 0) std::fwrite(buffer_, 1, used_, out_);
    used_ = 0;
  }

 private:
  static constexpr size_t kMaxNumber = 1 + 5 + 16;  // blank, padding, digit copy
  FILE *out_;
  char buffer_[1 << 16];
  size_t used_ = 0;
};

// The function types chosen by -type and the atoms written per interaction.
struct Selection {
  CArray<int> ft;
  int nft = 0;
  int n = 0;
};

Selection select_function_types(char kind) {
  Selection s;
  switch (kind) {
    case 'a':
      for (int i = 0; i < KVS_NR_FUNCTYPES; ++i)
        if (i == 16 || (interaction_function[i].flags & KVS_IF_ANGLE)) {
          checked_grow(s.ft, "ft", __LINE__, static_cast<size_t>(s.nft) + 1);
          s.ft[s.nft++] = i;
        }
      s.n = 3;
      return s;
    case 'i':
    case 'r':
    case 'd':
      s.ft = checked_calloc<int>("ft", __LINE__, 1);
      s.ft[0] = kind == 'i' ? 20 : kind == 'r' ? 18 : 17;
      s.nft = 1;
      s.n = 4;
      return s;
  }
  kvs_fatal(0, kSource, __LINE__, "Unknown angle type '%c'", kind);
}

// The group name of a parameter type. Names of extreme values (three reals
// near 1e38 print over 124 characters) are cut short inside the buffer.
void format_group_name(char (&name)[125], int ftype, const kvs_params &p) {
  const auto d = [](real v) { return static_cast<double>(v); };
  switch (ftype) {
    case 10: std::snprintf(name, sizeof name, "Theta=%.1f_%.2f", d(p.reals.c[0]), d(p.reals.c[1])); break;
    case 11: std::snprintf(name, sizeof name, "Cos_th=%.1f_%.2f", d(p.reals.c[0]), d(p.reals.c[1])); break;
    case 14: std::snprintf(name, sizeof name, "UB_th=%.1f_%.2f2f", d(p.reals.c[0]), d(p.reals.c[1])); break;
    case 15:
      std::snprintf(name, sizeof name, "Q_th=%.1f_%.2f_%.2f", d(p.reals.c[0]), d(p.reals.c[1]),
                    d(p.reals.c[2]));
      break;
    case 16: std::snprintf(name, sizeof name, "Table=%d_%.2f", p.table.table, d(p.table.k)); break;
    case 17:
      std::snprintf(name, sizeof name, "Phi=%.1f_%d_%.2f", d(p.periodic.phi), p.periodic.mult,
                    d(p.periodic.k));
      break;
    case 18: std::snprintf(name, sizeof name, "RB-A1=%.2f", d(p.reals.c[1])); break;
    case 20: std::snprintf(name, sizeof name, "Xi=%.1f_%.2f", d(p.reals.c[0]), d(p.reals.c[1])); break;
    default:
      kvs_fatal(0, kSource, __LINE__, "Unsupported function type '%s' selected",
                interaction_function[ftype].longname);
  }
}

char *copy_name(const char *name) {
  const size_t length = std::strlen(name);
  char *copy = static_cast<char *>(save_calloc("grpnames", kSource, __LINE__, length + 1, 1));
  std::memcpy(copy, name, length);
  return copy;
}

// Collects the atoms of every accepted interaction into the group of its
// parameter type; light atoms are dropped with -nohyd, light atoms with a
// small charge with -hq.
void fill_ang(const Selection &sel, const int *ft_ind, const kvs_topology &top, bool include_light,
              real hq, int *nr, BlockArray<int> &index) {
  const real light_limit = 1.5;
  const size_t n = static_cast<size_t>(sel.n);
  for (int j = 0; j < sel.nft; ++j) {
    const int ftype = sel.ft[j];
    const kvs_ilist &list = top.ilist[ftype];
    const int stride = 1 + interaction_function[ftype].nratoms;
    for (int k = 0; k < list.nr; k += stride) {
      const int *entry = list.entries + k;
      const int g = ft_ind[entry[0]];
      if (g == -1) _kvs_error("incons", "Routine fill_ang", kSource, __LINE__);
      const int *atoms = entry + 1;
      bool accept = true;
      if (!include_light)
        for (size_t m = 0; m < n; ++m)
          if (top.atom[atoms[m]].mass < light_limit) accept = false;
      // The charge test runs whenever -hq is not 0, but only a positive
      // value can exceed a magnitude: skipping the rest saves a random
      // access per atom on large systems without changing any result.
      if (hq > 0)
        for (size_t m = 0; m < n; ++m) {
          const kvs_atom &a = top.atom[atoms[m]];
          if (a.mass < light_limit && hq > std::abs(a.charge)) accept = false;
        }
      if (!accept) continue;
      if (nr[g] % 1000 == 0)
        index[static_cast<size_t>(g)] = static_cast<int *>(
            save_realloc("index[indg]", kSource, __LINE__, index[static_cast<size_t>(g)],
                         n * (static_cast<size_t>(nr[g]) + 1000), sizeof(int)));
      int *slot = index[static_cast<size_t>(g)] + n * static_cast<size_t>(nr[g]);
      for (size_t m = 0; m < n; ++m) slot[m] = atoms[m];
      ++nr[g];
    }
  }
}

}  // namespace

int main(int argc, char *argv[]) {
  static const char *desc[] = {
      "[TT]tagbend[tt] makes an index file for calculation of",
      "angle distributions etc. It uses a run input file ([TT].tpx[tt]) for the",
      "definitions of the angles, dihedrals etc.",
  };
  static const char *opt_type[] = {nullptr, "angle", "dihedral", "improper", "ryckaert-bellemans",
                                   nullptr};
  static kvs_bool include_light = 1;
  static real hq = -1;
  kvs_option pa[] = {
      {"-type", KVS_ARG_CHOICE, {.choice = opt_type}, "Type of angle", 0},
      {"-hyd", KVS_ARG_BOOL, {.b = &include_light}, "Include angles with atoms with mass < 1.5", 0},
      {"-hq", KVS_ARG_REAL, {.r = &hq},
       "Ignore angles with atoms with mass < 1.5 and magnitude of their charge less than this value",
       0},
  };
  kvs_filenm fnm[] = {
      {KVS_FT_RUN_INPUT, nullptr, nullptr, KVS_FILE_READ, nullptr},
      {KVS_FT_INDEX, nullptr, "angle", KVS_FILE_WRITE, nullptr},
  };
  constexpr int kFiles = sizeof fnm / sizeof fnm[0];
  kvs_output_env *oenv = nullptr;

  CopyRight(stderr, argv[0]);
  parse_common_args(&argc, argv, 0, kFiles, fnm, sizeof pa / sizeof pa[0], pa, 3, desc, 0, nullptr,
                    &oenv);

  const Selection sel = select_function_types(opt_type[0][0]);

  const std::unique_ptr<kvs_topology, TopologyDeleter> top(
      read_top(ftp2fn(KVS_FT_RUN_INPUT, kFiles, fnm), nullptr));
  const int ntypes = top->ff.ntypes;

  size_t ngroups = 0;
  for (int i = 0; i < ntypes; ++i)
    for (int j = 0; j < sel.nft; ++j)
      if (top->ff.ftype[i] == sel.ft[j]) ++ngroups;
  BlockArray<char> grpnames("grpnames", __LINE__, ngroups);
  const CArray<int> ft_ind = checked_calloc<int>("ft_ind", __LINE__, static_cast<size_t>(ntypes));

  int ngrp = 0;
  for (int i = 0; i < ntypes; ++i) {
    ft_ind[i] = -1;
    for (int j = 0; j < sel.nft; ++j)
      if (top->ff.ftype[i] == sel.ft[j]) {
        ft_ind[i] = ngrp;
        char name[125];
        format_group_name(name, sel.ft[j], top->ff.params[i]);
        grpnames[static_cast<size_t>(ngrp)] = copy_name(name);
        ++ngrp;
      }
  }

  const CArray<int> nr = checked_calloc<int>("nr", __LINE__, ngroups);
  BlockArray<int> index("index", __LINE__, ngroups);
  fill_ang(sel, ft_ind.get(), *top, include_light != 0, hq, nr.get(), index);

  FILE *out = ffopen(ftp2fn(KVS_FT_INDEX, kFiles, fnm), "w");
  {
    IndexWriter writer(out);
    const size_t n = static_cast<size_t>(sel.n);
    for (size_t g = 0; g < ngroups; ++g) {
      if (nr[g] <= 0) continue;
      writer.group_header(grpnames[g]);
      const size_t count = n * static_cast<size_t>(nr[g]);
      for (size_t k = 0; k < count; ++k) {
        writer.number(index[g][k] + 1);
        if (k % 12 == 11) writer.newline();
      }
      writer.newline();
    }
  }
  ffclose(out);
  thanx(stderr);
  return 0;
}
