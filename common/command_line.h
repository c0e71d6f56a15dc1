// The command line every program shares: options, the help and the
// version, runs in several folders at once and the summary of a complete
// run.  With no FOLDER the program runs in the working directory as it
// always has; with folders it runs in each of them, several at once, and
// keeps each folder's messages together.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "exit_status.h"
#include "folder_runner.h"
#include "program.h"

namespace flow {

struct Options {
  bool help = false;
  bool version = false;
  bool summary = false;
  bool quiet = false;
  int jobs = 0;            // 0: one per core
  bool json = false;       // --json: a results file beside each run's outputs
  bool json_full = false;  // --json=full: with every sample
  std::string table;       // --table FILE: the study table ("" for none)
  Overrides overrides;     // --area-factor, --ratio-factor, --tt
  StatusConvention statuses = StatusConvention::program;  // --exit-status
  bool exact_thetas = false;                              // --exact-thetas
  std::vector<std::string> folders;
};

// The help text of a program.
std::string help_text(const ProgramInfo& program);

// Reads the options in order; --help and --version end the reading at once.
// Returns 0, or the usage status after printing what is wrong on `err`
// (the conventional one when the command line asks for those statuses,
// wherever it does).
int parse_options(const ProgramInfo& program, int argc, const char* const* argv, Options& options,
                  std::FILE* err);

// The whole command line: parses argv, runs and returns the exit status.
// `out` takes the help, the version and the runs' messages; `err` the
// summaries, the status line of each folder and usage errors.
int run_command_line(const ProgramInfo& program, int argc, const char* const* argv, std::FILE* out,
                     std::FILE* err);

}  // namespace flow
