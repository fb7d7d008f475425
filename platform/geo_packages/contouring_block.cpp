// Shared block of the contouring package: special-value switch and value.
#include "geonum.h"

extern "C" {
geo_conre1_block conre1_ = {0, 0.0f};
}
