// tagbend: writes an index file with one group of atom numbers per bonded
// parameter type (bond angles, proper, improper or Ryckaert-Bellemans
// dihedrals), for per-parameter-set angle distributions.
//
// Built twice from this source: tagbend (real = float) and tagbend_d
// (real = double); the mass and charge filters compare in real.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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
  const T *const *data() const { return blocks_.get(); }

 private:
  CArray<T *> blocks_;
  size_t count_;
};

struct TopologyDeleter {
  void operator()(kvs_topology *top) const { kvs_done_top(top); }
};

// Index file text, formatted piece by piece: a piece is a run of numbers of
// one group, with the group's header when it starts the group and the
// closing empty line when it ends it. Pieces are formatted independently
// (the line breaks follow from a number's position in its group), so two
// threads can share the work while the output stays in order.
struct Piece {
  size_t group;
  size_t first, last;  // numbers [first, last) of the group
};

// Numbers per piece: about 340 kB of text for six-digit atom numbers, so the
// buffers stay cache-sized and are reused instead of touching fresh memory.
constexpr size_t kPieceNumbers = 48'000;

// Two-digit table for the integer formatter.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// Writes " %5d" of a non-negative value; may store blanks up to 16 bytes
// past out (the buffers keep that slack).
inline char *put_number(char *out, uint32_t value) {
  if (value < 100'000'000) {
    // The width comes from comparisons alone, so that the position of the
    // next number does not wait for this one's digits.
    const int digits = 1 + (value >= 10) + (value >= 100) + (value >= 1000) + (value >= 10000) +
                       (value >= 100'000) + (value >= 1'000'000) + (value >= 10'000'000);
    const int width = 1 + std::max(digits, 5);
    // Eight digits at once, the first in the lowest byte: two halves of
    // four digits in 32-bit lanes, split into pairs in 16-bit lanes and
    // into digits in bytes (the divisions by 100 and 10 as multiplications,
    // exact for these ranges). Zeros in front become blanks.
    uint64_t x = value / 10000 | uint64_t{value % 10000} << 32;
    const uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007F;
    x = (x - hundreds * 100) << 16 | hundreds;
    const uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000F;
    x = (x - tens * 10) << 8 | tens;
    const uint64_t blanks = digits == 8 ? 0 : ~uint64_t{0} >> (8 * digits);
    const uint64_t text = (x | 0x3030303030303030) ^ (blanks & 0x1010101010101010);
    // A blank, then the last width - 1 characters of the text.
    const uint64_t field = text >> (8 * (9 - width));
    *out = ' ';
    std::memcpy(out + 1, &field, 8);
    return out + width;
  }
  std::memcpy(out, "                ", 16);
  unsigned digits = 1;
  for (uint32_t v = value; v >= 10; v /= 10) ++digits;
  char *p = out + digits + 1;
  char *const stop = p;
  while (value >= 100) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * (value % 100)], 2);
    value /= 100;
  }
  if (value >= 10) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * value], 2);
  } else {
    *--p = static_cast<char>('0' + value);
  }
  return stop;
}

class IndexText {
 public:
  IndexText(const char *const *names, const int *const *index) : names_(names), index_(index) {}

  // The largest text of a piece: header, eleven columns per number (atom
  // numbers stay below 2^31), line breaks, and the formatter's slack.
  static size_t capacity() { return 2 + 124 + 3 + kPieceNumbers * 12 + 2 + 16; }

  // Formats a piece into out (capacity() bytes); returns its length.
  size_t format(const Piece &piece, const size_t group_count, char *out) const {
    char *p = out;
    if (piece.first == 0) {
      const size_t length = std::strlen(names_[piece.group]);
      *p++ = '[';
      *p++ = ' ';
      std::memcpy(p, names_[piece.group], length);
      p += length;
      std::memcpy(p, " ]\n", 3);
      p += 3;
    }
    const int *numbers = index_[piece.group];
    // Twelve numbers per line.
    size_t column = piece.first % 12;
    for (size_t k = piece.first; k < piece.last; ++k) {
      p = put_number(p, static_cast<uint32_t>(numbers[k]) + 1);
      if (++column == 12) {
        *p++ = '\n';
        column = 0;
      }
    }
    if (piece.last == group_count) *p++ = '\n';
    return static_cast<size_t>(p - out);
  }

 private:
  const char *const *names_;
  const int *const *index_;
};

// Writes the pieces in order. Both threads take the next piece to format
// as it comes (into a ring of buffers, one per piece in flight); this one
// also does all the writing, so it formats whenever the piece it has to
// write next is not ready yet, and the second thread formats the rest.
void write_pieces(FILE *out, const IndexText &text, const std::vector<Piece> &pieces,
                  const std::vector<size_t> &group_counts) {
  constexpr size_t kSlots = 3;  // one written, two formatted meanwhile
  struct Slot {
    std::unique_ptr<char[]> text;
    size_t used = 0;
    bool ready = false;
  };
  std::array<Slot, kSlots> slots;
  for (Slot &s : slots) s.text = std::make_unique_for_overwrite<char[]>(IndexText::capacity());
  std::mutex lock;
  std::condition_variable changed;
  size_t next = 0;     // the next piece to format
  size_t written = 0;  // pieces written so far
  bool finished = false;

  // Formats the next piece when its buffer is free; false when there is
  // none to take. Called with guard locked; unlocks it while formatting.
  const auto format_next = [&](std::unique_lock<std::mutex> &guard) {
    if (next == pieces.size() || next == written + kSlots) return false;
    const size_t i = next++;
    Slot &s = slots[i % kSlots];
    guard.unlock();
    const size_t used = text.format(pieces[i], group_counts[pieces[i].group], s.text.get());
    guard.lock();
    s.used = used;
    s.ready = true;
    changed.notify_all();
    return true;
  };

  std::jthread helper;
  if (pieces.size() > 1) {
    try {
      helper = std::jthread([&] {
        std::unique_lock guard(lock);
        while (!finished)
          if (!format_next(guard)) changed.wait(guard);
      });
    } catch (const std::system_error &) {
      // No second thread: this one formats everything.
    }
  }
  std::unique_lock guard(lock);
  for (size_t i = 0; i < pieces.size(); ++i) {
    Slot &s = slots[i % kSlots];
    while (!s.ready)
      if (!format_next(guard)) changed.wait(guard);
    guard.unlock();
    std::fwrite(s.text.get(), 1, s.used, out);
    guard.lock();
    s.ready = false;
    ++written;
    changed.notify_all();
  }
  finished = true;
  changed.notify_all();
}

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

// The mass and charge filters: light atoms are dropped with -nohyd, light
// atoms with a small charge with -hq.
class Filter {
 public:
  Filter(const kvs_atom *atom, size_t n, bool include_light, real hq)
      : atom_(atom), n_(n), include_light_(include_light), hq_(hq) {}

  bool accepts(const int *atoms) const {
    const real light_limit = 1.5;
    bool accept = true;
    if (!include_light_)
      for (size_t m = 0; m < n_; ++m)
        if (atom_[atoms[m]].mass < light_limit) accept = false;
    // The charge test runs whenever -hq is not 0, but only a positive value
    // can exceed a magnitude: skipping the rest saves a random access per
    // atom on large systems without changing any result.
    if (hq_ > 0)
      for (size_t m = 0; m < n_; ++m) {
        const kvs_atom &a = atom_[atoms[m]];
        if (a.mass < light_limit && hq_ > std::abs(a.charge)) accept = false;
      }
    return accept;
  }

 private:
  const kvs_atom *atom_;
  size_t n_;
  bool include_light_;
  real hq_;
};

// Runs work(0) and work(1) at once, the second on a thread of its own (or
// after the first when no thread can be had).
template <class Work>
void in_two_halves(Work &&work) {
  std::jthread helper;
  try {
    helper = std::jthread([&work] { work(1); });
  } catch (const std::system_error &) {
    work(1);
  }
  work(0);
}

// The interactions of the selected function types, in two halves: half 0
// holds the first part of every list, half 1 the rest. A group's
// interactions all come from one list (its parameter type has one function
// type), so half 0's interactions of a group precede half 1's.
template <class Visit>
void for_each_interaction(const Selection &sel, const int *ft_ind, const kvs_topology &top,
                          int half, Visit &&visit) {
  for (int j = 0; j < sel.nft; ++j) {
    const int ftype = sel.ft[j];
    const kvs_ilist &list = top.ilist[ftype];
    const int stride = 1 + interaction_function[ftype].nratoms;
    const int middle = list.nr / stride / 2 * stride;
    const int first = half == 0 ? 0 : middle, last = half == 0 ? middle : list.nr;
    for (int k = first; k < last; k += stride) {
      const int *entry = list.entries + k;
      visit(ft_ind[entry[0]], entry + 1);
    }
  }
}

// Collects the atoms of every accepted interaction into the group of its
// parameter type. Each group's array holds n x (a multiple of 1000)
// numbers, the size that growing it in steps of 1000 interactions reaches;
// the groups are counted first so that every array is sized once, all in
// one block (growing them step by step in place of that cost a page fault
// per 4 kB and a copy on every move). Both the counting and the copying
// run in two halves at once; the second half's atoms of a group go after
// the first half's.
void fill_ang(const Selection &sel, const int *ft_ind, const kvs_topology &top,
              const Filter &filter, int *nr, int **index, CArray<int> &storage) {
  const size_t n = static_cast<size_t>(sel.n);
  const size_t ngroups = static_cast<size_t>(
      std::count_if(ft_ind, ft_ind + top.ff.ntypes, [](int g) { return g >= 0; }));
  std::array<std::vector<size_t>, 2> accepted{std::vector<size_t>(ngroups, 0),
                                              std::vector<size_t>(ngroups, 0)};
  std::array<bool, 2> without_group{false, false};
  in_two_halves([&](int half) {
    std::vector<size_t> &count = accepted[static_cast<size_t>(half)];
    for_each_interaction(sel, ft_ind, top, half, [&](int g, const int *atoms) {
      if (g == -1)
        without_group[static_cast<size_t>(half)] = true;
      else if (filter.accepts(atoms))
        ++count[static_cast<size_t>(g)];
    });
  });
  if (without_group[0] || without_group[1])
    _kvs_error("incons", "Routine fill_ang", kSource, __LINE__);

  std::vector<size_t> offset(ngroups + 1, 0);
  for (size_t g = 0; g < ngroups; ++g) {
    nr[g] = static_cast<int>(accepted[0][g] + accepted[1][g]);
    const size_t steps = (static_cast<size_t>(nr[g]) + 999) / 1000;
    offset[g + 1] = offset[g] + n * 1000 * steps;
  }
  if (offset[ngroups] == 0) return;
  storage.reset(static_cast<int *>(
      save_realloc("index[indg]", kSource, __LINE__, nullptr, offset[ngroups], sizeof(int))));
  for (size_t g = 0; g < ngroups; ++g) index[g] = storage.get() + offset[g];
  in_two_halves([&](int half) {
    std::vector<size_t> filled(ngroups, 0);
    if (half == 1)
      for (size_t g = 0; g < ngroups; ++g) filled[g] = n * accepted[0][g];
    for_each_interaction(sel, ft_ind, top, half, [&](int g, const int *atoms) {
      if (!filter.accepts(atoms)) return;
      const size_t group = static_cast<size_t>(g);
      int *const to = index[group] + filled[group];
      if (n == 3)  // a copy of fixed length, not a call
        std::memcpy(to, atoms, 3 * sizeof(int));
      else
        std::memcpy(to, atoms, 4 * sizeof(int));
      filled[group] += n;
    });
  });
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
  const CArray<int *> index = checked_calloc<int *>("index", __LINE__, ngroups);
  CArray<int> index_storage;
  const size_t n = static_cast<size_t>(sel.n);
  fill_ang(sel, ft_ind.get(), *top, Filter(top->atom, n, include_light != 0, hq), nr.get(),
           index.get(), index_storage);

  FILE *out = ffopen(ftp2fn(KVS_FT_INDEX, kFiles, fnm), "w");
  std::vector<Piece> pieces;
  std::vector<size_t> group_counts(ngroups);
  for (size_t g = 0; g < ngroups; ++g) {
    group_counts[g] = n * static_cast<size_t>(nr[g]);
    for (size_t first = 0; first < group_counts[g]; first += kPieceNumbers)
      pieces.push_back({g, first, std::min(first + kPieceNumbers, group_counts[g])});
  }
  write_pieces(out, IndexText(grpnames.data(), index.get()), pieces, group_counts);
  ffclose(out);
  thanx(stderr);
  return 0;
}
