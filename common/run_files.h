// The deck and the outputs of one run, with one error policy for both
// programs.  The run holds its folder's lock from before the deck is read
// to the last rename.  Each output is written to a new file beside its name
// (safe_files.h), and all of them (the report, the unified data file and,
// when the run writes one, the results file) are committed together when
// the run ends:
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
  // Opens and locks the folder, settles a commit an earlier run left
  // unfinished, opens the deck for reading and makes the new file of each
  // output, in that order; prints "File can't be open:" and the reason for
  // each that fails.  From `request`: the messages, whether each output
  // reaches the disk before its rename, where to tell at the end whether
  // the outputs were put in place, and the writer of the results file, if
  // the run writes one.
  RunFiles(const RunRequest& request, const FileNames& names);
  // Puts the outputs in place after a run that read its deck and ended
  // without commit() (a deck or analysis error); discards them otherwise,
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

  // Once the report is written: checks it (`report_failed`: a write of it
  // came short) and flushes it, then writes the unified data file by
  // `write_unified` (false when a write came short).  False after the lines
  // that name the output that could not be written; the earlier outputs
  // are then as they were.
  bool write_unified(bool report_failed, const std::function<bool(std::FILE*)>& write_unified);
  // Ends a complete run: flushes every output, writes the results file and
  // commits them all.  Allocates nothing but the results file's text, so
  // a run whose memory ran out after the unified data file was written
  // still puts its outputs in place.  False after the lines that name the
  // output that could not be written.
  bool commit() { return commit(true); }

  // An end that is the environment's fault (memory) after the deck was
  // read: the earlier outputs stay as they were.
  void abandon();

  std::FILE* deck = nullptr;
  std::FILE* report = nullptr;
  std::FILE* unified = nullptr;

 private:
  static constexpr std::size_t kReport = 0, kUnified = 1, kResults = 2;

  bool commit(bool complete);  // every output flushed, then committed; false after its lines
  bool write_results(bool complete);
  bool flush_output(std::size_t i);
  bool make_deferred_unified();
  bool refuse(std::size_t failed, int error);
  bool cut_short(std::size_t failed, int error);
  void say_not_written(const char* name, int error) const;
  void open_deck(const char* name, int deck_fd);

  Folder folder_;
  std::FILE* messages_;
  bool sync_;
  ResultsWriter results_;
  std::vector<const char*> output_names_;  // report, unified data, results file
  std::string record_;                     // the commit record's name
  std::vector<std::size_t> commit_order_;  // the outputs this run commits
  bool unified_deferred_ = false;          // made only when it is written
  std::vector<NewFile> outputs_;
  bool* placed_;
  bool ended_ = false;  // the deck was read: the run's end puts the outputs in place
  bool done_ = false;   // committed or abandoned
  int exceptions_ = 0;
};

}  // namespace flow
