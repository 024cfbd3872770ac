#!/usr/bin/env bash
# Checks that each Windows program or DLL named is built for ASLR with 64-bit base addresses
# and for DEP: the DYNAMIC_BASE, HIGH_ENTROPY_VA and NX_COMPAT bits of the PE header's
# DllCharacteristics, as `x86_64-w64-mingw32-objdump -p` prints them. Prints one line a
# file; fails naming the files that lack one.
# Usage: scripts/check-pe-flags.sh FILE...
set -euo pipefail

objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || { echo "check-pe-flags: no $objdump (binutils-mingw-w64-x86-64)" >&2; exit 1; }
[ "$#" -gt 0 ] || { echo "usage: check-pe-flags.sh FILE..." >&2; exit 2; }

wanted=$((0x0020 | 0x0040 | 0x0100)) # HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT
lacking=()
for file in "$@"; do
  # "DllCharacteristics	00000160" and then one indented line per bit set.
  report=$("$objdump" -p "$file" | awk '
    $1 == "DllCharacteristics" { value = $2; on = 1; next }
    on && /^[ \t]/ { names = names " " $1; next }
    { on = 0 }
    END { print value names }')
  value=${report%% *}
  [ -n "$value" ] || { lacking+=("$file (no PE header)"); continue; }
  echo "$file: DllCharacteristics ${report}"
  [ $((16#$value & wanted)) -eq "$wanted" ] || lacking+=("$file")
done
if [ "${#lacking[@]}" -gt 0 ]; then
  echo "check-pe-flags: not built with dynamic base, high-entropy VA and NX: ${lacking[*]}" >&2
  exit 1
fi
