# shellcheck shell=bash
# Sourced by the scripts of this folder: what several of them do alike. Messages name the
# script that sourced it.

lib_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
lib_name=$(basename "$0" .sh)

# Runs a command as root: directly when root, else through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    command -v sudo >/dev/null || { echo "$lib_name: not root and no sudo" >&2; return 1; }
    sudo "$@"
  fi
}

# Installs those of the Debian packages named that dpkg does not know as installed, and
# touches apt only when one is missing. Its output goes to standard error, so that a script
# whose standard output is its result (build-qt-windows.sh) can install too.
install_missing() { # PACKAGE...
  local missing=() package
  for package in "$@"; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)" = installed ] || missing+=("$package")
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  echo "$lib_name: installing ${missing[*]}" >&2
  as_root apt-get update -q >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}" </dev/null >&2
}

# Configures the windows preset, afresh when its build folder was made for another Qt for
# Windows (other options, other version) than the one build-qt-windows.sh names now: its
# Qt6_DIR and the rest point into that one. Extra arguments go to cmake.
configure_windows_preset() { # [CMAKE_ARG...]
  local fresh=() cache=$lib_root/build/windows/CMakeCache.txt
  if [ -f "$cache" ] &&
    ! grep -qxF "CORVANE_QT_WINDOWS_USED:INTERNAL=$("$lib_root/scripts/build-qt-windows.sh" --prefix)" "$cache"; then
    fresh=(--fresh)
  fi
  (cd "$lib_root" && cmake --preset windows "${fresh[@]}" "$@")
}
