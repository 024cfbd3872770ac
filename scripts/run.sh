#!/usr/bin/env bash
# Sets everything up and starts Corvane. Its first sweep pings the whole local /24 at once:
# run it only on a network you are allowed to scan.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
# Ninja re-runs CMake by itself when a CMakeLists.txt changes.
[ -f build/release/build.ninja ] || cmake --preset release
cmake --build --preset release -j "$(nproc)"
exec build/release/src/corvane
