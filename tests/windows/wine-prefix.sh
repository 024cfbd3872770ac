# Sourced by scripts/ci-windows.sh, scripts/ci-packages.sh, tests/smoke/windows_smoke.sh and
# tests/windows/wine-run. Run it only inside a private network namespace: wine_prefix_begin
# makes a fresh Wine prefix (and so a wineserver of this namespace), wine_prefix_end ends that
# wineserver and removes it all.

wine_prefix_begin() { # [FONT_DIR]: Debian's fonts for Wine, and the Windows names mapped onto them
  WINEPREFIX=$(mktemp -d -t corvane-wine.XXXXXX)
  # No debugger for a crash: the crashing program ends, and its test fails, at once. No
  # menu builder: it would copy the installer's shortcuts into the desktop's menu in the
  # real home folder, as launchers into this prefix that is gone after the run.
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"
  wine_prefix_use "$WINEPREFIX"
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

# A prefix made once, for each test program to run in a copy of its own (tests/windows/wine-run),
# with a wineserver of its own: one wineserver serves every process start of its prefix, so
# programs that each start hundreds of processes run side by side only on servers of their own.
wine_template_begin() { # [FONT_DIR]
  wine_prefix_begin "$@" || return
  # Ended, so that its registry is all on disk before it is copied.
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  CORVANE_WINE_TEMPLATE=$WINEPREFIX
  CORVANE_WINE_COPIES=$(mktemp -d -t corvane-wine-copies.XXXXXX) || return
  export CORVANE_WINE_TEMPLATE CORVANE_WINE_COPIES
}

# Ends the wineservers of copies whose wine-run could not (ctest ended it at its time limit),
# then the template.
wine_template_end() {
  local copy
  if [ -n "${CORVANE_WINE_COPIES:-}" ] && [ -d "$CORVANE_WINE_COPIES" ]; then
    for copy in "$CORVANE_WINE_COPIES"/*/; do
      [ -d "$copy" ] || continue
      (wine_prefix_use "${copy%/}" && wine_prefix_end)
    done
    rm -rf "$CORVANE_WINE_COPIES"
  fi
  wine_prefix_end
}

# Copies a prefix into an empty folder. Wine's modules and tables, 690 of its 700 MB, are hard
# links to the template's: nothing writes to them. Everything else is a copy of its own: the
# wineserver rewrites a registry file with more than one link in place.
wine_prefix_copy() { # TEMPLATE FOLDER
  cp -al "$1/." "$2/" || return
  find "$2" -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' -o -iname '*.sys' -o -iname '*.ocx' \
    -o -iname '*.acm' -o -iname '*.cpl' -o -iname '*.tlb' -o -iname '*.ds' -o -iname '*.ax' -o -iname '*.com' \
    -o -iname '*.msstyles' -o -iname '*.nls' \) -exec sh -c 'for f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f" || exit; done' sh {} +
}

# Makes WINEPREFIX the prefix given, for wine_prefix_end.
wine_prefix_use() { # PREFIX
  export WINEPREFIX=$1
  wine_server_dir=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
}
