// Files written whole (see results_file.h).
#include "results_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace flow {

namespace {

std::atomic<unsigned> temporary_count{0};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(std::size_t(wrote));
  }
  return true;
}

}  // namespace

bool write_results_file(const std::filesystem::path& folder, const std::string& name,
                        std::string_view bytes) {
  const std::filesystem::path target = folder.empty() ? std::filesystem::path(name) : folder / name;
  // A name of its own for each temporary file: runs on several threads and
  // several calls at once may write in one folder.
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp.%ld.%u", long(::getpid()), temporary_count++);
  const std::filesystem::path temporary =
      (folder.empty() ? std::filesystem::path() : folder) / ("." + name + suffix);
  // Created with the permissions the umask gives any output.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = write_all(fd, bytes);
  const int saved = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = !written ? saved : errno;
    ::unlink(temporary.c_str());
    errno = error;
    return false;
  }
  return true;
}

}  // namespace flow
