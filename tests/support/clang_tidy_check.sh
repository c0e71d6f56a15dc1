#!/bin/sh
# Runs clang-tidy with the repository's .clang-tidy (bugprone-* and
# performance-*, every finding an error) over the production sources: the
# *.cpp files of common, tarnwick, oxmere, programs, flowplot, library and python,
# and through them the production headers.  Each file is checked with the
# flags its build compiles it with, from the build's compile database.
# Prints the findings of each file that has any and exits 1 if there is one.
#
#   tests/support/clang_tidy_check.sh BUILD_DIR [CLANG_TIDY]
#
# BUILD_DIR is a build configured with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
# (the release preset sets it: build/release).  CLANG_TIDY defaults to
# clang-tidy on the PATH.  JOBS (default 2) files are checked at a time.
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [CLANG_TIDY]" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
clang_tidy=${2:-clang-tidy}
jobs=${JOBS:-2}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cd "$source_dir"

database="$build_dir/compile_commands.json"
if [ ! -f "$database" ]; then
  echo "clang-tidy check: no $database; configure the build with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
  exit 2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
folders="common tarnwick oxmere programs flowplot library python"
# shellcheck disable=SC2086  # the folders are separate arguments
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -- $folders | grep -E '\.cpp$' >"$scratch/files" || true
else
  find $folders -type f -name '*.cpp' | sort >"$scratch/files"
fi
count=$(wc -l <"$scratch/files")
if [ "$count" -eq 0 ]; then
  echo "clang-tidy check: no production sources found under $source_dir" >&2
  exit 2
fi

# A source the build does not compile would be checked with guessed flags:
# it is named instead (the Python module, for one, needs python3-dev and
# python3-pybind11 to be built).
missing=0
while IFS= read -r file; do
  if ! grep -qF "\"file\": \"$source_dir/$file\"" "$database"; then
    echo "clang-tidy check: $file is not in $database (not built there)" >&2
    missing=1
  fi
done <"$scratch/files"
[ "$missing" -eq 0 ] || exit 1

# One clang-tidy a file, JOBS at a time, each into a log of its own so that
# the findings of two files do not interleave.  clang-tidy exits non-zero on
# any finding (WarningsAsErrors) or a file it cannot compile.  g++'s
# warning options that clang lacks are passed over.
mkdir "$scratch/logs"
start=$(date +%s)
# shellcheck disable=SC2016  # expanded by the inner shell
xargs -P "$jobs" -I{} sh -c '
  log="$3/logs/$(printf "%s" "$4" | tr / _).log"
  if ! "$1" -p "$2" --quiet --extra-arg=-Wno-unknown-warning-option "$4" >"$log" 2>&1 ||
     grep -qE "(warning|error):" "$log"; then
    printf "%s\n" "$4" >>"$3/failed"
  fi' sh "$clang_tidy" "$build_dir" "$scratch" {} <"$scratch/files"
seconds=$(($(date +%s) - start))

if [ -s "$scratch/failed" ]; then
  sort "$scratch/failed" | while IFS= read -r file; do
    echo "== $file"
    cat "$scratch/logs/$(printf "%s" "$file" | tr / _).log"
  done
  echo "clang-tidy check: findings in $(wc -l <"$scratch/failed") of $count files (${seconds} s);" >&2
  echo "fix them, or mark one that is meant with NOLINT(check) and its reason" >&2
  exit 1
fi
echo "clang-tidy check: $count files without findings (${seconds} s, $jobs at a time)"
