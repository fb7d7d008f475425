// Writes a synthetic run-input file for timing tagbend: N atoms (a third of
// them hydrogen-like), 20 harmonic angle parameter types and M angles with
// pseudo-random atoms. Usage: tagbend_bench_gen FILE [ATOMS] [ANGLES]
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Generates a text input file from the command-line counts: a header, the atom lines, 20 angle
// parameter lines, then the angle lines. All text passes through one buffered writer, which main
// keeps in an inner block so that its destructor flushes the last bytes before the file is closed.
// The pseudo-random state starts from a fixed constant, so equal arguments give an identical file.
class Out {
 public:
  explicit Out(FILE *f) : f_(f) {}
  ~Out() { flush(); }
  void put(const char *s) {
    while (*s) put_char(*s++);
  }
  void put_char(char c) {
    // Flushing before the store keeps used_ within the buffer, so the write below always has room.
    if (used_ == sizeof buf_) flush();
    buf_[used_++] = c;
  }
  void put_int(long long v) {
    char tmp[24];
    // to_chars adds no terminator, so r.ptr marks the end; 24 bytes hold any 64-bit value, at most
    // 20 characters with the sign.
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    for (const char *p = tmp; p != r.ptr; ++p) put_char(*p);
  }
  void flush() {
    std::fwrite(buf_, 1, used_, f_);
    used_ = 0;
  }

 private:
  FILE *f_;
  char buf_[1 << 16];
  std::size_t used_ = 0;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [ATOMS] [ANGLES]\n", argv[0]);
    return 2;
  }
  const long long natoms = argc > 2 ? std::atoll(argv[2]) : 1000000;
  const long long nangles = argc > 3 ? std::atoll(argv[3]) : 3000000;
  constexpr int kTypes = 20;
  if (natoms < 3 || nangles < 0) {
    std::fprintf(stderr, "need at least 3 atoms\n");
    return 2;
  }
  FILE *f = std::fopen(argv[1], "w");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  {
    Out out(f);
    out.put("run-input 1\ntitle synthetic benchmark system\natoms ");
    out.put_int(natoms);
    out.put_char('\n');
    for (long long i = 1; i <= natoms; ++i) {
      out.put_int(i);
      out.put(i % 3 == 0 ? " 1.008 0.41\n" : i % 3 == 1 ? " 12.011 -0.27\n" : " 15.999 -0.14\n");
    }
    out.put("parameters ");
    out.put_int(kTypes);
    out.put_char('\n');
    for (int t = 1; t <= kTypes; ++t) {
      out.put_int(t);
      out.put(" ANGLE ");
      // Type 1 becomes "1 ANGLE 101.5 310" and type 20 "20 ANGLE 120.5 500".
      out.put_int(100 + t);
      out.put(".5 ");
      out.put_int(300 + 10 * t);
      out.put_char('\n');
    }
    out.put("interactions ANGLE ");
    out.put_int(nangles);
    out.put_char('\n');
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (long long k = 0; k < nangles; ++k) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      // The range is 2 to natoms - 1, so both neighbours exist. With 3 atoms the modulus is 1 and
      // each angle is 1 2 3; fewer atoms would make the modulus zero or negative, hence the check
      // above.
      const long long centre = static_cast<long long>((state >> 33) % static_cast<std::uint64_t>(natoms - 2)) + 2;
      out.put_int(static_cast<long long>((state >> 20) % kTypes) + 1);
      out.put_char(' ');
      out.put_int(centre - 1);
      out.put_char(' ');
      out.put_int(centre);
      out.put_char(' ');
      out.put_int(centre + 1);
      out.put_char('\n');
    }
  }
  if (std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
