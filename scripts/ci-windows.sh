#!/usr/bin/env bash
# Builds the Windows core (MinGW-w64 cross compile, preset "mingw") and runs its tests
# under Wine inside a private network namespace with only loopback up, with a Wine
# prefix made inside that namespace, so no test program can reach any other network.
# Installs MinGW-w64 and Wine from the distribution when they are missing.
# Extra arguments go to ctest (e.g. -R windows_process_test, --repeat until-fail:5).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

# Second stage: already inside the namespace.
if [ "${1:-}" = "--inside-namespace" ]; then
  shift
  ip link set lo up
  WINEPREFIX=$(mktemp -d -t corvane-wine.XXXXXX)
  export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # The wineserver's directory is named after the prefix's device and inode.
  server_dir=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
  cleanup() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    for dir in /tmp/wine-*/"$server_dir" "/tmp/.wine-$(id -u)/$server_dir"; do
      [ -d "$dir" ] || continue
      rm -rf "$dir"
      rmdir "$(dirname "$dir")" 2>/dev/null || true
    done
  }
  trap cleanup EXIT
  # Made once up front, so the tests that ctest starts side by side do not all make it.
  wine wineboot --init >/dev/null 2>&1
  ctest --preset mingw "$@"
  exit
fi

started=$(date +%s.%N)
elapsed() { awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
finish() {
  local status=$?
  echo "ci-windows: $([ "$status" -eq 0 ] && echo passed || echo FAILED) in $(elapsed) s"
}
trap finish EXIT

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || missing+=(wine)
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || missing+=(wine64)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "ci-windows: installing ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake --preset mingw
cmake --build --preset mingw
echo "ci-windows: built in $(elapsed) s"

# Root makes the namespace directly; anyone else gets one inside a user namespace.
if [ "$(id -u)" -eq 0 ]; then unshare_flags=-n; else unshare_flags=-rn; fi
unshare "$unshare_flags" -- "$root/scripts/ci-windows.sh" --inside-namespace "$@"
