#!/usr/bin/env python3
"""Writes src/platform/unicode_tables.inc: case mappings, white space and code page 1255.

The tables come from the running Python's own Unicode data (str.upper(), str.lower(),
str.isspace() and the cp1255 codec), so regenerate with a Python whose Unicode version
is the one wanted. Usage: tools/gen_unicode_tables.py [output path]
"""

import pathlib
import sys
import unicodedata

REPO = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_OUTPUT = REPO / "src" / "platform" / "unicode_tables.inc"

# Bytes that Windows-1255 leaves unassigned; decoding drops them.
CP1255_UNASSIGNED = (
    [0x81, 0x8A] + list(range(0x8C, 0x91)) + [0x9A] + list(range(0x9C, 0xA0))
    + [0xCA] + list(range(0xD9, 0xE0)) + [0xFB, 0xFC, 0xFF]
)

MAX_EXPANSION = 3


def require(ok, what):
    # Not assert: the checks must hold even under python -O.
    if not ok:
        sys.exit(f"gen_unicode_tables: {what}")


def all_code_points():
    for cp in range(0x110000):
        if not 0xD800 <= cp <= 0xDFFF:
            yield cp


def case_tables(convert):
    """Splits a case conversion into one-to-one mappings and one-to-many expansions."""
    single, multiple = [], []
    for cp in all_code_points():
        mapped = [ord(c) for c in convert(chr(cp))]
        if mapped == [cp]:
            continue
        if len(mapped) == 1:
            single.append((cp, mapped[0]))
        else:
            require(1 < len(mapped) <= MAX_EXPANSION, f"U+{cp:04X} maps to {len(mapped)} code points")
            multiple.append((cp, mapped))
    return single, multiple


def compress(pairs):
    """Packs sorted one-to-one mappings into runs (first, last, stride, delta).

    A run covers first, first + stride, ... last, each mapped by adding delta; stride 2
    catches the alternating capital/small layout of most Latin, Greek and Cyrillic blocks.
    A run only spans consecutive mapped code points, so runs never interleave.
    """
    runs = []
    i = 0
    while i < len(pairs):
        first, target = pairs[i]
        delta = target - first
        stride = 1
        if i + 1 < len(pairs):
            gap = pairs[i + 1][0] - first
            if gap == 2 and pairs[i + 1][1] - pairs[i + 1][0] == delta:
                stride = 2
        j = i
        while (j + 1 < len(pairs) and pairs[j + 1][0] - pairs[j][0] == stride
               and pairs[j + 1][1] - pairs[j + 1][0] == delta):
            j += 1
        runs.append((first, pairs[j][0], stride, delta))
        i = j + 1
    return runs


def expand(runs):
    mapping = {}
    for first, last, stride, delta in runs:
        for cp in range(first, last + 1, stride):
            mapping[cp] = cp + delta
    return mapping


def check_case_tables(convert, runs, multiple):
    """Replays the tables as text.cpp reads them and compares with Python for every code point."""
    single = expand(runs)
    expansions = dict(multiple)
    require(not single.keys() & expansions.keys(), "a code point is both a run and an expansion")
    for cp in all_code_points():
        if cp in expansions:
            got = expansions[cp]
        else:
            got = [single.get(cp, cp)]
        require("".join(map(chr, got)) == convert(chr(cp)), f"tables disagree with Python at U+{cp:04X}")


def cp1255_table():
    table = []
    unassigned = []
    for byte in range(0x80, 0x100):
        try:
            table.append(ord(bytes([byte]).decode("cp1255")))
        except UnicodeDecodeError:
            table.append(0)
            unassigned.append(byte)
    # Python's codec and the list above must agree on what is dropped.
    require(unassigned == CP1255_UNASSIGNED, f"cp1255 leaves {[hex(b) for b in unassigned]} unassigned")
    for byte in range(0x80):
        require(bytes([byte]).decode("cp1255") == chr(byte), f"cp1255 byte {byte:#04x} is not ASCII")
    return table


def hex_cp(cp):
    return f"0x{cp:04X}"


def rows(items, per_line):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append("    " + " ".join(items[i:i + per_line]))
    return "\n".join(lines)


def emit_runs(name, runs):
    items = [f"{{{hex_cp(f)}, {hex_cp(l)}, {s}, {d}}}," for f, l, s, d in runs]
    return f"constexpr CaseRun {name}[] = {{\n{rows(items, 4)}\n}};\n"


def emit_expansions(name, expansions):
    items = []
    for cp, mapped in expansions:
        padded = mapped + [0] * (MAX_EXPANSION - len(mapped))
        items.append(f"{{{hex_cp(cp)}, {{{', '.join(hex_cp(m) for m in padded)}}}}},")
    return f"constexpr CaseExpansion {name}[] = {{\n{rows(items, 3)}\n}};\n"


def emit_code_points(kind, name, cps, per_line):
    items = [f"{hex_cp(cp)}," for cp in cps]
    return f"constexpr {kind} {name}[] = {{\n{rows(items, per_line)}\n}};\n"


def main():
    output = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_OUTPUT
    tables = {}
    for name, convert in (("upper", str.upper), ("lower", str.lower)):
        single, multiple = case_tables(convert)
        runs = compress(single)
        check_case_tables(convert, runs, multiple)
        tables[name] = (runs, multiple)
    white_space = [cp for cp in all_code_points() if chr(cp).isspace()]
    cp1255 = cp1255_table()

    parts = [
        "// Generated by tools/gen_unicode_tables.py from Unicode "
        f"{unicodedata.unidata_version} (Python's unicodedata); do not edit.\n",
        "// Case mappings are Python's str.upper()/str.lower() of each code point alone:\n"
        "// a run {first, last, stride, delta} maps first, first + stride, ... last by adding\n"
        "// delta; an expansion maps one code point to two or three (0 pads).\n\n",
        emit_runs("upper_runs", tables["upper"][0]), "\n",
        emit_expansions("upper_expansions", tables["upper"][1]), "\n",
        emit_runs("lower_runs", tables["lower"][0]), "\n",
        emit_expansions("lower_expansions", tables["lower"][1]), "\n",
        emit_code_points("char32_t", "white_space", white_space, 8), "\n",
        "// Bytes 0x80..0xFF; 0 marks an unassigned byte.\n",
        emit_code_points("char32_t", "cp1255_high", cp1255, 8),
    ]
    output.write_text("".join(parts), encoding="utf-8", newline="\n")


if __name__ == "__main__":
    main()
