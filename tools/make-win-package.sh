#!/usr/bin/env bash
# Packs a Windows build for users: stages the installed folder from the build
# folder (the exes, lib/ with the Tcl/Tk script library as the build leaves it
# beside the exe, the icons, api_config.json.example), builds the per-user
# installer with NSIS and a portable zip of the same folder.
#   tools/make-win-package.sh BUILD_DIR VERSION
# Writes BUILD_DIR/Dayweave-Setup-VERSION.exe and
# BUILD_DIR/Dayweave-VERSION-portable.zip; the staged folder is
# BUILD_DIR/package/Dayweave. Needs makensis (package nsis) and zip or python3.
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
triplet=x86_64-w64-mingw32

fail() {
  echo "make-win-package: $1" >&2
  [[ -n "${2:-}" && -f "$2" ]] && tail -n 30 "$2" >&2
  exit 1
}

[[ $# -eq 2 ]] || fail "Aufruf: $0 BUILD_DIR VERSION"
[[ -d "$1" ]] || fail "kein Build-Ordner: $1"
build=$(cd "$1" && pwd)
version=$2
# The version becomes part of file names and of the NSIS command line.
[[ "$version" =~ ^[0-9A-Za-z][0-9A-Za-z.+~_-]*$ ]] || fail "ungültige Version: $version"
command -v makensis >/dev/null || fail "makensis fehlt (tools/install-deps.sh win)"

main_exe=dayweave_app.exe
# Programs that ship beside the main one, when the build made them.
extra_exes=(dayweave-api.exe dayweave-report.exe)
[[ -f "$build/$main_exe" ]] || fail "$build/$main_exe fehlt"
for d in tcl8.6 tk8.6 tcl8; do
  [[ -d "$build/lib/$d" ]] || fail "$build/lib/$d fehlt (die Skriptbibliothek legt der Build neben die exe)"
done

package=$build/package
stage=$package/Dayweave
rm -rf "$package"
mkdir -p "$stage"

# Stripped copies: the build folder keeps its debug information.
strip=$(command -v "$triplet-strip" || true)
for exe in "$main_exe" "${extra_exes[@]}"; do
  [[ -f "$build/$exe" ]] || continue
  if [[ -n "$strip" ]]; then
    "$strip" -o "$stage/$exe" "$build/$exe"
  else
    cp "$build/$exe" "$stage/$exe"
  fi
done
cp -r "$build/lib" "$stage/lib"
cp "$root_dir/assets/icon.ico" "$root_dir/assets/icon.png" "$root_dir/api_config.json.example" "$stage/"

# The uninstaller removes exactly the staged files and then the folders that
# are left empty, deepest first; NSIS reads `$` as a variable, so it is doubled.
list=$package/uninstall-files.nsh
nsis_path() { local p=${1#./}; p=${p//\$/\$\$}; printf '%s' "${p//\//\\}"; }
{
  (cd "$stage" && find . -type f | LC_ALL=C sort) | while IFS= read -r f; do
    printf 'Delete "$INSTDIR\\%s"\n' "$(nsis_path "$f")"
  done
  (cd "$stage" && find . -mindepth 1 -type d | LC_ALL=C sort -r) | while IFS= read -r d; do
    printf 'RMDir "$INSTDIR\\%s"\n' "$(nsis_path "$d")"
  done
} >"$list"

setup=$build/Dayweave-Setup-$version.exe
rm -f "$setup"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DUNINSTALL_LIST="$list" -DOUTFILE="$setup" \
  "$root_dir/assets/windows/dayweave.nsi" </dev/null >"$package/makensis.log" 2>&1 ||
  fail "makensis fehlgeschlagen:" "$package/makensis.log"
[[ -f "$setup" ]] || fail "makensis hat $setup nicht geschrieben" "$package/makensis.log"

# The portable zip unpacks to one folder "Dayweave".
zip_file=$build/Dayweave-$version-portable.zip
rm -f "$zip_file"
if command -v zip >/dev/null; then
  (cd "$package" && zip -q -r -X "$zip_file" Dayweave)
else
  (cd "$package" && python3 -m zipfile -c "$zip_file" Dayweave)
fi

echo "$setup"
echo "$zip_file"
