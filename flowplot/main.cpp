// flowplot: draws an SVG picture of a Tarnwick or Oxmere run.
#include <iostream>
#include <string>
#include <vector>

#include "plot.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return flowplot::run_command_line(args, std::cout, std::cerr);
}
