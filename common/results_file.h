// Files that a call writes whole: each goes to a temporary file beside it
// and is renamed over the old one, so a reader finds the old file or the
// new one, never a part of it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace flow {

// Writes `bytes` to folder / name (folder empty: the working directory)
// through a temporary file in the same folder.  False when it could not,
// with errno set; the old file, if any, is then left as it was.
bool write_results_file(const std::filesystem::path& folder, const std::string& name,
                        std::string_view bytes);

}  // namespace flow
