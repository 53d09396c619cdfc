#!/usr/bin/env bash
# Runs a command inside a private Windows session under wine: its own Xvfb
# display (from tools/with-test-session.sh), its own WINEPREFIX, a persistent
# wineserver so each wine program starts in about 0.1 s, and a wine desktop
# (explorer) with a taskbar and tray.
# The real home folder and the user's display are never touched.
#
# WINEPREFIX may be given; else it is build-win/wine in the source tree. A new
# prefix takes some seconds to create and is kept for the next session, with
# its home folder beside it.
# Set the same WINEPREFIX when building: gtest_discover_tests runs the exes.
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The display (and a D-Bus session bus) come from the Linux test session, which
# ends them after this script.
if [[ "${1:-}" != --inside-test-session ]]; then
  exec "$root_dir/tools/with-test-session.sh" "${BASH_SOURCE[0]}" --inside-test-session "$@"
fi
shift

export WINEPREFIX=${WINEPREFIX:-$root_dir/build-win/wine}
case $WINEPREFIX in /*) ;; *) WINEPREFIX=$PWD/$WINEPREFIX ;; esac
export WINEDEBUG=-all
# No dialogs offering to download Mono or Gecko into a new prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64

work=$(mktemp -d /tmp/dayweave-wine.XXXXXX)
explorer_pid=""
server_started=0
cleanup() {
  # Ends every wine process of this prefix, then the server itself.
  if [[ $server_started -eq 1 ]]; then
    wineserver -k </dev/null >>"$work/wineserver.log" 2>&1 || true
    wineserver -w </dev/null >>"$work/wineserver.log" 2>&1 || true
  fi
  [[ -n "$explorer_pid" ]] && kill "$explorer_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "$1" >&2
  [[ -f "$2" ]] && tail -n 20 "$2" >&2
  exit 1
}

# A home that outlives the session: the prefix's user folders link into it.
export HOME=${WINEPREFIX%/}.home
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME"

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
# The first wine program of a server starts wine's services, which stay as
# long as the server and keep the descriptors that program had: were it the
# command's, a `$(wine …)` or ctest's listing would wait for the services'
# end. So a program with nothing but files starts them first.
wine cmd /c exit 8>&- </dev/null >>"$work/wineserver.log" 2>&1 ||
  fail "wine startet hier keine Programme:" "$work/wineserver.log"

"$@" 8>&-
