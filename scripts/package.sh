#!/usr/bin/env bash
# Builds the Debian package of Wexlin (wexlin_<version>_<architecture>.deb) and checks it: the
# manual pages read without a warning, the desktop entry is valid, and the package holds both
# programs, the desktop entry, the icon and the manual pages, depends on what the window needs
# and runs from its unpacked files. Prints the package's path last.
#   scripts/package.sh [BUILD_DIR]     (default build/release; configured there when missing)
# Needs cmake, ninja, dpkg-dev, file, man-db and desktop-file-utils (scripts/deps.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

fail() { echo "package.sh: $*" >&2; exit 1; }

# A manual page that man reads with a warning fails.
check_manual() {
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null) ||
    fail "man cannot read $1"
  [ -z "$warnings" ] || fail "$1: $warnings"
}

for page in docs/man/*.1; do check_manual "$page"; done
desktop-file-validate src/resources/wexlin.desktop || fail "wexlin.desktop is not valid"

[ -f "$build/CMakeCache.txt" ] ||
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWEXLIN_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
packages=("$build"/package/wexlin_*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "no single package in $build/package"
package=${packages[0]}

listing=$(dpkg-deb --contents "$package" | awk '{print $6}')
for file in ./usr/bin/wexlin ./usr/bin/wexlin-cli ./usr/share/applications/wexlin.desktop \
            ./usr/share/icons/hicolor/32x32/apps/wexlin.png \
            ./usr/share/man/man1/wexlin.1.gz ./usr/share/man/man1/wexlin-cli.1.gz; do
  grep -qxF "$file" <<<"$listing" || fail "$package lacks $file"
done
depends=$(dpkg-deb --field "$package" Depends)
for needed in libqt6widgets6 qt6-qpa-plugins qt6-translations-l10n fonts-wine; do
  grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "$package does not depend on $needed"
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$package" "$unpacked"
[ "$("$unpacked/usr/bin/wexlin-cli" --version)" = "Wexlin v0.5" ] || fail "wexlin-cli does not run"
printf 'b\na\nb\n' | "$unpacked/usr/bin/wexlin-cli" - 2>/dev/null | cmp -s - <(printf 'a\r\nb\r\n') ||
  fail "wexlin-cli from the package does not remove duplicates"
desktop-file-validate "$unpacked/usr/share/applications/wexlin.desktop" ||
  fail "the packaged desktop entry is not valid"
for page in "$unpacked"/usr/share/man/man1/*.1.gz; do check_manual "$page"; done

echo "package.sh: $package holds both programs, the desktop entry, the icon and the manuals"
echo "$package"
