// Files that a call writes whole (the results file, the study table): each
// is written like the run's other outputs (safe_files.h), to a new file made
// exclusively in its folder, flushed to the disk and renamed over the old
// one under the folder's lock, so a reader finds the old file or the whole
// new one, and a link at the name is replaced, never followed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace flow {

// Writes `bytes` to folder / name (folder empty: the working directory).
// False when it could not, with errno set; the old file, if any, is then
// left as it was and no new file is left behind.
bool write_results_file(const std::filesystem::path& folder, const std::string& name,
                        std::string_view bytes);

// Writes `bytes` to a path the user named (flowplot's -o, the study
// table).  A device, a FIFO or a terminal (also through a link, as
// /dev/stdout) is written in place; a regular file, through any links to
// it, or a new name gets a new file made exclusively in the folder of the
// file the path leads to, flushed to the disk and renamed over it when
// whole (under that folder's lock when `lock_folder`).  False with errno
// set when it could not; no new file is then left behind.
bool write_named_output(const std::filesystem::path& path, std::string_view bytes,
                        bool lock_folder);

// True when `path` names the same file as `other`: by identity where both
// exist (through links or under another name), else where `path` would be
// made: the same name in the same folder.
bool same_output(const std::filesystem::path& path, const std::filesystem::path& other);

}  // namespace flow
