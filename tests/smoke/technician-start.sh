#!/usr/bin/env bash
# One start of Corvane as a technician's PC starts it, on an X server of its own: nothing
# loaded into it and no test-only environment. corvane.exe runs as a plain `wine corvane.exe`
# from its own folder, in a fresh prefix whose C:\windows\Fonts holds Debian's fonts as a
# Windows PC holds its own; the Linux program runs as it is. The window is left open until its
# first sweep has ended and 5 s more (scrolled, hovered and right-clicked on the way with
# --exercise), then closed as a window manager closes it (tests/smoke/drive_window.py).
#
#   technician-start.sh [--exercise] [--no-emoji-face] PROGRAM WORK_DIR
#
# Only inside a network namespace of the caller's own. Fails on a crash (under Wine its
# "Unhandled exception"; on Linux a signal), a window that never appears or vanishes, a sweep
# that never ends, a program that outlives its window, or an exit status other than 0. On a
# crash under Wine it prints winedbg's backtrace and the modules' load addresses (names for
# corvane.exe's own frames: x86_64-w64-mingw32-addr2line -e build/windows/corvane.exe).
# Everything it makes lies in WORK_DIR.
set -u
exercise=() emoji_face=yes
while [ "$#" -gt 2 ]; do
  case $1 in
    --exercise) exercise=(--exercise); shift ;;
    --no-emoji-face) emoji_face=; shift ;;
    *) break ;;
  esac
done
if [ "$#" -ne 2 ]; then echo "usage: technician-start.sh [--exercise] [--no-emoji-face] PROGRAM WORK_DIR" >&2; exit 2; fi
exe=$(realpath "$1") work=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
case $exe in *.exe | *.EXE) windows=yes ;; *) windows= ;; esac
# The system's Python, which has python3-xlib; a user's own may stand first on PATH.
python=/usr/bin/python3

[ "$(readlink /proc/self/ns/net)" != "$(readlink /proc/1/ns/net)" ] || fail "refusing to run in the machine's network namespace"
mkdir -p "$work"
work=$(realpath "$work")

# shellcheck source=wine-smoke.sh
. "$here/wine-smoke.sh"
cleanup() {
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    rm -rf "$WINEPREFIX"
  fi
  x_server_end
}
trap cleanup EXIT

x_server_begin "$work" || fail "no X server"
unset WINEPATH WINEDEBUG WINEDLLOVERRIDES FONTCONFIG_FILE CORVANE_WINE_DLL_DIRS
unset QT_QPA_PLATFORM QT_QPA_FONTDIR QT_PLUGIN_PATH QT_QPA_GENERIC_PLUGINS QT_FORCE_STDERR_LOGGING
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
# A home of this start's own, as a fresh user profile: what Wine and fontconfig keep there
# (caches) neither comes from nor lands in the caller's.
export HOME=$work/home
mkdir -p "$HOME"
if [ -n "$windows" ]; then
  export WINEPREFIX=$work/prefix
  rm -rf "$WINEPREFIX"
  # The prefix's own set-up only: no Mono or Gecko installer dialogs, and no menu entries in the
  # real home folder. The program itself runs with Wine's defaults, its debugger included.
  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" wineboot --init >"$work/wineboot.log" 2>&1 ||
    { cat "$work/wineboot.log" >&2; fail "cannot make a Wine prefix"; }
  wineserver -w

  # Debian's fonts where Windows keeps its own, and Windows' names for the faces it lacks.
  fonts=$WINEPREFIX/drive_c/windows/Fonts
  mkdir -p "$fonts"
  for file in /usr/share/fonts/truetype/liberation2/*.ttf /usr/share/fonts/truetype/dejavu/*.ttf \
    /usr/share/fonts/truetype/noto/NotoSans-*.ttf /usr/share/fonts/truetype/noto/NotoSansHebrew-*.ttf \
    /usr/share/fonts/truetype/noto/NotoSansMono-*.ttf /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf \
    /usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf; do
    [ -f "$file" ] && cp "$file" "$fonts/"
  done
  # A crash writes winedbg's backtrace to the crashing program's standard output, with no
  # dialog to wait on.
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\n"ShowCrashDialog"=dword:00000000\n' \
    >"$work/start.reg"
  wine regedit /S "$(winepath -w "$work/start.reg")" >/dev/null 2>&1
  wine regedit /S "$(winepath -w "$here/../windows/wine-fonts.reg")" >/dev/null 2>&1
  # Windows' colour emoji face: Symbola's outlines draw the emoji as Segoe UI Emoji's do
  # under Qt's GDI engine. Without it (--no-emoji-face) Qt's fallback goes through every face
  # for them, Debian's bitmap-only Noto Color Emoji among them.
  if [ -n "$emoji_face" ]; then
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\n"Segoe UI Emoji"="Symbola"\n' \
      >"$work/emoji.reg"
    wine regedit /S "$(winepath -w "$work/emoji.reg")" >/dev/null 2>&1
  fi
  wineserver -w
fi

started=$(date +%s.%N)
(
  cd "$(dirname "$exe")" || exit 1
  if [ -n "$windows" ]; then
    # +loaddll: the modules' load addresses, to put names on the backtrace's addresses.
    WINEDEBUG=+loaddll exec timeout 300 wine cmd /c "$(basename "$exe") > C:\\crash.txt 2>&1" >"$work/program.log" 2>&1
  else
    exec timeout 300 "$exe" >"$work/program.log" 2>&1
  fi
) &
program=$!
"$python" "$here/drive_window.py" "${exercise[@]}" --timeout 240 --grab "$work/window.ppm" >"$work/drive.log" 2>&1
driven=$?
# Closed as asked, the program must end by itself within seconds.
for _ in $(seq 150); do kill -0 "$program" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$program" 2>/dev/null; then
  echo "$(basename "$exe") did not end within 30 s of its window being closed" >"$work/hung"
  kill -TERM "$program" 2>/dev/null
  [ -z "$windows" ] || wineserver -k 2>/dev/null
fi
wait "$program"
status=$?
took=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
cp "${WINEPREFIX:-/nonexistent}/drive_c/crash.txt" "$work/crash.txt" 2>/dev/null || : >"$work/crash.txt"

sed 's/^/  /' "$work/drive.log"
crashed=
if grep -q -e "Unhandled exception" -e "page fault" "$work/crash.txt" "$work/program.log"; then crashed=yes; fi
if [ -n "$crashed" ]; then
  echo "$(basename "$exe") crashed after $took s; winedbg's report:"
  sed 's/^/  /' "$work/crash.txt"
  echo "module load addresses:"
  grep -o 'Loaded L"[^"]*" at [0-9A-Fa-f]*' "$work/program.log" | sed 's/^/  /'
  fail "$(basename "$exe") crashed"
fi
[ ! -f "$work/hung" ] || fail "$(cat "$work/hung")"
[ "$driven" -eq 0 ] || fail "the window was not driven to its end (drive_window exit $driven)"
if [ -z "$windows" ] && [ "$status" -gt 128 ] && [ "$status" -ne 124 ]; then
  echo "its output:"
  sed 's/^/  /' "$work/program.log"
  fail "$(basename "$exe") was killed by signal $((status - 128))"
fi
[ "$status" -eq 0 ] || fail "$(basename "$exe") ended with status $status"
echo "PASS: $(basename "$exe") swept, was closed and ended with 0 after $took s"
