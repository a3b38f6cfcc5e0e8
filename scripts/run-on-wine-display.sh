#!/usr/bin/env bash
# Runs a command on a display of its own with a Wine prefix of its own: a virtual X server
# (Xvfb) on a free display number, with a window manager (openbox), and a prefix made for that
# display (a prefix set up without a display, as the console tests' is, has a desktop that can
# hold no window), all made here and removed when the command ends.
#   scripts/run-on-wine-display.sh WINE COMMAND [ARGUMENT...]
# A COMMAND ending in .exe runs under WINE; any other runs as it is, with DISPLAY, WINEPREFIX
# and WEXLIN_WINE (the Wine program) set. Exits with the command's exit code, or 77 (a skipped
# test) when the X server or the window manager is missing.
set -uo pipefail
wine=$1
shift
for tool in Xvfb openbox; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/deps.sh installs it)"
    exit 77
  fi
done

folder=$(mktemp -d "${TMPDIR:-/tmp}/wexlin-display-XXXXXX")
server=
manager=
finish() {
  [ -n "${WINEPREFIX:-}" ] && "$(dirname "$wine")/wineserver" -k 2>/dev/null
  [ -n "$manager" ] && kill "$manager" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$folder"
}
trap finish EXIT
# Ended from outside (a test's time-out), the script still takes down what it started.
trap 'exit 130' INT
trap 'exit 143' TERM

# Xvfb picks a free display number and writes it to the pipe once it takes connections.
mkfifo "$folder/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$folder/display" \
  >"$folder/xvfb.log" 2>&1 &
server=$!
read -r -t 20 number <"$folder/display" || {
  echo "Xvfb did not start:"
  cat "$folder/xvfb.log"
  exit 1
}
export DISPLAY=":$number"

openbox --sm-disable >"$folder/openbox.log" 2>&1 &
manager=$!
# The window manager has taken the display once it names itself on the root window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

# Wine makes no menu entries of the desktop it runs on for what is installed in the prefix.
export WINEPREFIX="$folder/prefix" WINEDEBUG=${WINEDEBUG:--all} \
  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
"$wine" wineboot --init >"$folder/wineboot.log" 2>&1 || {
  echo "Wine could not set up its prefix:"
  cat "$folder/wineboot.log"
  exit 1
}
export WEXLIN_WINE="$wine"
case "$1" in
  *.exe | *.EXE) "$wine" "$@" ;;
  *) "$@" ;;
esac
