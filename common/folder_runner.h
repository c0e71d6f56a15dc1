// Runs a program in the working directory or in several folders at once,
// each folder's messages caught in memory and printed together, in the
// order the folders were given, then one status line per folder.  Each run
// may also write its results file and give its row of the study table.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "exit_status.h"
#include "program.h"
#include "study_table.h"

namespace flow {

enum class JsonMode { none, results, every_sample };

// What a call asks of each run and of the shell around it.
struct CallSettings {
  int cores = 1;              // threads in all
  bool show_summary = false;  // each complete run's summary on the error stream
  bool show_notes = false;    // the program's note on a complete run, where no summary says it
  JsonMode json = JsonMode::none;
  Overrides overrides;
  bool sync_outputs = true;  // each output reaches the disk before its rename
  StatusConvention statuses = StatusConvention::program;  // the statuses the call gives
  bool exact_thetas = false;  // implicit control thetas at i x 360 / n (--exact-thetas)
};

// Runs `program` in the working directory with its messages on `out`; the
// summary and the note go to `err`.  Appends the run's row to `rows` when
// it is not null.  Returns the run's status under settings.statuses.
int run_here(const ProgramInfo& program, const CallSettings& settings, std::FILE* out,
             std::FILE* err, std::vector<TableRow>* rows);

// Runs `program` in each of `folders` on at most settings.cores threads in
// all; prints each folder's messages to `out` (led by its name) and its
// summary or note to `err`, folder by folder in the order given; ends with
// one status line per folder on `err`.  Appends one row per folder to
// `rows` when it is not null.  Returns the call's status under
// settings.statuses (call_status).
int run_folders(const ProgramInfo& program, const std::vector<std::string>& folders,
                const CallSettings& settings, std::FILE* out, std::FILE* err,
                std::vector<TableRow>* rows);

// The note a complete run ends with on the error stream ("" for none): the
// program's curve notes on one line, led by `lead`.
std::string run_note(const ProgramInfo& program, const RunSummary& summary,
                     const std::string& lead);

}  // namespace flow
