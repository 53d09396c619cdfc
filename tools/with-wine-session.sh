#!/usr/bin/env bash
# Runs a command inside a private Windows session under wine: its own Xvfb
# display, its own WINEPREFIX, a persistent wineserver so each wine program
# starts in about 0.1 s, and a wine desktop (explorer) with a taskbar and tray.
# The real home folder and the user's display are never touched.
#
# WINEPREFIX may be given; else it is build-win/wine in the source tree. A new
# prefix takes some seconds to create and is kept for the next session. Its
# home folder lies beside it, as the prefix's user folders link into it.
# Set the same WINEPREFIX when building: gtest_discover_tests runs the exes.
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root_dir/build-win/wine}
case $WINEPREFIX in /*) ;; *) WINEPREFIX=$PWD/$WINEPREFIX ;; esac
export WINEDEBUG=-all
# No dialogs offering to download Mono or Gecko into a new prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64

work=$(mktemp -d /tmp/dayweave-wine.XXXXXX)
xvfb_pid=""
explorer_pid=""
server_started=0
cleanup() {
  # Ends every wine process of this prefix, then the server itself.
  if [[ $server_started -eq 1 ]]; then
    wineserver -k </dev/null >>"$work/wineserver.log" 2>&1 || true
    wineserver -w </dev/null >>"$work/wineserver.log" 2>&1 || true
  fi
  [[ -n "$explorer_pid" ]] && kill "$explorer_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "$1" >&2
  [[ -f "$2" ]] && tail -n 20 "$2" >&2
  exit 1
}

# Xvfb picks a free display number and writes it to the given descriptor.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset </dev/null >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.05
done
[[ -s "$work/display" ]] || fail "Xvfb ist nicht gestartet:" "$work/xvfb.log"
export DISPLAY=":$(head -n1 "$work/display")"

home=${WINEPREFIX%/}.home
mkdir -p "$home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/runtime"

# Wine's own processes write to files and read nothing: a wineserver holding
# the caller's pipe open would keep `… | tail` waiting after the command ended.
mkdir -p "$WINEPREFIX"
# One session per prefix at a time: ending it ends every process of the prefix.
# Nothing started here inherits the lock, so a stray process can't hold it.
exec 8>"${WINEPREFIX%/}.lock"
flock 8
wineserver -p 8>&- </dev/null >"$work/wineserver.log" 2>&1 ||
  fail "wineserver ist nicht gestartet:" "$work/wineserver.log"
server_started=1
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  {
    wine wineboot -i &&
    # Every program of the prefix opens inside the one virtual desktop, where
    # explorer draws the taskbar and the tray.
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Dayweave /f &&
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Dayweave /d 1280x900 /f
  } 8>&- </dev/null >"$work/wineboot.log" 2>&1 ||
    fail "wineboot für $WINEPREFIX ist fehlgeschlagen:" "$work/wineboot.log"
fi
wine explorer /desktop=Dayweave,1280x900 8>&- </dev/null >"$work/explorer.log" 2>&1 &
explorer_pid=$!

"$@" 8>&-
