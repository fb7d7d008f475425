// Small helpers shared by the geoscience tests: deterministic data, dense
// solves for independent reference values, and capture of standard output.
#ifndef GEO_TEST_SUPPORT_H
#define GEO_TEST_SUPPORT_H

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace geotest {

// Deterministic uniform numbers in [-1, 1).
class Lcg {
 public:
  explicit Lcg(std::uint64_t seed) : state_(seed) {}
  double next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 53) * 2.0 - 1.0;
  }

 private:
  std::uint64_t state_;
};

using Matrix = std::vector<double>;  // column-major, n x n

// Solves A X = B (A n x n, B n x nrhs) by Gaussian elimination with row
// pivoting; the reference for inverses in the tests.
inline Matrix solve(Matrix a, Matrix b, int n, int nrhs) {
  for (int k = 0; k < n; ++k) {
    int piv = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(a[i + k * n]) > std::fabs(a[piv + k * n])) piv = i;
    for (int j = 0; j < n; ++j) std::swap(a[k + j * n], a[piv + j * n]);
    for (int j = 0; j < nrhs; ++j) std::swap(b[k + j * n], b[piv + j * n]);
    for (int i = k + 1; i < n; ++i) {
      const double f = a[i + k * n] / a[k + k * n];
      for (int j = k; j < n; ++j) a[i + j * n] -= f * a[k + j * n];
      for (int j = 0; j < nrhs; ++j) b[i + j * n] -= f * b[k + j * n];
    }
  }
  for (int j = 0; j < nrhs; ++j)
    for (int i = n - 1; i >= 0; --i) {
      double s = b[i + j * n];
      for (int c = i + 1; c < n; ++c) s -= a[i + c * n] * b[c + j * n];
      b[i + j * n] = s / a[i + i * n];
    }
  return b;
}

inline double determinant(Matrix a, int n) {
  double det = 1.0;
  for (int k = 0; k < n; ++k) {
    int piv = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(a[i + k * n]) > std::fabs(a[piv + k * n])) piv = i;
    if (piv != k) {
      det = -det;
      for (int j = 0; j < n; ++j) std::swap(a[k + j * n], a[piv + j * n]);
    }
    if (a[k + k * n] == 0.0) return 0.0;
    det *= a[k + k * n];
    for (int i = k + 1; i < n; ++i) {
      const double f = a[i + k * n] / a[k + k * n];
      for (int j = k; j < n; ++j) a[i + j * n] -= f * a[k + j * n];
    }
  }
  return det;
}

// Redirects standard output to a file while alive; text() returns what was written.
class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    path_ = std::filesystem::temp_directory_path() /
            ("geo_stdout_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    saved_ = ::dup(1);
    std::FILE *f = std::fopen(path_.c_str(), "w");
    ::dup2(::fileno(f), 1);
    std::fclose(f);
  }
  ~StdoutCapture() {
    restore();
    std::filesystem::remove(path_);
  }
  std::string text() {
    restore();
    std::string out;
    if (std::FILE *f = std::fopen(path_.c_str(), "r")) {
      char buf[4096];
      std::size_t got;
      while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
      std::fclose(f);
    }
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
    saved_ = -1;
  }
  static inline int counter_ = 0;
  std::filesystem::path path_;
  int saved_ = -1;
};

// A fresh directory under the system temporary directory, removed on exit.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "geo_test_XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    path_ = ::mkdtemp(buf.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path &path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs body in a forked child with standard output captured: fatal routines
// end the process, so their exit status and message are seen from outside.
struct ChildResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string out;
};

inline ChildResult run_in_child(const std::function<void()> &body) {
  std::fflush(stdout);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::dup2(pipe_fds[1], 1);
    body();
    std::fflush(stdout);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  ChildResult result;
  char buf[512];
  ssize_t got;
  while ((got = ::read(pipe_fds[0], buf, sizeof buf)) > 0) result.out.append(buf, got);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace geotest

#endif
