// Parameter block of the spherical cubic-spline package (set by csseti_).
#include "geo_packages.h"

extern "C" {
geo_cscomi_block cscomi_ = {0, 0, 0, 0, 1.0e20};

// The block is initialised statically; routines that use it call this so
// that the block's definition is always linked in.
void csblda_(void) {}
}
