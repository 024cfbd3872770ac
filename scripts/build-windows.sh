#!/usr/bin/env bash
# Builds the Windows program on Debian 12 / Ubuntu 24.04: Qt for Windows into the cache
# (scripts/build-qt-windows.sh; about 6 minutes on 15 cores the first time, seconds later),
# then corvane.exe with the preset windows, then the folder to ship:
#
#   build/windows/deploy/   corvane.exe, the Qt and MinGW runtime DLLs, platforms\, tls\,
#                           translations\, licenses\
#
# It is what `cmake --install build/windows --prefix build/windows/deploy --strip` makes,
# made afresh each time. Installs the packages it needs (with sudo when not root).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib.sh
. scripts/lib.sh

scripts/build-qt-windows.sh >/dev/null
# Afresh if the build folder was made for another Qt (other options, other version).
configure_windows_preset
cmake --build --preset windows
rm -rf build/windows/deploy
cmake --install build/windows --prefix build/windows/deploy --strip
echo "build-windows: the Windows program is in $PWD/build/windows/deploy"
