// A library preloaded into a program under test (LD_PRELOAD) that makes one
// write(2) in the middle of one output file fail, once, as a disk that
// fails a single request does; every write before and after it goes
// through.  A full device fails every write to the end, so a program that
// only looks at its last flush or close still sees it; a single failed
// write is seen only by a program that checks the stream's error state.
//
// Set in the environment of the program:
//   FLOW_FAIL_WRITE        or: the write numbered N (counted from 1 over the
//                          writes to descriptors other than standard input,
//                          output and error, whatever file they go to) fails
//                          once with ENOSPC, as on a full disk
//   FLOW_FAIL_WRITE_NAME   the file: any file opened for writing whose name
//                          (the last part of its path) contains this text
//   FLOW_FAIL_WRITE_UNNAMED  or: the Kth unnamed file (O_TMPFILE) the
//                          program makes, counted from 1 -- an output made
//                          unnamed and given its name only when complete
//   FLOW_FAIL_WRITE_AT     which write to it fails, counted from 1
//   FLOW_FAIL_WRITE_ERRNO  the error it fails with: EIO (default) or ENOSPC
//   FLOW_FAIL_WRITE_CHUNK  optional: a write to the descriptor puts out at
//                          most this many bytes, as a pipe may, so that a
//                          writer that writes all it has in one call and
//                          repeats until it is out makes several writes
//   FLOW_FAIL_WRITE_FSYNC  optional, 1: the file's fsync(2) fails with that
//                          error too (FLOW_FAIL_WRITE_AT=0: no write fails)
//   FLOW_FAIL_WRITE_LOG    a file that gets, when the stream is closed, one
//                          line "writes W failed F": W the writes made to
//                          the file, F the one that failed (0: none did)
//
// Independently of those:
//   FLOW_FAIL_WRITE_NO_TMPFILE  1: every unnamed file (O_TMPFILE) is refused
//                          with EOPNOTSUPP, as on a filesystem that has none
//   FLOW_FAIL_WRITE_TRACE  a file that gets one line per rename and fsync,
//                          in the order the program makes them:
//                          "rename FROM TO" (the names as the program gives
//                          them) and "fsync folder PATH" or "fsync file PATH"
//                          (PATH the descriptor's, from /proc/self/fd)
//   FLOW_FAIL_WRITE_RENAME_PAUSE  milliseconds: after its first rename the
//                          program waits this long (the trace gets "paused"
//                          first), so a test can send a signal between the
//                          renames of one run's outputs
//   FLOW_FAIL_WRITE_KILL_AT_RENAME  N: the program is killed (SIGKILL, as by
//                          kill -9 or a power cut) right after its Nth
//                          rename
//
// A file the program opens itself with open(2) or openat(2) is watched by
// its descriptor: the program's own write(2) calls are the ones counted.
// glibc's stdio writes a stream's buffer with an internal call that no
// preloaded write() sees, so the chosen file is opened here as a stream of
// its own (fopencookie) over the real descriptor, with a small buffer so
// that a file of a few kilobytes takes several writes.  Its fileno() is the
// real descriptor, so iostreams, which write to the descriptor themselves,
// go through the same count.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

using FopenFn = FILE* (*)(const char*, const char*);
using FilenoFn = int (*)(FILE*);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using WritevFn = ssize_t (*)(int, const struct iovec*, int);
using OpenatFn = int (*)(int, const char*, int, ...);
using CloseFn = int (*)(int);
using FsyncFn = int (*)(int);
using RenameatFn = int (*)(int, const char*, int, const char*);
using RenameFn = int (*)(const char*, const char*);

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

struct Watched {
  FILE* stream = nullptr;  // the cookie stream handed to the program
  int fd = -1;
  long writes = 0;
  long failed = 0;
};
Watched watched;      // the first stream opened on the chosen file
bool opened = false;  // later opens of it (to empty it again) are left alone
char watched_buffer[1024];

bool chosen(const char* path, const char* mode) {
  const char* part = std::getenv("FLOW_FAIL_WRITE_NAME");
  if (part == nullptr || *part == '\0' || mode == nullptr || (mode[0] != 'w' && mode[0] != 'a'))
    return false;
  if (opened) return false;
  const char* base = std::strrchr(path, '/');
  return std::strstr(base != nullptr ? base + 1 : path, part) != nullptr;
}

int chosen_errno() {
  const char* name = std::getenv("FLOW_FAIL_WRITE_ERRNO");
  return name != nullptr && std::strcmp(name, "ENOSPC") == 0 ? ENOSPC : EIO;
}

// True when this write is the one that fails (errno set).
bool fails_now() {
  ++watched.writes;
  const char* at = std::getenv("FLOW_FAIL_WRITE_AT");
  if (at == nullptr || watched.failed != 0 || std::atol(at) != watched.writes) return false;
  watched.failed = watched.writes;
  errno = chosen_errno();
  return true;
}

// The most a write to the descriptor puts out.
size_t chunk() {
  const char* text = std::getenv("FLOW_FAIL_WRITE_CHUNK");
  const long bytes = text != nullptr ? std::atol(text) : 0;
  return bytes > 0 ? size_t(bytes) : SIZE_MAX;
}

ssize_t cookie_write(void*, const char* bytes, size_t size) {
  static const WriteFn real_write = next<WriteFn>("write");
  if (fails_now()) return -1;
  return real_write(watched.fd, bytes, size);
}

void write_log() {
  if (const char* log = std::getenv("FLOW_FAIL_WRITE_LOG")) {
    if (FILE* out = next<FopenFn>("fopen")(log, "w")) {
      std::fprintf(out, "writes %ld failed %ld\n", watched.writes, watched.failed);
      std::fclose(out);
    }
  }
}

int cookie_close(void*) {
  write_log();
  const int closed = next<CloseFn>("close")(watched.fd);
  watched = Watched{};
  return closed;
}

// Whether a descriptor the program opens itself is the chosen file: the
// Kth unnamed file, or a new file whose name holds the chosen text.
long unnamed_made = 0;
bool chosen_descriptor(const char* path, int flags) {
  if (opened) return false;
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    const char* k = std::getenv("FLOW_FAIL_WRITE_UNNAMED");
    return k != nullptr && std::atol(k) == ++unnamed_made;
  }
  return (flags & O_CREAT) != 0 && chosen(path, "w");
}

int watch_descriptor(int fd) {
  if (fd >= 0) {
    opened = true;
    watched.fd = fd;
  }
  return fd;
}

FILE* open_watched(const char* path, const char* mode) {
  int flags = O_WRONLY | O_CREAT | (mode[0] == 'a' ? O_APPEND : O_TRUNC);
  if (std::strchr(mode, '+') != nullptr) flags = (flags & ~O_WRONLY) | O_RDWR;
  const int fd = open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  cookie_io_functions_t io{};
  io.write = cookie_write;
  io.close = cookie_close;
  FILE* stream = fopencookie(nullptr, "w", io);
  if (stream == nullptr) {
    close(fd);
    return nullptr;
  }
  setvbuf(stream, watched_buffer, _IOFBF, sizeof watched_buffer);
  opened = true;
  watched.stream = stream;
  watched.fd = fd;
  return stream;
}

// The FLOW_FAIL_WRITE mode: true (errno set) for the Nth write to a file.
std::atomic<long> writes_to_files{0};
bool nth_write_fails(int fd) {
  if (fd <= 2) return false;
  const char* when = std::getenv("FLOW_FAIL_WRITE");
  if (when == nullptr || std::atol(when) != ++writes_to_files) return false;
  errno = ENOSPC;
  return true;
}

// One line appended to the trace file, written whole by one write(2) that
// neither the counts above nor the program's streams see.
void trace(const std::string& line) {
  const char* path = std::getenv("FLOW_FAIL_WRITE_TRACE");
  if (path == nullptr || *path == '\0') return;
  const int fd =
      next<OpenatFn>("openat")(AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  next<WriteFn>("write")(fd, text.data(), text.size());
  next<CloseFn>("close")(fd);
}

std::string path_of(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target);
  return length > 0 ? std::string(target, std::size_t(length)) : std::string("?");
}

bool refuses_unnamed(int flags) {
  const char* refuse = std::getenv("FLOW_FAIL_WRITE_NO_TMPFILE");
  return (flags & O_TMPFILE) == O_TMPFILE && refuse != nullptr && std::strcmp(refuse, "1") == 0;
}

// Traces a rename that was made; after the first, waits as asked.
std::atomic<long> renames{0};
void renamed(const char* from, const char* to) {
  trace(std::string("rename ") + from + " " + to);
  const long made = ++renames;
  const char* kill_at = std::getenv("FLOW_FAIL_WRITE_KILL_AT_RENAME");
  if (kill_at != nullptr && std::atol(kill_at) == made) raise(SIGKILL);
  const char* pause = std::getenv("FLOW_FAIL_WRITE_RENAME_PAUSE");
  if (pause == nullptr || made != 1) return;
  const long ms = std::atol(pause);
  if (ms <= 0) return;
  trace("paused");
  timespec left{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

extern "C" {

FILE* fopen(const char* path, const char* mode) {
  if (chosen(path, mode)) return open_watched(path, mode);
  return next<FopenFn>("fopen")(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  if (chosen(path, mode)) return open_watched(path, mode);
  return next<FopenFn>("fopen64")(path, mode);
}

int fileno(FILE* stream) {
  if (stream != nullptr && stream == watched.stream) return watched.fd;
  return next<FilenoFn>("fileno")(stream);
}

int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (refuses_unnamed(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int fd = next<OpenatFn>("openat")(folder, path, flags, mode);
  return chosen_descriptor(path, flags) ? watch_descriptor(fd) : fd;
}

int openat64(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (refuses_unnamed(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int fd = next<OpenatFn>("openat64")(folder, path, flags, mode);
  return chosen_descriptor(path, flags) ? watch_descriptor(fd) : fd;
}

int close(int fd) {
  if (fd >= 0 && fd == watched.fd && watched.stream == nullptr) {
    // A file closed before anything was written to it (one the program
    // made and removed again to make it later) does not count: the next
    // new file of that name is watched instead.
    if (watched.writes == 0) {
      opened = false;
    } else {
      write_log();
    }
    watched = Watched{};
  }
  return next<CloseFn>("close")(fd);
}

ssize_t write(int fd, const void* bytes, size_t size) {
  static const WriteFn real_write = next<WriteFn>("write");
  if (nth_write_fails(fd)) return -1;
  if (fd < 0 || fd != watched.fd) return real_write(fd, bytes, size);
  if (fails_now()) return -1;
  return real_write(fd, bytes, std::min(size, chunk()));
}

int fsync(int fd) {
  static const FsyncFn real_fsync = next<FsyncFn>("fsync");
  struct stat what {};
  if (fstat(fd, &what) == 0) {
    trace(std::string(S_ISDIR(what.st_mode) ? "fsync folder " : "fsync file ") + path_of(fd));
  }
  const char* fails = std::getenv("FLOW_FAIL_WRITE_FSYNC");
  if (fd >= 0 && fd == watched.fd && fails != nullptr && std::strcmp(fails, "1") == 0) {
    errno = chosen_errno();
    return -1;
  }
  return real_fsync(fd);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  const int done = next<RenameatFn>("renameat")(from_folder, from, to_folder, to);
  if (done == 0) renamed(from, to);
  return done;
}

int rename(const char* from, const char* to) {
  const int done = next<RenameFn>("rename")(from, to);
  if (done == 0) renamed(from, to);
  return done;
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  static const WritevFn real_writev = next<WritevFn>("writev");
  static const WriteFn real_write = next<WriteFn>("write");
  if (fd < 0 || fd != watched.fd) return real_writev(fd, parts, count);
  if (fails_now()) return -1;
  if (chunk() == SIZE_MAX) return real_writev(fd, parts, count);
  // A short write: part of the first part that has bytes.
  for (int i = 0; i < count; ++i)
    if (parts[i].iov_len > 0)
      return real_write(fd, parts[i].iov_base, std::min(parts[i].iov_len, chunk()));
  return 0;
}

}  // extern "C"
