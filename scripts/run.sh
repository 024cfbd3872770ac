#!/usr/bin/env bash
# Sets everything up and starts Corvane. Its first sweep pings the whole local /24 at once:
# run it only on a network you are allowed to scan.
set -euo pipefail
cd "$(dirname "$0")/.."

# Corvane is a window: without a graphical session Qt would abort (status 134) after the build.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set): start it from a desktop" >&2
  exit 1
fi
./scripts/install-deps.sh
# Ninja re-runs CMake by itself when a CMakeLists.txt changes.
[ -f build/release/build.ninja ] || cmake --preset release
cmake --build --preset release -j "$(nproc)"
exec build/release/src/corvane
