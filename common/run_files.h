// The deck and the outputs of one run, with one error policy for both
// programs.  The run holds its folder's lock from before the deck is opened
// to the last rename.  Each output is written to a new file beside its name
// (safe_files.h) and renamed over it only when the run ends:
//   - a run that read its deck and ended, complete or stopped by a deck or
//     analysis error, puts every output in place: the report as far as it
//     got, the unified data file as the run left it (empty after an error);
//   - a failure of the environment (the deck cannot be opened or read, an
//     output cannot be made, written, flushed or renamed, memory runs out)
//     leaves every earlier output exactly as it was and no new file behind.
// Every failure prints its line ("File can't be open:", "could not write")
// and then one line naming the file and the system's reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "deck_reader.h"
#include "program.h"
#include "safe_files.h"

namespace flow {

class RunFiles {
 public:
  // Opens and locks the folder, opens the deck for reading and makes the
  // new file of each output, in that order; prints "File can't be open:"
  // and the reason for each that fails.  `*placed` (when given) tells at the
  // end whether the outputs were put in place.  `sync`: each output reaches the
  // disk before its rename.
  RunFiles(const std::filesystem::path& folder, const FileNames& names, std::FILE* messages,
           bool sync = true, bool* placed = nullptr);
  // Puts the outputs in place after a run that read its deck and ended
  // without finish() (a deck or analysis error); discards them otherwise,
  // also when an exception (memory) is on its way out.
  ~RunFiles();
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  bool all_open() const;

  // Reads the deck whole, or refuses one longer than `max_bytes`
  // (DeckText::too_large).  A deck read through, or refused for its size,
  // makes the run's end put its outputs in place; a read that failed does
  // not.
  DeckText read_deck(std::uintmax_t max_bytes);

  // Ends a run whose report is written: checks the report (`report_failed`:
  // a write of it came short) and flushes it, then writes the unified data
  // file by `write_unified` (false when a write came short), flushes it and
  // renames both into place.  False after the lines that name the output
  // that could not be written; the earlier outputs are then as they were.
  bool finish(bool report_failed, const std::function<bool(std::FILE*)>& write_unified);

  // An end that is the environment's fault (memory) after the deck was
  // read: the earlier outputs stay as they were.
  void abandon();

  std::FILE* deck = nullptr;
  std::FILE* report = nullptr;
  std::FILE* unified = nullptr;

 private:
  bool commit();  // every output flushed, then renamed; false after its lines
  bool refuse(std::size_t failed, int error);
  void say_not_written(const char* name, int error) const;

  Folder folder_;
  std::FILE* messages_;
  bool sync_;
  std::vector<const char*> output_names_;  // in the order they are made and renamed
  std::vector<NewFile> outputs_;
  bool* placed_;
  bool ended_ = false;  // the deck was read: the run's end puts the outputs in place
  bool done_ = false;   // committed or abandoned
  int exceptions_ = 0;
};

}  // namespace flow
