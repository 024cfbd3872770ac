#!/usr/bin/env bash
# Checks that every C++ file keeps the house style of .clang-format (Debian's clang-format);
# with --fix, rewrites them in it.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run --Werror "${files[@]}"
fi
