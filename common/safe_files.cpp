// Files that are never lost, redirected or half-written (see safe_files.h).
#include "safe_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

namespace flow {

// The named new files that exist, so that a signal can remove them: a
// doubly linked list through the NewFile objects, which cannot move.  Each
// is listed under the name it has in its folder, its fresh name or, once
// staged, its pending name (a string of the file's own that does not change
// while it is listed).
class NamedFileList {
 public:
  // Lists the file under `name`, or moves it there where it is listed.
  static void add(NewFile& file, const char* name) {
    const std::lock_guard<std::mutex> lock(mutex());
    if (file.listed_name_ == nullptr) {
      file.listed_before_ = nullptr;
      file.listed_after_ = head();
      if (head() != nullptr) head()->listed_before_ = &file;
      head() = &file;
    }
    file.listed_name_ = name;
  }
  static void remove(NewFile& file) {
    const std::lock_guard<std::mutex> lock(mutex());
    if (file.listed_name_ == nullptr) return;
    file.listed_name_ = nullptr;
    if (file.listed_before_ != nullptr) {
      file.listed_before_->listed_after_ = file.listed_after_;
    } else if (head() == &file) {
      head() = file.listed_after_;
    }
    if (file.listed_after_ != nullptr) file.listed_after_->listed_before_ = file.listed_before_;
    file.listed_before_ = file.listed_after_ = nullptr;
  }
  // Removes every listed file from its folder and keeps the list locked
  // for good: the process is about to end.
  static void unlink_all_for_good() {
    mutex().lock();
    for (const NewFile* file = head(); file != nullptr; file = file->listed_after_) {
      unlinkat(file->folder_, file->listed_name_, 0);
    }
  }

 private:
  static std::mutex& mutex() {
    static std::mutex list_mutex;
    return list_mutex;
  }
  static NewFile*& head() {
    static NewFile* first = nullptr;
    return first;
  }
};

namespace {

// The signal thread's steps, in order: once `ending` is set no commit
// starts, and once `unnaming` is set no named file is made.  A thread that
// finds either set waits for the end of the process instead (end_here).
std::atomic<bool> ending{false};
std::atomic<bool> unnaming{false};

// Taken shared by each commit, exclusively by the signal thread, which then
// never lets go.
std::shared_mutex& commit_mutex() {
  static std::shared_mutex mutex;
  return mutex;
}

// Taken shared while a named new file is made and listed, exclusively by the
// signal thread before it removes them: no file is made between its look at
// the list and the end of the process, and none is made unlisted.
std::shared_mutex& naming_mutex() {
  static std::shared_mutex mutex;
  return mutex;
}

// A thread that may not go on once the process is ending sleeps until the
// signal thread ends it (its signals are blocked, so pause only returns for
// another handler's signal).
[[noreturn]] void end_here() {
  for (;;) pause();
}

// Held while a named new file is made and put on the list.
class NamingSection {
 public:
  NamingSection() {
    naming_mutex().lock_shared();
    if (unnaming.load()) {
      naming_mutex().unlock_shared();
      end_here();
    }
  }
  ~NamingSection() { naming_mutex().unlock_shared(); }
  NamingSection(const NamingSection&) = delete;
  NamingSection& operator=(const NamingSection&) = delete;
};

// A fresh name beside `name`: ".NAME.XXXXXXXX.new", eight hex digits from the
// system's random source (a counter where it has none).
std::string fresh_name(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  unsigned bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != ssize_t(sizeof bits)) {
    bits = unsigned(getpid()) * 2654435761u + counter++;
  }
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", bits);
  return "." + name + "." + suffix + ".new";
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t guarded_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kSignals) sigaddset(&set, signal_number);
  return set;
}

void wait_for_signals() {
  const sigset_t set = guarded_signals();
  int signal_number = 0;
  while (sigwait(&set, &signal_number) != 0) {
  }
  ending.store(true);
  commit_mutex().lock();  // lets the commits in progress end; no other starts
  unnaming.store(true);
  naming_mutex().lock();  // lets the files being made be listed; no other is made
  NamedFileList::unlink_all_for_good();
  // Ends the process by the signal itself, as it would have ended unguarded.
  std::signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // not reached
}

}  // namespace

// ---------------------------------------------------------------------------
// Folder

Folder::~Folder() {
  if (fd_ >= 0) close(fd_);  // also releases the lock
}

bool Folder::open(const std::string& path) {
  const char* name = path.empty() ? "." : path.c_str();
  fd_ = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0 && errno == EACCES) {
    // A folder the user may write and search but not list (mode -wx): its
    // files are still reached through it.  Such a handle takes no lock and
    // no flush of its own, so the run goes unlocked, as on a filesystem
    // without locks, and the new names reach the disk with the filesystem's
    // own journal rather than at once.
    fd_ = ::open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd_ < 0) error_ = errno;
  return fd_ >= 0;
}

namespace {

// One wait for a folder's locks, said once it has lasted a second.
class LockWait {
 public:
  explicit LockWait(const std::string& waiting) : waiting_(waiting) {}

  // Takes the lock `kind` of `fd`; false where the filesystem has no such
  // locks.  Tries without waiting until the second is over, so that a wait
  // can be said, then waits.
  bool take(int fd, int kind) {
    for (; tries_ < 100; ++tries_) {
      if (flock(fd, kind | LOCK_NB) == 0) return true;
      if (errno != EWOULDBLOCK && errno != EINTR) return false;
      const timespec pause = {0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
    if (!said_ && !waiting_.empty()) {
      std::fputs(waiting_.c_str(), stderr);
      std::fflush(stderr);
    }
    said_ = true;
    int taken = 0;
    while ((taken = flock(fd, kind)) != 0 && errno == EINTR) {
    }
    return taken == 0;
  }

 private:
  const std::string& waiting_;
  int tries_ = 0;
  bool said_ = false;
};

}  // namespace

void Folder::lock(bool exclusive, const std::string& waiting, int gate) {
  if (fd_ < 0) return;
  const int kind = exclusive ? LOCK_EX : LOCK_SH;
  LockWait wait(waiting);
  const bool gated = gate >= 0 && wait.take(gate, kind);
  wait.take(fd_, kind);
  if (gated) flock(gate, LOCK_UN);
}

// ---------------------------------------------------------------------------
// NewFile

NewFile::~NewFile() { discard(); }

bool NewFile::create(int folder_fd, const char* name) {
  folder_ = folder_fd;
  name_ = name;
  struct stat standing {};
  if (fstatat(folder_fd, name, &standing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(standing.st_mode)) {
      fail(EISDIR);
      return false;
    }
    if (S_ISREG(standing.st_mode) && faccessat(folder_fd, name, W_OK, AT_EACCESS) != 0 &&
        errno == EACCES) {
      fail(EACCES);
      return false;
    }
  }
  // Everything the commit needs is had now: it allocates nothing, so that it
  // cannot stop half-way for want of memory.
  temporary_ = fresh_name(name_);
  pending_ = pending_name(name);
  fd_ = openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT)) {
    // No unnamed files on this filesystem: a fresh name, made exclusively.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      if (attempt > 0) temporary_ = fresh_name(name_);
      const NamingSection naming;
      fd_ = openat(folder_fd, temporary_.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        named_ = true;
        NamedFileList::add(*this, temporary_.c_str());
      } else if (errno != EEXIST) {
        break;
      }
    }
  }
  if (fd_ < 0) {
    fail(errno);
    return false;
  }
  // A file that replaces an earlier one keeps its mode, and its owner and
  // group where this user may give them (a user may keep a group of theirs;
  // root any owner): a report kept private stays private.  A link at the
  // name is replaced, so the file behind it lends nothing.  Where the owner
  // or group cannot be kept the file is the user's own, as any new file.
  if (S_ISREG(standing.st_mode)) {
    if (fchown(fd_, standing.st_uid, standing.st_gid) != 0) {
      [[maybe_unused]] const int kept_group = fchown(fd_, uid_t(-1), standing.st_gid);
    }
    if (fchmod(fd_, standing.st_mode & 0777) != 0) {
      fail(errno);
      discard();
      return false;
    }
  }
  const cookie_io_functions_t io = {nullptr, &NewFile::write_out, nullptr, nullptr};
  stream_ = fopencookie(this, "w", io);
  if (stream_ == nullptr) {
    fail(errno != 0 ? errno : ENOMEM);
    discard();
    return false;
  }
  return true;
}

long NewFile::write_out(void* cookie, const char* bytes, unsigned long size) {
  NewFile& file = *static_cast<NewFile*>(cookie);
  unsigned long done = 0;
  while (done < size) {
    const ssize_t wrote = write(file.fd_, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      file.fail(wrote < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<unsigned long>(wrote);
  }
  return long(done);  // short: the stream sets its error flag
}

bool NewFile::flush(bool sync) {
  if (flushed_) return error_ == 0;
  if (stream_ == nullptr) {
    fail(EBADF);
    return false;
  }
  flushed_ = true;
  const bool flushed = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
  if (!flushed) fail(EIO);  // a write's own errno is already kept
  std::fclose(stream_);
  stream_ = nullptr;
  if (flushed && sync) {
    unsynced_ = true;
    // Only a hint: the fsync in sync() is what counts.
    sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  return error_ == 0;
}

bool NewFile::sync() {
  if (unsynced_ && error_ == 0 && fsync(fd_) != 0) fail(errno);
  unsynced_ = false;
  return flushed_ && error_ == 0;
}

// Gives the unnamed file the name `as` in its folder: no call renames a
// descriptor over a name.
bool NewFile::link_unnamed(const char* as) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
  int linked = linkat(AT_FDCWD, self, folder_, as, AT_SYMLINK_FOLLOW);
  if (linked != 0 && errno == ENOENT) {  // no /proc
    linked = linkat(fd_, "", folder_, as, AT_EMPTY_PATH);
  }
  if (linked != 0) fail(errno);
  return linked == 0;
}

bool NewFile::ready() {
  if (fd_ < 0 || stream_ != nullptr || error_ != 0 || !sync()) {
    fail(EBADF);
    return false;
  }
  return true;
}

bool NewFile::publish() {
  if (staged_) {
    if (renameat(folder_, pending_.c_str(), folder_, name_.c_str()) != 0) {
      fail(errno);
      return false;
    }
    staged_ = false;
    NamedFileList::remove(*this);
    close(fd_);
    fd_ = -1;
    return true;
  }
  if (!ready()) return false;
  if (!named_) {
    const NamingSection naming;
    if (!link_unnamed(temporary_.c_str())) return false;  // EEXIST: a name nobody could guess
    named_ = true;
    NamedFileList::add(*this, temporary_.c_str());
  }
  if (renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
    fail(errno);
    discard();
    return false;
  }
  NamedFileList::remove(*this);
  named_ = false;
  close(fd_);
  fd_ = -1;
  return true;
}

bool NewFile::stage() {
  if (staged_) return true;
  if (fd_ < 0 || stream_ != nullptr || !flushed_ || error_ != 0) {
    fail(EBADF);
    return false;
  }
  // Under either name the file stays listed, so that a signal removes it.
  if (named_) {
    const NamingSection naming;
    if (renameat(folder_, temporary_.c_str(), folder_, pending_.c_str()) != 0) {
      fail(errno);
      return false;
    }
    NamedFileList::add(*this, pending_.c_str());
    named_ = false;
  } else {
    // A pending name still there is one an unlocked folder's last commit
    // left: it is not wanted.
    unlinkat(folder_, pending_.c_str(), 0);
    const NamingSection naming;
    if (!link_unnamed(pending_.c_str())) return false;
    NamedFileList::add(*this, pending_.c_str());
  }
  staged_ = true;
  return true;
}

void NewFile::keep_staged() {
  NamedFileList::remove(*this);
  staged_ = false;
  discard();
}

void NewFile::discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);  // what it still holds goes to the file about to go
    stream_ = nullptr;
  }
  if (named_) {
    unlinkat(folder_, temporary_.c_str(), 0);
    named_ = false;
  }
  if (staged_) {
    unlinkat(folder_, pending_.c_str(), 0);
    staged_ = false;
  }
  NamedFileList::remove(*this);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// ---------------------------------------------------------------------------
// Commits of several outputs

std::string pending_name(const char* name) { return "." + std::string(name) + ".pending"; }

std::string commit_record_name(const char* name) { return "." + std::string(name) + ".commit"; }

namespace {

bool regular_file_at(int folder_fd, const std::string& name) {
  struct stat info {};
  return fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// The folder's flush fails where the handle cannot flush (a -wx folder's);
// its names then reach the disk with the filesystem's own journal, as the
// outputs' new names always do there.
void flush_folder(int folder_fd, bool sync) {
  if (sync) fsync(folder_fd);
}

bool make_commit_record(int folder_fd, const std::string& record) {
  unlinkat(folder_fd, record.c_str(), 0);  // one left by a commit of an unlocked folder
  const int fd =
      openat(folder_fd, record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool commit_in_doubt(int folder_fd, const char* record_for) {
  return regular_file_at(folder_fd, commit_record_name(record_for));
}

void settle_commit(int folder_fd, std::span<const char* const> names, const char* record_for,
                   bool sync) {
  const std::string record = commit_record_name(record_for);
  const bool committed = regular_file_at(folder_fd, record);
  bool renamed = false;
  for (const char* name : names) {
    const std::string pending = pending_name(name);
    if (!regular_file_at(folder_fd, pending)) continue;
    if (committed) {
      renamed |= renameat(folder_fd, pending.c_str(), folder_fd, name) == 0;
    } else {
      unlinkat(folder_fd, pending.c_str(), 0);
    }
  }
  if (!committed) return;
  if (renamed) flush_folder(folder_fd, sync);  // the names before the record goes
  unlinkat(folder_fd, record.c_str(), 0);
}

std::string readable_name(int folder_fd, const char* name, bool in_doubt) {
  if (in_doubt) {
    std::string pending = pending_name(name);
    if (regular_file_at(folder_fd, pending)) return pending;
  }
  return name;
}

// ---------------------------------------------------------------------------
// Signals

void guard_outputs_against_signals() {
  std::signal(SIGXFSZ, SIG_IGN);
  const sigset_t set = guarded_signals();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  try {
    std::thread(wait_for_signals).detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // no guard: signals act as before
  }
}

CommitSection::CommitSection() {
  commit_mutex().lock_shared();
  if (ending.load()) {  // the signal thread waits for the commits already begun
    commit_mutex().unlock_shared();
    end_here();
  }
}
CommitSection::~CommitSection() { commit_mutex().unlock_shared(); }

// ---------------------------------------------------------------------------
// Names and reasons

std::string printable_name(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  for (const char ch : name) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte == '\n') {
      text += "\\n";
    } else if (byte == '\t') {
      text += "\\t";
    } else if (byte == '\r') {
      text += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      text += code;
    } else {
      text += ch;
    }
  }
  return text;
}

void print_reason(std::FILE* messages, const char* name, int error) {
  std::fprintf(messages, "%s: %s\n", printable_name(name).c_str(), std::strerror(error));
}

}  // namespace flow
