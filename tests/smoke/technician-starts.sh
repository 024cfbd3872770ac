#!/usr/bin/env bash
# Starts each PROGRAM several times as a technician's PC starts it (technician-start.sh), side
# by side, each start in a network namespace of its own: LAB_STARTS of them on a test LAN
# (tests/lab/lab.sh) whose hosts give every device text of the port table, so that a line of
# every emoji is drawn, and the result box scrolled, hovered and right-clicked; PLAIN_STARTS
# with nothing but loopback. Fails if any start fails, and prints what each one saw.
#
#   technician-starts.sh [--lab N] [--plain N] [--listener LAB_LISTENER] PROGRAM...
#
# Defaults: 2 lab starts and 3 plain ones per program. The lab needs root, or a user
# namespace, and the release build's lab listener (default build/release/tests/lab/lab_listener);
# without them the lab starts are skipped with a note. Never in the machine's namespace: each
# start makes its own.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
lab_starts=2 plain_starts=3 listener=$root/build/release/tests/lab/lab_listener
while [ "$#" -gt 0 ]; do
  case $1 in
    --lab) lab_starts=$2; shift 2 ;;
    --plain) plain_starts=$2; shift 2 ;;
    --listener) listener=$2; shift 2 ;;
    --inside) shift; break ;;
    --*) echo "technician-starts: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done

# Second stage, in a namespace of this start's own: MODE PROGRAM WORK_DIR [FACES].
if [ "${1:-}" = lab ] || [ "${1:-}" = plain ]; then
  mode=$1 program=$2 work=$3
  faces=()
  [ "${4:-}" = no-emoji-face ] && faces=(--no-emoji-face)
  ip link set lo up
  if [ "$mode" = plain ]; then
    exec "$root/tests/smoke/technician-start.sh" --exercise "${faces[@]}" "$program" "$work"
  fi
  # This namespace is the PC; its route to the route probe's target gives it its address.
  # One host for each port of the table, one that accepts none, and the gateway.
  lab=tech-$$
  trap '"$root/tests/lab/lab.sh" down "$lab" >/dev/null 2>&1' EXIT
  "$root/tests/lab/lab.sh" up --owner $$ --listener "$listener" "$lab" \
    "pc=198.51.100.23/24,caller,route=${CORVANE_ROUTE_PROBE_TARGET:-1.1.1.1}/32" gw=198.51.100.1,tcp=80 \
    cam=198.51.100.31,tcp=554 hik=198.51.100.32,tcp=8000 dahua=198.51.100.33,tcp=37777 \
    printer=198.51.100.34,tcp=9100 desk=198.51.100.35,tcp=445+3389 remote=198.51.100.36,tcp=3389 \
    quiet=198.51.100.37 >"$work.lab.log" 2>&1 || { cat "$work.lab.log" >&2; exit 1; }
  "$root/tests/smoke/technician-start.sh" --exercise "${faces[@]}" "$program" "$work"
  exit
fi

[ "$#" -gt 0 ] || { echo "usage: technician-starts.sh [--lab N] [--plain N] [--listener PATH] PROGRAM..." >&2; exit 2; }
if [ "$(id -u)" -eq 0 ]; then unshare_flags=-n; else unshare_flags=-rn; fi
if [ "$lab_starts" -gt 0 ] && { [ ! -x "$listener" ] || ! "$root/tests/lab/lab.sh" check >/dev/null 2>&1; }; then
  echo "technician-starts: no lab here (needs root or a user namespace, and $listener): lab starts skipped"
  lab_starts=0
fi

runs=$(mktemp -d -t corvane-starts.XXXXXX)
started=$(date +%s)
# As many side by side as there are cores (two at least): under Wine a sweep's process starts
# cost seconds of CPU time, and on a small machine all at once would outlast the waits.
limit=$(nproc)
[ "$limit" -ge 2 ] || limit=2
pids=() names=()
n=0
for program in "$@"; do
  for mode in lab plain; do
    count=$lab_starts
    [ "$mode" = plain ] && count=$plain_starts
    for _ in $(seq "$count"); do
      while [ "$(jobs -rp | wc -l)" -ge "$limit" ]; do sleep 0.2; done
      n=$((n + 1))
      name=$n-$mode-$(basename "$program")
      mkdir -p "$runs/$name"
      # Every other start without Windows' emoji face, so that font fallback reaches every
      # face for the emoji, as on a PC that lacks it.
      faces=with-emoji-face
      [ $((n % 2)) -eq 0 ] && faces=no-emoji-face
      unshare "$unshare_flags" -- "$0" --listener "$listener" --inside "$mode" "$program" "$runs/$name/work" "$faces" \
        >"$runs/$name/log" 2>&1 &
      pids+=($!) names+=("$name|$faces|$program")
    done
  done
done

failed=0
for i in "${!pids[@]}"; do
  status=0
  wait "${pids[$i]}" || status=$?
  IFS='|' read -r name faces_of program <<<"${names[$i]}"
  if [ "$status" -eq 0 ]; then
    echo "start $name ($program, $faces_of): $(grep '^PASS' "$runs/$name/log")"
    grep -h '^  drive_window: sweep ended' "$runs/$name/log"
  else
    failed=$((failed + 1))
    echo "start $name ($program, $faces_of) FAILED:"
    sed 's/^/  /' "$runs/$name/log"
  fi
done
echo "technician-starts: $n starts, up to $limit side by side, in $(($(date +%s) - started)) s, $failed failed"
# What a failed start left (its window's last picture, the program's output) stays for a look.
if [ "$failed" -eq 0 ]; then rm -rf "$runs"; else echo "technician-starts: the failed starts' files are in $runs"; fi
[ "$failed" -eq 0 ]
