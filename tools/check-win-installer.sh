#!/usr/bin/env bash
# Checks the Windows package that `make win` built, end to end under wine, in
# a fresh private prefix:
# - the portable zip holds the staged program folder, no more and no less;
# - the silent installer (/S) puts exactly that folder into
#   %LOCALAPPDATA%\Programs\Dayweave with its uninstaller, a Start menu entry
#   pointing at the program, the uninstall key under HKCU, and starts nothing;
# - the installed dayweave_app.exe starts from there: its main window appears,
#   it found its script library in lib/, its icon and the configuration
#   template beside it, and made the data folder; its tray icon is in the
#   taskbar, and "Beenden" in its menu ends it with status 0;
# - the silent uninstaller removes the program, the Start menu entry, the key
#   and the autostart shortcut, and leaves the user's data folder as it was;
# - /S /RUN installs and starts the program, whose main window appears, and
#   which "Beenden" ends.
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

  # The pointer and the screen, through XTest: the taskbar's rightmost icon
  # (the only one, Dayweave's tray icon) and clicks.
  #   x icon WINDOW       prints the icon's middle in root coordinates
  #   x click X Y BUTTON  clicks there (1 left, 3 right)
  x() {
    python3 - "$@" <<'PY'
import collections, ctypes, ctypes.util, sys, time
x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
class Image(ctypes.Structure):
    _fields_ = [(n, ctypes.c_int) for n in ("width", "height", "xoffset", "format")] + \
        [("data", ctypes.POINTER(ctypes.c_ubyte))] + \
        [(n, ctypes.c_int) for n in ("byte_order", "bitmap_unit", "bitmap_bit_order", "bitmap_pad", "depth",
                                     "bytes_per_line", "bits_per_pixel")]
class Attributes(ctypes.Structure):
    _fields_ = [(n, ctypes.c_int) for n in ("x", "y", "width", "height", "border_width", "depth")] + \
        [("padding", ctypes.c_char * 256)]
p, u, i = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int
x11.XOpenDisplay.restype = p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = u
x11.XDefaultRootWindow.argtypes = [p]
x11.XGetWindowAttributes.argtypes = [p, u, p]
x11.XGetImage.restype = ctypes.POINTER(Image)
x11.XGetImage.argtypes = [p, u, i, i, ctypes.c_uint, ctypes.c_uint, u, i]
x11.XTranslateCoordinates.argtypes = [p, u, u, i, i, p, p, p]
x11.XFlush.argtypes = [p]
xtst.XTestFakeMotionEvent.argtypes = [p, i, i, i, u]
xtst.XTestFakeButtonEvent.argtypes = [p, ctypes.c_uint, i, u]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("keine Anzeige")
if sys.argv[1] == "icon":
    window = int(sys.argv[2], 0)
    a = Attributes()
    x11.XGetWindowAttributes(display, window, ctypes.byref(a))
    image = x11.XGetImage(display, window, 0, 0, a.width, a.height, 0xFFFFFFFF, 2).contents  # ZPixmap
    if image.bits_per_pixel != 32:
        sys.exit("%d Bit je Pixel" % image.bits_per_pixel)
    line = image.bytes_per_line
    pixel = lambda x, y: bytes(image.data[y * line + 4 * x:y * line + 4 * x + 3])
    # The icon differs from the bar's own colour, the commonest in its right quarter.
    first = a.width * 3 // 4
    bar = collections.Counter(pixel(x, y) for x in range(first, a.width) for y in range(a.height)).most_common(1)[0][0]
    columns = [x for x in range(first, a.width) if any(pixel(x, y) != bar for y in range(2, a.height - 2))]
    if not columns:
        sys.exit(1)
    right = left = columns[-1]
    while left - 1 in columns:
        left -= 1
    rows = [y for y in range(a.height) if any(pixel(x, y) != bar for x in range(left, right + 1))]
    rx, ry, child = i(), i(), u()
    x11.XTranslateCoordinates(display, window, x11.XDefaultRootWindow(display), (left + right) // 2,
                              (rows[0] + rows[-1]) // 2, ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(child))
    print(rx.value, ry.value)
else:
    x, y, button = (int(v) for v in sys.argv[2:5])
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XFlush(display)
    time.sleep(0.1)
    for down in (1, 0):
        xtst.XTestFakeButtonEvent(display, button, down, 0)
        x11.XFlush(display)
        time.sleep(0.05)
PY
  }

  # "Beenden" in the tray icon's menu, as a user quits: a right click on the
  # icon in wine's taskbar, a click on the menu's second item.
  quit_through_tray() {
    local bar="" icon="" menu="" id
    for _ in $(seq 100); do
      bar=$(xwininfo -root -tree 2>/dev/null | awk '/\("explorer\.exe" "explorer\.exe"\)/ {
              split($(NF-1), size, "x"); if (size[1] + 0 >= 1000 && size[2] + 0 < 80) print $1 }' | head -n1)
      [[ -n "$bar" ]] && icon=$(x icon "$bar" 2>/dev/null) && break
      sleep 0.1
    done
    [[ -n "$icon" ]] || fail "kein Dayweave-Symbol in der Taskleiste"
    # shellcheck disable=SC2086
    x click $icon 3
    for _ in $(seq 50); do
      for id in $(xwininfo -root -tree 2>/dev/null | awk '/\("dayweave_app\.exe" "dayweave_app\.exe"\)/ {
                    split($(NF-1), size, "x"); if (size[1] + 0 > 1 && size[1] + 0 < 400 && size[2] + 0 < 200) print $1 }'); do
        xwininfo -id "$id" | grep -q 'Map State: IsViewable' && menu=$id && break 2
      done
      sleep 0.1
    done
    [[ -n "$menu" ]] || fail "das Menü des Dayweave-Symbols erscheint nicht"
    read -r mx my mw mh < <(xwininfo -id "$menu" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
                                                       /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}')
    x click $((mx + mw / 2)) $((my + mh * 3 / 4)) 1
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
  quit_through_tray
  for _ in $(seq 100); do
    [[ -f "$status_file" ]] && break
    sleep 0.1
  done
  [[ -f "$status_file" ]] || fail "das installierte Programm endet auf \"Beenden\" nicht:" "$check/program.out"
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
  quit_through_tray
  for _ in $(seq 100); do running || break; sleep 0.1; done
  ! running || fail "das mit /RUN gestartete Programm endet auf \"Beenden\" nicht"
  ! main_window_shown || fail "nach \"Beenden\" ist das Hauptfenster noch zu sehen"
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
