// What the shared shell needs to know of a program: its name, its files, its
// statuses and help, the run of one deck and any extra line of its summary.
// Each program fills one ProgramInfo; its main hands it to
// run_command_line (command_line.h).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace flow {

// The three files of a run, by their plain names in the run's folder.
struct FileNames {
  const char* deck;
  const char* report;
  const char* unified;
};

// Where one run reads and writes, and where its messages go.
struct RunRequest {
  std::filesystem::path folder;  // the deck is read from it and both outputs written into it;
                                 // empty: the working directory
  std::FILE* messages = stdout;  // every line the run prints
  int threads = 1;               // at most this many threads for the run's own work
  bool sync_outputs = true;      // each output reaches the disk before its rename
};

// What a complete run found about one curve.
struct CurveSummary {
  int control_points = 0;              // the curve's control points (stations)
  int intervals = 0;                   // control points - 1
  int sample_count = 0;                // sample intervals: 11 per interval
  std::vector<int> unusual_samples;    // sample index of each unusual point, ascending
  std::vector<double> unusual_thetas;  // its theta, as the report shows it
  double control_step = 0;             // theta step of implicit control thetas; 0: none
  double last_control_theta = 0;       // theta of the last control point
};

// What a complete run found, filled only after a complete run.
struct RunSummary {
  std::filesystem::path report, unified;  // the two files written (folder / name)
  double tt_position = 0, q1 = 0, q2 = 0;
  CurveSummary area, ratio;
};

struct ProgramInfo {
  const char* name;         // "Tarnwick": in usage errors, the version line
  const char* description;  // the help's second line, with its line end
  FileNames files;
  const char* exit_statuses;  // the help's "Exit status:" lines
  int complete_status;        // every run complete
  int failed_status;          // a run ended with an error
  int usage_status;           // the command line is wrong; nothing was run
  // Runs the deck in request.folder; fills *summary after a complete run
  // when it is not null.  Returns complete_status or failed_status.
  int (*run)(const RunRequest& request, RunSummary* summary);
  // A further line of the summary for one curve ("" for none); may be null.
  std::string (*curve_note)(const char* curve_name, const CurveSummary& curve) = nullptr;
};

}  // namespace flow
