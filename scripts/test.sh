#!/usr/bin/env bash
# Builds Wexlin and runs every test: once in a release build with warnings as errors, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded tests once more under
# ThreadSanitizer. Installs what is missing first. The window's tests run on the offscreen
# platform, so no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
wexlin_ensure_packages

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
jobs=$(nproc)

build_and_test() {
  local dir=$1 label=$2
  shift 2
  echo "=== $dir ==="
  cmake -S . -B "$dir" -G Ninja -DWEXLIN_WARNINGS_AS_ERRORS=ON "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 600 ${label:+-L "$label"}
}

# The Debian package from the release build, with its manual pages and desktop entry checked.
package_and_check() {
  echo "=== package ==="
  scripts/package.sh build/release
}

build_and_test build/release "" -DCMAKE_BUILD_TYPE=Release
package_and_check
build_and_test build/asan "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWEXLIN_SANITIZE=address,undefined
build_and_test build/tsan threaded -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWEXLIN_SANITIZE=thread
