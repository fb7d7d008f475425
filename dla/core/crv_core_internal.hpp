// Helpers shared by the core's source units (not exported).
#pragma once

#include <corvane.h>

#include "crv_object_layer.hpp"

namespace crv {

// Rank in MPI_COMM_WORLD that prefixes every report (0 outside MPI).
int world_rank();

}  // namespace crv
