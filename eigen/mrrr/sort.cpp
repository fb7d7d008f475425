// In-place sort of a double array, increasing ("I") or decreasing ("D"):
// quicksort with median-of-three pivots and an explicit stack, insertion
// sort for short segments.
#include <utility>

#include "velor.h"

namespace {

constexpr int kInsertionLimit = 20;  // segments with end - start <= 20
constexpr int kStackSize = 32;

template <class Before>
void sort_values(double* d, int n, Before before) {
  int stack_start[kStackSize], stack_end[kStackSize];
  int top = 0;
  stack_start[0] = 0;
  stack_end[0] = n - 1;
  while (top >= 0) {
    const int start = stack_start[top], end = stack_end[top];
    --top;
    if (end - start <= kInsertionLimit && end - start > 0) {
      for (int i = start + 1; i <= end; ++i)
        for (int j = i; j > start && before(d[j], d[j - 1]); --j) std::swap(d[j], d[j - 1]);
    } else if (end - start > kInsertionLimit) {
      // Median of first, middle and last as the pivot value.
      const double d1 = d[start], d2 = d[end], d3 = d[(start + end) / 2];
      double pivot;
      if (before(d1, d2)) {
        if (before(d3, d1)) pivot = d1;
        else if (before(d3, d2)) pivot = d3;
        else pivot = d2;
      } else {
        if (before(d3, d2)) pivot = d2;
        else if (before(d3, d1)) pivot = d3;
        else pivot = d1;
      }
      int i = start - 1, j = end + 1;
      for (;;) {
        do --j; while (before(pivot, d[j]));
        do ++i; while (before(d[i], pivot));
        if (i >= j) break;
        std::swap(d[i], d[j]);
      }
      // Push the larger part first so that the smaller is done next; the
      // stack then never holds more than log2(n) segments.
      if (j - start > end - j - 1) {
        stack_start[++top] = start;
        stack_end[top] = j;
        stack_start[++top] = j + 1;
        stack_end[top] = end;
      } else {
        stack_start[++top] = j + 1;
        stack_end[top] = end;
        stack_start[++top] = start;
        stack_end[top] = j;
      }
    }
  }
}

}  // namespace

extern "C" void xdlasrt_(const char* id, const int* n, double* d, int* info, size_t) {
  *info = 0;
  int dir = -1;
  if (xlsame_(id, "D", 1, 1)) dir = 0;
  else if (xlsame_(id, "I", 1, 1)) dir = 1;
  if (dir == -1) *info = -1;
  else if (*n < 0) *info = -2;
  if (*info != 0) {
    const int arg = -*info;
    xxerbla_("XDLASRT", &arg, 7);
    return;
  }
  if (*n <= 1) return;
  if (dir == 1) sort_values(d, *n, [](double a, double b) { return a < b; });
  else sort_values(d, *n, [](double a, double b) { return a > b; });
}
