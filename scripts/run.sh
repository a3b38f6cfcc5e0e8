#!/usr/bin/env bash
# Builds Wexlin and starts the window program. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
wexlin_ensure_packages
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DWEXLIN_BUILD_TESTS=OFF
cmake --build build/release -j"$(nproc)"
if [ -x build/release/src/gui/wexlin ]; then
  exec build/release/src/gui/wexlin "$@"
fi
echo "The window program is not built yet; the command-line tool is build/release/src/cli/wexlin-cli."
exec build/release/src/cli/wexlin-cli --help
