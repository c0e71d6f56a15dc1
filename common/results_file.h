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

}  // namespace flow
