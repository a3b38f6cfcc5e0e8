# Installs the Debian packages Wexlin needs, when any is missing. Sourced by the set-up scripts;
# needs root (or sudo) only when something has to be installed. libacl1-dev and libattr1-dev
# copy a replaced file's access control list and extended attributes; bindfs (with fuse3) mounts
# the file system without unnamed files that the tests of the hidden new file need. libarchive-dev
# (with the development files of the compression libraries it is linked with statically) reads
# compressed files and archives, libisal-dev's inflate decompresses gzip; the tools that make
# the tests' compressed files and archives come with it.
wexlin_ensure_packages() {
  local wanted=(cmake ninja-build g++ pkg-config libgtest-dev qt6-base-dev qt6-translations-l10n
                libacl1-dev libattr1-dev fonts-wine xvfb xauth imagemagick xdotool time openbox
                dpkg-dev file man-db desktop-file-utils lintian librsvg2-bin libxml2-utils bindfs
                fuse3 libarchive-dev libzstd-dev liblz4-dev liblzma-dev libbz2-dev nettle-dev
                libxml2-dev zlib1g-dev libisal-dev gzip bzip2 xz-utils zstd lz4 zip p7zip-full tar "$@")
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
# with it), zlib for Windows (gzip input) and Wine to run its tests; the window's tests run it on
# Xvfb with openbox (above), and wait for the window manager with xprop (x11-utils); the packages
# are made with zip and NSIS.
wexlin_windows_packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools googletest libz-mingw-w64-dev
                         wine64 x11-utils zip unzip nsis)
