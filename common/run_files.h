// The deck and the two outputs of one run, with one error policy for both
// programs: every open is tried and each failure says so once; the report
// is safely out before the unified data file is written; every output is
// flushed, closed and checked, and each that could not be written is named.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>

#include "program.h"

namespace flow {

// What becomes of the unified data file when its write fails.
enum class UnifiedAfterFailure {
  emptied,  // opened again, empty
  kept,     // left with what reached it
};

class RunFiles {
 public:
  // Opens the deck for reading and creates or empties both outputs, in that
  // order; prints "File can't be open:" once for each that fails.
  RunFiles(const std::filesystem::path& folder, const FileNames& names, std::FILE* messages);
  ~RunFiles();
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  bool all_open() const { return deck != nullptr && report != nullptr && unified != nullptr; }

  // Ends a run whose report is written: checks the report (`report_failed`:
  // a write of the report that came short), then writes the unified data
  // file by `write_unified` (false when a write came short), closes every
  // file and checks each output.  False after the line that names each
  // output that could not be written.
  bool finish(bool report_failed, const std::function<bool(std::FILE*)>& write_unified,
              UnifiedAfterFailure after_failure);

  std::FILE* deck = nullptr;
  std::FILE* report = nullptr;
  std::FILE* unified = nullptr;

 private:
  void say_not_written(const char* name) const;
  std::FILE* open_path(const char* name, const char* mode) const;

  const std::filesystem::path& folder_;
  FileNames names_;
  std::FILE* messages_;
};

}  // namespace flow
