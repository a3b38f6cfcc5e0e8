#!/usr/bin/env bash
# Builds the Debian package of Wexlin (wexlin_<version>_<architecture>.deb) and checks it:
# lintian reports nothing beyond the findings listed below with their reasons; the package holds
# exactly the expected files (both programs, the desktop entry, the icons, the manual pages, the
# copyright file and the changelog); it depends on what the window needs; its desktop entry is
# valid and names a program and an icon of the package; every icon has the size of its folder;
# the programs are hardened; the manual pages read without a warning; and the command-line tool
# runs from the unpacked files. Prints the package's path last.
#   scripts/package.sh [BUILD_DIR]     (default build/release; configured there when missing)
# Installs what it needs when missing (scripts/deps.sh), lintian among them.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
wexlin_ensure_packages
build=${1:-build/release}

fail() { echo "package.sh: $*" >&2; exit 1; }

# Lintian's findings below warnings that stay, each with its reason; any other finding fails.
# A line is the finding as lintian prints it without its level, package and file: "TAG [FILE]".
accepted_findings=(
  # Built with -D_FORTIFY_SOURCE=3 like wexlin-cli, which shows checked calls. The window
  # program's own calls of read, poll and realpath are those of the engine: read into blocks
  # whose size only the engine knows, poll on one descriptor, which the compiler proves safe,
  # and realpath allocating its result; none leaves the compiler a size to check, so no checked
  # variant is linked. That the build is fortified is checked below instead.
  "hardening-no-fortify-functions [usr/bin/wexlin]"
  # The compiler may store the texts "in use by another program" and "changed by another
  # program" in 8-byte pieces, and the spelling check reads a piece that ends in "anothe" as a
  # word. The messages themselves are spelt right; whether a program shows the finding depends
  # on where the compiler cuts, so it is accepted for both.
  "spelling-error-in-binary anothe another [usr/bin/wexlin-cli]"
  "spelling-error-in-binary anothe another [usr/bin/wexlin]"
  # The same for the texts "an end-of-text byte (0x1A) at offset" and "the text ends at", which
  # the compiler may store side by side in pieces that read "...at of" and "the text...".
  "spelling-error-in-binary ofthe of the [usr/bin/wexlin-cli]"
  "spelling-error-in-binary ofthe of the [usr/bin/wexlin]"
)

# A manual page that man reads with a warning fails.
check_manual() {
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null) ||
    fail "man cannot read $1"
  [ -z "$warnings" ] || fail "$1: $warnings"
}

# Errors and warnings fail; findings of the lower levels fail unless they are accepted above.
check_lintian() {
  local report finding level rest
  report=$(lintian --pedantic --display-info --display-experimental --fail-on none "$1" 2>&1) ||
    fail "lintian could not check $1: $report"
  while IFS= read -r finding; do
    [[ $finding =~ ^([EWIPX]):\ wexlin(\ \(binary\))?:\ (.*)$ ]] || continue
    level=${BASH_REMATCH[1]}
    rest=${BASH_REMATCH[3]}
    case $level in
      E | W) fail "lintian: $finding" ;;
    esac
    printf '%s\n' "${accepted_findings[@]}" | grep -qxF "$rest" || fail "lintian: $finding"
  done <<<"$report"
}

# A program whose calls of the C library leave the compiler no size to check links no checked
# variant, fortified or not: then every file it is compiled from must have been compiled
# optimized with -D_FORTIFY_SOURCE=3.
built_fortified() {
  local compiles
  compiles=$(ninja -C "$build" -t commands "$1" | grep -E ' -c ')
  [ -n "$compiles" ] &&
    ! grep -vqE -- '-D_FORTIFY_SOURCE=3( |$)' <<<"$compiles" &&
    ! grep -vqE -- '-O[1-3s]( |$)' <<<"$compiles"
}

# Every program of the package is built hardened: position-independent, its relocations
# read-only and bound at start-up, fortified calls of the C library, no compiler notes.
check_hardening() {
  local program=$1 header dynamic symbols
  header=$(readelf --file-header --program-headers --section-headers --wide "$program")
  grep -qE 'Type: +DYN' <<<"$header" || fail "$program is not position-independent"
  grep -q GNU_RELRO <<<"$header" || fail "$program has no read-only relocations"
  ! grep -qE '\] \.comment ' <<<"$header" || fail "$program keeps its .comment section"
  dynamic=$(readelf --dynamic --wide "$program")
  grep -qE 'FLAGS.*BIND_NOW' <<<"$dynamic" || fail "$program does not bind its symbols at start"
  symbols=$(nm --dynamic --undefined-only "$program")
  grep -qE ' __[a-z_]+_chk(@|$)' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" ||
    built_fortified "$(basename "$program")" ||
    fail "$program is not built with _FORTIFY_SOURCE: it calls no checked function of the C" \
         "library, and not every file of it was compiled optimized and fortified"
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

check_lintian "$package"

icon_sizes=(16 32 48 64 128 256)
expected=(./usr/bin/wexlin ./usr/bin/wexlin-cli ./usr/share/applications/wexlin.desktop
          ./usr/share/doc/wexlin/changelog.gz ./usr/share/doc/wexlin/copyright
          ./usr/share/icons/hicolor/scalable/apps/wexlin.svg
          ./usr/share/man/man1/wexlin-cli.1.gz ./usr/share/man/man1/wexlin.1.gz)
for size in "${icon_sizes[@]}"; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/wexlin.png")
done
listing=$(dpkg-deb --contents "$package" | awk '$1 !~ /^d/ {print $6}' | sort)
[ "$listing" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
  fail "$package does not hold exactly the expected files:
$(diff <(printf '%s\n' "${expected[@]}" | sort) - <<<"$listing")"

# The names of the packages depended on, one a line, without their versions.
depends=$(dpkg-deb --field "$package" Depends | sed 's/ ([^)]*)//g; s/, /\n/g')
for needed in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins \
              qt6-translations-l10n fonts-wine; do
  grep -qxF "$needed" <<<"$depends" || fail "$package does not depend on $needed"
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$package" "$unpacked"
[ "$("$unpacked/usr/bin/wexlin-cli" --version)" = "Wexlin v0.5" ] || fail "wexlin-cli does not run"
printf 'b\na\nb\n' | "$unpacked/usr/bin/wexlin-cli" - 2>/dev/null | cmp -s - <(printf 'a\r\nb\r\n') ||
  fail "wexlin-cli from the package does not remove duplicates"
for program in "$unpacked"/usr/bin/*; do check_hardening "$program"; done

# The desktop entry is valid, can be found by words of its own, and starts a program of the
# package with an icon of the package.
entry=$unpacked/usr/share/applications/wexlin.desktop
desktop-file-validate "$entry" || fail "the packaged desktop entry is not valid"
entry_value() { sed -n "s/^$1=//p" "$entry"; }
grep -qE '(^|;)duplicate(;|$)' <<<"$(entry_value Keywords)" ||
  fail "the desktop entry has no Keywords with \"duplicate\""
[ -x "$unpacked/usr/bin/$(entry_value Exec)" ] || fail "the desktop entry starts no program of the package"
icon=$(entry_value Icon)
for size in "${icon_sizes[@]}"; do
  picture=$unpacked/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
  file --brief "$picture" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" ||
    fail "$picture is no PNG of $size x $size with transparency: $(file --brief "$picture")"
done
scalable=$unpacked/usr/share/icons/hicolor/scalable/apps/$icon.svg
[ "$(xmllint --xpath 'name(/*)' "$scalable")" = svg ] || fail "$scalable is no SVG picture"

for page in "$unpacked"/usr/share/man/man1/*.1.gz; do check_manual "$page"; done

echo "package.sh: $package passes lintian and holds both programs, hardened, the desktop entry," \
     "the icons, the manuals, the copyright file and the changelog"
echo "$package"
