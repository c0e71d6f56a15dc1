// Runs a program in several folders at once, each folder's messages caught
// in memory and printed together as the folder finishes, then one status
// line per folder.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "program.h"

namespace flow {

// Runs `program` in each of `folders` on at most `cores` threads in all;
// prints each folder's messages to `out` (led by its name) and, when
// `show_summary`, each complete run's summary to `err`; ends with one status
// line per folder on `err`.  Returns the complete status when every run was
// complete, else the failed status.  `sync_outputs`: see RunRequest.
int run_folders(const ProgramInfo& program, const std::vector<std::string>& folders, int cores,
                bool show_summary, std::FILE* out, std::FILE* err, bool sync_outputs = true);

}  // namespace flow
