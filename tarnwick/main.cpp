// Tarnwick: analyses the Area and A/R curves of a flow passage with natural
// cubic splines.  Reads InputForTarnwickflow.dat from the working directory
// (or from each folder given) and writes Area_A_overR_Tarnwickflow.dat and
// UnifiedData_Tarnwickflow.dat there.  Tarnwick --help tells the rest.
#include <cstdio>

#include "cli.h"

int main(int argc, char** argv) { return tarnwick::run_command_line(argc, argv, stdout, stderr); }
