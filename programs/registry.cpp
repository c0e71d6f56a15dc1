// The registry of programs (see registry.h).
#include "registry.h"

#include "oxmere/cli.h"
#include "tarnwick/cli.h"

namespace flow {

namespace {

// Points at each program's own descriptor, so nothing is copied here.
const ProgramInfo* const kRegistered[] = {&tarnwick::kProgram, &oxmere::kProgram};

}  // namespace

std::span<const ProgramInfo* const> registered_programs() { return kRegistered; }

// Matches the whole name, case included; a linear scan suffices for so short a list.
const ProgramInfo* program_named(std::string_view name) {
  for (const ProgramInfo* program : kRegistered)
    if (name == program->name) return program;
  return nullptr;
}

}  // namespace flow
