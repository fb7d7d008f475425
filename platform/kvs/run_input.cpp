// Reader of the text run-input format, version 1.
//
// One pass over the text in memory: every field is converted where it
// stands, so the time is linear in the file size. Every fault names the
// file and line.
#include "run_input.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "internal.hpp"

namespace kvs {
namespace {

constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
constexpr bool ends_field(char c) { return is_blank(c) || c == '\n' || c == '#'; }
constexpr bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// A field as it may appear in a message: printable ASCII, at most 40 characters.
std::string quoted(std::string_view token) {
  constexpr std::size_t kMax = 40;
  std::string s = "'";
  for (std::size_t i = 0; i < std::min(token.size(), kMax); ++i) {
    const unsigned char c = static_cast<unsigned char>(token[i]);
    s += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  if (token.size() > kMax) s += "...";
  return s + "'";
}

std::string range_text(long long lo, long long hi) {
  if (lo > hi) return "(there are none)";
  char text[64];
  std::snprintf(text, sizeof text, "(%lld to %lld)", lo, hi);
  return text;
}

const char *precision_name() { return sizeof(real) == sizeof(float) ? "single" : "double"; }

// A short decimal such as "-0.27" or "12.011" (no exponent, few digits)
// converted exactly: its digits as an integer and the power of ten are
// both exact in real, so one division rounds correctly, as from_chars
// does. Returns the end of the field, or null for anything else.
const char *short_decimal(const char *q, const char *end, real &value) {
  // Digits whose integer is exact in real, and the largest exact power of ten.
  constexpr int kMaxDigits = sizeof(real) == sizeof(float) ? 7 : 15;
  constexpr int kMaxScale = sizeof(real) == sizeof(float) ? 10 : 22;
  const bool negative = q != end && *q == '-';
  if (negative) ++q;
  std::uint64_t digits = 0;
  int count = 0, scale = 0;
  const char *const first = q;
  for (; q != end && is_digit(*q); ++q, ++count) digits = digits * 10 + static_cast<unsigned>(*q - '0');
  if (q == first) return nullptr;
  if (q != end && *q == '.') {
    const char *const fraction = ++q;
    for (; q != end && is_digit(*q); ++q, ++count) digits = digits * 10 + static_cast<unsigned>(*q - '0');
    scale = static_cast<int>(q - fraction);
    if (scale == 0) return nullptr;
  }
  if (count > kMaxDigits || scale > kMaxScale || (q != end && !ends_field(*q))) return nullptr;
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const real magnitude =
      static_cast<real>(digits) / static_cast<real>(kPowers[static_cast<std::size_t>(scale)]);
  value = negative ? -magnitude : magnitude;
  return q;
}

// Plain lines, the bulk of generated files, are read by the short paths
// below: fields of digits (and short decimals) separated by spaces only.
// Each returns where its field or line ends (a line at its newline or the
// end of the text), or null for anything else, which then goes through the
// checks of the general path.

const char *skip_spaces(const char *q, const char *end) {
  while (q != end && *q == ' ') ++q;
  return q;
}

// The run of digits at q when it is shorter than eight, read eight bytes at
// a time: returns its length (0 when q holds no digit) and stores its
// value; -1 when eight bytes are not at hand or all eight are digits.
inline int short_digit_run(const char *q, const char *end, std::uint64_t &value) {
  if (end - q < 8) return -1;
  std::uint64_t chunk;
  std::memcpy(&chunk, q, sizeof chunk);
  // A byte is a digit when its high half is 3 and its low half below 10.
  constexpr std::uint64_t kLow = 0x0F0F0F0F0F0F0F0F, kHigh = 0xF0F0F0F0F0F0F0F0;
  const std::uint64_t not_digit =
      ((chunk & kHigh) ^ 0x3030303030303030) | (((chunk & kLow) + 0x0606060606060606) & kHigh);
  if (not_digit == 0) return -1;
  const int length = std::countr_zero(not_digit) / 8;  // bytes before the first non-digit
  if (length == 0) return 0;
  // The digits moved to the top (leading zeros below them), then combined
  // pairwise: 8 digits -> 4 -> 2 -> 1.
  std::uint64_t v = (chunk & kLow) << (8 * (8 - length));
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
       (((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
      32;
  value = static_cast<std::uint32_t>(v);
  return length;
}

// A plain number of at most ten digits followed by a space or the line end.
const char *plain_number(const char *q, const char *end, unsigned long long &value) {
  std::uint64_t run = 0;
  if (const int length = short_digit_run(q, end, run); length >= 0) {
    if (length == 0 || (q[length] != ' ' && q[length] != '\n')) return nullptr;
    value = run;
    return q + length;
  }
  const char *const digits = q;
  value = 0;
  while (q != end && is_digit(*q)) value = value * 10 + static_cast<unsigned>(*q++ - '0');
  if (q == digits || q - digits > 10 || (q != end && *q != ' ' && *q != '\n')) return nullptr;
  return q;
}

// The end of a plain line whose fields have been read up to q.
const char *plain_line_end(const char *q, const char *end) {
  q = skip_spaces(q, end);
  return q == end || *q == '\n' ? q : nullptr;
}

// A line of count plain numbers.
const char *plain_numbers(const char *q, const char *end, int count, unsigned long long *values) {
  for (int i = 0; i < count; ++i)
    if (!(q = plain_number(skip_spaces(q, end), end, values[i]))) return nullptr;
  return plain_line_end(q, end);
}

// Walks the text record by record (a record is a line holding fields) and
// field by field, keeping the line number for messages.
class Scanner {
 public:
  Scanner(std::string_view text, std::string_view file)
      : p_(text.data()), end_(text.data() + text.size()), file_(file) {}

  // Moves to the first field of the next line that has one; false at the end.
  bool next_record() {
    for (;;) {
      skip_blanks();
      if (p_ == end_) return false;
      if (*p_ == '#') skip_comment();
      if (p_ == end_) return false;
      if (*p_ != '\n') return true;
      ++p_;
      ++line_;
    }
  }

  bool has_field() {
    skip_blanks();
    return p_ != end_ && *p_ != '\n' && *p_ != '#';
  }

  std::string_view word() {
    skip_blanks();
    const char *start = p_;
    while (p_ != end_ && !ends_field(*p_)) ++p_;
    return {start, static_cast<std::size_t>(p_ - start)};
  }

  std::string_view peek_word() {
    const char *saved = p_;
    const std::string_view w = word();
    p_ = saved;
    return w;
  }

  // The rest of the line up to a comment, without surrounding blanks.
  std::string_view rest_of_line() {
    skip_blanks();
    const char *start = p_;
    while (p_ != end_ && *p_ != '\n' && *p_ != '#') ++p_;
    const char *stop = p_;
    while (stop != start && is_blank(stop[-1])) --stop;
    return {start, static_cast<std::size_t>(stop - start)};
  }

  // Finishes the line: only blanks or a comment may be left on it.
  void end_record(const char *after) {
    if (has_field()) fail("unexpected field " + quoted(word()) + " after " + after);
    if (p_ != end_ && *p_ == '#') skip_comment();
    if (p_ != end_) {
      ++p_;
      ++line_;
    }
  }

  // An integer field in [lo, hi]; what names the field in messages.
  long long integer(const char *what, long long lo, long long hi) {
    if (!has_field()) fail(std::string("missing ") + what);
    const char *start = p_;
    const char *q = p_;
    const bool negative = *q == '-';
    if (*q == '-' || *q == '+') ++q;
    const char *digits = q;
    unsigned long long magnitude = 0;
    bool overflow = false;
    for (; q != end_ && is_digit(*q); ++q) {
      if (magnitude > 100'000'000'000'000'000ULL)
        overflow = true;
      else
        magnitude = magnitude * 10 + static_cast<unsigned>(*q - '0');
    }
    if (q == digits || (q != end_ && !ends_field(*q))) {
      p_ = start;
      fail(std::string("expected ") + what + ", found " + quoted(word()));
    }
    p_ = q;
    const long long value =
        negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    if (overflow || value < lo || value > hi)
      fail(std::string(what) + " " + quoted({start, static_cast<std::size_t>(q - start)}) +
           " out of range " + range_text(lo, hi));
    return value;
  }

  // A number in [1, hi] such as an atom or parameter type; plain digits take
  // a short path, anything else goes through integer() for its checks and
  // messages.
  long long number_field(const char *what, long long hi) {
    const char *q = p_;
    while (q != end_ && (*q == ' ' || *q == '\t')) ++q;
    const char *digits = q;
    unsigned long long value = 0;
    while (q != end_ && is_digit(*q) && q - digits < 12) {
      value = value * 10 + static_cast<unsigned>(*q - '0');
      ++q;
    }
    if (q != digits && q - digits < 12 && (q == end_ || ends_field(*q)) && value >= 1 &&
        value <= static_cast<unsigned long long>(hi)) {
      p_ = q;
      return static_cast<long long>(value);
    }
    return integer(what, 1, hi);
  }

  // Where the scanner stands; jump_to moves it forward by whole lines.
  const char *position() const { return p_; }
  void jump_to(const char *to, std::size_t lines) {
    p_ = to;
    line_ += lines;
  }

  // The first character of the current field, or 0 at the end of the text.
  char peek_char() const { return p_ != end_ ? *p_ : '\0'; }

  // A finite real field, converted straight to the precision of real.
  real real_value(const char *what) {
    if (!has_field()) fail(std::string("missing ") + what);
    const char *start = p_;
    const char *q = p_;
    if (*q == '+' && q + 1 != end_ && q[1] != '-' && q[1] != '+') ++q;
    real value{};
    if (const char *plain_end = short_decimal(q, end_, value)) {
      p_ = plain_end;
      return value;
    }
    const auto [stop, ec] = std::from_chars(q, end_, value);
    if (ec == std::errc::invalid_argument || (stop != end_ && !ends_field(*stop))) {
      p_ = start;
      fail(std::string("expected ") + what + ", found " + quoted(word()));
    }
    if (ec == std::errc::result_out_of_range || !std::isfinite(value)) {
      p_ = start;
      fail(std::string(what) + " " + quoted(word()) + " is not a finite " + precision_name() +
           "-precision number");
    }
    p_ = stop;
    return value;
  }

  [[noreturn]] void fail(const std::string &problem) const {
    throw RunInputError(std::string(file_) + ":" + std::to_string(line_) + ": " + problem);
  }

  std::size_t line() const { return line_; }
  std::size_t bytes_left() const { return static_cast<std::size_t>(end_ - p_); }
  const char *end() const { return end_; }

 private:
  void skip_blanks() {
    while (p_ != end_ && is_blank(*p_)) ++p_;
  }
  void skip_comment() {
    const void *nl = std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_));
    p_ = nl ? static_cast<const char *>(nl) : end_;
  }

  const char *p_;
  const char *end_;
  std::string_view file_;
  std::size_t line_ = 1;
};

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
           return up(x) == up(y);
         });
}

// A function type given by number or by short name (any letter case).
int read_functype(Scanner &in) {
  if (!in.has_field()) in.fail("missing function type");
  const std::string_view token = in.peek_word();
  if (is_digit(token.front()) || token.front() == '-' || token.front() == '+')
    return static_cast<int>(in.integer("function type", 0, KVS_NR_FUNCTYPES - 1));
  in.word();
  for (int i = 0; i < KVS_NR_FUNCTYPES; ++i)
    if (same_name(token, interaction_function[i].name)) return i;
  in.fail("unknown function type " + quoted(token));
}

bool is_keyword(std::string_view w) {
  return w == "atoms" || w == "parameters" || w == "interactions" || w == "title" ||
         w == "run-input";
}

// A section header's promise of entries; checks that they all come.
struct Section {
  std::string name;
  std::size_t line = 0;
  long long count = 0;

  std::string describe() const {
    return "section '" + name + "' (line " + std::to_string(line) + ") declares " +
           std::to_string(count) + (count == 1 ? " entry" : " entries");
  }

  // Moves to entry k (0-based); a missing entry is reported here.
  void expect_entry(Scanner &in, long long k) const {
    if (!in.next_record())
      in.fail(describe() + " but the file ends after " + std::to_string(k));
    if (!is_digit(in.peek_char()) && is_keyword(in.peek_word()))
      in.fail(describe() + " but only " + std::to_string(k) + " follow");
  }
};

// Entries never take less than two bytes, so a count can only reserve what
// the rest of the text could hold.
std::size_t reservation(const Scanner &in, long long count) {
  return std::min(static_cast<std::size_t>(count), in.bytes_left() / 2 + 1);
}

// Sections at least this long are read in two halves at once.
constexpr long long kSplitEntries = 200'000;
// Entries read before the split point is estimated from their length.
constexpr long long kSampleEntries = 1'000;

std::size_t count_newlines(const char *first, const char *last) {
  std::size_t total = 0;
  // Blocks of bytes counted in a small counter, which the compiler vectorises.
  constexpr std::size_t kBlock = 255;
  while (static_cast<std::size_t>(last - first) >= kBlock) {
    unsigned char in_block = 0;
    for (std::size_t i = 0; i < kBlock; ++i) in_block += first[i] == '\n';
    total += in_block;
    first += kBlock;
  }
  for (; first != last; ++first) total += *first == '\n';
  return total;
}

// Plain lines from `line` on, the first as entry `first`: each is stored
// as its entry in values (width values per entry) until a line the short
// path does not take, the entry limit, or the line start `until`.
struct PlainRun {
  std::size_t lines = 0;     // lines taken
  std::size_t newlines = 0;  // line ends passed (the last line may end the text)
  const char *stop = nullptr;  // start of the first line not taken
};

template <class T, class Plain>
PlainRun plain_run(const Plain &plain, const char *line, const char *until, const char *end,
                   T *values, std::size_t width, std::size_t first, std::size_t limit) {
  PlainRun run;
  const char *p = line;
  for (std::size_t entry = first; entry < limit && p < until; ++entry, ++run.lines) {
    const char *stop = plain.parse(p, end, values + entry * width, entry);
    if (stop == nullptr) break;
    p = stop;
    if (p != end) ++p, ++run.newlines;
  }
  run.stop = p;
  return run;
}

// Reads the count entries of a section, width values each, into out.
//
// Plain is the short path of an entry line: plain.parse(line, end, values,
// entry) stores the line's values as entry `entry` and returns the line's
// end, or null for a line it does not take (which read_entry(in, k) then
// reads through the general checks, appending to out).
//
// A long section is read in two halves: a second thread takes the plain
// lines from a line start near the middle on, while this one reads up to
// there. The second thread stores its lines in place, from the entry that
// the number of lines before its start gives (an upper bound: blank and
// comment lines hold no entry); if this thread arrives with fewer entries,
// the lines move down. (Lines that carry their entry number, such as atom
// lines, do not match a wrong guess: the second thread takes none of them
// and this one reads them.)
// Whatever the second thread does not take (faults, comments, blank lines,
// lines past the section) is read here as usual, so every message and line
// number is the same as in a single pass.
template <class T, class Plain, class ReadEntry>
void read_section(Scanner &in, const Section &sec, std::size_t width, const Plain &plain,
                  FlatArray<T> &out, ReadEntry &&read_entry) {
  out.reserve(reservation(in, sec.count) * width);
  const bool can_split = sec.count >= kSplitEntries && std::thread::hardware_concurrency() > 1;
  const char *const section_start = in.position();
  const std::size_t section_line = in.line();

  struct SecondHalf {
    std::size_t first = 0;  // the entry its first line was stored as
    PlainRun run;
  } second;
  const char *split = nullptr;
  std::jthread helper;
  const auto start_helper = [&](long long k) {
    const std::size_t per_entry =
        static_cast<std::size_t>(in.position() - section_start) / static_cast<std::size_t>(k);
    const std::size_t ahead = per_entry * static_cast<std::size_t>(sec.count - k) / 2;
    if (ahead >= in.bytes_left()) return;
    const char *const here = in.position();
    const char *const end = in.end();
    const void *nl = std::memchr(here + ahead, '\n', static_cast<std::size_t>(end - here - ahead));
    if (nl == nullptr) return;
    split = static_cast<const char *>(nl) + 1;
    // Lines before here, entries that fit the array as it is now.
    const std::size_t lines_before = in.line() - section_line;
    const std::size_t limit = std::min(static_cast<std::size_t>(sec.count), out.capacity() / width);
    T *const values = out.data();
    try {
      helper = std::jthread([&second, &plain, here, end, from = split, lines_before, limit,
                             values, width] {
        const std::size_t first = lines_before + count_newlines(here, from);
        second.first = first;
        second.run = plain_run(plain, from, end, end, values, width, first, limit);
      });
    } catch (const std::system_error &) {
      split = nullptr;  // no second thread: one pass
    }
  };

  for (long long k = 0; k < sec.count; ++k) {
    if (can_split && k == kSampleEntries && split == nullptr) start_helper(k);
    if (split != nullptr && in.position() >= split) {
      helper.join();
      const std::size_t entry = static_cast<std::size_t>(k);
      const PlainRun &run = second.run;
      if (in.position() == split && run.lines != 0 && second.first >= entry) {
        if (second.first != entry)
          std::memmove(out.data() + entry * width, out.data() + second.first * width,
                       run.lines * width * sizeof(T));
        out.set_size((entry + run.lines) * width);
        in.jump_to(run.stop, run.newlines);
        k += static_cast<long long>(run.lines);
      }
      split = nullptr;
      if (k == sec.count) break;
    }
    sec.expect_entry(in, k);
    if (out.capacity() - out.size() < width) out.reserve(2 * out.capacity() + width);
    // Plain lines in a row are read as the second thread reads its half,
    // without the per-line checks of the general path: up to the split
    // point, within the room of the array, and stopping at the sample size
    // while the split is still to be made.
    const std::size_t entry = static_cast<std::size_t>(k);
    const long long run_stop =
        can_split && split == nullptr && k < kSampleEntries ? kSampleEntries : sec.count;
    // (Every entry read so far holds width values: out.size() is entry * width.)
    const std::size_t limit = std::min(static_cast<std::size_t>(run_stop), out.capacity() / width);
    const PlainRun run = plain_run(plain, in.position(), split != nullptr ? split : in.end(),
                                   in.end(), out.data(), width, entry, limit);
    if (run.lines == 0) {
      read_entry(in, k);
      continue;
    }
    out.set_size((entry + run.lines) * width);
    in.jump_to(run.stop, run.newlines);
    k += static_cast<long long>(run.lines) - 1;
  }
}

// Atom lines "number mass charge" of short decimals.
struct PlainAtom {
  const char *parse(const char *line, const char *end, kvs_atom *atom, std::size_t entry) const {
    unsigned long long number = 0;
    const char *q = plain_number(skip_spaces(line, end), end, number);
    if (q == nullptr || number != entry + 1) return nullptr;
    kvs_atom a{};
    q = short_decimal(skip_spaces(q, end), end, a.mass);
    if (q == nullptr || q == end || *q != ' ') return nullptr;
    q = short_decimal(skip_spaces(q, end), end, a.charge);
    if (q == nullptr || (q = plain_line_end(q, end)) == nullptr) return nullptr;
    *atom = a;
    return q;
  }
};

void read_atoms(Scanner &in, const Section &sec, RunInput &ri) {
  read_section(in, sec, 1, PlainAtom{}, ri.atoms, [&](Scanner &s, long long k) {
    const long long number = s.integer("atom number", LLONG_MIN, LLONG_MAX);
    if (number != k + 1)
      s.fail("atom number " + std::to_string(number) + " out of sequence (expected " +
             std::to_string(k + 1) + ")");
    kvs_atom atom{};
    atom.mass = s.real_value("mass");
    atom.charge = s.real_value("charge");
    s.end_record("the charge");
    ri.atoms.push_back(atom);
  });
}

void read_parameters(Scanner &in, const Section &sec, RunInput &ri) {
  ri.ftype.reserve(reservation(in, sec.count));
  ri.params.reserve(reservation(in, sec.count));
  for (long long k = 0; k < sec.count; ++k) {
    sec.expect_entry(in, k);
    const long long number = in.integer("parameter type number", LLONG_MIN, LLONG_MAX);
    if (number != k + 1)
      in.fail("parameter type " + std::to_string(number) + " out of sequence (expected " +
              std::to_string(k + 1) + ")");
    const int ftype = read_functype(in);
    const kvs_ifunc &f = interaction_function[ftype];
    const std::string_view fields = f.params;
    auto describe = [&] {
      return "parameter type " + std::to_string(number) + " (" + f.longname + ") takes " +
             std::to_string(fields.size()) + (fields.size() == 1 ? " value" : " values");
    };
    real reals[KVS_MAXPARAMS] = {};
    int ints[KVS_MAXPARAMS] = {};
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!in.has_field()) in.fail(describe() + ", found " + std::to_string(i));
      if (fields[i] == 'r')
        reals[i] = in.real_value("parameter value");
      else
        ints[i] = static_cast<int>(in.integer("integer parameter", INT_MIN, INT_MAX));
    }
    if (in.has_field()) in.fail(describe() + ", found more: " + quoted(in.word()));
    in.end_record("the parameters");

    kvs_params p{};
    if (fields == "ir") {
      p.table.table = ints[0];
      p.table.k = reals[1];
    } else if (fields == "rri") {
      p.periodic.phi = reals[0];
      p.periodic.k = reals[1];
      p.periodic.mult = ints[2];
    } else {
      std::copy(reals, reals + fields.size(), p.reals.c);
    }
    ri.ftype.push_back(ftype);
    ri.params.push_back(p);
  }
}

constexpr int kMaxPlainFields = 16;

// Interaction lines of plain numbers whose parameter type is of the
// section's function type and whose atoms exist.
struct PlainInteraction {
  const std::vector<int> &ftype;  // per parameter type
  int functype;
  int fields;
  unsigned long long natoms;

  const char *parse(const char *line, const char *end, int *values, std::size_t) const {
    unsigned long long v[kMaxPlainFields];
    if (fields > kMaxPlainFields) return nullptr;
    const char *stop = plain_numbers(line, end, fields, v);
    if (stop == nullptr || v[0] < 1 || v[0] > ftype.size() ||
        ftype[static_cast<std::size_t>(v[0] - 1)] != functype)
      return nullptr;
    bool atoms_in_range = true;
    for (int a = 1; a < fields; ++a) atoms_in_range &= v[a] >= 1 && v[a] <= natoms;
    if (!atoms_in_range) return nullptr;
    for (int a = 0; a < fields; ++a) values[a] = static_cast<int>(v[a] - 1);
    return stop;
  }
};

void read_interactions(Scanner &in, const Section &sec, int ftype, RunInput &ri) {
  const kvs_ifunc &f = interaction_function[ftype];
  const long long ntypes = static_cast<long long>(ri.ftype.size());
  const long long natoms = static_cast<long long>(ri.atoms.size());
  FlatArray<int> &list = ri.ilists[static_cast<std::size_t>(ftype)];
  const int fields = 1 + f.nratoms;
  const PlainInteraction plain{ri.ftype, ftype, fields, static_cast<unsigned long long>(natoms)};
  read_section(in, sec, static_cast<std::size_t>(fields), plain, list, [&](Scanner &s, long long) {
    const int p = static_cast<int>(s.number_field("parameter type", ntypes) - 1);
    const int pftype = ri.ftype[static_cast<std::size_t>(p)];
    if (pftype != ftype)
      s.fail("parameter type " + std::to_string(p + 1) + " is a " +
             interaction_function[pftype].longname + " parameter, not a " + f.longname + " one");
    list.push_back(p);
    for (int a = 0; a < f.nratoms; ++a)
      list.push_back(static_cast<int>(s.number_field("atom number", natoms) - 1));
    s.end_record("the last atom");
  });
}

}  // namespace

RunInput parse_run_input(std::string_view text, std::string_view file) {
  Scanner in(text, file);
  RunInput ri;
  constexpr const char *kMagic = "not a run-input file (it must begin with 'run-input 1')";
  if (!in.next_record() || in.word() != "run-input") in.fail(kMagic);
  ri.version = static_cast<int>(in.integer("format version", 0, INT_MAX));
  if (ri.version != kRunInputVersion)
    in.fail("unsupported format version " + std::to_string(ri.version) +
            " (this reader knows version " + std::to_string(kRunInputVersion) + ")");
  in.end_record("the format version");

  bool have_atoms = false, have_params = false, have_title = false;
  std::array<std::size_t, KVS_NR_FUNCTYPES> list_line{};
  Section last;
  while (in.next_record()) {
    const std::size_t line = in.line();
    const std::string_view key = in.peek_word();
    if (key == "title") {
      in.word();
      if (have_title || have_atoms) in.fail("'title' belongs right after the 'run-input' line");
      ri.title = std::string(in.rest_of_line());
      in.end_record("the title");
      have_title = true;
    } else if (key == "atoms") {
      in.word();
      if (have_atoms) in.fail("a second 'atoms' section");
      const long long count = in.integer("atom count", 0, INT_MAX);
      in.end_record("the atom count");
      last = Section{"atoms", line, count};
      read_atoms(in, last, ri);
      have_atoms = true;
    } else if (key == "parameters") {
      in.word();
      if (!have_atoms) in.fail("'parameters' must follow the 'atoms' section");
      if (have_params) in.fail("a second 'parameters' section");
      const long long count = in.integer("parameter type count", 0, INT_MAX);
      in.end_record("the parameter type count");
      last = Section{"parameters", line, count};
      read_parameters(in, last, ri);
      have_params = true;
    } else if (key == "interactions") {
      in.word();
      if (!have_params) in.fail("'interactions' must follow the 'parameters' section");
      const int ftype = read_functype(in);
      const kvs_ifunc &f = interaction_function[ftype];
      const std::size_t ftype_slot = static_cast<std::size_t>(ftype);
      if (list_line[ftype_slot] != 0)
        in.fail(std::string("interactions of ") + f.longname + " already listed at line " +
                std::to_string(list_line[ftype_slot]));
      // The whole list, parameter types included, must fit an int count.
      const long long count = in.integer("interaction count", 0, INT_MAX / (1 + f.nratoms));
      in.end_record("the interaction count");
      list_line[ftype_slot] = line;
      last = Section{"interactions " + std::string(f.name), line, count};
      read_interactions(in, last, ftype, ri);
    } else if (!key.empty() && (is_digit(key.front()) || key.front() == '-' || key.front() == '+' ||
                                key.front() == '.')) {
      if (last.line == 0) in.fail("unexpected data line before any section");
      in.fail("unexpected data line: " + last.describe());
    } else {
      in.fail("unknown keyword " + quoted(key) +
              " (expected 'atoms', 'parameters' or 'interactions')");
    }
  }
  if (!have_atoms) in.fail("missing 'atoms' section");
  if (!have_params) in.fail("missing 'parameters' section");
  return ri;
}

}  // namespace kvs
