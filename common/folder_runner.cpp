// The folder runner (see folder_runner.h).
#include "folder_runner.h"

#include <stdio.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "safe_files.h"
#include "summary.h"
#include "thread_pool.h"

namespace flow {

namespace {

struct FolderRun {
  std::string messages;
  RunSummary summary;
  int status = 0;
};

// One folder, its messages caught in memory.
void run_folder(const ProgramInfo& program, const std::string& folder, int threads,
                bool want_summary, bool sync_outputs, FolderRun& result) {
  result.status = program.failed_status;
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* messages = open_memstream(&buffer, &size);
  if (messages == nullptr) {
    result.messages = std::string(program.name) + ": no memory for the messages of this folder\n";
    return;
  }
  RunRequest request;
  request.folder = folder;
  request.messages = messages;
  request.threads = threads;
  request.sync_outputs = sync_outputs;
  result.status = program.run(request, want_summary ? &result.summary : nullptr);
  std::fclose(messages);
  result.messages.assign(buffer, size);
  std::free(buffer);
}

}  // namespace

int run_folders(const ProgramInfo& program, const std::vector<std::string>& folders, int cores,
                bool show_summary, std::FILE* out, std::FILE* err, bool sync_outputs) {
  const int count = int(folders.size());
  const int at_once = std::min(cores, count);
  const int threads = std::max(1, cores / at_once);
  std::vector<FolderRun> runs(count);
  std::mutex print_mutex;

  parallel_for(count, at_once, [&](int i) {
    const std::string& folder = folders[i];
    FolderRun& result = runs[i];
    run_folder(program, folder, threads, show_summary, sync_outputs, result);
    std::lock_guard<std::mutex> lock(print_mutex);
    if (!result.messages.empty()) {
      std::fprintf(out, "%s:\n", printable_name(folder).c_str());
      std::fwrite(result.messages.data(), 1, result.messages.size(), out);
      if (result.messages.back() != '\n') std::fputc('\n', out);
      std::fflush(out);
    }
    if (show_summary && result.status == program.complete_status) {
      std::fprintf(err, "%s:\n%s", printable_name(folder).c_str(),
                   describe_run(program, result.summary).c_str());
      std::fflush(err);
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
  }
  return all_complete ? program.complete_status : program.failed_status;
}

}  // namespace flow
