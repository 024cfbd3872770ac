#!/usr/bin/env python3
"""Turns the IEEE registry's CSV files (Debian's ieee-data) into the C++ table that
src/discovery/mac_vendor.cpp searches, so that no file is read at run time.

Each registry becomes a sorted array of 64-bit entries, (prefix << 24) | offset, where offset
is where the vendor's name starts in one NUL-separated blob of unique names. Offsets, not
pointers: the table needs no relocation when the program loads.

Usage: generate_mac_vendor_table.py OUTPUT VERSION MA-L.csv MA-M.csv MA-S.csv
"""
import csv
import sys

OFFSET_BITS = 24
REGISTRIES = (("kMaL", 24), ("kMaM", 28), ("kMaS", 36))


def read_registry(path, bits):
    """{prefix: name}; an assignment listed twice keeps its first name."""
    entries = {}
    with open(path, encoding="utf-8", newline="") as f:
        for row in csv.DictReader(f):
            assignment = row["Assignment"].strip()
            name = " ".join(row["Organization Name"].split())
            if len(assignment) != bits // 4 or not name:
                raise SystemExit(f"{path}: unexpected row {row!r}")
            entries.setdefault(int(assignment, 16), name)
    return entries


def c_string(data):
    out = []
    for byte in data:
        if 0x20 <= byte < 0x7F and byte not in b'\\"?':
            out.append(chr(byte))
        else:
            out.append(f"\\{byte:03o}")  # three digits: never joins a following digit
    return '"' + "".join(out) + '"'


def main():
    output, version, *paths = sys.argv[1:]
    if len(paths) != len(REGISTRIES):
        raise SystemExit(__doc__)
    registries = [read_registry(path, bits) for path, (_, bits) in zip(paths, REGISTRIES)]

    offsets = {}
    blob = []
    size = 0
    for entries in registries:
        for prefix in sorted(entries):
            name = entries[prefix]
            if name not in offsets:
                offsets[name] = size
                encoded = name.encode("utf-8")
                blob.append(encoded)
                size += len(encoded) + 1
    if size >= 1 << OFFSET_BITS:
        raise SystemExit("vendor names do not fit the offset bits")

    lines = [
        "// Generated from the IEEE registry (ieee-data) by cmake/generate_mac_vendor_table.py.",
        '#include "discovery/mac_vendor_table.h"',
        "",
        "namespace discovery::mac_vendor_table {",
        "",
        f"extern const std::string_view kDataVersion = {c_string(version.encode())};",
        "",
    ]
    for (array, bits), entries in zip(REGISTRIES, registries):
        lines.append(f"extern const std::size_t {array}Count = {len(entries)};")
        lines.append(f"extern const std::uint64_t {array}[] = {{")
        row = []
        for prefix in sorted(entries):
            row.append(f"0x{(prefix << OFFSET_BITS) | offsets[entries[prefix]]:x}u")
            if len(row) == 6:
                lines.append("    " + ", ".join(row) + ",")
                row = []
        if row:
            lines.append("    " + ", ".join(row) + ",")
        if not entries:
            lines.append("    0u,  // C++ has no empty arrays; the count says there is nothing")
        lines.append("};")
        lines.append("")
    lines.append("extern const char kNames[] =")
    lines.extend("    " + c_string(name + b"\0") for name in blob)
    if not blob:
        lines.append('    ""')
    lines.append("    ;")
    lines.append(f"extern const std::size_t kNamesSize = {size};")
    lines.append("")
    lines.append("}  // namespace discovery::mac_vendor_table")
    text = "\n".join(lines) + "\n"

    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
