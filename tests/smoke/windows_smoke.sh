#!/usr/bin/env bash
# The Windows smoke run: corvane.exe started as a technician starts it, under Wine, from a
# folder that the install step alone made (cmake --install), in a fresh prefix of its own
# without WINEPATH (so every DLL it loads comes from that folder or is Windows' own), on an
# X server of its own, in a network namespace of this run with nothing but loopback. The
# probe plugin (windows_probe_plugin.cpp) reports what the window shows and closes it during
# the first sweep; the program must then end with exit status 0.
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
xvfb=""
cleanup() {
  wine_prefix_end 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

"$cmake" --install "$build" --prefix "$tmp/deploy" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }

# The X server first: Wine's desktop, started with the prefix, takes the display it finds
# then. Xvfb picks a free display itself and writes its number to fd 3 once it accepts
# clients.
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
[ -s "$tmp/display" ] || { cat "$tmp/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=":$(tr -d '[:space:]' <"$tmp/display")"

unset WINEPATH WINEPREFIX CORVANE_WINE_DLL_DIRS
# shellcheck source=../windows/wine-prefix.sh
. "$here/../windows/wine-prefix.sh"
wine_prefix_begin "$fonts" || fail "cannot make a Wine prefix"

started=$(date +%s.%N)
(
  cd "$tmp/deploy" || exit 1
  CORVANE_SMOKE_REPORT="Z:$tmp/report.txt" CORVANE_SMOKE_GRAB="${CORVANE_SMOKE_GRAB:+Z:$CORVANE_SMOKE_GRAB}" \
    WINEQT_PLUGIN_PATH="Z:$plugins" WINEQT_QPA_GENERIC_PLUGINS=corvanewinprobe \
    timeout ${CORVANE_SMOKE_TIMEOUT:-300} wine ./corvane.exe >"$tmp/output.txt" 2>&1
)
status=$?
took=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
echo "corvane.exe ran $took s and ended with status $status; it reported:"
cat "$tmp/report.txt" 2>/dev/null
[ -s "$tmp/output.txt" ] && { echo "its output:"; cat "$tmp/output.txt"; }

[ "$status" -ne 124 ] || fail "corvane.exe did not end within 300 s"
[ "$status" -eq 0 ] || fail "corvane.exe ended with status $status"
[ -f "$tmp/report.txt" ] || fail "no window was shown (or the probe plugin did not load)"
report() { sed -n "s/^$1 //p" "$tmp/report.txt"; }
[ "$(report title)" = "Tarnwick Technology - Corvane v4.0" ] || fail "window titles: $(report title | tr '\n' ',')"
[ "$(report local)" = "$(hostname) | $local_address" ] || fail "local line: $(report local)"
[ "$(report wan)" = "אין חיבור אינטרנט" ] || fail "WAN line: $(report wan)"
[ "$(report wan-colour)" = "#ef4444" ] || fail "WAN line colour: $(report wan-colour)"
[ "$(report sweep)" = "${local_address%.*}." ] || fail "swept range: $(report sweep)"
[ "$(report ping-children)" -gt 0 ] 2>/dev/null || fail "no ping.exe children during the sweep"
if [ -n "${CORVANE_SMOKE_GRAB:-}" ]; then
  [ "$(report grab)" = saved ] || fail "the window was not grabbed"
fi
echo "PASS: corvane.exe showed its window, filled the local and WAN lines, swept ${local_address%.*}.x and ended with 0"
