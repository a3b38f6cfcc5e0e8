#!/usr/bin/env bash
# Checks Wexlin's installer in a fresh Wine prefix on a display (run it through
# scripts/run-on-wine-display.sh, which sets WINEPREFIX, DISPLAY and WEXLIN_WINE):
# /S installs into Program Files both programs, the two documents and the uninstaller, a
# Start-menu entry and the Apps & features entry; the installed wexlin.exe shows its window and
# closes; wexlin-cli.exe --version runs from the install folder; then the uninstaller's /S leaves
# no file and no registry key of Wexlin's. Then the same for an installation for the current user
# alone (/CurrentUser): into the user's own programs folder, registered for that user.
#   check-windows-installer.sh SETUP VERSION
set -euo pipefail
setup=$1
version=$2
wine=$WEXLIN_WINE
server=$(dirname "$wine")/wineserver
drive_c=$WINEPREFIX/drive_c
folder="$drive_c/Program Files/Wexlin"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Wexlin'

fail() { echo "check-windows-installer.sh: $*" >&2; exit 1; }
# Wexlin's traces in the prefix: files and folders by name, registry keys by name.
traces() {
  "$server" -w # the server writes the registry to its files as it ends
  find "$drive_c" -iname '*wexlin*' | sort
  grep -il 'wexlin' "$WINEPREFIX"/*.reg || true
}

before=$(traces)
"$wine" "$setup" /S
"$server" -w
for file in wexlin.exe wexlin-cli.exe README.txt LICENSE.txt uninstall.exe; do
  [ -f "$folder/$file" ] || fail "not installed: Program Files/Wexlin/$file"
done
find "$drive_c" -ipath '*start menu/programs/wexlin.lnk' | grep -q . || fail "no Start-menu entry"
"$wine" reg query "$key" /v DisplayName 2>/dev/null | grep -q 'Wexlin' ||
  fail "not in Apps & features: $key"
"$wine" reg query "$key" /v UninstallString 2>/dev/null | grep -qi 'uninstall.exe' ||
  fail "no uninstaller named in $key"

cli_version=$("$wine" "$folder/wexlin-cli.exe" --version 2>/dev/null | tr -d '\r')
case "$cli_version" in
  *"$version"*) ;;
  *) fail "wexlin-cli.exe --version from the install folder gave: $cli_version" ;;
esac

"$wine" "$folder/wexlin.exe" &
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Wexlin v0\.5$' | head -n1) ||
  fail "the installed wexlin.exe showed no window"
xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 || true
timeout 30 "$server" -w || fail "the installed wexlin.exe did not end when its window closed"
wait

"$wine" "$folder/uninstall.exe" /S
left=$(traces)
[ "$left" = "$before" ] || fail "the uninstaller left: $(comm -13 <(echo "$before") <(echo "$left"))"

# For the current user alone: the user's programs folder, the user's Start menu and registry.
"$wine" "$setup" /S /CurrentUser
"$server" -w
user_folder=$(find "$drive_c/users" -ipath '*/appdata/local/programs/wexlin' -type d | head -n1)
[ -n "$user_folder" ] || fail "/CurrentUser installed nowhere in the user's programs folder"
for file in wexlin.exe wexlin-cli.exe README.txt LICENSE.txt uninstall.exe; do
  [ -f "$user_folder/$file" ] || fail "not installed for the current user: $file"
done
[ ! -e "$folder" ] || fail "/CurrentUser installed into Program Files"
user_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Wexlin'
quiet=$("$wine" reg query "$user_key" /v QuietUninstallString 2>/dev/null | tr -d '\r') ||
  fail "not in the current user's Apps & features: $user_key"
case "$quiet" in
  *"/CurrentUser /S"*) ;;
  *) fail "the current user's uninstaller is not told its installation: $quiet" ;;
esac
"$wine" "$user_folder/uninstall.exe" /CurrentUser /S
left=$(traces)
[ "$left" = "$before" ] ||
  fail "the current user's uninstaller left: $(comm -13 <(echo "$before") <(echo "$left"))"
echo "installer checked: installs for all users and for the current user, starts, runs wexlin-cli --version and uninstalls cleanly"
