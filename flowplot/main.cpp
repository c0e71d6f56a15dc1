// flowplot: draws an SVG picture of a Tarnwick or Oxmere run.
#include <iostream>
#include <string>
#include <vector>

#include "common/safe_files.h"
#include "plot.h"

int main(int argc, char** argv) {
  // A picture is written as the programs write their outputs: an INT, TERM
  // or HUP during its write removes the new file, named or not, and ends
  // flowplot by that signal with the earlier picture in place.  Past a
  // file-size limit a write fails with EFBIG and the picture's line says
  // "File too large", instead of the signal ending flowplot unheard.
  flow::guard_outputs_against_signals();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return flowplot::run_command_line(args, std::cout, std::cerr);
}
