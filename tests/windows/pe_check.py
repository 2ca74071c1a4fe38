#!/usr/bin/env python3
"""The packed Windows program read by an independent PE parser (Debian's python3-pefile): it
parses with no warning but the one a self-unpacking program needs (its run section is writable
and executable), imports from KERNEL32.dll alone (its entry binds the rest), starts in the
section the file carries, and the headers' sizes cover the sections.

    pe_check.py PROGRAM.exe
"""
import sys

import pefile


def check(path):
    pe = pefile.PE(path)
    problems = []
    warnings = pe.get_warnings()
    expected = ("Suspicious flags set for section 0. Both IMAGE_SCN_MEM_WRITE and IMAGE_SCN_MEM_EXECUTE are set. "
                "This might indicate a packed executable.")
    for warning in warnings:
        if warning != expected:
            problems.append(f"pefile warns: {warning}")
    names = [s.Name.rstrip(b"\0").decode() for s in pe.sections]
    if names != [".unp", ".image"]:
        problems.append(f"sections {names}, not ['.unp', '.image']")
        return problems
    unp, image = pe.sections
    if unp.SizeOfRawData != 0 or unp.PointerToRawData != 0:
        problems.append(".unp has bytes in the file")
    if not unp.Characteristics & 0x80:
        problems.append(".unp is not zero-filled data")
    if image.Characteristics & 0x80000000:
        problems.append(".image is writable")
    # KERNEL32's the loader binds, the other libraries' the entry does, with these two.
    imports = [(e.dll.decode().lower(), [i.name.decode() for i in e.imports]) for e in pe.DIRECTORY_ENTRY_IMPORT]
    if [dll for dll, _ in imports] != ["kernel32.dll"] or not {"LoadLibraryA", "GetProcAddress"} <= set(imports[0][1]):
        problems.append(f"imports {imports}: KERNEL32.dll alone, with LoadLibraryA and GetProcAddress among them")
    entry = pe.OPTIONAL_HEADER.AddressOfEntryPoint
    if not image.contains_rva(entry):
        problems.append(f"entry point {entry:#x} is not in .image")
    if unp.VirtualAddress + unp.Misc_VirtualSize > image.VirtualAddress:
        problems.append(".unp overlaps .image")
    end = image.VirtualAddress + image.Misc_VirtualSize
    if pe.OPTIONAL_HEADER.SizeOfImage < end or pe.OPTIONAL_HEADER.SizeOfImage % pe.OPTIONAL_HEADER.SectionAlignment:
        problems.append(f"SizeOfImage {pe.OPTIONAL_HEADER.SizeOfImage:#x} does not cover the sections (to {end:#x})")
    size = len(open(path, "rb").read())
    if image.PointerToRawData + image.SizeOfRawData != size:
        problems.append(f".image's bytes end at {image.PointerToRawData + image.SizeOfRawData}, the file at {size}")
    if pe.FILE_HEADER.Characteristics & 0x1 == 0:
        problems.append("the file says it may be relocated, but has no relocations")
    return problems


def main(argv):
    if len(argv) != 2:
        raise SystemExit(__doc__)
    problems = check(argv[1])
    for problem in problems:
        print(f"pe_check: {argv[1]}: {problem}", file=sys.stderr)
    if not problems:
        print(f"pe_check: {argv[1]}: as a packed program should be")
    return 1 if problems else 0


sys.exit(main(sys.argv))
