#!/usr/bin/env bash
# Cross-builds Qt (qtbase) for 64-bit Windows with MinGW-w64 from the distribution's own
# qt6-base source package, the same version as the host's Qt tools, and installs it into a
# cache folder named after the Qt version and a hash of the build options. A later run with
# the same version and options finds the folder and only prints it.
#
#   scripts/build-qt-windows.sh            build if needed; the last line of output is the prefix
#                                          (standard output holds nothing else; what it
#                                          installs and does goes to standard error, the
#                                          Qt build's own output into log files)
#   scripts/build-qt-windows.sh --prefix   print the prefix it would use, build nothing
#
# Environment: CORVANE_QT_CACHE (default ${XDG_CACHE_HOME:-~/.cache}/corvane),
# CORVANE_QT_JOBS (default: the number of cores).
#
# The source comes through apt-get source, with a private deb-src list made from the
# machine's own Debian/Ubuntu entries in a temporary folder (/etc/apt stays untouched).
# apt checks the Sources index against the archive's signed Release file and the
# downloaded files against the index; dpkg-source checks them against the .dsc.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib.sh
. "$root/scripts/lib.sh"
say() { echo "build-qt-windows: $*" >&2; }
die() { say "ERROR: $*"; exit 1; }

# The host's Qt tools (moc, rcc, uic, the CMake build internals) run during the cross
# build, so the target Qt must be the very same version. --prefix (which CMake asks) only
# looks: it installs nothing.
if [ "${1:-}" = "--prefix" ]; then
  dpkg-query -W qt6-base-dev >/dev/null 2>&1 && command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    die "qt6-base-dev or MinGW-w64 is missing: run scripts/build-qt-windows.sh (or scripts/build-windows.sh)"
else
  install_missing qt6-base-dev qt6-base-dev-tools cmake ninja-build g++-mingw-w64-x86-64-posix
fi
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
qt_version=${host_version%%+*}
qt_version=${qt_version#*:}

cxx=x86_64-w64-mingw32-g++-posix
toolchain=$root/cmake/mingw-w64-x86_64.cmake

# Everything a Qt build depends on goes into the hash: change an option and a new folder
# is built beside the old one.
options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DCORVANE_MINGW_SHARED_RUNTIME=ON
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_network=ON -DFEATURE_testlib=ON
  -DFEATURE_schannel=ON -DFEATURE_openssl=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_opengl=OFF -DINPUT_opengl=no
  -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF
  # Debian's source leaves out the Wintab headers (src/3rdparty/wintab), which tablet
  # support and the Direct2D platform plugin need.
  -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF
  # No JIT for QRegularExpression: its per-thread JIT stack is a C++ thread_local that
  # MinGW's runtime destroys after freeing the thread's TLS block, so every thread that
  # matched a pattern (Qt's network code does) crashes, or corrupts the heap, as it ends.
  -DCMAKE_C_FLAGS=-DPCRE2_DISABLE_JIT
  # With DirectWrite 3 on, the windows platform plugin refers to a font database class
  # that this build does not have and corvane.exe does not link.
  -DFEATURE_directwrite3=OFF
)
# Our fixes to Debian's source, applied in name order (each file says what it fixes).
patches=("$root"/scripts/qt-windows-patches/*.patch)
key=$( { printf '%s\n' "$host_version" "${options[@]}"; "$cxx" --version | head -1; grep -v "^ *#" "$toolchain"; cat "${patches[@]}"; } |
  sha256sum | cut -c1-12)
cache=${CORVANE_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane}
prefix=$cache/qt-$qt_version-mingw-$key

if [ "${1:-}" = "--prefix" ]; then
  echo "$prefix"
  exit
fi
if [ -f "$prefix/.complete" ]; then
  say "Qt $qt_version for Windows is in $prefix"
  echo "$prefix"
  exit
fi

install_missing dpkg-dev xz-utils perl patch

mkdir -p "$cache"
work=$(mktemp -d "$cache/qt-build.XXXXXX")
# apt downloads as its unprivileged _apt user, who must reach the folder: not under $HOME.
apt_dir=$(mktemp -d -t corvane-qt-source.XXXXXX)
logs=$cache/qt-build-logs
trap 'rm -rf "$work" "$apt_dir"' EXIT
# Keeps the logs of a failed run (the build tree goes) and names the first errors.
failed() { # WHAT LOG
  rm -rf "$logs"
  mkdir -p "$logs"
  cp "$work"/*.log "$logs"/ 2>/dev/null || true
  grep -E -m 20 '(FAILED:|error:|Error|CMake Error)' "$2" >&2 || tail -40 "$2" >&2
  die "$1 failed (logs in $logs)"
}
started=$(date +%s)

# A private deb-src list: the machine's entries for its own distribution's suites (third
# party repositories often publish no sources), with Types deb turned into deb-src.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || die "cannot tell the distribution's code name from /etc/os-release"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
suite_re="^$codename(-updates|-security)?\$"
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] || continue
  # deb822 stanzas, blank-line separated; keep those whose Suites are the distribution's.
  awk -v re="$suite_re" '
    function flush() {
      if (stanza != "" && types ~ /(^| )deb( |$)/ && ok) print stanza "\n"
      stanza = ""; types = ""; ok = 0
    }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]*#/ { next }
    {
      line = $0
      if (tolower($1) == "types:") { types = $0; sub(/^[^:]*:/, "", types); line = "Types: deb-src" }
      if (tolower($1) == "suites:") { ok = 1; for (i = 2; i <= NF; i++) if ($i !~ re) ok = 0 }
      stanza = stanza line "\n"
    }
    END { flush() }' "$file"
done >"$apt_dir/sources.list.d/corvane-src.sources"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] || continue
  awk -v re="$suite_re" '
    $1 == "deb" {
      i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
      if ($(i + 1) ~ re) { $1 = "deb-src"; print }
    }' "$file"
done >"$apt_dir/sources.list.d/corvane-src.list"
[ -s "$apt_dir/sources.list.d/corvane-src.sources" ] || [ -s "$apt_dir/sources.list.d/corvane-src.list" ] ||
  die "no apt source for the '$codename' suites found in /etc/apt to take a deb-src entry from"

apt_opts=(
  -o Dir::Etc::SourceList="$apt_dir/none.list"
  -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o APT::Get::Only-Source=true
)
mkdir "$apt_dir/src"
chmod 755 "$apt_dir"
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown -R _apt "$apt_dir"; fi
say "fetching the qt6-base $host_version source (private deb-src list in $apt_dir)"
apt-get -q "${apt_opts[@]}" update >"$work/apt-update.log" 2>&1 ||
  failed "apt-get update of the private deb-src list" "$work/apt-update.log"
# apt-get update reports a missing or unsigned index only as a warning.
if grep -E '^(W|E):' "$work/apt-update.log" | grep -v unsandboxed >&2; then
  die "apt could not fetch or verify the Sources index (messages above)"
fi
(cd "$apt_dir/src" && apt-get -q "${apt_opts[@]}" source "qt6-base=$host_version") >"$work/apt-source.log" 2>&1 ||
  { cat "$work/apt-source.log" >&2; die "cannot get the qt6-base $host_version source with apt-get source"; }
source_dir=$(find "$apt_dir/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
[ -n "$source_dir" ] && [ -f "$source_dir/CMakeLists.txt" ] ||
  { cat "$work/apt-source.log" >&2; die "apt-get source did not unpack the qt6-base source"; }
grep -h -e '^Need to get' -e '^Fetched' "$work/apt-source.log" >&2 || true
say "source unpacked in $source_dir after $(($(date +%s) - started)) s"
for patch_file in "${patches[@]}"; do
  patch -d "$source_dir" -p1 --forward --quiet <"$patch_file" >"$work/patch.log" 2>&1 ||
    failed "applying $(basename "$patch_file")" "$work/patch.log"
  say "applied $(basename "$patch_file")"
done

jobs=${CORVANE_QT_JOBS:-$(nproc)}
rm -rf "$prefix"
cmake -S "$source_dir" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" "${options[@]}" \
  >"$work/configure.log" 2>&1 || failed "configuring Qt" "$work/configure.log"
say "configured after $(($(date +%s) - started)) s; building with $jobs jobs"
cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 || failed "building Qt" "$work/build.log"
cmake --install "$work/build" --strip >"$work/install.log" 2>&1 || failed "installing Qt" "$work/install.log"
rm -rf "$logs"
cp "$work/configure.log" "$prefix/corvane-configure.log"
printf '%s\n' "qt6-base $host_version" "${options[@]}" >"$prefix/.complete"
say "built Qt $qt_version for Windows in $(($(date +%s) - started)) s: $prefix"
echo "$prefix"
