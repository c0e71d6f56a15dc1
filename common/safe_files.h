// Files that are never lost, redirected or half-written.
//
// An output is written to a new file made exclusively in its own folder and
// only then renamed over its name, so its name shows either the earlier file
// or the whole new one:
//   - the new file is unnamed (O_TMPFILE) where the filesystem allows it,
//     otherwise a fresh name ".NAME.XXXXXXXX.new" opened with O_CREAT | O_EXCL
//     | O_NOFOLLOW; neither can be redirected by a link planted in the folder;
//   - before its rename it is flushed to the disk (fsync), so a power cut
//     leaves the earlier file or the new one, never an empty one;
//   - the rename replaces whatever entry stands at the name (a link is
//     replaced, never followed; a hard link elsewhere keeps its bytes).
//
// A run that replaces several outputs commits them together: each new file
// gets a pending name ".NAME.pending" beside its own, and once all of them
// are on the disk an empty commit record ".UNIFIED.commit" is made (UNIFIED
// the unified data file's name) and the folder flushed: that is the commit.
// Then each pending file is renamed over its name, the folder flushed and
// the record removed.  A process that ends in between (a kill, a power cut)
// leaves the record: the next run of the folder completes the renames
// (settle_commit) and a reader meanwhile reads the pending files in place
// of the names (readable_name), so no one ever takes a new report beside an
// earlier unified data file for one run.  Pending files without a record
// are a run cut short before its commit: the next run removes them and the
// earlier outputs stand.
//
// A run holds an advisory lock (flock) on its folder itself, not on a lock
// file: nothing is created in the user's folder for it, the same folder
// descriptor serves every open and rename (so they all happen in one folder
// even if its path is renamed meanwhile), and the kernel releases it when the
// process ends in any way, so no stale lock is ever left behind.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace flow {

// A folder opened for the files of a run, optionally locked.
class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens `path` ("" or "." for the working directory); false with error().
  bool open(const std::string& path);
  // Waits for the folder's lock: exclusive for a run that writes, shared for
  // a reader.  A filesystem that has no such locks is used unlocked.  When
  // the lock is still held by another after a second, `waiting` (if not
  // empty) goes to standard error once, so that a wait is never silent.
  //
  // `gate` (a descriptor of the folder's deck, or -1) keeps readers from
  // starving a run: the folder's lock is taken only while holding the
  // gate's lock of the same kind, which is let go at once after.  A run
  // waiting for the folder holds the gate exclusively, so new readers wait
  // behind it while those already reading finish.
  void lock(bool exclusive, const std::string& waiting = {}, int gate = -1);

  int fd() const { return fd_; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// One output on its way to its name in a folder.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();  // a file never published is removed
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Makes the new file for `name` in the folder `folder_fd`.  Refused (false
  // with error()) where the name is a folder (EISDIR) or a file this user may
  // not write (EACCES), as opening it for writing would be.
  bool create(int folder_fd, const char* name);
  // The stream to write to (fully buffered unless changed).
  std::FILE* stream() const { return stream_; }
  // Flushes the stream into the file and, with `sync`, starts writing the
  // file to the disk without waiting for it; false with error() when any
  // write or the flush failed.  Closes the stream; a second call gives the
  // first one's answer.
  bool flush(bool sync);
  // Waits until a file flushed with `sync` is on the disk (fsync); false
  // with error() when that or the flush failed.  Starting every output's
  // writing before waiting for any lets the disk take them together.
  bool sync();
  // Renames the flushed file over its name, after sync() where the flush
  // asked for it; false with error().
  bool publish();
  // The two steps of a commit of several outputs: stage() gives the flushed
  // file its pending name, replacing any file there; publish() then renames
  // it over its own name (after sync(): the commit waits for every file
  // before its record is made).  False with error().
  bool stage();
  // Where unnamed files cannot be made: the file has a fresh name nobody
  // else knows, which a kill would leave behind.
  bool fresh_named() const { return named_; }
  // Forgets a staged file without removing its pending name: a commit that
  // could not complete leaves it for the folder's next run to complete.
  void keep_staged();
  // Removes the new file, under whichever name it has; its own name keeps
  // what it had.
  void discard();

  // The errno of the first failure (0 for none).
  int error() const { return error_; }

 private:
  static long write_out(void* cookie, const char* bytes, unsigned long size);
  bool ready();  // flushed, synced where asked, and not failed
  bool link_unnamed(const char* as);
  void fail(int error) {
    if (error_ == 0) error_ = error;
  }

  int folder_ = -1;
  int fd_ = -1;
  std::string name_;
  std::string temporary_;  // its own name in the folder, made with the file
  std::string pending_;    // its pending name in a commit of several outputs
  bool named_ = false;     // the file has that name (from the start where unnamed
                           // files cannot be made, else once it is published)
  bool staged_ = false;    // the file has its pending name
  // A file with either name is on the list a signal removes, which runs
  // through the files themselves, so that listing one never allocates and
  // there is no limit to their number.
  friend class NamedFileList;
  NewFile* listed_before_ = nullptr;
  NewFile* listed_after_ = nullptr;
  const char* listed_name_ = nullptr;  // the name a signal removes; null: not listed
  std::FILE* stream_ = nullptr;
  bool flushed_ = false;
  bool unsynced_ = false;  // flushed with `sync` and not yet on the disk
  int error_ = 0;
};

// Blocks INT, TERM and HUP in the calling thread (and so in every thread it
// starts later) and has one thread wait for them: when one comes, it waits
// for any commit in progress (see CommitSection) and for any named new file
// being made, removes every named new file and ends the process by that
// signal, so the earlier outputs stay as they were and no new file is left.
// From the signal on, a thread that would start a commit or make a named
// file waits instead for the end.  Ignores SIGXFSZ, so that a write past the file-size limit
// fails (EFBIG) and is reported.  Call once, from main, before any thread.
void guard_outputs_against_signals();

// While one exists, a signal waits: the renames of one run's outputs all
// happen, so both outputs always belong to one run.
class CommitSection {
 public:
  CommitSection();
  ~CommitSection();
  CommitSection(const CommitSection&) = delete;
  CommitSection& operator=(const CommitSection&) = delete;
};

// The pending name of the output `name` in a commit: ".NAME.pending".
std::string pending_name(const char* name);
// The commit record of a folder whose outputs include `name` (the unified
// data file): ".NAME.commit".
std::string commit_record_name(const char* name);

// Makes the (empty) commit record `record` in the folder; false with errno.
bool make_commit_record(int folder_fd, const std::string& record);

// Flushes the folder's entries to the disk when `sync`.
void flush_folder(int folder_fd, bool sync);

// Ends, under the folder's exclusive lock, a commit of `names` (a
// program's outputs, whose record is named for `record_for`) that a
// process ended in the middle of: with the record there, each pending file
// is renamed over its name and then the record removed; without it,
// pending files are removed.  Only regular files are taken.  `sync`: the
// names reach the disk before the record goes.
void settle_commit(int folder_fd, std::span<const char* const> names, const char* record_for,
                   bool sync);

// True when the folder holds the record of a commit that did not end.
bool commit_in_doubt(int folder_fd, const char* record_for);

// The name under which a reader finds the output `name` of the folder's
// newest whole set: its pending name while a commit is in doubt and that
// name stands, else its own.
std::string readable_name(int folder_fd, const char* name, bool in_doubt);

// A name as a status or error line may show it: a control byte as \n, \t,
// \r or \xHH and a backslash as \\; every other byte as it is.
std::string printable_name(std::string_view name);

// "<name>: <the system's reason>\n", the line that follows an error line.
void print_reason(std::FILE* messages, const char* name, int error);

}  // namespace flow
