// flowplot: draws an SVG picture of a Tarnwick or Oxmere run.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "plot.h"

int main(int argc, char** argv) {
  // Past a file-size limit a write fails with EFBIG and the picture's line
  // says "File too large", instead of the signal ending flowplot unheard.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return flowplot::run_command_line(args, std::cout, std::cerr);
}
