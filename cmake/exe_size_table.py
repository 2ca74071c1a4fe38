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
    base = struct.unpack_from("<Q", image, opt + 24)[0]
    import_rva = struct.unpack_from("<I", image, opt + 112 + 8)[0]  # PE32+ data directory 1
    table = opt + optional
    out = []
    for i in range(count):
        entry = table + 40 * i
        name = image[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
        virtual, address, raw, offset = struct.unpack_from("<IIII", image, entry + 8)
        out.append((name, virtual, raw, address, offset))
    return headers, import_rva, out, base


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


def marks_from_map(program):
    """The marks the linker script sets (absolute addresses), from the link map beside the program."""
    text = open(re.sub(r"\.exe$", "", program) + ".map").read()
    return dict((name, int(value, 16)) for value, name in
                re.findall(r"^\s+0x([0-9a-f]+)\s+(__gf_[a-z_]+__) = ", text, re.M))


def main(argv):
    if len(argv) not in (3, 5) or (len(argv) == 5 and argv[3] != "--limit"):
        raise SystemExit(__doc__)
    image = open(argv[1], "rb").read()
    source = open(argv[2]).read()
    found = re.search(r"compressed on its own: (\d+) bytes", source)
    song = int(found.group(1)) if found else 0
    found = re.search(r"embeddedSongStreamSize = (\d+);", source)
    song_image = int(found.group(1)) if found else 0
    headers, import_rva, table, base = sections(image)
    imports = import_bytes(image, import_rva, table)
    marks = marks_from_map(argv[1])
    loaded = [(name, virtual, raw, address) for name, virtual, raw, address, _ in table if raw]
    if len(loaded) != 1 or loaded[0][0] != ".image":
        raise SystemExit("exe_size_table: the file should carry one section, .image")
    _, used, raw, address = loaded[0]
    entry = marks["__gf_unpack_end__"] - marks["__gf_unpack_start__"]
    stream = address + used - (marks["__gf_packed__"] - base)
    padding = len(image) - headers - used
    other = used - imports - entry - stream
    code = marks["__gf_code_end__"] - marks["__gf_code_start__"]
    print(f"{argv[1]}: {len(image)} bytes")
    print(f"  in the file: headers {headers}, KERNEL32's imports {imports}, unpacking entry {entry}, "
          f"packed program {stream}" + (f", other {other}" if other else "") + f", padding {padding}")
    print(f"  the program unpacked: code {code}, song image {song_image} ({song} compressed on its own), "
          f"the rest data and constants")
    own = len(image) - song
    print(f"  the player's own weight (all but the song's {song} bytes): {own}; room for a song in 32768 bytes: "
          f"{32768 - own}")
    print("  an exe-music entry's 32768 bytes: " +
          (f"{32768 - len(image)} to spare" if len(image) <= 32768 else f"{len(image) - 32768} over"))
    if len(argv) == 5:
        limit = int(argv[4])
        if len(image) > limit:
            print(f"exe_size_table: {argv[1]} is {len(image)} bytes, {len(image) - limit} over the limit of {limit}",
                  file=sys.stderr)
            return 1
        print(f"  within {limit} bytes: {limit - len(image)} to spare")
    return 0


sys.exit(main(sys.argv))
