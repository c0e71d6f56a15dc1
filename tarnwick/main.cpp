// Tarnwick: analyses the Area and A/R curves of a flow passage with natural
// cubic splines.  Reads InputForTarnwickflow.dat from the working directory
// (or from each folder given) and writes Area_A_overR_Tarnwickflow.dat and
// UnifiedData_Tarnwickflow.dat there.  Tarnwick --help tells the rest.
#include <cstdio>

#include "cli.h"
#include "common/command_line.h"

int main(int argc, char** argv) {
  return flow::run_command_line(tarnwick::kProgram, argc, argv, stdout, stderr);
}
