// Files written whole (see results_file.h).
#include "results_file.h"

#include <cerrno>
#include <cstdio>

#include "safe_files.h"

namespace flow {

bool write_results_file(const std::filesystem::path& folder, const std::string& name,
                        std::string_view bytes) {
  Folder dir;
  if (!dir.open(folder.string())) {
    errno = dir.error();
    return false;
  }
  dir.lock(true);  // not between another run's renames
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

}  // namespace flow
