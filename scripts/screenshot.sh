#!/usr/bin/env bash
# Takes screenshots of the window program on a virtual display: the idle window, the input
# list's open popup menu and the About box, as PNG files in the folder given (default
# /tmp/wexlin-shots). Builds build/release/src/gui/wexlin first when it is missing; the variable
# WEXLIN_PROGRAM names another build of the program instead.
# Needs xvfb-run, xauth, ImageMagick's import and xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."

shots=${1:-/tmp/wexlin-shots}
program=${WEXLIN_PROGRAM:-build/release/src/gui/wexlin}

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
  WEXLIN_SHOT_INNER=1 exec xvfb-run -a -s "-screen 0 640x480x24" "$0" "$shots"
fi

# From here on the script runs inside the virtual display.
unset QT_QPA_PLATFORM
[ -x "$program" ] || { echo "screenshot.sh: $program is missing" >&2; exit 1; }
"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Wexlin v0\.5$' | head -n 1)
[ -n "$window" ] || { echo "screenshot.sh: the window did not appear" >&2; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
left=$X
top=$Y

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
xdotool mousemove "$((left + 60))" "$((top + 60))" click 3
sleep 1
if [ "$(visible_windows)" -le "$before" ]; then
  xdotool windowfocus --sync "$window" key Menu
fi
shoot popup-menu
xdotool key Escape
sleep 0.5

# The About box: a click on the About button (client 248, 184, size 65 x 25).
xdotool mousemove "$((left + 248 + 32))" "$((top + 184 + 12))" click 1
shoot about-box
xdotool key Return
