#!/usr/bin/env bash
# Takes docs/screenshot-windows.png: corvane.exe under Wine, as the Windows smoke run starts
# it (tests/smoke/windows_smoke.sh), on a test LAN of network namespaces (tests/lab/lab.sh)
# in which this script's own namespace is the PC. Nothing is linked to the machine's network.
# Needs root (the lab), the Windows build (scripts/build-windows.sh) and the release build's
# lab listener (cmake --build --preset release --target lab_listener).
#
# Under Wine arp.exe prints nothing, so a host that answered ping reads "Unknown" for its
# MAC; the device types come from the lab's real listeners.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/docs/screenshot-windows.png}
listener=$root/build/release/tests/lab/lab_listener

if [ "${1:-}" != "--inside-namespace" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "screenshot-windows: needs root for the lab" >&2; exit 1; }
  [ -x "$listener" ] || { echo "screenshot-windows: build $listener first" >&2; exit 1; }
  [ -f "$root/build/windows/CMakeCache.txt" ] || { echo "screenshot-windows: run scripts/build-windows.sh first" >&2; exit 1; }
  cmake --build "$root/build/windows" >/dev/null
  exec unshare -n -- "$0" --inside-namespace "$out"
fi
out=$2
ip link set lo up
target=$(sed -n 's/^CORVANE_ROUTE_PROBE_TARGET:STRING=//p' "$root/build/windows/CMakeCache.txt")
lab="shot-$$"
trap '"$root/tests/lab/lab.sh" down "$lab" >/dev/null 2>&1 || true' EXIT
"$root/tests/lab/lab.sh" up --owner $$ --listener "$listener" "$lab" \
  "pc=198.51.100.23/24,caller,route=$target/32" \
  gw=198.51.100.1,tcp=80+443 nas=198.51.100.40,tcp=80+445 cam=198.51.100.41,tcp=8000 \
  printer=198.51.100.60,tcp=9100 desk=198.51.100.71,tcp=445 remote=198.51.100.72,tcp=3389
CORVANE_SMOKE_LOCAL=198.51.100.23 CORVANE_SMOKE_GRAB=$out \
  "$root/tests/smoke/windows_smoke.sh" cmake "$root/build/windows" \
  "$root/build/windows/tests/smoke/plugins" "$root/build/windows/tests/fonts"
echo "screenshot-windows: $out"
