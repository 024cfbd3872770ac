#!/usr/bin/env bash
# Builds for Windows (MinGW-w64 cross compile) and runs the tests under Wine inside a
# private network namespace with only loopback up, with a Wine prefix made inside that
# namespace, so no test program can reach any other network.
#
#   scripts/ci-windows.sh [--preset windows] [ARG...]
#
# The whole program against Qt built by scripts/build-qt-windows.sh (preset windows): the
# Qt test programs and the smoke run. Installs what it needs from the distribution when it
# is missing. Extra arguments go to ctest (e.g. -R tst_windows_process, --repeat until-fail:5).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# shellcheck source=lib.sh
. "$root/scripts/lib.sh"

preset=windows
if [ "${1:-}" = "--preset" ]; then
  [ "${2:-}" = windows ] || { echo "ci-windows: unknown preset '${2:-}' (only windows)" >&2; exit 2; }
  shift 2
fi

# Second stage: already inside the namespace.
if [ "${1:-}" = "--inside-namespace" ]; then
  shift
  ip link set lo up
  # shellcheck source=../tests/windows/wine-prefix.sh
  . "$root/tests/windows/wine-prefix.sh"
  trap wine_template_end EXIT
  # Made once up front; each test program runs in a copy of its own, so that they run side by side.
  wine_template_begin "$root/build/windows/tests/fonts"
  # Side by side, but no more programs at once than cores: each Wine program's process starts
  # cost CPU time, and on 2 cores eight of them at once starved one another's sweeps past
  # their waits.
  jobs=$(nproc)
  [ "$jobs" -le 8 ] || jobs=8
  ctest --preset "$preset" -j "$jobs" "$@"
  exit
fi

started=$(date +%s.%N)
elapsed() { awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
finish() {
  local status=$?
  echo "ci-windows ($preset): $([ "$status" -eq 0 ] && echo passed || echo FAILED) in $(elapsed) s"
}
trap finish EXIT

# Xvfb: the smoke run shows the real window; the fonts stand in for Windows' own;
# openssl: the HTTPS test's servers and certificates; ieee-data and python3: the MAC vendor
# table, generated at build time (cmake/MacVendorTable.cmake); Qt's Hebrew texts, shipped.
# python3-xlib drives the window of the technician's starts; fonts-symbola draws their emoji
# where a Windows PC has Segoe UI Emoji; nftables: the lab's hosts that drop ping.
install_missing g++-mingw-w64-x86-64-posix wine wine64 cmake ninja-build iproute2 nftables util-linux \
  xvfb fonts-liberation2 fonts-dejavu-core fonts-noto-core openssl ieee-data python3 qt6-translations-l10n \
  python3-xlib fonts-symbola fonts-noto-color-emoji

# Seconds when the cache holds this Qt already; about 6 minutes on 15 cores, 10 on 2, if not.
# What it installs and its steps come through (standard error), the Qt build's own output
# goes into its log files; standard output is only the prefix.
scripts/build-qt-windows.sh >/dev/null
echo "ci-windows: Qt for Windows ready after $(elapsed) s"
configure_windows_preset
cmake --build --preset "$preset"
echo "ci-windows: built in $(elapsed) s"
# Every program and DLL built, the test programs too: ASLR and DEP.
mapfile -d '' built < <(find "build/$preset" -path "*/CMakeFiles" -prune -o -type f \( -name '*.exe' -o -name '*.dll' \) \
  ! -path "*/deploy/*" -print0 | sort -z)
scripts/check-pe-flags.sh "${built[@]}"

# Root makes the namespace directly; anyone else gets one inside a user namespace.
if [ "$(id -u)" -eq 0 ]; then unshare_flags=-n; else unshare_flags=-rn; fi
unshare "$unshare_flags" -- "$root/scripts/ci-windows.sh" --preset "$preset" --inside-namespace "$@"

# The deployed program as a technician's PC starts it: a plain `wine corvane.exe`, nothing
# loaded into it, through its first sweep, side by side in prefixes and namespaces of their own,
# three on a test LAN (with the release build's lab listener). Not when ctest was asked for a
# part of the tests.
if [ "$#" -eq 0 ]; then
  rm -rf "build/$preset/deploy"
  cmake --install "build/$preset" --prefix "build/$preset/deploy" --strip >/dev/null
  tests/smoke/technician-starts.sh --lab 3 --plain 3 "build/$preset/deploy/corvane.exe"
fi
