#!/usr/bin/env bash
# Test LANs made of network namespaces, for tests that need hosts to ping, look up by ARP
# and connect to. Nothing here is linked to the machine's own interfaces: a lab is a bridge
# in a namespace of its own, and every node hangs on it by a veth pair.
#
#   lab.sh up [--owner PID] [--listener PATH] [--echo PATH] LAB [NODE...]
#   lab.sh down LAB
#   lab.sh exec LAB NODE COMMAND [ARG...]
#   lab.sh nodes LAB          one line per node: NAME PID NETNS ADDRESS MAC
#   lab.sh check              exit 0 when a lab can be made here, 77 when not
#
# NODE is NAME=ADDRESS[/LEN][,OPTION...], one word per node:
#   pc=198.51.100.2/24        the PC the program runs on (this one is the default); has a
#                             default route via the gateway
#   gw=198.51.100.1           the gateway, an address on the bridge itself (default: the
#                             first host address of the pc's network); gw=none: no gateway
#                             address and no default route
#   NAME=198.51.100.10        any other host (NAME: lower-case letters, digits, '-', '_')
# OPTIONs:
#   mac=02:00:00:00:00:0a     MAC address (default 02:00 followed by the IPv4 octets)
#   tcp=22+80                 ports where a listener accepts connections (and closes them)
#   drop / drop=22+80         silently drop incoming TCP (all of it, or to these ports), so
#                             that a connect times out instead of being refused
#   noping                    ignore ICMP echo requests
#   noecho                    drop incoming ICMP echo requests with nftables, as a host
#                             firewall does (ARP still answers)
#   slow=MS                   answer ICMP echo requests after MS milliseconds (the kernel's
#                             replies off, tests/lab/lab_echo answering instead)
#   departed                  the host leaves once the lab is up: the pc pings it (so that
#                             its neighbour table holds the host), then the host's link goes
#                             down and the pc's entry is made STALE, as it ages once a host
#                             has gone
#   route=1.1.1.1/32+...      pc only: routes via the gateway instead of the default route
#   caller                    pc only: the pc is the owner's own network namespace, which
#                             must not be the machine's (run the owner under netns-run)
#
# A lab is torn down by `down`, and also by a reaper as soon as its owner process (--owner,
# else $CORVANE_LAB_OWNER, else the parent of `lab.sh up`) has gone. Namespaces are held by
# processes, never by names under /run/netns, so a lab also works inside a user namespace
# (netns-run as non-root). LAB names a lab for its lifetime; put the owner's PID in it.
# The listener is tests/lab/lab_listener (built by CMake): --listener or
# $CORVANE_LAB_LISTENER; the late echo replies come from tests/lab/lab_echo: --echo or
# $CORVANE_LAB_ECHO. Exit status: 0 done, 1 failed, 2 usage, 77 no namespace can be
# made here (not root and no user namespace).
set -u
set -o pipefail

SELF=$(readlink -f "${BASH_SOURCE[0]}")
LAB_ROOT=${CORVANE_LAB_ROOT:-${TMPDIR:-/tmp}}

die() { echo "lab.sh: $*" >&2; exit 1; }
usage() { sed -n '5,9p' "$SELF" | sed 's/^# *//' >&2; exit 2; }

lab_dir() { printf '%s/corvane-lab.%s' "$LAB_ROOT" "$1"; }

valid_lab_name() { [[ $1 =~ ^[A-Za-z0-9_.-]{1,80}$ ]]; }

# Field 22 of /proc/PID/stat, to tell a process from a later one with the same PID.
start_time() {
  local line rest
  read -r line 2>/dev/null <"/proc/$1/stat" || return 1
  rest=${line##*) }
  # shellcheck disable=SC2086
  set -- $rest
  printf '%s' "${20}"
}

alive() { # PID START
  local now
  now=$(start_time "$1") || return 1
  [ "$now" = "$2" ]
}

netns_of() { readlink "/proc/$1/ns/net" 2>/dev/null; }

can_make_namespace() { unshare -n true 2>/dev/null; }

valid_ipv4() {
  local IFS=. a
  # shellcheck disable=SC2206
  local parts=($1)
  [ "${#parts[@]}" -eq 4 ] || return 1
  for a in "${parts[@]}"; do
    [[ $a =~ ^[0-9]{1,3}$ ]] && [ "$((10#$a))" -le 255 ] || return 1
  done
  [[ $1 =~ ^[0-9.]+$ ]]
}

ipv4_to_int() {
  local IFS=.
  # shellcheck disable=SC2206
  local o=($1)
  echo $(((10#${o[0]} << 24) | (10#${o[1]} << 16) | (10#${o[2]} << 8) | 10#${o[3]}))
}

int_to_ipv4() { echo "$((($1 >> 24) & 255)).$((($1 >> 16) & 255)).$((($1 >> 8) & 255)).$(($1 & 255))"; }

# The first host address of ADDRESS/LEN's network.
first_host() { # ADDRESS LEN
  local mask=$(((0xffffffff << (32 - $2)) & 0xffffffff))
  int_to_ipv4 $((($(ipv4_to_int "$1") & mask) + 1))
}

mac_for() {
  local IFS=.
  # shellcheck disable=SC2206
  local o=($1)
  printf '02:00:%02x:%02x:%02x:%02x' "$((10#${o[0]}))" "$((10#${o[1]}))" "$((10#${o[2]}))" "$((10#${o[3]}))"
}

valid_ports() {
  local p
  [ -n "$1" ] || return 1
  for p in ${1//+/ }; do
    [[ $p =~ ^[0-9]{1,5}$ ]] && [ "$((10#$p))" -ge 1 ] && [ "$((10#$p))" -le 65535 ] || return 1
  done
}

# ---------------------------------------------------------------------------------------
# Teardown: kill every process that lives in one of the lab's namespaces (that ends the
# namespaces and with them every veth and the bridge), the listener and the reaper.
teardown() { # DIR
  local dir=$1 lockfd
  exec {lockfd}>>"$dir/lock" 2>/dev/null || return 0
  flock "$lockfd"
  if [ ! -e "$dir/owner" ]; then exec {lockfd}>&-; return 0; fi

  local own_ns caller_ns owner owner_start
  own_ns=$(netns_of self)
  caller_ns=$(cat "$dir/caller.ns" 2>/dev/null)
  read -r owner owner_start <"$dir/owner"
  # The pc's veth in the owner's namespace goes at once (a namespace dies asynchronously).
  if [ -n "$caller_ns" ] && alive "$owner" "$owner_start" && [ "$(netns_of "$owner")" = "$caller_ns" ] &&
    [ -e "$dir/pc.callerns" ]; then
    nsenter -t "$owner" -n -- ip link del eth0 2>/dev/null
  fi

  # Each namespace is pinned by an open descriptor while its processes are killed, so that
  # its number cannot pass to a namespace made meanwhile by somebody else.
  local -A lab_ns=()
  local -a pins=()
  local f name ns pid start fd
  for f in "$dir"/*.holder; do
    [ -e "$f" ] || continue
    read -r pid start <"$f" || continue
    name=${f##*/}
    name=${name%.holder}
    ns=$(cat "$dir/$name.ns" 2>/dev/null)
    if [ -n "$ns" ] && exec {fd}<"/proc/$pid/ns/net" 2>/dev/null; then
      if alive "$pid" "$start" && [ "$(readlink "/proc/$$/fd/$fd")" = "$ns" ] &&
        [ "$ns" != "$own_ns" ] && [ "$ns" != "$caller_ns" ]; then
        lab_ns[$ns]=1
        pins+=("$fd")
        continue
      fi
      exec {fd}<&-
    fi
    # A holder that has not reported its namespace yet.
    if alive "$pid" "$start"; then kill -KILL "$pid" 2>/dev/null; fi
  done
  for f in "$dir/listener.pid" "$dir/echo.pid" "$dir/reaper.pid"; do
    [ -e "$f" ] || continue
    read -r pid start <"$f" || continue
    [ "$pid" = "$$" ] && continue
    if alive "$pid" "$start"; then kill -KILL "$pid" 2>/dev/null; fi
  done

  local tries=0 found=1 link path
  while [ "$found" = 1 ] && [ "$tries" -lt 200 ]; do
    found=0
    tries=$((tries + 1))
    while read -r link path; do
      if [ -n "${lab_ns[$link]:-}" ]; then
        pid=${path#/proc/}
        kill -KILL "${pid%%/*}" 2>/dev/null
        found=1
      fi
    done < <(find /proc/[0-9]*/ns/net -maxdepth 0 -printf '%l %p\n' 2>/dev/null)
    [ "$found" = 1 ] && sleep 0.02
  done
  for fd in "${pins[@]}"; do exec {fd}<&-; done
  rm -rf "$dir"
  exec {lockfd}>&-
  [ "$found" = 0 ]
}

# ---------------------------------------------------------------------------------------
# Node set-up, run inside the node's fresh namespace (or, for pc=caller, the owner's).
# Writes DIR/NAME.ns when done; the holder then sleeps to keep the namespace alive.
node_main() { # DIR NAME KIND ADDRESS LEN MAC DROP NOPING INDEX SWITCH_PID GW HOLD ROUTES NOECHO
  local dir=$1 name=$2 kind=$3 addr=$4 len=$5 mac=$6 drop=$7 noping=$8 index=$9
  local switch_pid=${10} gw=${11} hold=${12} routes=${13:-default} noecho=${14:-0}
  fail() { echo "$name: $*" >"$dir/$name.err"; exit 1; }

  if [ "$hold" = 1 ]; then
    ip link set lo up || fail "cannot set lo up"
    echo 1 >/proc/sys/net/ipv6/conf/all/disable_ipv6 2>/dev/null
    echo 1 >/proc/sys/net/ipv6/conf/default/disable_ipv6 2>/dev/null
  fi
  if [ "$noping" = 1 ]; then
    echo 1 >/proc/sys/net/ipv4/icmp_echo_ignore_all || fail "cannot ignore ICMP echo"
  fi

  local dev=eth0
  if [ "$kind" = switch ]; then
    dev=br0
    ip link add br0 type bridge || fail "cannot add the bridge"
    if [ -n "$addr" ]; then
      ip link set br0 address "$mac" || fail "cannot set MAC $mac"
      ip addr add "$addr/$len" dev br0 || fail "cannot add $addr/$len"
    fi
    ip link set br0 up || fail "cannot set the bridge up"
  else
    ip link show eth0 >/dev/null 2>&1 && fail "eth0 exists already in this namespace"
    ip link add name eth0 address "$mac" type veth peer name "p$index" netns "$switch_pid" ||
      fail "cannot add the veth pair"
    nsenter -t "$switch_pid" -n -- ip link set "p$index" master br0 up ||
      fail "cannot attach to the bridge"
    ip addr add "$addr/$len" dev eth0 || fail "cannot add $addr/$len"
    ip link set eth0 up || fail "cannot set eth0 up"
    if [ "$kind" = pc ] && [ -n "$gw" ]; then
      local route
      for route in ${routes//+/ }; do
        ip route add "$route" via "$gw" dev eth0 || fail "cannot add the route $route"
      done
    fi
  fi

  if [ -n "$drop" ]; then
    # Incoming TCP is routed to a blackhole before the local table is consulted.
    ip rule add pref 100 lookup local || fail "cannot add the local rule"
    ip rule del pref 0 || fail "cannot move the local rule"
    if [ "$drop" = all ]; then
      ip rule add pref 10 iif "$dev" ipproto 6 blackhole || fail "cannot drop TCP"
    else
      local p
      for p in ${drop//+/ }; do
        ip rule add pref 10 iif "$dev" ipproto 6 dport "$p" blackhole || fail "cannot drop port $p"
      done
    fi
  fi

  if [ "$noecho" = 1 ]; then
    nft -f - <<'NFT' || fail "cannot drop ICMP echo with nftables"
table inet lab_firewall {
  chain input {
    type filter hook input priority 0; policy accept;
    icmp type echo-request drop
  }
}
NFT
  fi

  netns_of self >"$dir/$name.ns.tmp" || fail "cannot record the namespace"
  mv "$dir/$name.ns.tmp" "$dir/$name.ns" || fail "cannot record the namespace"
  if [ "$hold" = 1 ]; then
    exec sleep infinity
  fi
}

# Starts a holder: a process in a fresh network namespace that sets the node up, then
# sleeps; its PID is the node's PID.
start_holder() { # DIR NAME ARGS...
  local dir=$1 name=$2
  shift 2
  setsid unshare -n -- bash "$SELF" _node "$dir" "$name" "$@" </dev/null >/dev/null 2>>"$dir/$name.log" &
  local pid=$!
  local start
  start=$(start_time "$pid") || start=0
  echo "$pid $start" >"$dir/$name.holder"
  echo "$pid" >"$dir/$name.pid"
}

wait_nodes() { # DIR DEADLINE NAME...
  local dir=$1 deadline=$2 name pid start
  shift 2
  for name in "$@"; do
    while [ ! -e "$dir/$name.ns" ]; do
      if [ -e "$dir/$name.err" ]; then
        echo "lab.sh: $(cat "$dir/$name.err")" >&2
        return 1
      fi
      if [ -e "$dir/$name.holder" ]; then
        read -r pid start <"$dir/$name.holder"
        if ! alive "$pid" "$start" && [ ! -e "$dir/$name.ns" ]; then
          echo "lab.sh: node $name died while being set up: $(cat "$dir/$name.log" 2>/dev/null)" >&2
          return 1
        fi
      fi
      if [ "$SECONDS" -ge "$deadline" ]; then
        echo "lab.sh: node $name was not set up in time" >&2
        return 1
      fi
      sleep 0.01
    done
  done
}

reaper_main() { # DIR OWNER OWNER_START
  local dir=$1 owner=$2 owner_start=$3
  while [ -e "$dir/owner" ] && alive "$owner" "$owner_start"; do
    sleep 0.25
  done
  teardown "$dir"
}

cmd_up() {
  local owner=${CORVANE_LAB_OWNER:-$PPID} listener=${CORVANE_LAB_LISTENER:-} echo_responder=${CORVANE_LAB_ECHO:-}
  while [ "$#" -gt 0 ]; do
    case $1 in
      --owner) [ "$#" -ge 2 ] || usage; owner=$2; shift 2 ;;
      --listener) [ "$#" -ge 2 ] || usage; listener=$2; shift 2 ;;
      --echo) [ "$#" -ge 2 ] || usage; echo_responder=$2; shift 2 ;;
      --) shift; break ;;
      -*) usage ;;
      *) break ;;
    esac
  done
  [ "$#" -ge 1 ] || usage
  local lab=$1
  shift
  valid_lab_name "$lab" || die "bad lab name '$lab'"
  [[ $owner =~ ^[0-9]+$ ]] || die "bad owner PID '$owner'"
  local owner_start
  owner_start=$(start_time "$owner") || die "owner $owner is not running"

  # Parse the nodes.
  local -a names=() kinds=() addrs=() lens=() macs=() tcps=() drops=() nopings=() noechos=() slows=() departs=()
  local -A seen_name=() seen_addr=()
  local pc_set=0 gw_set=0 gw_addr="" gw_len="" gw_mac="" gw_tcp="" gw_drop="" gw_noping=0
  local pc_caller=0 pc_routes=default word name rest addr len opt mac tcp drop noping noecho slow departed caller routes r
  local -a opts
  for word in "$@"; do
    [[ $word == *=* ]] || die "bad node '$word' (NAME=ADDRESS[,OPTION...])"
    name=${word%%=*}
    rest=${word#*=}
    IFS=, read -r -a opts <<<"$rest"
    addr=${opts[0]:-}
    len=""
    if [[ $addr == */* ]]; then len=${addr#*/}; addr=${addr%/*}; fi
    mac="" tcp="" drop="" noping=0 noecho=0 slow="" departed=0 caller=0 routes=""
    for opt in "${opts[@]:1}"; do
      case $opt in
        mac=*) mac=${opt#mac=}
          [[ $mac =~ ^[0-9a-fA-F]{2}(:[0-9a-fA-F]{2}){5}$ ]] || die "$name: bad MAC '$mac'"
          mac=${mac,,} ;;
        tcp=*) tcp=${opt#tcp=}; valid_ports "$tcp" || die "$name: bad ports '$tcp'" ;;
        drop) drop=all ;;
        drop=*) drop=${opt#drop=}; valid_ports "$drop" || die "$name: bad ports '$drop'" ;;
        noping) noping=1 ;;
        noecho) noecho=1 ;;
        departed) departed=1 ;;
        slow=*) slow=${opt#slow=}
          [[ $slow =~ ^[0-9]{1,5}$ ]] && [ "$((10#$slow))" -ge 1 ] || die "$name: bad delay '$slow'"
          noping=1 ;;
        caller) caller=1 ;;
        route=*) routes=${opt#route=}
          for r in ${routes//+/ }; do
            [ "$r" = default ] && continue
            if ! [[ $r =~ ^[0-9.]+/[0-9]{1,2}$ ]] || ! valid_ipv4 "${r%/*}" || [ "${r#*/}" -gt 32 ]; then
              die "$name: bad route '$r'"
            fi
          done ;;
        *) die "$name: unknown option '$opt'" ;;
      esac
    done
    [ -z "$routes" ] || [ "$name" = pc ] || die "'route' is an option of pc only"
    if [ "$caller" = 1 ]; then
      [ "$name" = pc ] || die "'caller' is an option of pc only"
      # The owner's namespace is left as it was found: only the veth comes and goes.
      if [ -n "$drop$tcp$slow" ] || [ "$noping" = 1 ] || [ "$noecho" = 1 ]; then
        die "pc=...,caller takes no drop, tcp, noping, noecho or slow"
      fi
    fi
    if { [ "$name" = gw ] || [ "$name" = pc ]; } && { [ "$noecho" = 1 ] || [ -n "$slow" ] || [ "$departed" = 1 ]; }; then
      die "$name takes no noecho, slow or departed"
    fi
    if [ "$name" = gw ] && [ "$addr" = none ]; then
      [ "${#opts[@]}" -eq 1 ] || die "gw=none takes no options"
      gw_set=1 gw_addr=""
      continue
    fi
    valid_ipv4 "$addr" || die "$name: bad address '$addr'"
    if [ -n "$len" ]; then
      if ! [[ $len =~ ^[0-9]{1,2}$ ]] || [ "$len" -lt 1 ] || [ "$len" -gt 30 ]; then
        die "$name: bad prefix length '$len'"
      fi
    fi
    [ -n "$mac" ] || mac=$(mac_for "$addr")
    [ -z "${seen_addr[$addr]:-}" ] || die "address $addr given twice"
    seen_addr[$addr]=1
    case $name in
      gw) gw_set=1 gw_addr=$addr gw_len=$len gw_mac=$mac gw_tcp=$tcp gw_drop=$drop gw_noping=$noping
        continue ;;
      pc) pc_set=1 pc_caller=$caller pc_routes=${routes:-default} ;;
      *) [[ $name =~ ^[a-z][a-z0-9_-]{0,30}$ ]] || die "bad node name '$name'" ;;
    esac
    [ -z "${seen_name[$name]:-}" ] || die "node $name given twice"
    seen_name[$name]=1
    names+=("$name") kinds+=("$([ "$name" = pc ] && echo pc || echo host)") addrs+=("$addr")
    lens+=("$len") macs+=("$mac") tcps+=("$tcp") drops+=("$drop") nopings+=("$noping")
    noechos+=("$noecho") slows+=("$slow") departs+=("$departed")
  done
  if [ "$pc_set" = 0 ]; then
    [ -z "${seen_addr[198.51.100.2]:-}" ] || die "give pc an address: 198.51.100.2 is taken"
    names=(pc "${names[@]}") kinds=(pc "${kinds[@]}") addrs=(198.51.100.2 "${addrs[@]}")
    lens=(24 "${lens[@]}") macs=("$(mac_for 198.51.100.2)" "${macs[@]}") tcps=("" "${tcps[@]}")
    drops=("" "${drops[@]}") nopings=(0 "${nopings[@]}") noechos=(0 "${noechos[@]}") slows=("" "${slows[@]}")
    departs=(0 "${departs[@]}")
  fi
  # Nodes without a prefix length take the pc's; the gateway is by default the first host
  # address of the pc's network.
  local i pc_len=24 pc_addr=""
  for i in "${!names[@]}"; do
    if [ "${kinds[$i]}" = pc ]; then pc_len=${lens[$i]:-24}; pc_addr=${addrs[$i]}; fi
  done
  for i in "${!names[@]}"; do [ -n "${lens[i]}" ] || lens[i]=$pc_len; done
  [ -n "$gw_len" ] || gw_len=$pc_len
  if [ "$gw_set" = 0 ]; then
    gw_addr=$(first_host "$pc_addr" "$pc_len")
    [ -z "${seen_addr[$gw_addr]:-}" ] || die "give gw an address (or gw=none): $gw_addr is taken"
  fi
  [ -n "$gw_addr" ] && [ -z "$gw_mac" ] && gw_mac=$(mac_for "$gw_addr")

  can_make_namespace || { echo "lab.sh: cannot create a network namespace: needs root, or the user namespace that netns-run makes for non-root" >&2; exit 77; }
  local any_tcp=""
  for i in "${!names[@]}"; do any_tcp+=${tcps[$i]}; done
  any_tcp+=$gw_tcp
  if [ -n "$any_tcp" ]; then
    [ -n "$listener" ] || die "tcp= needs the listener (--listener or CORVANE_LAB_LISTENER)"
    [ -x "$listener" ] || die "listener '$listener' is not an executable"
  fi
  local any_slow=""
  for i in "${!names[@]}"; do any_slow+=${slows[$i]}; done
  if [ -n "$any_slow" ]; then
    [ -n "$echo_responder" ] || die "slow= needs the echo responder (--echo or CORVANE_LAB_ECHO)"
    [ -x "$echo_responder" ] || die "echo responder '$echo_responder' is not an executable"
  fi
  for i in "${!names[@]}"; do
    if [ "${noechos[$i]}" = 1 ]; then
      command -v nft >/dev/null || die "noecho needs nftables (nft)"
      break
    fi
  done

  local caller_ns=""
  if [ "$pc_caller" = 1 ]; then
    caller_ns=$(netns_of "$owner") || die "cannot read the owner's network namespace"
    # Only a namespace with nothing but loopback in it (as netns-run makes) is taken.
    local links
    links=$(nsenter -t "$owner" -n -- ip -o link show | awk -F': ' '{print $2}' | tr '\n' ' ')
    if [ "$caller_ns" = "$(netns_of 1)" ] || [ "$caller_ns" = "$(netns_of 2)" ] || [ "$links" != "lo " ]; then
      die "pc=...,caller: the owner's network namespace must hold only loopback (run the owner under netns-run)"
    fi
  fi

  local dir
  dir=$(lab_dir "$lab")
  if [ -e "$dir/owner" ]; then
    local old_owner old_start
    read -r old_owner old_start <"$dir/owner"
    alive "$old_owner" "$old_start" && die "lab $lab exists already"
    teardown "$dir"
  fi
  mkdir -p "$LAB_ROOT" || die "cannot create $LAB_ROOT"
  mkdir "$dir" 2>/dev/null || die "cannot create $dir"
  echo "$owner $owner_start" >"$dir/owner"
  [ -n "$caller_ns" ] && echo "$caller_ns" >"$dir/caller.ns"

  # The reaper first, so that whatever happens from here on is torn down with the owner.
  setsid bash "$SELF" _reap "$dir" "$owner" "$owner_start" </dev/null >/dev/null 2>&1 &
  local reaper=$!
  echo "$reaper $(start_time "$reaper" || echo 0)" >"$dir/reaper.pid"

  local deadline=$((SECONDS + 60))
  fail_up() { teardown "$dir"; exit 1; }

  start_holder "$dir" gw switch "$gw_addr" "$gw_len" "$gw_mac" "$gw_drop" "$gw_noping" 0 0 "" 1
  wait_nodes "$dir" "$deadline" gw || fail_up
  local switch_pid
  switch_pid=$(cat "$dir/gw.pid")
  {
    echo "gw $switch_pid $(cat "$dir/gw.ns") ${gw_addr:--} ${gw_mac:--}"
  } >"$dir/nodes"

  for i in "${!names[@]}"; do
    if [ "${kinds[$i]}" = pc ] && [ "$pc_caller" = 1 ]; then
      echo "$owner" >"$dir/pc.pid"
      nsenter -t "$owner" -n -- bash "$SELF" _node "$dir" pc pc "${addrs[$i]}" "${lens[$i]}" \
        "${macs[$i]}" "${drops[$i]}" "${nopings[$i]}" "$((i + 1))" "$switch_pid" "$gw_addr" 0 "$pc_routes" \
        2>>"$dir/pc.log" || { echo "lab.sh: $(cat "$dir/pc.err" 2>/dev/null || cat "$dir/pc.log")" >&2; fail_up; }
      mv "$dir/pc.ns" "$dir/pc.callerns"
    else
      start_holder "$dir" "${names[$i]}" "${kinds[$i]}" "${addrs[$i]}" "${lens[$i]}" "${macs[$i]}" \
        "${drops[$i]}" "${nopings[$i]}" "$((i + 1))" "$switch_pid" "$gw_addr" 1 "$pc_routes" "${noechos[$i]}"
    fi
  done
  local -a waiting=()
  for i in "${!names[@]}"; do
    [ "${kinds[$i]}" = pc ] && [ "$pc_caller" = 1 ] && continue
    waiting+=("${names[$i]}")
  done
  wait_nodes "$dir" "$deadline" "${waiting[@]}" || fail_up
  for i in "${!names[@]}"; do
    name=${names[$i]}
    local nsf="$dir/$name.ns"
    [ -e "$nsf" ] || nsf="$dir/$name.callerns"
    echo "$name $(cat "$dir/$name.pid") $(cat "$nsf") ${addrs[$i]} ${macs[$i]}" >>"$dir/nodes"
  done

  # A server of the lab's, in a session of its own: its PID (and start time) in KEY.pid, its
  # output in KEY.out, waited for until it prints "ready".
  start_server() { # KEY WHAT PROGRAM ARG...
    local key=$1 what=$2 pid
    shift 2
    setsid "$@" </dev/null >"$dir/$key.out" 2>&1 &
    pid=$!
    echo "$pid $(start_time "$pid" || echo 0)" >"$dir/$key.pid"
    until grep -qx ready "$dir/$key.out" 2>/dev/null; do
      if ! kill -0 "$pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
        echo "lab.sh: $what did not start: $(cat "$dir/$key.out" 2>/dev/null)" >&2
        fail_up
      fi
      sleep 0.01
    done
  }
  if [ -n "$any_tcp" ]; then
    local -a largs=()
    [ -n "$gw_tcp" ] && largs+=("/proc/$switch_pid/ns/net" "$gw_tcp")
    for i in "${!names[@]}"; do
      [ -n "${tcps[$i]}" ] && largs+=("/proc/$(cat "$dir/${names[$i]}.pid")/ns/net" "${tcps[$i]}")
    done
    start_server listener "the listener" "$listener" "${largs[@]}"
  fi
  if [ -n "$any_slow" ]; then
    local -a eargs=()
    for i in "${!names[@]}"; do
      [ -n "${slows[$i]}" ] && eargs+=("/proc/$(cat "$dir/${names[$i]}.pid")/ns/net" "${slows[$i]}")
    done
    start_server echo "the echo responder" "$echo_responder" "${eargs[@]}"
  fi
  local pc_pid=""
  for i in "${!names[@]}"; do [ "${kinds[$i]}" = pc ] && pc_pid=$(cat "$dir/${names[$i]}.pid"); done
  for i in "${!names[@]}"; do
    [ "${departs[$i]}" = 1 ] || continue
    nsenter -t "$pc_pid" -n -- ping -c 1 -W 2 -n "${addrs[$i]}" >/dev/null 2>&1 ||
      { echo "lab.sh: ${names[$i]} did not answer before departing" >&2; fail_up; }
    nsenter -t "$(cat "$dir/${names[$i]}.pid")" -n -- ip link set eth0 down ||
      { echo "lab.sh: ${names[$i]} could not depart" >&2; fail_up; }
    nsenter -t "$pc_pid" -n -- ip neigh change "${addrs[$i]}" dev eth0 lladdr "${macs[$i]}" nud stale ||
      { echo "lab.sh: the pc's entry of ${names[$i]} could not age" >&2; fail_up; }
  done
  : >"$dir/up"
}

need_lab() { # LAB -> sets dir
  valid_lab_name "$1" || die "bad lab name '$1'"
  dir=$(lab_dir "$1")
  [ -e "$dir/up" ] || die "no lab $1"
}

cmd_down() {
  [ "$#" -eq 1 ] || usage
  valid_lab_name "$1" || die "bad lab name '$1'"
  local dir
  dir=$(lab_dir "$1")
  [ -d "$dir" ] || return 0
  teardown "$dir" || die "lab $1: some processes would not die"
}

cmd_exec() {
  [ "$#" -ge 3 ] || usage
  local dir node=$2
  need_lab "$1"
  shift 2
  [[ $node =~ ^[a-z][a-z0-9_-]{0,30}$ ]] || die "bad node name '$node'"
  local pid nsf
  pid=$(cat "$dir/$node.pid" 2>/dev/null) || die "no node $node"
  nsf="$dir/$node.ns"
  [ -e "$nsf" ] || nsf="$dir/$node.callerns"
  [ "$(netns_of "$pid")" = "$(cat "$nsf")" ] || die "node $node has gone"
  exec nsenter -t "$pid" -n -- "$@"
}

cmd_nodes() {
  [ "$#" -eq 1 ] || usage
  local dir
  need_lab "$1"
  cat "$dir/nodes"
}

case ${1:-} in
  up) shift; cmd_up "$@" ;;
  down) shift; cmd_down "$@" ;;
  exec) shift; cmd_exec "$@" ;;
  nodes) shift; cmd_nodes "$@" ;;
  check) can_make_namespace || exit 77 ;;
  _node) shift; node_main "$@" ;;
  _reap) shift; reaper_main "$@" ;;
  *) usage ;;
esac
