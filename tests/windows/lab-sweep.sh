#!/usr/bin/env bash
# Runs a Windows test program (under Wine: lab-sweep.sh wine-run PROGRAM.exe) as the PC of
# the 25-host lab (tests/lab/lan25.nodes). The pc is this process's own namespace, the
# loopback-only one that scripts/ci-windows.sh made and Wine's services run in, so that
# Wine's ping.exe and its neighbour table see the lab; the lab goes when the program ends.
# ctest runs it alone (RUN_SERIAL): while the lab is up, no other test sees the link.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lab_dir=$here/../lab
: "${CORVANE_LAB_LISTENER:?names lab_listener}" "${CORVANE_LAB_ECHO:?names lab_echo}"
# Only a namespace with nothing but loopback becomes the pc (lab.sh checks it too).
others=$(awk -F: 'NR > 2 { gsub(/ /, "", $1); if ($1 != "lo") print $1 }' /proc/net/dev)
if [ -n "$others" ]; then
  echo "lab-sweep.sh: this namespace has more than loopback: $others" >&2
  exit 1
fi
lab="winlan-$$"
mapfile -t nodes <"$lab_dir/lan25.nodes"
bash "$lab_dir/lab.sh" up --owner $$ "$lab" "${nodes[@]}"
status=$?
[ "$status" -eq 0 ] || exit "$status"
CORVANE_WINE_LAB=$lab "$@"
status=$?
bash "$lab_dir/lab.sh" down "$lab"
exit "$status"
