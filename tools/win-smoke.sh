#!/usr/bin/env bash
# Smoke check of the Windows cross build: builds the Windows dependencies (or
# takes them from the cache), cross-builds tools/win-smoke and runs it under
# wine on its own Xvfb with its own WINEPREFIX inside the build folder. Fails
# unless the program opens a Tk window, finds its script library in lib/ beside
# the exe, runs with the UTF-8 code page, and SQLite, libcurl (Schannel) and
# libpng work, unless ctest runs a googletest program and the smoke program
# through wine (tests discovered at build time), and unless the exes need
# nothing but Windows' own DLLs.
#   tools/win-smoke.sh [build folder, default build-win-smoke]
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Inside the wine session: build (test discovery runs an exe), run the program,
# run ctest. Results go to files; the caller judges them.
if [[ "${1:-}" == --in-session ]]; then
  build=$2
  cmake --build "$build" -j "$(nproc)" </dev/null >"$build/build.log" 2>&1 || exit 10
  status=0
  wine "$build/win_smoke.exe" </dev/null >"$build/smoke.out" 2>"$build/smoke.err" || status=$?
  echo "$status" >"$build/smoke.status"
  status=0
  ctest --test-dir "$build" --output-on-failure --timeout 120 </dev/null >"$build/ctest.log" 2>&1 ||
    status=$?
  echo "$status" >"$build/ctest.status"
  exit 0
fi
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
rm -f "$build/smoke.status" "$build/ctest.status"
t2=$(date +%s.%N)
status=0
"$root_dir/tools/with-wine-session.sh" "${BASH_SOURCE[0]}" --in-session "$build" </dev/null \
  >"$build/session.log" 2>&1 || status=$?
t3=$(date +%s.%N)
[[ $status -ne 10 ]] || fail "Bauen fehlgeschlagen:" "$build/build.log"
[[ $status -eq 0 && -f "$build/ctest.status" ]] || fail "die wine-Sitzung endete mit $status:" "$build/session.log"
exe=$build/win_smoke.exe

cat "$build/smoke.out"
status=$(cat "$build/smoke.status")
[[ $status -eq 0 ]] || fail "win_smoke.exe endete mit $status; stderr:" "$build/smoke.err"
[[ "$(tail -n1 "$build/smoke.out" | tr -d '\r')" == ok ]] || fail "win_smoke.exe meldete kein ok"
grep -E 'tests passed|tests failed' "$build/ctest.log"
[[ $(cat "$build/ctest.status") -eq 0 ]] || fail "ctest unter wine fehlgeschlagen:" "$build/ctest.log"
grep -q '100% tests passed, 0 tests failed out of 3$' "$build/ctest.log" ||
  fail "ctest hat nicht die drei Tests gefunden:" "$build/ctest.log"

# Static means no DLL of the toolchain or the libraries: libstdc++, libgcc,
# winpthread, zlib1, tcl86, tk86, sqlite3, libcurl, libpng.
for f in "$exe" "$build/win_smoke_tests.exe"; do
  dlls=$($triplet-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p' | sort -u)
  foreign=$(grep -viE '^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|imm32|netapi32|userenv|ws2_32|crypt32|bcrypt|secur32|msvcrt|uuid|winmm|shlwapi|version|iphlpapi|normaliz|wldap32|uxtheme|dwmapi|api-ms-win-[a-z0-9-]+)\.dll$' <<<"$dlls" || true)
  [[ -z "$foreign" ]] || fail "$(basename "$f") braucht fremde DLLs: $(tr '\n' ' ' <<<"$foreign")"
done
dlls=$($triplet-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | sort -u)

$triplet-strip -o "$build/win_smoke-stripped.exe" "$exe"
printf 'Abhängigkeiten: %.1f s (%s, %s)\n' "$(awk "BEGIN{print $t1 - $t0}")" "$deps" "$(du -sh "$deps" | cut -f1)"
printf 'exe: %s Bytes, gestrippt %s Bytes; DLLs: %s\n' "$(stat -c %s "$exe")" \
  "$(stat -c %s "$build/win_smoke-stripped.exe")" "$(tr '\n' ' ' <<<"$dlls")"
printf 'wine-Sitzung (bauen, Programm, ctest): %.1f s\n' "$(awk "BEGIN{print $t3 - $t2}")"
