# Installs the Debian packages Wexlin needs, when any is missing. Sourced by the set-up scripts;
# needs root (or sudo) only when something has to be installed. libacl1-dev and libattr1-dev
# copy a replaced file's access control list and extended attributes; bindfs (with fuse3) mounts
# the file system without unnamed files that the tests of the hidden new file need.
wexlin_ensure_packages() {
  local wanted=(cmake ninja-build g++ pkg-config libgtest-dev qt6-base-dev qt6-translations-l10n
                libacl1-dev libattr1-dev fonts-wine xvfb xauth imagemagick xdotool time openbox
                dpkg-dev file man-db desktop-file-utils lintian librsvg2-bin libxml2-utils bindfs
                fuse3 "$@")
  local missing=()
  local package
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
}

# What the Windows build adds: the MinGW-w64 cross compiler, the sources of GoogleTest (compiled
# with it) and Wine to run its tests; the window's tests run it on Xvfb with openbox (above), and
# wait for the window manager with xprop (x11-utils); the packages are made with zip and NSIS.
wexlin_windows_packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools googletest wine64 x11-utils
                         zip unzip nsis)
