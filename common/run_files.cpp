// The files of one run (see run_files.h).
#include "run_files.h"

namespace flow {

namespace {

// Flushes and closes an output file; false if any write to it, the flush or
// the close failed.
bool close_output(std::FILE*& file) {
  std::FILE* closing = file;
  file = nullptr;
  bool ok = std::ferror(closing) == 0;
  ok = std::fflush(closing) == 0 && ok;
  ok = std::fclose(closing) == 0 && ok;
  return ok;
}

}  // namespace

RunFiles::RunFiles(const std::filesystem::path& folder, const FileNames& names,
                   std::FILE* messages)
    : folder_(folder), names_(names), messages_(messages) {
  const std::pair<std::FILE**, std::pair<const char*, const char*>> opens[] = {
      {&deck, {names.deck, "r"}}, {&report, {names.report, "w"}}, {&unified, {names.unified, "w"}}};
  for (const auto& [file, name_mode] : opens) {
    *file = open_path(name_mode.first, name_mode.second);
    if (*file == nullptr) std::fprintf(messages, "File can't be open:\n");
  }
}

RunFiles::~RunFiles() {
  for (std::FILE* file : {deck, report, unified}) {
    if (file != nullptr) std::fclose(file);
  }
}

// Opens folder / name.  The path is put together without allocating, so
// that a run short of memory has still emptied both outputs.
std::FILE* RunFiles::open_path(const char* name, const char* mode) const {
  char path[4096];
  const int length = folder_.empty()
                         ? std::snprintf(path, sizeof path, "%s", name)
                         : std::snprintf(path, sizeof path, "%s/%s", folder_.c_str(), name);
  return length >= 0 && length < int(sizeof path) ? std::fopen(path, mode) : nullptr;
}

void RunFiles::say_not_written(const char* name) const {
  std::fprintf(messages_, "\n Error:- main() - could not write %s \n", name);
}

bool RunFiles::finish(bool report_failed, const std::function<bool(std::FILE*)>& write_unified,
                      UnifiedAfterFailure after_failure) {
  // The unified data file is written only once the report is safely out: a
  // report that could not be written leaves it empty.
  if (report_failed || std::fflush(report) != 0 || std::ferror(report)) {
    say_not_written(names_.report);
    return false;
  }
  const bool unified_written = write_unified(unified);
  std::fclose(deck);
  deck = nullptr;
  const bool unified_ok = close_output(unified) && unified_written;
  if (!unified_ok) {
    say_not_written(names_.unified);
    if (after_failure == UnifiedAfterFailure::emptied) unified = open_path(names_.unified, "w");
  }
  const bool report_ok = close_output(report);
  if (!report_ok) say_not_written(names_.report);
  return unified_ok && report_ok;
}

}  // namespace flow
