#!/usr/bin/env bash
# Smoke check of the Windows cross build: builds the Windows dependencies (or
# takes them from the cache), cross-builds tools/win-smoke and runs it under
# wine on its own Xvfb with its own WINEPREFIX inside the build folder. Fails
# unless the program opens a Tk window, finds its script library in lib/ beside
# the exe, runs with the UTF-8 code page, and SQLite, libcurl (Schannel) and
# libpng work, and unless the exe needs nothing but Windows' own DLLs.
#   tools/win-smoke.sh [build folder, default build-win-smoke]
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root_dir/build-win-smoke}
mkdir -p "$build"
build=$(cd "$build" && pwd)
triplet=x86_64-w64-mingw32

fail() {
  echo "win-smoke: $1" >&2
  [[ -n "${2:-}" && -f "$2" ]] && tail -n 30 "$2" >&2
  exit 1
}

t0=$(date +%s.%N)
deps=$("$root_dir/tools/build-win-deps.sh")
t1=$(date +%s.%N)

# Before building: a configure or build step that runs an exe must not make a
# prefix in the home folder.
export WINEPREFIX=$build/wine
unset TCL_LIBRARY TK_LIBRARY

cmake -S "$root_dir/tools/win-smoke" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root_dir/cmake/mingw-w64-x86_64.cmake" -DDAYWEAVE_WIN_DEPS="$deps" \
  </dev/null >"$build/configure.log" 2>&1 || fail "cmake configure fehlgeschlagen:" "$build/configure.log"
cmake --build "$build" -j "$(nproc)" </dev/null >"$build/build.log" 2>&1 ||
  fail "Bauen fehlgeschlagen:" "$build/build.log"
exe=$build/win_smoke.exe

# Static means no DLL of the toolchain or the libraries: libstdc++, libgcc,
# winpthread, zlib1, tcl86, tk86, sqlite3, libcurl, libpng.
dlls=$($triplet-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | sort -u)
foreign=$(grep -viE '^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|imm32|netapi32|userenv|ws2_32|crypt32|bcrypt|secur32|msvcrt|uuid|winmm|shlwapi|version|iphlpapi|normaliz|wldap32|uxtheme|dwmapi|api-ms-win-[a-z0-9-]+)\.dll$' <<<"$dlls" || true)
[[ -z "$foreign" ]] || fail "das Programm braucht fremde DLLs: $(tr '\n' ' ' <<<"$foreign")"

t2=$(date +%s.%N)
status=0
"$root_dir/tools/with-wine-session.sh" wine "$exe" </dev/null >"$build/smoke.out" 2>"$build/smoke.err" || status=$?
t3=$(date +%s.%N)
cat "$build/smoke.out"
[[ $status -eq 0 ]] || fail "win_smoke.exe endete mit $status; stderr:" "$build/smoke.err"
[[ "$(tail -n1 "$build/smoke.out" | tr -d '\r')" == ok ]] || fail "win_smoke.exe meldete kein ok"

$triplet-strip -o "$build/win_smoke-stripped.exe" "$exe"
printf 'Abhängigkeiten: %.1f s (%s, %s)\n' "$(awk "BEGIN{print $t1 - $t0}")" "$deps" "$(du -sh "$deps" | cut -f1)"
printf 'exe: %s Bytes, gestrippt %s Bytes; DLLs: %s\n' "$(stat -c %s "$exe")" \
  "$(stat -c %s "$build/win_smoke-stripped.exe")" "$(tr '\n' ' ' <<<"$dlls")"
printf 'Lauf unter wine (mit Sitzung): %.1f s\n' "$(awk "BEGIN{print $t3 - $t2}")"
