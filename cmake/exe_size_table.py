#!/usr/bin/env python3
"""Prints where the bytes of a Windows program go: headers, code, data, imports, the compressed
song, and the padding that rounds each section up to the file alignment.

    exe_size_table.py PROGRAM.exe EMBEDDED_SONG.cpp [--limit BYTES]

EMBEDDED_SONG.cpp is the generated source of the song (it gives the stream's size). With --limit
the status is 1 when the program is larger than BYTES. Where code and data share one section,
the code's bytes come from the link map beside the program (PROGRAM.map).
"""
import re
import struct
import sys


def sections(image):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise SystemExit("exe_size_table: not a PE file")
    count = struct.unpack_from("<H", image, pe + 6)[0]
    optional = struct.unpack_from("<H", image, pe + 20)[0]
    opt = pe + 24
    headers = struct.unpack_from("<I", image, opt + 60)[0]
    import_rva = struct.unpack_from("<I", image, opt + 112 + 8)[0]  # PE32+ data directory 1
    table = opt + optional
    out = []
    for i in range(count):
        entry = table + 40 * i
        name = image[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
        virtual, address, raw, offset = struct.unpack_from("<IIII", image, entry + 8)
        out.append((name, virtual, raw, address, offset))
    return headers, import_rva, out


def import_bytes(image, import_rva, table):
    """Bytes the import tables take: descriptors, the lookup and address tables (once where they
    are one), DLL and function names."""
    def at(rva):
        for _, virtual, raw, address, offset in table:
            if address <= rva < address + max(virtual, raw):
                return offset + rva - address
        raise SystemExit("exe_size_table: import table outside the sections")
    if import_rva == 0:
        return 0
    total, descriptor = 20, at(import_rva)
    while True:
        lookup, _, _, name, first = struct.unpack_from("<IIIII", image, descriptor)
        if lookup == 0 and name == 0:
            return total
        per_entry = 8 if lookup == first else 16
        total += 20 + len(image[at(name):].split(b"\0")[0]) + 1
        entry = at(lookup)
        while True:
            value = struct.unpack_from("<Q", image, entry)[0]
            total += per_entry  # the lookup and the address table entry
            entry += 8
            if value == 0:
                break
            if not value >> 63:
                total += (2 + len(image[at(value) + 2:].split(b"\0")[0]) + 1 + 1) & ~1
        descriptor += 20


def code_from_map(program):
    """The code's bytes between the markers the linker script sets, or 0 without a map."""
    try:
        text = open(re.sub(r"\.exe$", "", program) + ".map").read()
    except OSError:
        return 0
    marks = dict((name, int(value, 16)) for value, name in
                 re.findall(r"^\s+0x([0-9a-f]+)\s+(__gf_code_(?:start|end)__) = ", text, re.M))
    return marks["__gf_code_end__"] - marks["__gf_code_start__"] if len(marks) == 2 else 0


def main(argv):
    if len(argv) not in (3, 5) or (len(argv) == 5 and argv[3] != "--limit"):
        raise SystemExit(__doc__)
    image = open(argv[1], "rb").read()
    found = re.search(r"embeddedSongStreamSize = (\d+);", open(argv[2]).read())
    song = int(found.group(1)) if found else 0
    headers, import_rva, table = sections(image)
    code = sum(raw for name, _, raw, _, _ in table if name == ".text")
    imports = import_bytes(image, import_rva, table)
    used = headers + sum(min(v, r) for _, v, r, _, _ in table)
    print(f"{argv[1]}: {len(image)} bytes")
    print(f"  {'section':<10}{'used':>8}{'in file':>9}")
    print(f"  {'headers':<10}{headers:>8}{headers:>9}")
    for name, virtual, raw, _, _ in table:
        print(f"  {name:<10}{min(virtual, raw):>8}{raw:>9}")
    padding = len(image) - used
    code_padding = sum(raw - min(v, raw) for name, v, raw, _, _ in table if name == ".text")
    code -= code_padding
    if not any(name == ".text" for name, _, _, _, _ in table):
        code = code_from_map(argv[1])
    data = len(image) - headers - code - imports - song - padding
    print(f"  headers {headers}, code {code}, data {data}, imports {imports}, compressed song {song}, "
          f"padding {padding}")
    entry = 32768
    print(f"  an exe-music entry's 32768 bytes: " +
          (f"{entry - len(image)} to spare" if len(image) <= entry else f"{len(image) - entry} over"))
    if len(argv) == 5:
        limit = int(argv[4])
        if len(image) > limit:
            print(f"exe_size_table: {argv[1]} is {len(image)} bytes, {len(image) - limit} over the limit of {limit}",
                  file=sys.stderr)
            return 1
        print(f"  within {limit} bytes: {limit - len(image)} to spare")
    return 0


sys.exit(main(sys.argv))
