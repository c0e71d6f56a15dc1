#!/usr/bin/env bash
# Set-up in one command, from the repository root of a fresh clone:
#
#   ./setup.sh demo   installs what the programs, flowplot's PNG output and
#                     the Python module need, builds everything an install
#                     holds, and runs both programs on the example decks
#   ./setup.sh test   installs what the tests need as well (the system
#                     packages and the page test's driver) and runs every test
#
# Only what is missing is installed, with apt-get as root.  Not as root, the
# script prints the one line to run and stops with status 1.  Those who
# install by hand use the workflows directly: cmake --workflow --preset demo
# (or test).
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  echo "usage: ./setup.sh demo | test" >&2
  exit 2
}
[ $# -eq 1 ] || usage
case "$1" in
  demo | test) what=$1 ;;
  *) usage ;;
esac

need=()
want() { need+=("$@"); }
has_file() { compgen -G "$1" >/dev/null; }
python_has() { [ -x /usr/bin/python3 ] && /usr/bin/python3 -c "import $1" >/dev/null 2>&1; }

# The programs, flowplot (PNG output through librsvg and cairo) and the
# Python module, built with the system's Python.
command -v g++ >/dev/null 2>&1 || want g++
command -v cmake >/dev/null 2>&1 || want cmake
command -v make >/dev/null 2>&1 || want make
[ -f /usr/include/nlohmann/json.hpp ] || want nlohmann-json3-dev
{ command -v pkg-config >/dev/null 2>&1 && pkg-config --exists librsvg-2.0 cairo; } || want pkg-config librsvg2-dev
has_file "/usr/include/python3*/Python.h" || want python3-dev
[ -f /usr/lib/cmake/pybind11/pybind11Config.cmake ] || want python3-pybind11
python_has numpy || want python3-numpy

if [ "$what" = test ]; then
  [ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || [ -f /usr/lib/cmake/GTest/GTestConfig.cmake ] || want libgtest-dev
  [ -f /usr/include/zlib.h ] || want zlib1g-dev  # the browser test reads its screenshots
  command -v chromium >/dev/null 2>&1 || want chromium
  [ -f /usr/share/bash-completion/bash_completion ] || want bash-completion
  command -v groff >/dev/null 2>&1 || want groff-base  # the manual pages format cleanly
  command -v clang-format >/dev/null 2>&1 || want clang-format  # every C++ file as .clang-format lays it out
  command -v dpkg-shlibdeps >/dev/null 2>&1 || want dpkg-dev  # the package's dependencies
  python_has jsonschema || want python3-jsonschema
  python_has pytest || want python3-pytest
  command -v node >/dev/null 2>&1 || want nodejs
  command -v npm >/dev/null 2>&1 || want npm
fi

if [ ${#need[@]} -gt 0 ]; then
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "setup: these Debian packages are missing and there is no apt-get here to install them:" >&2
    echo "  ${need[*]}" >&2
    echo "install their equivalents, then run ./setup.sh $what again" >&2
    exit 1
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: packages are missing; install them as root with:" >&2
    echo "  sudo sh -c 'apt-get update && apt-get install -y --no-install-recommends ${need[*]}'" >&2
    echo "then run ./setup.sh $what again" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${need[@]}"
fi

if [ "$what" = demo ]; then
  cmake --workflow --preset demo
  echo
  echo "Built and run: build/release/tarnwick/Tarnwick, build/release/oxmere/Oxmere, build/release/flowplot/flowplot"
  echo "The Python module: PYTHONPATH=build/release/python /usr/bin/python3 -c 'import flowpassage'"
  exit 0
fi

# The page test's driver drives the system's Chromium; it needs Node.js 18
# or later (Debian 12's own) and downloads no browser.
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 18 ]; then
  echo "setup: the page test needs Node.js 18 or later; this is $(node --version)." >&2
  echo "Install Debian 12's nodejs (18) or a newer one, then run ./setup.sh test again" >&2
  exit 1
fi
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix tests/flowplot/page --no-audit --no-fund

status=0
cmake --workflow --preset test || status=$?
# ctest's own summary names a skipped test but not why: the reasons, from
# what each printed.
/usr/bin/python3 tests/support/skipped_tests.py build/release/Testing/results.xml
exit $status
