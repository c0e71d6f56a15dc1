// The folder runner (see folder_runner.h).
#include "folder_runner.h"

#include <stdio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "output_format.h"
#include "results_file.h"
#include "results_json.h"
#include "safe_files.h"
#include "summary.h"
#include "thread_pool.h"

namespace flow {

namespace {

struct FolderRun {
  std::string messages;
  std::string failure;  // the messages of a failed run, kept for the table
  RunSummary summary;
  int status = 0;
  bool done = false;
  bool placed = false;  // the run put its outputs in place: its results file follows them
};

RunRequest request_for(const CallSettings& settings, const std::filesystem::path& folder,
                       std::FILE* messages, int threads, bool* placed) {
  RunRequest request;
  request.folder = folder;
  request.messages = messages;
  request.threads = threads;
  request.overrides = settings.overrides;
  request.detail = settings.json == JsonMode::every_sample ? Detail::every_sample
                   : settings.json == JsonMode::results    ? Detail::results
                                                           : Detail::summary;
  request.sync_outputs = settings.sync_outputs;
  request.outputs_placed = placed;
  return request;
}

bool results_not_written(const ProgramInfo& program, FolderRun& run);

// Writes the results file of a finished run into its folder; false after
// the lines that say it could not, which makes the run a failed one.  A run
// that ended by the environment's fault (the deck could not be read, an
// output not written, memory) left the earlier outputs as they were, and so
// its earlier results file too.
bool write_results(const ProgramInfo& program, const CallSettings& settings,
                   const std::filesystem::path& folder, FolderRun& run) {
  if (settings.json == JsonMode::none || !run.placed) return true;
  if (run.summary.summary_lost) {
    // Nothing to write it from: said as a file that could not be written.
    errno = ENOMEM;
    return results_not_written(program, run);
  }
  const Json document = results_document(program, run.summary, run.status, run.messages,
                                         settings.json == JsonMode::every_sample);
  if (write_results_file(folder, program.format->results, results_text(document))) return true;
  return results_not_written(program, run);
}

bool results_not_written(const ProgramInfo& program, FolderRun& run) {
  const std::string line =
      std::string("\n Error:- main() - could not write ") + program.format->results + " \n" +
      printable_name(program.format->results) + ": " + std::strerror(errno) + "\n";
  run.messages += line;
  run.status = program.failed_status;
  return false;
}

// One folder, its messages caught in memory.
void run_folder(const ProgramInfo& program, const CallSettings& settings, const std::string& folder,
                int threads, FolderRun& result) {
  result.status = program.failed_status;
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* messages = open_memstream(&buffer, &size);
  if (messages == nullptr) {
    result.messages = std::string(program.name) + ": no memory for the messages of this folder\n";
    return;
  }
  result.status = program.run(request_for(settings, folder, messages, threads, &result.placed),
                              &result.summary);
  std::fclose(messages);
  result.messages.assign(buffer, size);
  std::free(buffer);
  write_results(program, settings, folder, result);
}

// What the table keeps of a run once it is printed: no samples, no lists;
// the command line's values even where the run ended before it read the
// deck, since they are what it ran with.
void keep_for_table(const CallSettings& settings, RunSummary& summary) {
  summary.inputs.overrides = settings.overrides;
  for (CurveSummary* curve : {&summary.area, &summary.ratio}) {
    curve->sample_thetas = {};
    curve->sample_values = {};
    curve->sample_d2 = {};
    curve->control_thetas = {};
    curve->control_values = {};
    curve->control_half_units = {};
    curve->fair_values = {};
    curve->unusual_values = {};
  }
  summary.unified_rows = {};
}

void print_summary_or_note(const ProgramInfo& program, const CallSettings& settings,
                           const RunSummary& summary, const std::string& folder, bool in_folder,
                           std::FILE* err) {
  if (summary.summary_lost) {
    // In place of the summary or the note that could not be made.
    if (settings.show_notes)
      std::fprintf(err, "%s: complete; there was not enough memory for its summary\n",
                   in_folder ? printable_name(folder).c_str() : program.name);
  } else if (settings.show_summary) {
    if (in_folder) std::fprintf(err, "%s:\n", printable_name(folder).c_str());
    std::fputs(describe_run(program, summary).c_str(), err);
  } else if (settings.show_notes) {
    std::fputs(
        run_note(program, summary, in_folder ? printable_name(folder) : program.name).c_str(), err);
  }
  std::fflush(err);
}

}  // namespace

std::string run_note(const ProgramInfo& program, const RunSummary& summary,
                     const std::string& lead) {
  if (program.curve_note == nullptr) return "";
  std::string notes;
  const std::pair<const char*, const CurveSummary*> curves[] = {{"Area", &summary.area},
                                                                {"A/R", &summary.ratio}};
  for (const auto& [name, curve] : curves) {
    std::string note = program.curve_note(name, *curve);
    if (note.empty()) continue;
    if (note.back() == '\n') note.pop_back();
    notes += (notes.empty() ? "" : "; ") + note;
  }
  return notes.empty() ? "" : lead + ": note: " + notes + "\n";
}

int run_here(const ProgramInfo& program, const CallSettings& settings, std::FILE* out,
             std::FILE* err, std::vector<TableRow>* rows) {
  FolderRun run;
  if (settings.json != JsonMode::none || rows != nullptr) {
    // The messages are caught for the results file and the table, then
    // printed as they would have been.
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* messages = open_memstream(&buffer, &size);
    if (messages == nullptr) {
      std::fprintf(err, "%s: no memory for the messages of this run\n", program.name);
      return program.failed_status;
    }
    run.status =
        program.run(request_for(settings, {}, messages, settings.cores, &run.placed), &run.summary);
    std::fclose(messages);
    run.messages.assign(buffer, size);
    std::free(buffer);
    write_results(program, settings, {}, run);
    std::fwrite(run.messages.data(), 1, run.messages.size(), out);
    std::fflush(out);
  } else {
    run.status =
        program.run(request_for(settings, {}, out, settings.cores, &run.placed), &run.summary);
  }
  if (run.status == program.complete_status && (run.summary.complete || run.summary.summary_lost)) {
    print_summary_or_note(program, settings, run.summary, "", false, err);
  }
  if (rows != nullptr) {
    keep_for_table(settings, run.summary);
    if (run.status == program.complete_status) run.messages = {};
    rows->push_back(TableRow{".", run.status, std::move(run.summary), std::move(run.messages)});
  }
  return run.status;
}

int run_folders(const ProgramInfo& program, const std::vector<std::string>& folders,
                const CallSettings& settings, std::FILE* out, std::FILE* err,
                std::vector<TableRow>* rows) {
  const int count = int(folders.size());
  const int at_once = std::min(settings.cores, count);
  const int threads = std::max(1, settings.cores / at_once);
  std::vector<FolderRun> runs(count);
  std::mutex print_mutex;
  int next_to_print = 0;

  parallel_for(count, at_once, [&](int i) {
    run_folder(program, settings, folders[i], threads, runs[i]);
    std::lock_guard<std::mutex> lock(print_mutex);
    runs[i].done = true;
    // Every finished run whose folders before it are printed, in order.
    for (; next_to_print < count && runs[next_to_print].done; ++next_to_print) {
      FolderRun& run = runs[next_to_print];
      const std::string& folder = folders[next_to_print];
      if (!run.messages.empty()) {
        std::fprintf(out, "%s:\n", printable_name(folder).c_str());
        std::fwrite(run.messages.data(), 1, run.messages.size(), out);
        if (run.messages.back() != '\n') std::fputc('\n', out);
        std::fflush(out);
      }
      if (rows != nullptr && run.status != program.complete_status) run.failure = run.messages;
      run.messages = {};
      if (run.status == program.complete_status &&
          (run.summary.complete || run.summary.summary_lost)) {
        print_summary_or_note(program, settings, run.summary, folder, true, err);
      }
      if (rows != nullptr) {
        keep_for_table(settings, run.summary);
      } else {
        run.summary = RunSummary{};
      }
    }
  });

  bool all_complete = true;
  for (int i = 0; i < count; ++i) {
    if (runs[i].status == program.complete_status) {
      std::fprintf(err, "%s: complete\n", printable_name(folders[i]).c_str());
    } else {
      std::fprintf(err, "%s: error (status %d)\n", printable_name(folders[i]).c_str(),
                   runs[i].status);
      all_complete = false;
    }
    if (rows != nullptr)
      rows->push_back(TableRow{folders[i], runs[i].status, std::move(runs[i].summary),
                               std::move(runs[i].failure)});
  }
  return all_complete ? program.complete_status : program.failed_status;
}

}  // namespace flow
