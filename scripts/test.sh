#!/usr/bin/env bash
# Sets everything up, builds the release preset and runs its tests. Arguments go to ctest,
# e.g. ./scripts/test.sh -R lab
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
[ -f build/release/build.ninja ] || cmake --preset release
cmake --build --preset release -j "$(nproc)"
ctest --preset release "$@"
