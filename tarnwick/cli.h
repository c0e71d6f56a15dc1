// The command line of Tarnwick: the shared shell (common/) driven by
// Tarnwick's descriptor.
#pragma once

#include "common/program.h"
#include "stages.h"

namespace tarnwick {

// Tarnwick's name, files, statuses, help and run, for the shared shell.
extern const flow::ProgramInfo kProgram;

}  // namespace tarnwick
