#!/usr/bin/env bash
# Makes the three packages (scripts/package.sh) and tests each as a technician would use it:
#   .deb        apt-get install on this machine, the installed /usr/bin/corvane through the
#               smoke test, apt-get purge, and nothing of the package left behind;
#   installer   silent install under Wine, corvane.exe started from Program Files, silent
#               uninstall, and no file, shortcut or uninstall key left behind;
#   zip         unpacked to a temporary folder, corvane.exe started from there, and no file
#               written by that run;
#               The installer and zip tests run with a home folder of their own, which
#               must be empty afterwards.
# corvane.exe runs on an X server of its own with the Windows smoke test's probe plugin
# (built by the windows preset), which reports what the window shows and closes it.
# Wine runs only inside a private network namespace with only loopback up, with a fresh
# prefix made inside it and its wineserver ended afterwards, as in scripts/ci-windows.sh.
# Installs the .deb system-wide, so it needs root (or sudo); it purges the package again on
# every path. Usage: scripts/ci-packages.sh [deb|windows]... (default: both).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# shellcheck source=lib.sh
. "$root/scripts/lib.sh"
version=$(sed -n 's/^project(Corvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
say() { echo "ci-packages: $*"; }
fail() { echo "ci-packages: FAILED: $*" >&2; exit 1; }

# ---------------------------------------------------------------------------------------
# Windows, second stage: already inside the namespace.

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane'

# The value of one registry value of the uninstall key, or nothing.
reg_value() { # NAME
  wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

# Paths of every file and folder below a folder, one a line, sorted.
tree_of() { (cd "$1" && find . -mindepth 1 -printf '%P\n' | sort); }

test_installer() {
  local setup=$1 deployed=$2
  local program_files="$WINEPREFIX/drive_c/Program Files"
  local installed="$program_files/Corvane"
  local shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Corvane.lnk"

  say "installer: silent install"
  wine "$setup" /S
  [ -f "$installed/corvane.exe" ] || fail "no corvane.exe in $installed after the silent install"
  diff <(tree_of "$deployed"; echo uninstall.exe) <(tree_of "$installed" ) ||
    fail "the installed folder is not the deployed folder plus uninstall.exe"
  [ -f "$shortcut" ] || fail "no Start-menu shortcut Corvane.lnk for all users"
  # The uninstall key is the installer's last work; on a loaded machine it may not all be
  # readable the moment `wine` returns, so wait (bounded) for its last value.
  local waited=0
  until [ -n "$(reg_value EstimatedSize)" ] || [ "$waited" -ge 60 ]; do
    sleep 1
    waited=$((waited + 1))
  done
  [ "$(reg_value DisplayName)" = Corvane ] || fail "uninstall key: DisplayName is '$(reg_value DisplayName)'"
  [ "$(reg_value Publisher)" = "Tarnwick Technology" ] || fail "uninstall key: Publisher is '$(reg_value Publisher)'"
  [ "$(reg_value DisplayVersion)" = "$version" ] || fail "uninstall key: DisplayVersion is '$(reg_value DisplayVersion)'"
  [ -n "$(reg_value UninstallString)" ] || fail "uninstall key: no UninstallString"

  # A second install over the first, as an update would, replaces it cleanly.
  say "installer: silent install over the installed one"
  wine "$setup" /S
  diff <(tree_of "$deployed"; echo uninstall.exe) <(tree_of "$installed") ||
    fail "after a second install the folder is not the deployed folder plus uninstall.exe"

  smoke_windows "$installed/corvane.exe"
  technician_starts "$installed/corvane.exe"

  say "installer: silent uninstall"
  # The uninstaller copies itself to %TEMP% and returns at once; the copy does the work and
  # removes uninstall.exe, its own folder and the uninstall key last.
  wine "$installed/uninstall.exe" /S
  waited=0
  while [ -e "$installed/uninstall.exe" ] || wine reg query "$uninstall_key" >/dev/null 2>&1; do
    [ "$waited" -lt 120 ] || break
    sleep 0.5
    waited=$((waited + 1))
  done
  [ ! -e "$installed" ] || fail "left in $installed after uninstall: $(tree_of "$installed" | tr '\n' ' ')"
  local left
  left=$(find "$WINEPREFIX/drive_c/Program Files" "$WINEPREFIX/drive_c/Program Files (x86)" \
    -iname '*corvane*' 2>/dev/null || true)
  [ -z "$left" ] || fail "left under Program Files after uninstall: $left"
  [ ! -e "$shortcut" ] || fail "the Start-menu shortcut is left after uninstall"
  ! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstall key is left after uninstall"
  say "installer: nothing left under Program Files, no shortcut, no uninstall key"
}

test_zip() {
  local zip=$1 deployed=$2 unpacked
  unpacked=$(mktemp -d -p "$tmp" zip.XXXXXX)
  say "zip: unpacked to $unpacked"
  unzip -q "$zip" -d "$unpacked"
  diff <(tree_of "$deployed") <(tree_of "$unpacked/Corvane-$version") ||
    fail "the zip's folder is not the deployed folder"
  # Portable: the run writes nothing, neither into its folder nor into the Windows side of
  # the prefix (Wine's own registry files lie beside drive_c, not in it).
  local marker=$unpacked.started
  touch "$marker"
  smoke_windows "$unpacked/Corvane-$version/corvane.exe"
  technician_starts "$unpacked/Corvane-$version/corvane.exe"
  local written
  written=$(find "$unpacked" "$WINEPREFIX/drive_c" -newer "$marker" ! -type d 2>/dev/null || true)
  [ -z "$written" ] || fail "the portable corvane.exe wrote: $written"
  rm -rf "$unpacked" "$marker"
}

# corvane.exe started where it lies, as the Windows smoke test starts the built one
# (tests/smoke/wine-smoke.sh), with the same checks of what its window shows.
smoke_windows() { # EXE
  local report
  report=$(mktemp -u -p "$tmp" report.XXXXXX)
  say "smoke run of $1 under Wine"
  wine_smoke_run "$1" "$windows_build/tests/smoke/plugins" "$report" || fail "the smoke run of $1"
  wine_smoke_check "$report" 127.0.0.1 || fail "what the window of $1 showed"
  rm -f "$report" "$report.output"
  say "corvane.exe showed its window, filled the local and WAN lines, swept 127.0.0.x, was closed and ended with 0"
}

# PROGRAM started as a technician's PC starts it, nothing loaded into it, on a test LAN and
# with only loopback, side by side, each in a namespace, prefix and X server of its own
# (tests/smoke/technician-starts.sh); they write nothing into the prefix of this run.
technician_starts() { # PROGRAM
  say "technician's starts of $1"
  "$root/tests/smoke/technician-starts.sh" --lab 1 --plain 1 "$1" || fail "a technician's start of $1"
}

if [ "${1:-}" = "--inside-namespace" ]; then
  setup=$2 zip=$3 deployed=$4 windows_build=$5
  ip link set lo up
  # shellcheck source=../tests/windows/wine-prefix.sh
  . "$root/tests/windows/wine-prefix.sh"
  # shellcheck source=../tests/smoke/wine-smoke.sh
  . "$root/tests/smoke/wine-smoke.sh"
  tmp=$(mktemp -d -t corvane-packages.XXXXXX)
  cleanup() {
    wine_prefix_end 2>/dev/null
    x_server_end
    rm -rf "$tmp"
  }
  trap cleanup EXIT
  unset WINEPATH
  x_server_begin "$tmp" || fail "no X server"
  # Debian's fonts standing in for Windows' own, as in the Windows test stage.
  wine_prefix_begin "$windows_build/tests/fonts" || fail "cannot make a Wine prefix"

  test_installer "$setup" "$deployed"
  test_zip "$zip" "$deployed"
  exit
fi

# ---------------------------------------------------------------------------------------
# Debian package.

# The installed program's hardening, as hardening-check (devscripts) reads it from the ELF
# file. Two of its checks cannot see it here and are done otherwise:
# - Fortify: it looks for a run-time checked __*_chk call, and each of corvane's calls is
#   bounded at build time (packaging/linux/lintian-overrides), so instead every compile of
#   the program in the release build that made the package must carry -D_FORTIFY_SOURCE;
# - control flow integrity (Intel CET): a program is marked only when every object linked
#   into it is, and Debian 12's C start files (Scrt1.o, crti.o) are not, nor is any of
#   Debian's own programs; corvane's own objects are built with -fcf-protection.
check_deb_hardening() {
  ./scripts/install-deps.sh devscripts
  say "deb: hardening-check /usr/bin/corvane"
  hardening-check --nofortify --nocfprotection /usr/bin/corvane || fail "hardening-check /usr/bin/corvane"
  local compiles unfortified
  compiles=$(grep -c '"command": .* -o src/CMakeFiles/' build/release/compile_commands.json || true)
  unfortified=$(grep '"command": .* -o src/CMakeFiles/' build/release/compile_commands.json |
    grep -v -e '-D_FORTIFY_SOURCE=[23]' | sed 's/.* -c //; s/",$//' || true)
  [ "$compiles" -gt 0 ] || fail "no compile of the program in build/release/compile_commands.json"
  [ -z "$unfortified" ] || fail "compiled without -D_FORTIFY_SOURCE: $unfortified"
  say "deb: all $compiles compiles of the program have $(grep -o -m1 -e '-D_FORTIFY_SOURCE=[0-9]' build/release/compile_commands.json)"
}

test_deb() {
  local deb
  deb=$(ls "$root"/dist/corvane_"${version}"_*.deb)
  say "deb: apt-get install ./dist/$(basename "$deb")"
  purge() {
    if dpkg-query -W -f='${db:Status-Status}' corvane 2>/dev/null | grep -q .; then
      as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=600 corvane </dev/null >/dev/null || true
    fi
  }
  trap purge EXIT
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=600 --no-install-recommends "$deb" </dev/null

  [ "$(dpkg-query -W -f='${Version}' corvane)" = "$version" ] || fail "corvane $version is not installed"
  local files
  files=$(dpkg -L corvane | while IFS= read -r path; do [ -d "$path" ] || echo "$path"; done)
  for want in /usr/bin/corvane /usr/share/applications/corvane.desktop /usr/share/doc/corvane/copyright; do
    grep -qx "$want" <<<"$files" || fail "the package does not install $want"
  done
  desktop-file-validate /usr/share/applications/corvane.desktop
  check_deb_hardening

  say "deb: smoke test of the installed /usr/bin/corvane"
  CORVANE_SMOKE_EXE=/usr/bin/corvane ctest --preset release -R '^tst_smoke$' -V
  technician_starts /usr/bin/corvane

  say "deb: apt-get purge corvane"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=600 corvane </dev/null
  trap - EXIT
  local status
  status=$(dpkg-query -W -f='${db:Status-Status}' corvane 2>/dev/null || true)
  [ -z "$status" ] || [ "$status" = not-installed ] || fail "corvane is still known to dpkg as '$status'"
  local left=()
  while IFS= read -r path; do [ ! -e "$path" ] || left+=("$path"); done <<<"$files"
  [ -d /usr/share/doc/corvane ] && left+=(/usr/share/doc/corvane)
  [ "${#left[@]}" -eq 0 ] || fail "left behind after purge: ${left[*]}"
  say "deb: purged, none of its $(wc -l <<<"$files") files left"
}

targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(deb windows)
started=$(date +%s)
./scripts/package.sh "${targets[@]}"
for target in "${targets[@]}"; do
  start=$(date +%s)
  case $target in
    deb) test_deb ;;
    windows)
      ./scripts/install-deps.sh xvfb unzip binutils-mingw-w64-x86-64 fonts-symbola
      deployed=${CORVANE_WINDOWS_DEPLOY:-$root/build/windows/deploy}
      say "windows: the PE header of corvane.exe (x86_64-w64-mingw32-objdump -p)"
      x86_64-w64-mingw32-objdump -p "$deployed/corvane.exe" | sed -n '/^DllCharacteristics/,/^[^ \t]/p' | sed '$d'
      say "windows: ASLR and DEP of every program and DLL the packages hold"
      mapfile -d '' shipped < <(find "$deployed" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | sort -z)
      scripts/check-pe-flags.sh "${shipped[@]}" || fail "a program or DLL of the packages lacks ASLR or DEP"
      # A home folder of this run's own, which must hold nothing afterwards: whatever Wine
      # or the installer leaves there (menu entries, caches) would be left in a real one.
      own_home=$(mktemp -d -t corvane-home.XXXXXX)
      # Root makes the namespace directly; anyone else gets one inside a user namespace.
      if [ "$(id -u)" -eq 0 ]; then unshare_flags=-n; else unshare_flags=-rn; fi
      status=0
      HOME=$own_home env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
        unshare "$unshare_flags" -- "$root/scripts/ci-packages.sh" --inside-namespace \
        "$root/dist/Corvane-$version-win64-setup.exe" "$root/dist/Corvane-$version-win64.zip" \
        "$deployed" "${CORVANE_WINDOWS_BUILD:-$root/build/windows}" || status=$?
      left_in_home=$(cd "$own_home" && find . -mindepth 1 -printf '%P\n' | sort)
      rm -rf "$own_home"
      [ -z "$left_in_home" ] || fail "left in the home folder: $(tr '\n' ' ' <<<"$left_in_home")"
      [ "$status" -eq 0 ] || exit "$status"
      say "windows: nothing written into the home folder"
      ;;
    *) fail "unknown package kind '$target' (deb, windows)" ;;
  esac
  say "$target tests took $(($(date +%s) - start)) s"
done
say "passed in $(($(date +%s) - started)) s"
