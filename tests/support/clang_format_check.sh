#!/bin/sh
# Checks every tracked C++ file (*.cpp, *.h) of the source folders against
# the repository's .clang-format: prints each line clang-format would lay
# out differently and exits 1 if there is any.  `clang-format -i FILE`
# settles a file that fails.
#
#   tests/support/clang_format_check.sh [CLANG_FORMAT [SOURCE_DIR]]
#
# CLANG_FORMAT defaults to clang-format on the PATH, SOURCE_DIR to the
# repository this script is in.  The files are those git tracks; in a
# source tree without git's records, every such file under the folders.
set -eu
clang_format=${1:-clang-format}
source_dir=${2:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$source_dir"

folders="common tarnwick oxmere flowplot library python include tests fuzz bench"
list=$(mktemp)
trap 'rm -f "$list"' EXIT
# shellcheck disable=SC2086  # the folders are separate arguments
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z -- $folders | tr '\0' '\n' | grep -E '\.(cpp|h)$' >"$list" || true
else
  # Without git's records: every such file, less the page test's installed driver.
  find $folders -name node_modules -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print |
    sort >"$list"
fi
count=$(wc -l <"$list")
if [ "$count" -eq 0 ]; then
  echo "clang-format check: no C++ files found under $source_dir" >&2
  exit 1
fi

# One call for all the files: clang-format reports each misplaced line as a
# warning and, with --Werror, exits non-zero when it found one.
if tr '\n' '\0' <"$list" | xargs -0 "$clang_format" --style=file --dry-run --Werror; then
  echo "clang-format check: $count files as .clang-format lays them out"
else
  echo "clang-format check: the files named above differ from .clang-format's layout;" >&2
  echo "run: $clang_format -i FILE..." >&2
  exit 1
fi
