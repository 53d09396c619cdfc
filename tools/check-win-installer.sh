#!/usr/bin/env bash
# Checks the Windows installer end to end under wine, with the smoke program of
# tools/win-smoke.sh standing in for dayweave_app.exe: packs it with
# tools/make-win-package.sh, installs silently into a fresh private prefix, and
# fails unless the files, the Start menu shortcut and the uninstall key are in
# place and nothing was started; then the silent uninstaller must remove them,
# and the autostart shortcut, and leave the user's data folder as it was.
# Last, /S /RUN must start the program.
#   tools/check-win-installer.sh [smoke build folder, default build-win-smoke]
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
version=0.0.0-check
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Dayweave'

fail() {
  echo "check-win-installer: $1" >&2
  [[ -n "${2:-}" && -f "$2" ]] && tail -n 30 "$2" >&2
  exit 1
}

# Inside the wine session. Wine's output goes to files, never into a pipe.
if [[ "${1:-}" == --in-session ]]; then
  check=$2 stage=$3 setup=$4
  log=$check/wine.log
  users=$WINEPREFIX/drive_c/users
  user=$(cd "$users" && ls | grep -vx Public | head -n1)
  profile=$users/$user
  inst=$profile/AppData/Local/Programs/Dayweave
  programs=$profile/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs
  data=$profile/Dayweave

  # A program the installer started would run beside it, in this prefix (other
  # sessions on the machine may run their own dayweave_app.exe).
  running() {
    local pid
    for pid in $(pgrep -f "${1:-dayweave_app\\.exe}" || true); do
      tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
    done
    return 1
  }

  [[ ! -e "$inst" ]] || fail "$inst besteht schon vor der Installation"
  wine "$setup" /S </dev/null >>"$log" 2>&1 || fail "der Installer endete mit $?" "$log"
  for f in dayweave_app.exe uninstall.exe icon.ico icon.png api_config.json.example \
    lib/tcl8.6/init.tcl lib/tk8.6/tk.tcl; do
    [[ -f "$inst/$f" ]] || fail "nach der Installation fehlt $f"
  done
  staged=$(cd "$stage" && find . -type f | LC_ALL=C sort)
  installed=$(cd "$inst" && find . -type f ! -name uninstall.exe | LC_ALL=C sort)
  [[ "$staged" == "$installed" ]] || fail "installierte Dateien weichen vom Paket ab: $(diff <(echo "$staged") <(echo "$installed") | head -n 10)"
  cmp -s "$stage/dayweave_app.exe" "$inst/dayweave_app.exe" || fail "dayweave_app.exe unterscheidet sich vom Paket"
  [[ -f "$programs/Dayweave.lnk" ]] || fail "kein Startmenü-Eintrag in $programs"

  wine reg query "$uninstall_key" </dev/null >"$check/reg.txt" 2>>"$log" || fail "kein Deinstallations-Schlüssel" "$log"
  tr -d '\r' <"$check/reg.txt" >"$check/reg-unix.txt"
  for pattern in \
    'DisplayName +REG_SZ +Dayweave$' \
    "DisplayVersion +REG_SZ +${version//./\\.}\$" \
    'Publisher +REG_SZ +Dayweave$' \
    'DisplayIcon +REG_SZ +C:\\users\\[^\\]+\\AppData\\Local\\Programs\\Dayweave\\icon\.ico$' \
    'InstallLocation +REG_SZ +C:\\users\\[^\\]+\\AppData\\Local\\Programs\\Dayweave$' \
    'UninstallString +REG_SZ +"C:\\users\\[^\\]+\\AppData\\Local\\Programs\\Dayweave\\uninstall\.exe"$' \
    'QuietUninstallString +REG_SZ +"C:\\users\\[^\\]+\\AppData\\Local\\Programs\\Dayweave\\uninstall\.exe" /S$' \
    'NoModify +REG_DWORD +0x1$' 'NoRepair +REG_DWORD +0x1$' \
    'EstimatedSize +REG_DWORD +0x[0-9a-f]*[1-9a-f][0-9a-f]*$'; do
    grep -Eq "^ +$pattern" "$check/reg-unix.txt" || fail "im Deinstallations-Schlüssel fehlt /$pattern/:" "$check/reg-unix.txt"
  done

  # The smoke program runs about a second when started; look for a while.
  for _ in $(seq 30); do
    ! running || fail "die stille Installation hat das Programm gestartet"
    sleep 0.1
  done

  # What the user has: a data folder, and the autostart shortcut of the settings.
  mkdir -p "$data/icons"
  printf 'Daten des Nutzers\n' >"$data/dayweave_5min.db"
  printf '{}' >"$data/api_config.json"
  printf 'png' >"$data/icons/Editor.png"
  (cd "$data" && find . -type f -exec md5sum {} + | LC_ALL=C sort) >"$check/data-before.txt"
  # Wine finds files whatever their case; the prefix spells the folder StartUp.
  startup=$(find "$programs" -mindepth 1 -maxdepth 1 -type d -iname startup | head -n1)
  [[ -n "$startup" ]] || startup=$programs/StartUp
  mkdir -p "$startup"
  cp "$programs/Dayweave.lnk" "$startup/Dayweave.lnk"

  # The uninstaller copies itself to a temporary folder (Un_A.exe), starts the
  # copy and returns at once: wait until the folder is gone and the copy ended.
  uninstall() {
    wine "$inst/uninstall.exe" /S </dev/null >>"$log" 2>&1 || fail "der Deinstaller endete mit $?" "$log"
    for _ in $(seq 600); do
      [[ -e "$inst" ]] || running 'Un_[A-Z]\.exe' || break
      sleep 0.1
    done
  }
  uninstall
  [[ ! -e "$inst" ]] || fail "der Programmordner ist nach der Deinstallation noch da: $(cd "$inst" && find . | head -n 5 | tr '\n' ' ')"
  [[ ! -e "$programs/Dayweave.lnk" ]] || fail "der Startmenü-Eintrag ist noch da"
  [[ ! -e "$startup/Dayweave.lnk" ]] || fail "die Autostart-Verknüpfung ist noch da"
  ! wine reg query "$uninstall_key" </dev/null >>"$log" 2>&1 || fail "der Deinstallations-Schlüssel ist noch da"
  (cd "$data" && find . -type f -exec md5sum {} + | LC_ALL=C sort) >"$check/data-after.txt"
  cmp -s "$check/data-before.txt" "$check/data-after.txt" ||
    fail "der Datenordner hat sich verändert: $(diff "$check/data-before.txt" "$check/data-after.txt" | head -n 5)"

  # Asked with /RUN, the silent installer starts the program, which ends by itself.
  wine "$setup" /S /RUN </dev/null >>"$log" 2>&1 || fail "der Installer mit /RUN endete mit $?" "$log"
  started=0
  for _ in $(seq 200); do
    if running; then started=1; break; fi
    sleep 0.05
  done
  [[ $started -eq 1 ]] || fail "die Installation mit /S /RUN hat das Programm nicht gestartet"
  for _ in $(seq 300); do running || break; sleep 0.1; done
  uninstall
  [[ ! -e "$inst" ]] || fail "der Programmordner ist nach der zweiten Deinstallation noch da"

  echo ok >"$check/result"
  exit 0
fi

smoke=${1:-$root_dir/build-win-smoke}
if [[ ! -f "$smoke/win_smoke.exe" ]]; then
  "$root_dir/tools/win-smoke.sh" "$smoke" >/dev/null || fail "tools/win-smoke.sh fehlgeschlagen"
fi
smoke=$(cd "$smoke" && pwd)

# A build folder as the Windows build leaves it, with the smoke program.
check=$smoke/installer-check
rm -rf "$check"
mkdir -p "$check/build"
cp "$smoke/win_smoke.exe" "$check/build/dayweave_app.exe"
cp -r "$smoke/lib" "$check/build/lib"
"$root_dir/tools/make-win-package.sh" "$check/build" "$version" >"$check/package.txt" ||
  fail "tools/make-win-package.sh fehlgeschlagen"
setup=$check/build/Dayweave-Setup-$version.exe
zip_file=$check/build/Dayweave-$version-portable.zip
[[ -f "$setup" && -f "$zip_file" ]] || fail "Installer oder Zip fehlt:" "$check/package.txt"

# The zip holds the staged folder, no more and no less.
stage=$check/build/package/Dayweave
mkdir -p "$check/unzipped"
(cd "$check/unzipped" && python3 -m zipfile -e "$zip_file" .)
diff -r "$stage" "$check/unzipped/Dayweave" >"$check/zip-diff.txt" || fail "das Zip weicht vom Paket ab:" "$check/zip-diff.txt"

# A fresh prefix, so nothing of an earlier run is taken for the installer's work.
status=0
WINEPREFIX=$check/wine "$root_dir/tools/with-wine-session.sh" "${BASH_SOURCE[0]}" --in-session \
  "$check" "$stage" "$setup" </dev/null >"$check/session.log" 2>&1 || status=$?
[[ $status -eq 0 && -f "$check/result" ]] || fail "die Prüfung unter wine endete mit $status:" "$check/session.log"
echo "check-win-installer: ok ($(du -h "$setup" | cut -f1) Installer, $(du -h "$zip_file" | cut -f1) Zip)"
