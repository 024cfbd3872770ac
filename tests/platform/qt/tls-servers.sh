#!/usr/bin/env bash
# Runs the Windows HTTPS test (tst_https) against TLS servers of its own: a CA made
# for this run, and openssl s_server on 127.0.0.1 with a certificate from that CA for
# localhost and 127.0.0.1 ("good"), one from that CA for another host ("other") and a
# self-signed one ("self"), each answering GET /reply.json (a reply with Content-Length)
# and GET /until-close.json (a reply whose body ends with the connection). Runs inside the
# loopback-only namespace of scripts/ci-windows.sh; the servers end with the test.
#   tls-servers.sh WINE_RUN PROGRAM.exe [ARG...]
set -u
if [ "$#" -lt 2 ]; then echo "usage: tls-servers.sh WINE_RUN PROGRAM.exe [ARG...]" >&2; exit 2; fi
# The servers and the program in a network namespace of their own, as wine-run gives every
# test program that runs beside others.
if [ -n "${CORVANE_WINE_TEMPLATE:-}" ] && [ -z "${CORVANE_WINE_OWN_NETNS:-}" ]; then
  CORVANE_WINE_OWN_NETNS=1 exec unshare -n -- bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

others=$(awk -F: 'NR > 2 { gsub(/ /, "", $1); if ($1 != "lo") print $1 }' /proc/net/dev)
if [ -n "$others" ]; then echo "FAIL: network interfaces other than loopback are present: $others" >&2; exit 1; fi

dir=$(mktemp -d -t corvane-tls.XXXXXX)
servers=()
cleanup() {
  [ "${#servers[@]}" -gt 0 ] && kill "${servers[@]}" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir" || exit 1

ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
quiet() { "$@" >/dev/null 2>&1 || { echo "FAIL: $*" >&2; exit 1; }; }
quiet openssl req -x509 -new "${ec[@]}" -keyout ca.key -out ca.pem -days 2 -subj "/CN=Identity Test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
leaf() { # NAME ALT_NAMES
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
    "$2" >"$1.ext"
  quiet openssl req -new "${ec[@]}" -keyout "$1.key" -out "$1.csr" -subj /CN=leaf
  quiet openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "$RANDOM" -days 2 -extfile "$1.ext" \
    -out "$1.pem"
}
leaf good "DNS:localhost,IP:127.0.0.1"
leaf other "DNS:elsewhere.example"
quiet openssl req -x509 -new "${ec[@]}" -keyout self.key -out self.pem -days 2 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1
body='{"ip":"203.0.113.7","org":"AS64500 Example","city":"Nowhere"}'
printf 'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
  "${#body}" "$body" >reply.json
printf 'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n%s' "$body" >until-close.json

# Fixed ports below the kernel's ephemeral range, so that no other test's listener (port 0)
# of this namespace can hold one; the namespace is this run's alone.
port=24430
ports=""
for name in good other self; do
  port=$((port + 1))
  # -HTTP: each file holds the whole response, headers and all.
  openssl s_server -quiet -HTTP -accept "127.0.0.1:$port" -cert "$name.pem" -key "$name.key" \
    </dev/null >"$name.log" 2>&1 &
  servers+=("$!")
  ports+="$name=$port "
done
for _ in $(seq 100); do
  listening=0
  for p in 24431 24432 24433; do
    grep -qi "0100007F:$(printf '%04X' "$p") 00000000:0000 0A" /proc/net/tcp && listening=$((listening + 1))
  done
  [ "$listening" -eq 3 ] && break
  sleep 0.05
done
[ "$listening" -eq 3 ] || { echo "FAIL: the openssl servers did not start" >&2; cat ./*.log >&2; exit 1; }

export CORVANE_TLS_DIR="Z:$dir" CORVANE_TLS_PORTS="${ports% }"
"$@"
