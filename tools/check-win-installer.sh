#!/usr/bin/env bash
# Checks the Windows package that `make win` built, end to end under wine, in
# a fresh private prefix:
# - the portable zip holds the staged program folder, no more and no less;
# - the silent installer (/S) puts exactly that folder into
#   %LOCALAPPDATA%\Programs\Dayweave with its uninstaller, a Start menu entry
#   pointing at the program, the uninstall key under HKCU, and starts nothing;
# - the installed dayweave_app.exe starts from there: its main window appears,
#   it found its script library in lib/, its icon and the configuration
#   template beside it, and made the data folder; at the end of the session it
#   quits by itself with status 0;
# - the silent uninstaller removes the program, the Start menu entry, the key
#   and the autostart shortcut, and leaves the user's data folder as it was;
# - /S /RUN installs and starts the program, whose main window appears.
#   tools/check-win-installer.sh [build folder, default build-win] [version]
# The version defaults to that of the newest Dayweave-Setup-<version>.exe there.
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Dayweave'

fail() {
  echo "check-win-installer: $1" >&2
  [[ -n "${2:-}" && -f "$2" ]] && tail -n 30 "$2" >&2
  exit 1
}

# Inside the wine session. Wine's output goes to files, never into a pipe.
if [[ "${1:-}" == --in-session ]]; then
  check=$2 stage=$3 setup=$4 version=$5
  log=$check/wine.log
  users=$WINEPREFIX/drive_c/users
  user=$(cd "$users" && ls | grep -vx Public | head -n1)
  profile=$users/$user
  inst=$profile/AppData/Local/Programs/Dayweave
  programs=$profile/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs
  data=$profile/Dayweave

  # The Linux processes of this prefix running an exe named like $1 (other
  # sessions on the machine may run their own dayweave_app.exe).
  pids_of() {
    local pid
    for pid in $(pgrep -f "$1" || true); do
      tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
    done
    return 0
  }
  running() { [[ -n "$(pids_of "${1:-dayweave_app\\.exe}")" ]]; }

  # Under the virtual desktop each wine window is an X window inside the
  # desktop's, named like the Windows window, with the exe as its class.
  main_window_shown() {
    local id
    for id in $(xwininfo -root -tree 2>/dev/null |
      awk '/"Dayweave": \("dayweave_app\.exe" "dayweave_app\.exe"\)/ {
             split($5, size, "x"); if (size[1] + 0 >= 1000 && size[2] + 0 >= 700) print $1 }'); do
      xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
    done
    return 1
  }
  wait_for_main_window() {
    for _ in $(seq 300); do
      main_window_shown && return 0
      sleep 0.1
    done
    return 1
  }

  # The end of the session (as at signing out) asks every program to quit;
  # Dayweave keeps what it has and ends with status 0. Wine's desktop ends
  # with the session: a new one takes its place.
  end_session() {
    wine wineboot --end-session </dev/null >>"$log" 2>&1 || fail "wineboot --end-session endete mit $?" "$log"
    wine explorer /desktop=Dayweave,1280x900 </dev/null >>"$log" 2>&1 &
  }

  [[ ! -e "$inst" ]] || fail "$inst besteht schon vor der Installation"
  [[ ! -e "$data" ]] || fail "$data besteht schon vor der Installation"
  wine "$setup" /S </dev/null >>"$log" 2>&1 || fail "der Installer endete mit $?" "$log"
  for f in dayweave_app.exe uninstall.exe icon.ico icon.png api_config.json.example \
    lib/tcl8.6/init.tcl lib/tk8.6/tk.tcl; do
    [[ -f "$inst/$f" ]] || fail "nach der Installation fehlt $f"
  done
  staged=$(cd "$stage" && find . -type f | LC_ALL=C sort)
  installed=$(cd "$inst" && find . -type f ! -name uninstall.exe | LC_ALL=C sort)
  [[ "$staged" == "$installed" ]] || fail "installierte Dateien weichen vom Paket ab: $(diff <(echo "$staged") <(echo "$installed") | head -n 10)"
  (cd "$stage" && find . -type f -exec md5sum {} + | LC_ALL=C sort -k2) >"$check/staged.md5"
  (cd "$inst" && md5sum -c --quiet "$check/staged.md5") >"$check/installed-md5.txt" 2>&1 ||
    fail "installierte Dateien unterscheiden sich vom Paket:" "$check/installed-md5.txt"

  # The shortcut names the installed program (a .lnk keeps its paths as UTF-16).
  [[ -f "$programs/Dayweave.lnk" ]] || fail "kein Startmenü-Eintrag in $programs"
  strings -el "$programs/Dayweave.lnk" >"$check/lnk.txt"
  strings -a "$programs/Dayweave.lnk" >>"$check/lnk.txt"
  grep -Eqi '^C:\\users\\[^\\]+\\AppData\\Local\\Programs\\Dayweave\\dayweave_app\.exe$' "$check/lnk.txt" ||
    fail "der Startmenü-Eintrag zeigt nicht auf das installierte Programm:" "$check/lnk.txt"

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

  # The program shows its window within a second or so once started: look
  # for longer than that.
  for _ in $(seq 30); do
    ! running || fail "die stille Installation hat das Programm gestartet"
    ! main_window_shown || fail "nach der stillen Installation ist ein Dayweave-Fenster zu sehen"
    sleep 0.1
  done
  [[ ! -e "$data" ]] || fail "die stille Installation hat den Datenordner angelegt"

  # The installed program, started as the Start menu entry starts it: in its
  # own folder, which holds its icons.
  status_file=$check/program.status
  (
    cd "$inst"
    status=0
    wine ./dayweave_app.exe </dev/null >"$check/program.out" 2>&1 || status=$?
    echo "$status" >"$status_file"
  ) &
  wait_for_main_window || fail "das installierte Programm zeigt kein Hauptfenster:" "$check/program.out"
  [[ ! -f "$status_file" ]] || fail "das installierte Programm endete mit $(cat "$status_file"):" "$check/program.out"
  for f in dayweave_5min.db api_config.json; do
    [[ -f "$data/$f" ]] || fail "das installierte Programm hat $f nicht im Datenordner angelegt:" "$check/program.out"
  done
  [[ -d "$data/icons" ]] || fail "das installierte Programm hat den Icon-Ordner nicht angelegt"
  cmp -s "$inst/api_config.json.example" "$data/api_config.json" ||
    fail "api_config.json stammt nicht aus der Vorlage neben dem Programm:" "$check/program.out"
  ! grep -q "nicht gefunden" "$check/program.out" || fail "das installierte Programm vermisst eine Datei:" "$check/program.out"
  end_session
  for _ in $(seq 150); do
    [[ -f "$status_file" ]] && break
    sleep 0.1
  done
  [[ -f "$status_file" ]] || fail "das installierte Programm endet am Sitzungsende nicht:" "$check/program.out"
  [[ "$(cat "$status_file")" == 0 ]] || fail "das installierte Programm endete mit $(cat "$status_file"):" "$check/program.out"
  for _ in $(seq 50); do running || break; sleep 0.1; done
  ! running || fail "das installierte Programm läuft nach seinem Ende noch"

  # What the user has beside the program's own files: the autostart shortcut
  # of the settings, and data of their own.
  mkdir -p "$data/icons"
  printf 'png' >"$data/icons/Editor.png"
  printf 'Notizen\n' >"$data/eigene Notizen.txt"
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
  [[ -d "$data" ]] || fail "die Deinstallation hat den Datenordner entfernt"
  (cd "$data" && find . -type f -exec md5sum {} + | LC_ALL=C sort) >"$check/data-after.txt"
  cmp -s "$check/data-before.txt" "$check/data-after.txt" ||
    fail "der Datenordner hat sich verändert: $(diff "$check/data-before.txt" "$check/data-after.txt" | head -n 5)"

  # Asked with /RUN, the silent installer starts the installed program.
  wine "$setup" /S /RUN </dev/null >>"$log" 2>&1 || fail "der Installer mit /RUN endete mit $?" "$log"
  wait_for_main_window || fail "die Installation mit /S /RUN hat das Programm nicht gestartet"
  for pid in $(pids_of 'dayweave_app\.exe'); do
    tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qi 'AppData\\Local\\Programs\\Dayweave\\dayweave_app\.exe' ||
      fail "mit /S /RUN läuft ein anderes Programm: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
  done
  end_session
  for _ in $(seq 150); do running || break; sleep 0.1; done
  ! running || fail "das mit /RUN gestartete Programm endet am Sitzungsende nicht"
  uninstall
  [[ ! -e "$inst" ]] || fail "der Programmordner ist nach der zweiten Deinstallation noch da"

  echo ok >"$check/result"
  exit 0
fi

build=${1:-$root_dir/build-win}
[[ -d "$build" ]] || fail "kein Build-Ordner $build (make win)"
build=$(cd "$build" && pwd)
if [[ $# -ge 2 ]]; then
  version=$2
else
  newest=$(ls -t "$build"/Dayweave-Setup-*.exe 2>/dev/null | head -n1 || true)
  [[ -n "$newest" ]] || fail "kein Installer in $build (make win)"
  version=${newest##*/Dayweave-Setup-}
  version=${version%.exe}
fi
setup=$build/Dayweave-Setup-$version.exe
zip_file=$build/Dayweave-$version-portable.zip
stage=$build/package/Dayweave
[[ -f "$setup" && -f "$zip_file" ]] || fail "$setup oder $zip_file fehlt (make win)"
[[ -f "$stage/dayweave_app.exe" ]] || fail "das Paket in $stage fehlt (make win)"
# The package must be the one the installer was made from.
[[ ! "$stage/dayweave_app.exe" -nt "$setup" ]] || fail "$setup ist älter als das Paket (make win)"
command -v xwininfo >/dev/null || fail "xwininfo fehlt (Paket x11-utils)"
command -v strings >/dev/null || fail "strings fehlt (Paket binutils)"

check=$build/installer-check
rm -rf "$check"
mkdir -p "$check/unzipped"

# The zip holds the staged folder, no more and no less.
(cd "$check/unzipped" && python3 -m zipfile -e "$zip_file" .)
diff -r "$stage" "$check/unzipped/Dayweave" >"$check/zip-diff.txt" || fail "das Zip weicht vom Paket ab:" "$check/zip-diff.txt"

# A fresh prefix, so nothing of an earlier run is taken for the installer's work.
status=0
WINEPREFIX=$check/wine "$root_dir/tools/with-wine-session.sh" "${BASH_SOURCE[0]}" --in-session \
  "$check" "$stage" "$setup" "$version" </dev/null >"$check/session.log" 2>&1 || status=$?
[[ $status -eq 0 && -f "$check/result" ]] || fail "die Prüfung unter wine endete mit $status:" "$check/session.log"
echo "check-win-installer: ok ($(du -h "$setup" | cut -f1) Installer, $(du -h "$zip_file" | cut -f1) Zip)"
