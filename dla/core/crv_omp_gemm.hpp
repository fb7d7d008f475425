// Test access to the blocked local multiply: an observer told of every BLAS
// call it makes, in order (row offset, column offset, rows, columns).
#pragma once

namespace crv {

using OmpBlockObserver = void (*)(int row_offset, int col_offset, int rows, int cols);
// Null stops observing.
void set_omp_block_observer(OmpBlockObserver observer);

}  // namespace crv
