// Files written whole (see results_file.h).
#include "results_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "safe_files.h"

namespace flow {

namespace {

// Writes `bytes` to a new file for folder / name, published when whole and
// on the disk; under the folder's lock when `lock_folder`.
bool replace_whole(const std::filesystem::path& folder, const std::string& name,
                   std::string_view bytes, bool lock_folder) {
  Folder dir;
  if (!dir.open(folder.string())) {
    errno = dir.error();
    return false;
  }
  if (lock_folder) dir.lock(true);  // not between another run's renames
  NewFile file;
  const bool written = file.create(dir.fd(), name.c_str()) &&
                       std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) == bytes.size() &&
                       file.flush(true);
  if (written) {
    const CommitSection section;  // a signal waits for the rename
    if (file.publish()) return true;
  }
  const int error = file.error() != 0 ? file.error() : EIO;
  file.discard();
  errno = error;
  return false;
}

// Writes every byte to `fd` (a device, a FIFO, a terminal); false with errno.
bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    done += std::size_t(wrote);
  }
  return true;
}

// The device and inode of a path (through links), or of the folder a new
// file of that name would go into, with the name; neither, where not even
// the folder is there.
struct Identity {
  bool known = false;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // for a file not there yet
};

Identity identity_of(const std::filesystem::path& path) {
  Identity id;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    id.exists = true;
  } else {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    if (stat(folder.c_str(), &info) != 0) return id;
    id.name = path.filename().string();
  }
  id.known = true;
  id.device = info.st_dev;
  id.inode = info.st_ino;
  return id;
}

}  // namespace

bool write_results_file(const std::filesystem::path& folder, const std::string& name,
                        std::string_view bytes) {
  return replace_whole(folder, name, bytes, true);
}

bool write_named_output(const std::filesystem::path& path, std::string_view bytes,
                        bool lock_folder) {
  struct stat standing {};
  const bool exists = stat(path.c_str(), &standing) == 0;
  if (exists && S_ISDIR(standing.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (exists && !S_ISREG(standing.st_mode)) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = write_all(fd, bytes);
    const int error = errno;
    if (close(fd) != 0 && written) return false;
    errno = error;
    return written;
  }
  std::error_code error;
  const std::filesystem::path target = exists ? std::filesystem::canonical(path, error) : path;
  if (error) {
    errno = error.value();
    return false;
  }
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  return replace_whole(folder, target.filename().string(), bytes, lock_folder);
}

bool same_output(const std::filesystem::path& path, const std::filesystem::path& other) {
  const Identity a = identity_of(path), b = identity_of(other);
  return a.known && b.known && a.exists == b.exists && a.device == b.device && a.inode == b.inode &&
         a.name == b.name;
}

}  // namespace flow
