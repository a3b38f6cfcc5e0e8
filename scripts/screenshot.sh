#!/usr/bin/env bash
# Takes screenshots of the window program on a virtual display with a window manager (openbox,
# where installed): the idle window, the input list's open popup menu, the About box (whole
# screen) and the window in the middle of a run (window and frame), and at the end of that run,
# which skipped an input (the window and its report), as PNG files in the folder given (default
# /tmp/wexlin-shots). With --readme the shots of the run also replace docs/wexlin-running.png and
# docs/wexlin-skipped.png, the README's pictures. Builds build/release/src/gui/wexlin first when it
# is missing; the variable WEXLIN_PROGRAM names another build of the program instead.
# Then, where Wine is installed, the Windows window (build/windows/src/gui-windows/wexlin.exe, or
# WEXLIN_WINDOWS_PROGRAM) under Wine after a run of two word lists (windows.png; with --readme
# also docs/wexlin-windows.png).
# Needs xvfb-run, xauth, ImageMagick's import and xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."

readme=
if [ "${1:-}" = --readme ]; then
  readme=$PWD/docs
  shift
fi
shots=${1:-/tmp/wexlin-shots}
program=${WEXLIN_PROGRAM:-build/release/src/gui/wexlin}

# The Windows window, on a display and in a Wine prefix of its own (run-on-wine-display.sh): two
# word lists chosen by typing their names into the open dialog (Insert on the list), the output
# path typed into the edit box, then Ctrl+Return, and the window once the run is over.
if [ "${WEXLIN_SHOT_INNER:-}" = windows ]; then
  program=$1
  shot=$2
  lists=$(mktemp -d)
  trap 'rm -rf "$lists"' EXIT
  # The folder as Windows names it: the drive Z: is the root folder.
  windows_lists="Z:${lists//\//\\}"
  for n in 1 2; do
    seq "$((n * 3000))" | sed 's/^/word/' >"$lists/words-$n.txt"
  done
  "$WEXLIN_WINE" "$program" &
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Wexlin v0\.5$' | head -n 1)
  [ -n "$window" ] || { echo "screenshot.sh: the Windows window did not appear" >&2; exit 1; }
  sleep 1
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  xdotool key Insert
  sleep 2
  xdotool type --delay 20 "$windows_lists"
  xdotool key Return
  sleep 1
  xdotool type --delay 20 '"words-1.txt" "words-2.txt"'
  xdotool key Return
  sleep 1
  # The output edit box: client 8 + 0, 120 + 16, size 273 x 21.
  xdotool mousemove --window "$window" $((8 + 100)) $((120 + 26)) click 1 key End shift+Home
  xdotool type --delay 10 "$windows_lists\\merged.txt"
  xdotool key ctrl+Return
  sleep 3
  # The window with its frame, cut from the screen: Wine draws into its own child windows.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "$((WIDTH + 20))x$((HEIGHT + 52))+$((X - 10))+$((Y - 42))" +repage "$shot"
  xdotool key alt+F4
  wait
  exit 0
fi

if [ "${WEXLIN_SHOT_INNER:-}" != 1 ]; then
  for tool in xvfb-run import xdotool; do
    command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing" >&2; exit 1; }
  done
  if [ ! -x "$program" ] && [ -z "${WEXLIN_PROGRAM:-}" ]; then
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DWEXLIN_BUILD_TESTS=OFF
    cmake --build build/release -j"$(nproc)" --target wexlin
  fi
  mkdir -p "$shots"
  shots=$(cd "$shots" && pwd)
  WEXLIN_SHOT_INNER=1 WEXLIN_README_SHOT="$readme" xvfb-run -a -s "-screen 0 640x480x24" \
    "$0" "$shots"
  windows_program=${WEXLIN_WINDOWS_PROGRAM:-build/windows/src/gui-windows/wexlin.exe}
  if [ -x /usr/lib/wine/wine64 ] && [ -f "$windows_program" ]; then
    WEXLIN_SHOT_INNER=windows scripts/run-on-wine-display.sh /usr/lib/wine/wine64 "$0" \
      "$(cd "$(dirname "$windows_program")" && pwd)/$(basename "$windows_program")" \
      "$shots/windows.png"
    echo "$shots/windows.png"
    [ -z "$readme" ] || { cp "$shots/windows.png" docs/wexlin-windows.png; echo docs/wexlin-windows.png; }
  fi
  exit 0
fi

# From here on the script runs inside the virtual display.
unset QT_QPA_PLATFORM
[ -x "$program" ] || { echo "screenshot.sh: $program is missing" >&2; exit 1; }
data=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$data"' EXIT
if command -v openbox >/dev/null; then
  openbox --startup "touch $data/managed" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -e "$data/managed" ] && break; sleep 0.1; done
fi
"$program" &
pid=$!
pids+=("$pid")

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Wexlin v0\.5$' | head -n 1)
[ -n "$window" ] || { echo "screenshot.sh: the window did not appear" >&2; exit 1; }
sleep 1

shoot() {
  sleep 1
  import -window root "$shots/$1.png"
  echo "$shots/$1.png"
}

shoot idle

# The popup menu: a right click on the input list (client 8, 24, size 305 x 89). Should no
# menu window open, the menu key on the list, which has the focus at start, opens it instead.
visible_windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
before=$(visible_windows)
xdotool mousemove --window "$window" 60 60 click 3
sleep 1
if [ "$(visible_windows)" -le "$before" ]; then
  xdotool windowfocus --sync "$window" key Menu
fi
shoot popup-menu
xdotool key Escape
sleep 0.5

# The About box: a click on the About button (client 248, 184, size 65 x 25).
xdotool mousemove --window "$window" $((248 + 32)) $((184 + 12)) click 1
shoot about-box
xdotool key Return
sleep 0.5

# A run in the middle of loading, on word lists in a folder of a short name: the third of four input files is a named pipe that nobody
# writes, so the job waits in it with two files loaded. The files are chosen by typing their
# names into the open dialog (Insert on the list), the output path into the edit box.
lists=/tmp/wordlists
rm -rf "$lists"
mkdir -p "$lists"
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$data" "$lists"' EXIT
for n in 1 2 4; do
  seq "$((n * 1000))" | sed 's/^/word/' >"$lists/words-$n.txt"
done
mkfifo "$lists/words-3.txt"
# The second list ends at an end-of-text byte before its last line, which is not read.
printf '\032hidden\n' >>"$lists/words-2.txt"
xdotool windowfocus --sync "$window" key Insert
sleep 1
xdotool type --delay 20 "$lists/"
xdotool key Return
sleep 0.5
xdotool type --delay 20 '"words-1.txt" "words-2.txt"'
xdotool key Return
sleep 1
# The dialog does not show the pipe, but takes its name typed on its own.
for name in words-3.txt words-4.txt; do
  xdotool key Insert
  sleep 1
  xdotool type --delay 20 "$lists/$name"
  xdotool key Return
  sleep 1
done
# The output edit box: client 8 + 0, 120 + 16, size 273 x 21.
xdotool mousemove --window "$window" $((8 + 100)) $((120 + 26)) click --repeat 3 1
xdotool type --delay 20 "$lists/merged.txt"
# The last list goes before the run reads it: the run will go on without it.
rm "$lists/words-4.txt"
# Create: client 176, 184, size 65 x 25.
xdotool mousemove --window "$window" $((176 + 32)) $((184 + 12)) click 1
sleep 2
import -frame -window "$window" "$shots/running.png"
echo "$shots/running.png"

# The end of that run, once the pipe gives its line: the window tells which inputs did not count
# whole and why (the report beside the window, the marks in its list).
echo word-from-the-pipe >"$lists/words-3.txt"
report=$(timeout 20 xdotool search --sync --onlyvisible --name '^Wexlin$' | head -n 1)
[ -n "$report" ] || { echo "screenshot.sh: the report did not appear" >&2; exit 1; }
# The window goes to the top and the report below it, so that the marks in the list stay in
# sight.
xdotool windowmove "$window" 160 24
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool windowmove "$report" 160 $((Y + HEIGHT + 16))
sleep 1
import -window root -crop 640x480+0+0 "$shots/skipped.png"
echo "$shots/skipped.png"

if [ -n "${WEXLIN_README_SHOT:-}" ]; then
  cp "$shots/running.png" "$WEXLIN_README_SHOT/wexlin-running.png"
  cp "$shots/skipped.png" "$WEXLIN_README_SHOT/wexlin-skipped.png"
  echo "$WEXLIN_README_SHOT/wexlin-running.png $WEXLIN_README_SHOT/wexlin-skipped.png"
fi
