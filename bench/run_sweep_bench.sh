#!/usr/bin/env bash
# Sweep benchmark: builds a namespace LAN (about 10 live hosts in 198.51.100.0/24, two of
# them seen only in the PC's neighbour table, the rest silent) and runs, in its PC namespace,
#   bench_sweep: full sweeps through the real window and engine, each round beside the
#             baseline of 254 `ping -c 1 -W 0.06` processes, 50 at a time (xargs -P50);
#   bench_neighbour_sweep: the engine without and with its reading of the neighbour table,
#             in turns; and
#   the processes one sweep starts, by program (strace -f, in a sweep of its own).
# Usage: bench/run_sweep_bench.sh [BUILD_DIR] [ROUNDS]   (default build/release, 5)
# Must run as root or with user namespaces; it never touches the machine's own network.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
rounds=${2:-5}

if [ -z "${CORVANE_BENCH_IN_NETNS:-}" ]; then
  CORVANE_MACHINE_NETNS=$(readlink /proc/self/ns/net)
  export CORVANE_MACHINE_NETNS
  CORVANE_BENCH_IN_NETNS=1 exec "$root/tests/lab/netns-run" bash "$0" "$build" "$rounds"
fi

lab="bench-$$"
nodes=(pc=198.51.100.2/24)
for i in 10 11 12 13 14 15 16 17 18 19; do
  case $i in
    10) nodes+=("h$i=198.51.100.$i,tcp=80") ;;
    11) nodes+=("h$i=198.51.100.$i,tcp=554") ;;
    12) nodes+=("h$i=198.51.100.$i,tcp=9100") ;;
    13) nodes+=("h$i=198.51.100.$i,tcp=445+3389") ;;
    14) nodes+=("h$i=198.51.100.$i,drop") ;;
    15) nodes+=("h$i=198.51.100.$i,noecho,tcp=445") ;;
    16) nodes+=("h$i=198.51.100.$i,slow=250") ;;
    *) nodes+=("h$i=198.51.100.$i") ;;
  esac
done
bash "$root/tests/lab/lab.sh" up --owner $$ --listener "$build/tests/lab/lab_listener" \
  --echo "$build/tests/lab/lab_echo" "$lab" "${nodes[@]}" >/dev/null
trap 'bash "$root/tests/lab/lab.sh" down "$lab" >/dev/null 2>&1 || true' EXIT
in_pc() { bash "$root/tests/lab/lab.sh" exec "$lab" pc "$@"; }

in_pc env QT_QPA_PLATFORM=offscreen CORVANE_MACHINE_NETNS="$CORVANE_MACHINE_NETNS" "$build/bench/bench_sweep" 198.51.100. "$rounds"

in_pc env CORVANE_MACHINE_NETNS="$CORVANE_MACHINE_NETNS" "$build/bench/bench_neighbour_sweep" 198.51.100. "$rounds"

# The programs one sweep starts, by name: one trace file per process, each of which ran one
# program (the benchmark's own aside).
count_processes() { # before|after
  local traces
  traces=$(mktemp -d)
  in_pc env CORVANE_MACHINE_NETNS="$CORVANE_MACHINE_NETNS" strace -ff -qq -e trace=execve -e signal=none \
    -o "$traces/t" "$build/bench/bench_neighbour_sweep" 198.51.100. 1 "$1" >/dev/null
  cat "$traces"/t.* | grep -E '^execve\(.*= 0$' | sed -E 's/^execve\("([^"]*)".*/\1/' | sed 's|.*/||' |
    grep -vx bench_neighbour_sweep | sort | uniq -c |
    awk '{ n += $1; printf "%s%s %s", sep, $1, $2; sep = ", " } END { printf " (%d in all)", n }'
  rm -rf "$traces"
}
if command -v strace >/dev/null; then
  echo "processes one sweep starts: before $(count_processes before); after $(count_processes after)"
else
  echo "processes: strace is not installed"
fi
