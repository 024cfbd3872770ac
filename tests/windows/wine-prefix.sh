# Sourced by scripts/ci-windows.sh, scripts/ci-packages.sh and tests/smoke/windows_smoke.sh.
# Run it only inside a private network namespace: wine_prefix_begin makes a fresh Wine
# prefix (and so a wineserver of this namespace), wine_prefix_end ends that wineserver and
# removes it all.

wine_prefix_begin() { # [FONT_DIR]: Debian's fonts for Wine, and the Windows names mapped onto them
  WINEPREFIX=$(mktemp -d -t corvane-wine.XXXXXX)
  # No debugger for a crash: the crashing program ends, and its test fails, at once. No
  # menu builder: it would copy the installer's shortcuts into the desktop's menu in the
  # real home folder, as launchers into this prefix that is gone after the run.
  export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"
  # The wineserver's directory is named after the prefix's device and inode.
  wine_server_dir=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
  if [ -n "${1:-}" ] && [ -f "$1/fonts.conf" ]; then
    export FONTCONFIG_FILE=$1/fonts.conf
  fi
  # A wineserver that a test's wine starts would hold that test's output open, and ctest
  # would wait for it: one that outlives every test is started first, its output elsewhere.
  wineserver -p </dev/null >/dev/null 2>&1 || return
  wine wineboot --init >/dev/null 2>&1 || return
  if [ -n "${FONTCONFIG_FILE:-}" ]; then
    wine regedit /S "$(winepath -w "$(dirname "${BASH_SOURCE[0]}")/wine-fonts.reg" 2>/dev/null)" >/dev/null 2>&1 || return
  fi
}

wine_prefix_end() {
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] || return 0
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  local dir
  for dir in /tmp/wine-*/"$wine_server_dir" "/tmp/.wine-$(id -u)/$wine_server_dir"; do
    [ -d "$dir" ] || continue
    rm -rf "$dir"
    rmdir "$(dirname "$dir")" 2>/dev/null || true
  done
}
