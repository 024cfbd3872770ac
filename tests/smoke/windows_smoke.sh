#!/usr/bin/env bash
# The Windows smoke run: corvane.exe started as a technician starts it, under Wine, from a
# folder that the install step alone made (cmake --install --strip), in a fresh prefix of
# its own without WINEPATH (so every DLL it loads comes from that folder or is Windows'
# own), on an X server of its own, in a network namespace of this run with nothing but
# loopback. The probe plugin (windows_probe_plugin.cpp) reports what the window shows and
# closes it during the first sweep; the program must then end with exit status 0.
#
#   windows_smoke.sh CMAKE BUILD_DIR PLUGIN_DIR FONT_DIR
#
# CORVANE_SMOKE_GRAB=FILE.png: close after the sweep instead, grabbing the window into FILE.
# CORVANE_SMOKE_LOCAL=ADDRESS: the local address to expect (default 127.0.0.1, the
# fallback in a namespace without a route); scripts/screenshot-windows.sh runs it on a lab.
set -u
if [ "$#" -ne 4 ]; then echo "usage: windows_smoke.sh CMAKE BUILD_DIR PLUGIN_DIR FONT_DIR" >&2; exit 2; fi
cmake=$1 build=$2 plugins=$3 fonts=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
local_address=${CORVANE_SMOKE_LOCAL:-127.0.0.1}
fail() { echo "FAIL: $*" >&2; exit 1; }

# The program sweeps its /24 at once: only in a namespace of this run's own, never the
# machine's; without a lab, one with nothing but loopback.
[ "$(readlink /proc/self/ns/net)" != "$(readlink /proc/1/ns/net)" ] || fail "refusing to run in the machine's network namespace"
if [ -z "${CORVANE_SMOKE_LOCAL:-}" ]; then
  others=$(awk -F: 'NR > 2 { gsub(/ /, "", $1); if ($1 != "lo") print $1 }' /proc/net/dev)
  [ -z "$others" ] || fail "network interfaces other than loopback are present: $others"
fi

tmp=$(mktemp -d -t corvane-smoke.XXXXXX)
# shellcheck source=wine-smoke.sh
. "$here/wine-smoke.sh"
# shellcheck source=../windows/wine-prefix.sh
. "$here/../windows/wine-prefix.sh"
cleanup() {
  wine_prefix_end 2>/dev/null
  x_server_end
  rm -rf "$tmp"
}
trap cleanup EXIT

"$cmake" --install "$build" --prefix "$tmp/deploy" --strip >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }

x_server_begin "$tmp" || fail "no X server"
unset WINEPATH WINEPREFIX CORVANE_WINE_DLL_DIRS
wine_prefix_begin "$fonts" || fail "cannot make a Wine prefix"

wine_smoke_run "$tmp/deploy/corvane.exe" "$plugins" "$tmp/report.txt" || exit 1
wine_smoke_check "$tmp/report.txt" "$local_address" || exit 1
if [ -n "${CORVANE_SMOKE_GRAB:-}" ]; then
  grep -qx "grab saved" "$tmp/report.txt" || fail "the window was not grabbed"
fi
echo "PASS: corvane.exe showed its window, filled the local and WAN lines, swept ${local_address%.*}.x and ended with 0"
