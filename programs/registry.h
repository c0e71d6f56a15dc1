// Every program of the project, for the tools that serve them all
// (flowplot; the tests): each program's descriptor (common/program.h).  The
// shared layer names no program; a new one is a line here.
#pragma once

#include <span>
#include <string_view>

#include "common/program.h"

namespace flow {

// In the order flowplot looks for their files in a folder.
std::span<const ProgramInfo* const> registered_programs();

// The program of this name, or null.
const ProgramInfo* program_named(std::string_view name);

}  // namespace flow
