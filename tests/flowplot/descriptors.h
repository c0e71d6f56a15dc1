// The programs' descriptors as flowplot finds them, for the tests that call
// its stages directly.
#pragma once

#include "plot.h"
#include "programs/registry.h"

namespace flowplot_test {

inline const flowplot::Program kTarnwickDescriptor = flow::program_named("Tarnwick");
inline const flowplot::Program kOxmereDescriptor = flow::program_named("Oxmere");

}  // namespace flowplot_test
