// The files of one run (see run_files.h).
#include "run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

namespace flow {

RunFiles::RunFiles(const RunRequest& request, const FileNames& names)
    : messages_(request.messages),
      sync_(request.sync_outputs),
      results_(request.results),
      output_names_{names.report, names.unified, names.results},
      record_(commit_record_name(names.unified)),
      outputs_(output_names_.size()),
      placed_(request.outputs_placed),
      exceptions_(std::uncaught_exceptions()) {
  if (placed_ != nullptr) *placed_ = false;
  commit_order_ = results_ ? std::vector<std::size_t>{kReport, kUnified, kResults}
                           : std::vector<std::size_t>{kReport, kUnified};
  const std::filesystem::path& folder = request.folder;
  const char* const all[] = {names.deck, names.report, names.unified};
  if (!folder_.open(folder.string())) {
    for (const char* name : all) {
      std::fprintf(messages_, "File can't be open:\n");
      print_reason(messages_, name, folder_.error());
    }
    return;
  }
  // Opened without waiting: a FIFO or a device at the deck's name (one
  // nobody writes, or an endless stream) is refused at once instead of
  // holding the folder's lock for ever.  A regular deck is the gate that
  // keeps readers from starving the run (Folder::lock).
  const int deck_fd = openat(folder_.fd(), names.deck, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int open_error = errno;
  struct stat info {};
  const bool regular = deck_fd >= 0 && fstat(deck_fd, &info) == 0 && S_ISREG(info.st_mode);
  folder_.lock(true,
               printable_name(folder.empty() ? "." : folder.string()) +
                   ": waiting for the folder, which another run or a reader holds\n",
               regular ? deck_fd : -1);
  // Every output the program commits, the results file too, even where this
  // run writes none: an earlier run may have.
  const char* const committed[] = {names.report, names.unified, names.results};
  settle_commit(folder_.fd(), committed, names.unified, sync_);
  errno = open_error;
  open_deck(names.deck, deck_fd);
  // The results file is made only when the run ends, once it is known.
  for (std::size_t i : {kReport, kUnified}) {
    if (!outputs_[i].create(folder_.fd(), output_names_[i])) {
      std::fprintf(messages_, "File can't be open:\n");
      print_reason(messages_, output_names_[i], outputs_[i].error());
    }
  }
  report = outputs_[kReport].stream();
  unified = outputs_[kUnified].stream();
  // Where new files have fresh names a kill would leave behind, the unified
  // data file is made again only when it is written, so that a run holds
  // at most the one file it writes under such a name (the others wait
  // under their pending names, which the folder's next run removes).
  if (outputs_[kUnified].fresh_named()) {
    outputs_[kUnified].discard();
    unified_deferred_ = true;
  }
}

// Takes the deck opened without waiting, or says why it cannot be read.  A
// folder there still opens, and its read fails as a read.
void RunFiles::open_deck(const char* name, int deck_fd) {
  struct stat info {};
  if (deck_fd >= 0 && fstat(deck_fd, &info) == 0 && !S_ISREG(info.st_mode) &&
      !S_ISDIR(info.st_mode)) {
    close(deck_fd);
    std::fprintf(messages_, "File can't be open:\n");
    std::fprintf(messages_, "%s: not a regular file\n", printable_name(name).c_str());
    return;
  }
  if (deck_fd >= 0) {
    fcntl(deck_fd, F_SETFL, fcntl(deck_fd, F_GETFL) & ~O_NONBLOCK);
    deck = fdopen(deck_fd, "r");
  }
  if (deck == nullptr) {
    const int error = errno;
    if (deck_fd >= 0) close(deck_fd);
    std::fprintf(messages_, "File can't be open:\n");
    print_reason(messages_, name, error);
  }
}

RunFiles::~RunFiles() {
  if (ended_ && !done_ && std::uncaught_exceptions() == exceptions_) commit(false);
  for (NewFile& output : outputs_) output.discard();
  if (deck != nullptr) std::fclose(deck);
}

bool RunFiles::all_open() const {
  if (deck == nullptr) return false;
  return outputs_[kReport].stream() != nullptr &&
         (unified_deferred_ || outputs_[kUnified].stream() != nullptr);
}

DeckText RunFiles::read_deck(std::uintmax_t max_bytes) {
  DeckText text = read_whole(deck, max_bytes);
  ended_ = !text.read_failed;
  return text;
}

void RunFiles::say_not_written(const char* name, int error) const {
  std::fprintf(messages_, "\n Error:- main() - could not write %s \n", name);
  print_reason(messages_, name, error != 0 ? error : EIO);
}

void RunFiles::abandon() {
  done_ = true;
  for (NewFile& output : outputs_) output.discard();
}

// Makes and writes the results file, after the run's last message.
bool RunFiles::write_results(bool complete) {
  NewFile& file = outputs_[kResults];
  if (!file.create(folder_.fd(), output_names_[kResults])) return refuse(kResults, file.error());
  errno = 0;
  if (!results_(file.stream(), complete)) return refuse(kResults, errno != 0 ? errno : ENOMEM);
  return true;
}

// Flushes the output `i`; where it has a fresh name, gives it its pending
// name at once (see the constructor).
bool RunFiles::flush_output(std::size_t i) {
  NewFile& output = outputs_[i];
  if (!output.flush(sync_)) return refuse(i, output.error());
  if (output.fresh_named() && !output.stage()) return refuse(i, output.error());
  return true;
}

// Makes the unified data file where it waited for its writing.
bool RunFiles::make_deferred_unified() {
  if (!unified_deferred_) return true;
  unified_deferred_ = false;
  if (!outputs_[kUnified].create(folder_.fd(), output_names_[kUnified])) {
    return refuse(kUnified, outputs_[kUnified].error());
  }
  unified = outputs_[kUnified].stream();
  return true;
}

bool RunFiles::commit(bool complete) {
  done_ = true;
  if (!make_deferred_unified()) return false;
  report = unified = nullptr;
  // Every output's writing to the disk starts before the run waits for any,
  // so the disk takes them together.  The results file comes last: it holds
  // every line the run printed.
  for (std::size_t i : {kReport, kUnified}) {
    if (!flush_output(i)) return false;
  }
  if (results_ && (!write_results(complete) || !flush_output(kResults))) return false;
  for (std::size_t i : commit_order_) {
    if (!outputs_[i].sync()) return refuse(i, outputs_[i].error());
  }
  const CommitSection section;  // a signal waits until the commit has ended
  for (std::size_t i : commit_order_) {
    if (!outputs_[i].stage()) return refuse(i, outputs_[i].error());
  }
  if (!make_commit_record(folder_.fd(), record_)) return refuse(kUnified, errno);
  flush_folder(folder_.fd(), sync_);  // the commit: its record and every pending name on the disk
  for (std::size_t i : commit_order_) {
    if (!outputs_[i].publish()) return cut_short(i, outputs_[i].error());
  }
  flush_folder(folder_.fd(), sync_);  // the new names, before the record goes
  unlinkat(folder_.fd(), record_.c_str(), 0);
  if (placed_ != nullptr) *placed_ = true;
  return true;
}

bool RunFiles::write_unified(bool report_failed,
                             const std::function<bool(std::FILE*)>& write_unified) {
  // The unified data file is written only once the report is out.
  if (report_failed) return refuse(kReport, outputs_[kReport].error());
  if (!flush_output(kReport) || !make_deferred_unified()) return false;
  const bool unified_written = write_unified(unified);
  if (!unified_written && outputs_[kUnified].error() == 0) return refuse(kUnified, EIO);
  return true;
}

// Ends a run whose output `failed` could not be written, naming the first
// output that failed: the outputs before it are flushed, and one whose wait
// for the disk fails is named instead, as it would be had each output been
// on the disk before the next was written.
bool RunFiles::refuse(std::size_t failed, int error) {
  for (std::size_t i = 0; i < failed; ++i) {
    if (!outputs_[i].sync()) {
      failed = i;
      error = outputs_[i].error();
      break;
    }
  }
  say_not_written(output_names_[failed], error);
  abandon();
  return false;
}

// An output that could not be renamed after the commit point: the others
// keep their pending names and the record stays, so the folder's next run
// completes the commit and readers meanwhile read the new set whole.
bool RunFiles::cut_short(std::size_t failed, int error) {
  say_not_written(output_names_[failed], error);
  done_ = true;
  for (NewFile& output : outputs_) output.keep_staged();
  return false;
}

}  // namespace flow
