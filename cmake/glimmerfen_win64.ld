/* The Windows program's sections, fewer than the linker's default: every section with bytes in
   the file is padded to 512 bytes there and takes a 40-byte header. The program packs itself
   (tools/exe_pack, after the link): first the section it runs in, `.unp`, with the code, the
   data, the constants, the import tables and the zero-filled data, which the packer empties in
   the file (the loader gives it zeros; readable, writable and executable); then `.image`, the
   one section the file carries (readable and executable): KERNEL32.dll's imports, the entry
   that unpacks the program and binds its other imports (platform/unpack_entry_win32.c), and,
   appended by the packer, the packed program, from `__gf_packed__` on. No base relocations (the program is not relocated): every address in the packed
   bytes holds as linked. Derived from x86_64-w64-mingw32-ld's default script. */
SECTIONS
{
  /* Each imported function's member of an import library brings an 8-byte entry of the import
     lookup table and a 4-byte pointer that only ties it to its library's head. The lookup table
     is the import address table as it is before the loader fills it in, so each library's
     descriptor points at its address table for both (below), and neither is kept. The library's
     tail keeps its name. Placed first: an input section goes to the first statement it matches. */
  /DISCARD/ :
  {
    *:*s[0-9][0-9][0-9][0-9][0-9].o(.idata$4 .idata$7)
    *:*t.o(.idata$4)
  }
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  /* The program as it runs, unpacked. The unpacking entry's own objects are left to `.image`:
     nothing here exists before it has run. */
  .unp __image_base__ + ( __section_alignment__ < 0x1000 ? . : __section_alignment__ ) :
  {
    /* Zeros before the program, not packed (tools/exe_pack's kUnpackedLead): the entry's
       decoder takes the byte before its output as the first literal's context. */
    LONG (0); LONG (0); LONG (0); LONG (0);
    __gf_unpacked_start__ = .;
    __gf_code_start__ = .;
    EXCLUDE_FILE (*libgf_unpack.a:*) *(.text)
    EXCLUDE_FILE (*libgf_unpack.a:*) *(SORT(.text$*))
    EXCLUDE_FILE (*libgf_unpack.a:*) *(.text.*)
    . = ALIGN(8);
    /* The global constructors, which __main runs: the list must be here, as in the default. */
    ___CTOR_LIST__ = .;
    __CTOR_LIST__ = .;
    LONG (-1); LONG (-1);
    KEEP (*(.ctors));
    KEEP (*(.ctor));
    KEEP (*(SORT_BY_NAME(.ctors.*)));
    LONG (0); LONG (0);
    ___DTOR_LIST__ = .;
    __DTOR_LIST__ = .;
    LONG (-1); LONG (-1);
    KEEP (*(.dtors));
    KEEP (*(.dtor));
    KEEP (*(SORT_BY_NAME(.dtors.*)));
    LONG (0); LONG (0);
    /* The program's own __main runs no destructor list (platform/runtime_win32.cpp). */
    ASSERT (. - __DTOR_LIST__ == 16, "a destructor list the program's __main would not run");
    /* The end of what the unpacking entry takes for code (its call and jump transform). */
    __gf_code_end__ = .;
    . = ALIGN(16);
    __data_start__ = . ;
    EXCLUDE_FILE (*libgf_unpack.a:*) *(.data)
    *(.data2)
    EXCLUDE_FILE (*libgf_unpack.a:*) *(SORT(.data$*))
    __data_end__ = . ;
    EXCLUDE_FILE (*libgf_unpack.a:*) *(.rdata)
    EXCLUDE_FILE (*libgf_unpack.a:*) *(SORT(.rdata$*))
    /* The import tables of every library but KERNEL32.dll, which the unpacking entry binds (the
       loader binds KERNEL32's, with the LoadLibraryA and GetProcAddress the entry calls). Each
       library's descriptor points at its address table for both that and the lookup table: a
       library's head has an empty .idata$4 and .idata$5, both where its addresses start. The
       packer keeps only the address tables' places and a list of the names (tools/exe_pack):
       the address tables follow each other, then the names. */
    . = ALIGN(4);
    __gf_program_imports__ = .;
    KEEP (SORT(EXCLUDE_FILE (*libkernel32.a:*) *)(.idata$2))
    KEEP (SORT(EXCLUDE_FILE (*libkernel32.a:*) *)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    . = ALIGN(8);
    __gf_program_iat__ = .;
    SORT(EXCLUDE_FILE (*libkernel32.a:*) *)(.idata$4 .idata$5)
    __gf_program_names__ = .;
    KEEP (SORT(EXCLUDE_FILE (*libkernel32.a:*) *)(.idata$6))
    KEEP (SORT(EXCLUDE_FILE (*libkernel32.a:*) *)(.idata$7))
    __gf_program_imports_end__ = .;
    . = ALIGN(4);
    __rt_psrelocs_start = .;
    KEEP(*(.rdata_runtime_pseudo_reloc))
    __rt_psrelocs_end = .;
    /* Nothing here applies pseudo-relocations (mingw's start-up is left out): an import that
       needs one must fail the link rather than the program. */
    ASSERT (__rt_psrelocs_end == __rt_psrelocs_start, "an import that needs a pseudo-relocation");
    /* Zero-filled data last: the packer leaves out the zeros at the end. */
    . = ALIGN(16);
    __bss_start__ = . ;
    EXCLUDE_FILE (*libgf_unpack.a:*) *(.bss)
    *(COMMON)
    __bss_end__ = . ;
    PROVIDE (end = .);
    PROVIDE (_end = .);
    __end__ = .;
    /* The LZMA decoder's probabilities (platform/lzma_unpack.h: 7,990 of 2 bytes), which the
       entry needs while it unpacks the program, past everything the program itself uses. */
    FILL (0);
    . = ALIGN(16);
    __gf_unpack_scratch__ = .;
    . += 16384;
  }
  __rt_psrelocs_size = __rt_psrelocs_end - __rt_psrelocs_start;
  ___RUNTIME_PSEUDO_RELOC_LIST_END__ = __rt_psrelocs_end;
  __RUNTIME_PSEUDO_RELOC_LIST_END__ = __rt_psrelocs_end;
  ___RUNTIME_PSEUDO_RELOC_LIST__ = __rt_psrelocs_start;
  __RUNTIME_PSEUDO_RELOC_LIST__ = __rt_psrelocs_start;
  /* What the file carries: KERNEL32.dll's import tables (the import directory is the start of
     its descriptors, which the linker finds by the symbols .idata$2 to .idata$6, as offsets from
     the image base), the unpacking entry, then the packed program. */
  .image BLOCK(__section_alignment__) :
  {
    ".idata$2" = ABSOLUTE(.) - __image_base__;
    KEEP (*libkernel32.a:*(.idata$2))
    KEEP (*libkernel32.a:*(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    . = ALIGN(8);
    ".idata$4" = ABSOLUTE(.) - __image_base__;
    __IAT_start__ = .;
    ".idata$5" = ABSOLUTE(.) - __image_base__;
    SORT(*libkernel32.a:*)(.idata$4 .idata$5)
    __IAT_end__ = .;
    ".idata$6" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*libkernel32.a:*)(.idata$6))
    KEEP (SORT(*libkernel32.a:*)(.idata$7))
    /* The unpacking entry runs before anything in `.unp` exists: its code and any data of its
       own are here. */
    __gf_unpack_start__ = .;
    *libgf_unpack.a:*(.text .text$* .text.* .data .data$* .rdata .rdata$* .bss)
    __gf_unpack_end__ = .;
    /* The packer appends the packed program here; nothing may follow. */
    __gf_packed__ = .;
  }
  /DISCARD/ :
  {
    *(.debug*)
    *(.zdebug*)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
    *(.eh_frame*)
    /* Unwind tables: our code has none, and nothing unwinds through the few library
       functions that bring theirs (no exceptions). */
    *(.pdata*)
    *(.xdata*)
    *(.CRT*)
    *(.tls*)
    *(.rsrc*)
    *(.edata)
  }
}
