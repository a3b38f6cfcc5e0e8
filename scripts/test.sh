#!/usr/bin/env bash
# Builds Wexlin and runs every test: once in a release build with warnings as errors, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests once more under
# ThreadSanitizer, and last the Windows build of the engine, wexlin-cli and the native window,
# cross-compiled with MinGW-w64 and tested under Wine, and its two packages (the zip and the
# installer). Installs what is missing first. The Qt window's tests run on the offscreen
# platform; the tests that need a display (the Windows window's, the installer's) start an X
# server of their own, so none is needed here.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
wexlin_ensure_packages "${wexlin_windows_packages[@]}"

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

# The Windows build's tests run under Wine, in a prefix of its own that is made anew; one Wine
# server serves every run, as starting it again for each program would cost seconds. Then the
# release build's wexlin-cli is held against wexlin-cli.exe on the same random inputs.
windows_build_and_test() {
  local wine_bin=/usr/lib/wine
  WINEPREFIX=$(mktemp -d)
  export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  trap "'$wine_bin/wineserver' -k 2>/dev/null || true; rm -rf '$WINEPREFIX'" EXIT
  "$wine_bin/wineserver" -p
  # The prefix is set up before the tests: the services that this starts stay with the server,
  # and would otherwise hold the first test's output open, so its run would never end.
  "$wine_bin/wine64" wineboot --init >/dev/null 2>&1
  build_and_test build/windows "" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
  WEXLIN_WINE="$wine_bin/wine64" WEXLIN_WINDOWS_CLI="$PWD/build/windows/src/cli/wexlin-cli.exe" \
    ctest --test-dir build/release --output-on-failure -R '^cli_windows_match$'
}

windows_build_and_test
echo "=== Windows packages ==="
scripts/package-windows.sh build/windows
