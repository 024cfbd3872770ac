# Sourced by tests/smoke/windows_smoke.sh and scripts/ci-packages.sh: the Windows smoke run
# of a corvane.exe, wherever it lies, as a technician starts it. Only inside a private
# network namespace, after x_server_begin and wine_prefix_begin (tests/windows/wine-prefix.sh).

# An X server of this run's own, as DISPLAY. Start it before the Wine prefix: Wine's
# desktop, started with the prefix, takes the display it finds then. Xvfb writes its number
# to fd 3 once it accepts clients. It listens only on the abstract socket, which belongs to
# this network namespace: the file in /tmp/.X11-unix is shared by every namespace, and runs
# side by side would reach each other's servers. Its number is this shell's process ID (every
# namespace's first free one would be 0), as the keymap it compiles goes to a file in /tmp
# named after it. -noreset: the server's reset when its last client leaves (the prefix's
# set-up) would cut off a client that connects just then.
x_server_begin() { # WORK_DIR
  exec 3>"$1/display"
  Xvfb ":$((100 + $$ % 60000))" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -nolisten unix -noreset \
    >"$1/xvfb.log" 2>&1 &
  x_server=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.05; done
  [ -s "$1/display" ] || { cat "$1/xvfb.log" >&2; echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(tr -d '[:space:]' <"$1/display")"
}

x_server_end() {
  [ -n "${x_server:-}" ] || return 0
  kill "$x_server" 2>/dev/null
  wait "$x_server" 2>/dev/null
  x_server=""
}

# Starts EXE from its own folder with the probe plugin (windows_probe_plugin.cpp) loaded
# into it, which writes what the window shows into REPORT (one "key value" a line) and
# closes the window as its close button does during the first sweep (or after the sweep,
# grabbing the window, with CORVANE_SMOKE_GRAB=FILE.png). Prints what it reported; fails
# unless the program ended by itself with status 0 after showing a window.
wine_smoke_run() { # EXE PLUGIN_DIR REPORT
  local exe=$1 plugins=$2 report=$3 status=0 started took
  started=$(date +%s.%N)
  (
    cd "$(dirname "$exe")" || exit 1
    CORVANE_SMOKE_REPORT="Z:$report" CORVANE_SMOKE_GRAB="${CORVANE_SMOKE_GRAB:+Z:$CORVANE_SMOKE_GRAB}" \
      WINEQT_PLUGIN_PATH="Z:$plugins" WINEQT_QPA_GENERIC_PLUGINS=corvanewinprobe \
      timeout "${CORVANE_SMOKE_TIMEOUT:-300}" wine "./$(basename "$exe")" >"$report.output" 2>&1
  ) || status=$?
  took=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  echo "$(basename "$exe") ran $took s and ended with status $status; it reported:"
  sed 's/^/  /' "$report" 2>/dev/null
  [ ! -s "$report.output" ] || { echo "its output:"; cat "$report.output"; }
  [ "$status" -ne 124 ] || { echo "FAIL: it did not end within ${CORVANE_SMOKE_TIMEOUT:-300} s" >&2; return 1; }
  [ "$status" -eq 0 ] || { echo "FAIL: it ended with status $status" >&2; return 1; }
  [ -f "$report" ] || { echo "FAIL: no window was shown (or the probe plugin did not load)" >&2; return 1; }
}

# Checks REPORT against what the window must show in a namespace whose local address is
# LOCAL_ADDRESS: its title, the local and WAN lines, and a sweep of that /24 with ping.exe.
wine_smoke_check() { # REPORT LOCAL_ADDRESS
  local report=$1 local_address=$2 host
  # Windows names the PC by its DNS host name, without the domain that a Linux host name
  # may carry.
  host=$(hostname)
  host=${host%%.*}
  value() { sed -n "s/^$1 //p" "$report"; }
  check() { # WHAT GOT WANTED
    [ "$2" = "$3" ] || { echo "FAIL: $1: '$2', not '$3'" >&2; return 1; }
  }
  check "window titles" "$(value title | tr '\n' ',')" "Tarnwick Technology - Corvane v4.0," &&
    check "local line" "$(value local)" "$host | $local_address" &&
    check "WAN line" "$(value wan)" "אין חיבור אינטרנט" &&
    check "WAN line colour" "$(value wan-colour)" "#ef4444" &&
    check "swept range" "$(value sweep)" "${local_address%.*}." || return 1
  [ "$(value ping-children)" -gt 0 ] 2>/dev/null || { echo "FAIL: no ping.exe children during the sweep" >&2; return 1; }
}
