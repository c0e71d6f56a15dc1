// Oxmere: analyses the Area and A/R curves of a flow passage as Bezier
// curves.  Reads InputForOxmereflow.dat from the working directory (or from
// each folder given) and writes Area_A_overR_Oxmereflow.dat and
// UnifiedData_Oxmereflow.dat there.  Exit status 1 after a complete run, 2
// after any error; Oxmere --help tells the rest.
#include <cstdio>

#include "cli.h"
#include "common/command_line.h"

int main(int argc, char** argv) {
  return flow::run_command_line(oxmere::kProgram, argc, argv, stdout, stderr);
}
