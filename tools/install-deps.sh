#!/usr/bin/env bash
# Installs the Debian packages Dayweave needs to build, run and test, and only
# those that are missing. Runs apt-get through sudo when not root.
set -euo pipefail

# Extra package names on the command line are added (`make fuzz` needs clang).
# `install-deps.sh win [names...]` installs what the Windows cross build needs
# instead: the posix-thread mingw compilers (the win32-thread ones have no
# std::thread), wine to run the result, the only mingw library Debian ships
# prebuilt (zlib), nsis for the installer, and the host tools that build the
# other dependencies from Debian's source packages (tclsh generates SQLite's
# amalgamation and runs Tcl's `make install`, dpkg-source unpacks), and what
# the tests under wine need: a display with a session bus.
if [[ "${1:-}" == win ]]; then
  shift
  packages=(
    "$@"
    build-essential cmake make dpkg-dev xz-utils
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    libz-mingw-w64-dev tcl8.6
    wine64 wine nsis
    xvfb xauth dbus-daemon
    # nlohmann-json's headers, taken from the host's include folder.
    nlohmann-json3-dev
  )
else
  packages=(
    "$@"
    build-essential cmake pkg-config
    tcl8.6-dev tk8.6-dev tk8.6
    libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev
    libxcb1-dev libxcb-res0-dev libxcb-screensaver0-dev libglib2.0-dev libpng-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
    xvfb xauth dbus-daemon desktop-file-utils
  )
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installiere fehlende Pakete: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
