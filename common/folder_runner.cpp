// The folder runner (see folder_runner.h).
#include "folder_runner.h"

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "output_format.h"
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
  bool placed = false;  // the run put its outputs in place
};

// Messages caught in memory for the results file and the table, then
// printed as they would have been.
struct CaughtMessages {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = nullptr;

  bool open() { return (stream = open_memstream(&buffer, &size)) != nullptr; }
  // Closes the stream and hands over what it caught.
  std::string take() {
    std::fclose(stream);
    stream = nullptr;
    std::string text(buffer, size);
    std::free(buffer);
    buffer = nullptr;
    return text;
  }
};

// The writer of a run's results file, committed with its outputs: the
// summary the run fills and every line it printed until then.  A summary
// that did not fit in memory leaves nothing to write it from: said as a
// file that could not be written, which keeps the earlier outputs.
ResultsWriter results_writer(const ProgramInfo& program, const CallSettings& settings,
                             FolderRun& run, CaughtMessages& messages) {
  if (settings.json == JsonMode::none) return {};
  return [&program, &settings, &run, &messages](std::FILE* file, bool complete) {
    if (run.summary.summary_lost || std::fflush(messages.stream) != 0) {
      errno = ENOMEM;
      return false;
    }
    try {
      // Only a run that places its outputs writes one, so a failed run's is
      // a deck or analysis error under either convention.
      const ProgramInfo shown = with_statuses(program, settings.statuses);
      const Json document = results_document(
          shown, run.summary, complete ? shown.complete_status : shown.failed_status,
          std::string(messages.buffer, messages.size), settings.json == JsonMode::every_sample,
          settings.statuses);
      const std::string text = results_text(document);
      std::fwrite(text.data(), 1, text.size(), file);  // a failed write shows in the stream
      return true;
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      return false;
    }
  };
}

RunRequest request_for(const ProgramInfo& program, const CallSettings& settings,
                       const std::filesystem::path& folder, std::FILE* messages, int threads,
                       FolderRun& run, CaughtMessages* caught) {
  RunRequest request;
  request.folder = folder;
  request.messages = messages;
  request.threads = threads;
  request.overrides = settings.overrides;
  request.detail = settings.json == JsonMode::every_sample ? Detail::every_sample
                   : settings.json == JsonMode::results    ? Detail::results
                                                           : Detail::summary;
  request.sync_outputs = settings.sync_outputs;
  request.outputs_placed = &run.placed;
  request.exact_thetas = settings.exact_thetas;
  if (caught != nullptr) request.results = results_writer(program, settings, run, *caught);
  return request;
}

// One folder, its messages caught in memory.
void run_folder(const ProgramInfo& program, const CallSettings& settings, const std::string& folder,
                int threads, FolderRun& result) {
  result.status = run_status(program, settings.statuses, program.failed_status, false);
  CaughtMessages messages;
  if (!messages.open()) {
    result.messages = std::string(program.name) + ": no memory for the messages of this folder\n";
    return;
  }
  result.status = program.run(
      request_for(program, settings, folder, messages.stream, threads, result, &messages),
      &result.summary);
  result.status = run_status(program, settings.statuses, result.status, result.placed);
  result.messages = messages.take();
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
    curve->typed_resolution = {};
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
    std::fputs(describe_convention(settings.statuses).c_str(), err);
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
    // Each note loses one line end so that both fit on one line: "a\n" and "b\n" with lead "X"
    // give "X: note: a; b\n".
    if (note.back() == '\n') note.pop_back();
    notes += (notes.empty() ? "" : "; ") + note;
  }
  return notes.empty() ? "" : lead + ": note: " + notes + "\n";
}

int run_here(const ProgramInfo& program, const CallSettings& settings, std::FILE* out,
             std::FILE* err, std::vector<TableRow>* rows) {
  const int complete = with_statuses(program, settings.statuses).complete_status;
  FolderRun run;
  if (settings.json != JsonMode::none || rows != nullptr) {
    CaughtMessages messages;
    if (!messages.open()) {
      std::fprintf(err, "%s: no memory for the messages of this run\n", program.name);
      return run_status(program, settings.statuses, program.failed_status, false);
    }
    run.status = program.run(
        request_for(program, settings, {}, messages.stream, settings.cores, run, &messages),
        &run.summary);
    run.messages = messages.take();
    std::fwrite(run.messages.data(), 1, run.messages.size(), out);
    std::fflush(out);
  } else {
    run.status = program.run(request_for(program, settings, {}, out, settings.cores, run, nullptr),
                             &run.summary);
  }
  run.status = run_status(program, settings.statuses, run.status, run.placed);
  if (run.status == complete && (run.summary.complete || run.summary.summary_lost)) {
    print_summary_or_note(program, settings, run.summary, "", false, err);
  }
  if (rows != nullptr) {
    keep_for_table(settings, run.summary);
    if (run.status == complete) run.messages = {};
    rows->push_back(TableRow{".", run.status, std::move(run.summary), std::move(run.messages)});
  }
  return run.status;
}

int run_folders(const ProgramInfo& program, const std::vector<std::string>& folders,
                const CallSettings& settings, std::FILE* out, std::FILE* err,
                std::vector<TableRow>* rows) {
  const int complete = with_statuses(program, settings.statuses).complete_status;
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
      if (rows != nullptr && run.status != complete) run.failure = run.messages;
      run.messages = {};
      if (run.status == complete && (run.summary.complete || run.summary.summary_lost)) {
        print_summary_or_note(program, settings, run.summary, folder, true, err);
      }
      if (rows != nullptr) {
        keep_for_table(settings, run.summary);
      } else {
        run.summary = RunSummary{};
      }
    }
  });

  std::vector<int> statuses;
  for (int i = 0; i < count; ++i) {
    statuses.push_back(runs[i].status);
    if (runs[i].status == complete) {
      std::fprintf(err, "%s: complete\n", printable_name(folders[i]).c_str());
    } else {
      std::fprintf(err, "%s: error (status %d)\n", printable_name(folders[i]).c_str(),
                   runs[i].status);
    }
    if (rows != nullptr)
      rows->push_back(TableRow{folders[i], runs[i].status, std::move(runs[i].summary),
                               std::move(runs[i].failure)});
  }
  return call_status(program, settings.statuses, statuses);
}

}  // namespace flow
