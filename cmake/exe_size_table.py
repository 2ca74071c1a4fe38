#!/usr/bin/env python3
"""Prints where the bytes of a Windows program go: headers, code, data, imports, the compressed
song, and the padding that rounds each section up to the file alignment.

    exe_size_table.py PROGRAM.exe EMBEDDED_SONG.cpp [--limit BYTES]

EMBEDDED_SONG.cpp is the generated source of the song (it gives the stream's size). With --limit
the status is 1 when the program is larger than BYTES.
"""
import re
import struct
import sys


def sections(image):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise SystemExit(f"exe_size_table: not a PE file")
    count = struct.unpack_from("<H", image, pe + 6)[0]
    optional = struct.unpack_from("<H", image, pe + 20)[0]
    opt = pe + 24
    headers = struct.unpack_from("<I", image, opt + 60)[0]
    table = opt + optional
    out = []
    for i in range(count):
        entry = table + 40 * i
        name = image[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
        virtual, _, raw, _ = struct.unpack_from("<IIII", image, entry + 8)
        out.append((name, virtual, raw))
    return headers, out


def main(argv):
    if len(argv) not in (3, 5) or (len(argv) == 5 and argv[3] != "--limit"):
        raise SystemExit(__doc__)
    image = open(argv[1], "rb").read()
    found = re.search(r"embeddedSongStreamSize = (\d+);", open(argv[2]).read())
    song = int(found.group(1)) if found else 0
    headers, table = sections(image)
    code = sum(raw for name, _, raw in table if name == ".text")
    imports = sum(raw for name, _, raw in table if name == ".idata")
    used = headers + sum(min(v, r) for _, v, r in table)
    print(f"{argv[1]}: {len(image)} bytes")
    print(f"  {'section':<10}{'used':>8}{'in file':>9}")
    print(f"  {'headers':<10}{headers:>8}{headers:>9}")
    for name, virtual, raw in table:
        print(f"  {name:<10}{min(virtual, raw):>8}{raw:>9}")
    data = len(image) - headers - code - imports - song
    print(f"  code {code}, data {data}, imports {imports}, compressed song {song}, headers {headers}; "
          f"padding {len(image) - used}")
    if len(argv) == 5:
        limit = int(argv[4])
        if len(image) > limit:
            print(f"exe_size_table: {argv[1]} is {len(image)} bytes, {len(image) - limit} over the limit of {limit}",
                  file=sys.stderr)
            return 1
        print(f"  within {limit} bytes: {limit - len(image)} to spare")
    return 0


sys.exit(main(sys.argv))
