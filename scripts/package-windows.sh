#!/usr/bin/env bash
# Builds Wexlin's two packages for Windows from the MinGW-w64 build and checks them:
#   BUILD_DIR/package/wexlin-<version>-windows-x64.zip   wexlin.exe, wexlin-cli.exe, README.txt and
#                                                         LICENSE.txt, to run from any folder
#   BUILD_DIR/package/wexlin-<version>-setup.exe          the installer (NSIS)
# The programs must need no library beyond the system's own; the zip must hold exactly those
# four files; the installer is installed and uninstalled silently under Wine in a prefix of its
# own, for all users and for the current user (scripts/check-windows-installer.sh says what is
# checked). Prints the packages' paths last.
#   scripts/package-windows.sh [BUILD_DIR]   (default build/windows; configured there when missing)
# Installs what it needs when missing (scripts/deps.sh): the cross compiler, Wine, NSIS, zip.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
wexlin_ensure_packages "${wexlin_windows_packages[@]}"
build=${1:-build/windows}
wine=/usr/lib/wine/wine64

fail() { echo "package-windows.sh: $*" >&2; exit 1; }

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
fi
cmake --build "$build" -j"$(nproc)" --target wexlin wexlin-cli
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

package=$build/package
stage=$package/stage
rm -rf "$package"
mkdir -p "$stage"
for program in gui-windows/wexlin cli/wexlin-cli; do
  x86_64-w64-mingw32-strip -o "$stage/$(basename "$program").exe" "$build/src/$program.exe"
done
# The programs run from any folder with no other file: they take nothing but the system's own
# libraries (the compiler's run-time is linked in).
system_libraries=(advapi32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msimg32.dll
                  msvcrt.dll ole32.dll shell32.dll user32.dll uxtheme.dll)
for program in "$stage"/*.exe; do
  for library in $(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' |
                   tr 'A-Z' 'a-z'); do
    [[ " ${system_libraries[*]} " == *" $library "* ]] ||
      fail "$(basename "$program") needs $library, which Windows does not bring"
  done
done
# Texts for Windows users end their lines with CR LF. The README names the command-line
# tool's options as the tool itself gives them.
to_crlf() { sed 's/\r$//; s/$/\r/'; }
help_prefix=$(mktemp -d)
help=$(WINEPREFIX=$help_prefix WINEDEBUG=-all "$wine" "$stage/wexlin-cli.exe" --help 2>/dev/null) ||
  fail "wexlin-cli.exe --help failed under Wine"
WINEPREFIX=$help_prefix "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
rm -rf "$help_prefix"
{ cat packaging/windows/README-header.txt; printf '%s\n' "$help" | sed 's/^/    /'; } |
  to_crlf >"$stage/README.txt"
to_crlf <LICENSE >"$stage/LICENSE.txt"
cp src/resources/wexlin.ico "$stage/wexlin.ico"

zip_file=$package/wexlin-$version-windows-x64.zip
(cd "$stage" && zip -q -X "../$(basename "$zip_file")" wexlin.exe wexlin-cli.exe README.txt LICENSE.txt)
listed=$(unzip -Z1 "$zip_file" | sort | tr '\n' ' ')
[ "$listed" = "LICENSE.txt README.txt wexlin-cli.exe wexlin.exe " ] ||
  fail "the zip holds: $listed"

setup=$package/wexlin-$version-setup.exe
size_kb=$(du -sk "$stage" | cut -f1)
makensis -V2 -DVERSION="$version" -DSOURCE="$PWD/$stage" -DOUTFILE="$PWD/$setup" \
  -DSIZE_KB="$size_kb" packaging/windows/wexlin.nsi
scripts/run-on-wine-display.sh "$wine" scripts/check-windows-installer.sh "$setup" "$version" ||
  fail "the installer's check failed"
rm -rf "$stage"
echo "$zip_file"
echo "$setup"
