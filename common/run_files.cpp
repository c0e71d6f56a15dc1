// The files of one run (see run_files.h).
#include "run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

namespace flow {

RunFiles::RunFiles(const std::filesystem::path& folder, const FileNames& names, std::FILE* messages,
                   bool sync, bool* placed)
    : messages_(messages),
      sync_(sync),
      output_names_{names.report, names.unified},
      outputs_(output_names_.size()),
      placed_(placed),
      exceptions_(std::uncaught_exceptions()) {
  if (placed_ != nullptr) *placed_ = false;
  const char* const all[] = {names.deck, names.report, names.unified};
  if (!folder_.open(folder.string())) {
    for (const char* name : all) {
      std::fprintf(messages, "File can't be open:\n");
      print_reason(messages, name, folder_.error());
    }
    return;
  }
  folder_.lock(true, printable_name(folder.empty() ? "." : folder.string()) +
                         ": waiting for the folder, which another run or a reader holds\n");
  // Opened without waiting: a FIFO or a device at the deck's name (one
  // nobody writes, or an endless stream) is refused at once instead of
  // holding the folder's lock for ever.  A folder there still opens, and
  // its read fails as a read.
  const int deck_fd = openat(folder_.fd(), names.deck, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (deck_fd >= 0 && fstat(deck_fd, &info) == 0 && !S_ISREG(info.st_mode) &&
      !S_ISDIR(info.st_mode)) {
    close(deck_fd);
    std::fprintf(messages, "File can't be open:\n");
    std::fprintf(messages, "%s: not a regular file\n", printable_name(names.deck).c_str());
  } else {
    if (deck_fd >= 0) {
      fcntl(deck_fd, F_SETFL, fcntl(deck_fd, F_GETFL) & ~O_NONBLOCK);
      deck = fdopen(deck_fd, "r");
    }
    if (deck == nullptr) {
      const int error = errno;
      if (deck_fd >= 0) close(deck_fd);
      std::fprintf(messages, "File can't be open:\n");
      print_reason(messages, names.deck, error);
    }
  }
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    if (!outputs_[i].create(folder_.fd(), output_names_[i])) {
      std::fprintf(messages, "File can't be open:\n");
      print_reason(messages, output_names_[i], outputs_[i].error());
    }
  }
  report = outputs_[0].stream();
  unified = outputs_[1].stream();
}

RunFiles::~RunFiles() {
  if (ended_ && !done_ && std::uncaught_exceptions() == exceptions_) commit();
  for (NewFile& output : outputs_) output.discard();
  if (deck != nullptr) std::fclose(deck);
}

bool RunFiles::all_open() const {
  if (deck == nullptr) return false;
  for (const NewFile& output : outputs_) {
    if (output.stream() == nullptr) return false;
  }
  return true;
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

bool RunFiles::commit() {
  done_ = true;
  report = unified = nullptr;
  // Every output's writing to the disk starts before the run waits for any,
  // so the disk takes them together.
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    if (!outputs_[i].flush(sync_)) return refuse(i, outputs_[i].error());
  }
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    if (!outputs_[i].sync()) return refuse(i, outputs_[i].error());
  }
  {
    const CommitSection section;  // a signal waits until every output is in place
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
      if (!outputs_[i].publish()) return refuse(i, outputs_[i].error());
    }
  }
  if (sync_) fsync(folder_.fd());  // the new names, too, reach the disk
  if (placed_ != nullptr) *placed_ = true;
  return true;
}

bool RunFiles::finish(bool report_failed, const std::function<bool(std::FILE*)>& write_unified) {
  // The unified data file is written only once the report is out.
  if (report_failed || !outputs_[0].flush(sync_)) return refuse(0, outputs_[0].error());
  const bool unified_written = write_unified(unified);
  if (!unified_written && outputs_[1].error() == 0) return refuse(1, EIO);
  return commit();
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

}  // namespace flow
