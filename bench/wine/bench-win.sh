#!/usr/bin/env bash
# Dayweave under wine next to a bare wish86 cross-built from the same Tk (the
# static wish86s.exe of tools/build-win-deps.sh, with the same script library):
#   start: from `wine <exe>` to the main window mapped (target ≤ 1.2 × wish86's
#          start to its first window, a window of the same size);
#   memory: RSS and PSS of the Windows process after N seconds idle with the
#          window shown (target ≤ 2 × wish86's).
# Beside them a third, bare_tk.exe: one interpreter, Tcl_Init, Tk_Init and the
# same window, linked as Dayweave is. wish86 does more before its script runs
# (its hidden console is a second interpreter with Tk and console.tcl), so the
# factor against bare_tk says what Dayweave's own start costs over Tk's.
# All run in one private wine session (tools/with-wine-session.sh), one at a
# time, several runs, medians; Dayweave starts with a fresh data folder each
# time, as on a first start. Also prints the stripped sizes of the exes and
# of the installer. Needs the Windows build (make win).
#   bench/wine/bench-win.sh [runs, default 5] [idle seconds, default 8]
# Exits 2 when a target is missed.
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$root_dir/build-win
bench=$build/bench-wine
triplet=x86_64-w64-mingw32

fail() {
  echo "bench-win: $1" >&2
  [[ -n "${2:-}" && -f "$2" ]] && tail -n 30 "$2" >&2
  exit 1
}

if [[ "${1:-}" == --in-session ]]; then
  shift
  users=$WINEPREFIX/drive_c/users
  user=$(cd "$users" && ls | grep -vx Public | head -n1)
  exec "$bench/wine_bench" --log "$bench" "$@" --app "$bench/Dayweave/dayweave_app.exe" "$users/$user/Dayweave"
fi

runs=${1:-5}
idle=${2:-8}
stage=$build/package/Dayweave
[[ -f "$stage/dayweave_app.exe" ]] || fail "$stage/dayweave_app.exe fehlt (make win)"
setup=$(ls -t "$build"/Dayweave-Setup-*.exe 2>/dev/null | head -n1)
[[ -n "$setup" ]] || fail "kein Installer in $build (make win)"
deps=$("$root_dir/tools/build-win-deps.sh")
[[ -f "$deps/bin/wish86s.exe" ]] || fail "$deps/bin/wish86s.exe fehlt"

mkdir -p "$bench"
g++ -std=c++20 -O2 -Wall -Wextra -Werror -o "$bench/wine_bench" "$root_dir/bench/wine/wine_bench.cpp" -lxcb \
  2>"$bench/compile.log" || fail "wine_bench lässt sich nicht bauen:" "$bench/compile.log"

# Both stripped, each with the same script library in lib/ beside it.
rm -rf "$bench/Dayweave" "$bench/wish" "$bench/bare"
cp -r "$stage" "$bench/Dayweave"
mkdir -p "$bench/wish"
"$triplet-strip" -o "$bench/wish/wish86s.exe" "$deps/bin/wish86s.exe"
cp -r "$stage/lib" "$bench/wish/lib"
cp "$root_dir/bench/wine/bare_window.tcl" "$bench/wish/"
# And the barest Tk program, linked as Dayweave is, without wish's console.
mkdir -p "$bench/bare"
cp -r "$stage/lib" "$bench/bare/lib"
pc() { PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig pkg-config "$@" tk8.6; }
{
  "$triplet-windres" -I"$deps/share/tk8.6-rc" -I"$root_dir/assets" -o "$bench/bare_tk.res.o" \
    "$root_dir/bench/wine/bare_tk.rc" &&
  "$triplet-gcc-posix" -O2 -Wall -Wextra -Werror -mwindows $(pc --cflags) -o "$bench/bare/bare_tk.exe" \
    "$root_dir/bench/wine/bare_tk.c" "$bench/bare_tk.res.o" $(pc --libs) -static -s
} 2>"$bench/compile-bare.log" || fail "bare_tk.exe lässt sich nicht bauen:" "$bench/compile-bare.log"
rm -f "$bench"/*.log

size() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.2f MB", b / 1048576 }'; }
echo "Größen (gestrippt): dayweave_app.exe $(size "$stage/dayweave_app.exe"), wish86s.exe $(size "$bench/wish/wish86s.exe"), bare_tk.exe $(size "$bench/bare/bare_tk.exe"), $(basename "$setup") $(size "$setup")"

# Its own prefix, kept between runs: a new one costs seconds, not figures.
status=0
WINEPREFIX=$bench/wine "$root_dir/tools/with-wine-session.sh" "${BASH_SOURCE[0]}" --in-session \
  --runs "$runs" --idle "$idle" --wish "$bench/wish/wish86s.exe" bare_window.tcl --bare "$bench/bare/bare_tk.exe" </dev/null || status=$?
exit $status
