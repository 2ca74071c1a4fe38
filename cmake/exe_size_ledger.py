#!/usr/bin/env python3
"""Where the Windows program's bytes go, function by function, from the link map of a build
without link-time optimisation (which merges every function into one section):

    cmake --preset windows -B build/win-ledger -DGF_WINDOWS_LTO=OFF -DGF_TESTS=OFF
    cmake --build build/win-ledger --target glimmerfen
    cmake/exe_size_ledger.py build/win-ledger/shell/glimmerfen.map [COUNT]

Prints the COUNT largest input sections that were kept (code, constants, data; one function or
one file's constants each, with -ffunction-sections), then the sums by source file. The sizes
are before packing: a function's share of the packed program is roughly two thirds of it.
"""
import collections
import re
import subprocess
import sys


def kept_sections(text):
    """(bytes, kind, name, file) of each input section the link kept."""
    text = text[text.index("Linker script and memory map"):]
    found = re.finditer(r"^ (\.(?:text|rdata|data)[^\s]*)\s*\n?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)", text, re.M)
    rows = []
    for match in found:
        section, _, size, source = match.groups()
        size = int(size, 16)
        if size:
            kind = section[1:].split("$")[0].split(".")[0]
            rows.append((size, kind, section.split("$", 1)[1] if "$" in section else section, source))
    return rows


def main(argv):
    if len(argv) not in (2, 3):
        raise SystemExit(__doc__)
    rows = kept_sections(open(argv[1]).read())
    count = int(argv[2]) if len(argv) == 3 else 40
    rows.sort(reverse=True)
    names = subprocess.run(["c++filt"], input="\n".join(r[2] for r in rows[:count]), capture_output=True,
                           text=True).stdout.splitlines()
    print(f"{'bytes':>6}  {'kind':<6}{'function or section':<70}file")
    for (size, kind, _, source), name in zip(rows, names):
        print(f"{size:>6}  {kind:<6}{name[:68]:<70}{re.sub(r'.*/', '', source)}")
    totals = collections.Counter()
    for size, kind, _, source in rows:
        totals[(re.sub(r".*/", "", source), kind)] += size
    print(f"\n{'bytes':>6}  {'kind':<6}file")
    for (source, kind), size in totals.most_common(count):
        print(f"{size:>6}  {kind:<6}{source}")
    for kind in ("text", "rdata", "data"):
        print(f"{kind}: {sum(r[0] for r in rows if r[1] == kind)} bytes")
    return 0


sys.exit(main(sys.argv))
