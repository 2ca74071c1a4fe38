/* The Windows program's sections, fewer than the linker's default: every section is padded to
   512 bytes in the file and takes a 40-byte header. One section, readable, writable and
   executable, for the imports, the code, the data and the constant data; then
   the zero-filled data, which takes no room in the file. No base relocations either (the program
   is not relocated). Derived from x86_64-w64-mingw32-ld's default script. */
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
  /* Imports first: the import directory is the start of the import descriptors, which the
     linker finds by the symbols .idata$2 to .idata$6 (as offsets from the image base; without
     them it would look for a section named .idata, which it would make data only, not code). */
  .image __image_base__ + ( __section_alignment__ < 0x1000 ? . : __section_alignment__ ) :
  {
    ".idata$2" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    . = ALIGN(8);
    ".idata$4" = ABSOLUTE(.) - __image_base__;
    __IAT_start__ = .;
    ".idata$5" = ABSOLUTE(.) - __image_base__;
    /* A library's head has an empty .idata$4 and .idata$5: both are where its addresses start. */
    SORT(*)(.idata$4 .idata$5)
    __IAT_end__ = .;
    ".idata$6" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    . = ALIGN(16);
    __gf_code_start__ = .;
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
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
    __gf_code_end__ = .;
    . = ALIGN(16);
    __data_start__ = . ;
    *(.data)
    *(.data2)
    *(SORT(.data$*))
    __data_end__ = . ;
    *(.rdata)
    *(SORT(.rdata$*))
    . = ALIGN(4);
    __rt_psrelocs_start = .;
    KEEP(*(.rdata_runtime_pseudo_reloc))
    __rt_psrelocs_end = .;
    /* Nothing here applies pseudo-relocations (mingw's start-up is left out): an import that
       needs one must fail the link rather than the program. */
    ASSERT (__rt_psrelocs_end == __rt_psrelocs_start, "an import that needs a pseudo-relocation");
  }
  __rt_psrelocs_size = __rt_psrelocs_end - __rt_psrelocs_start;
  ___RUNTIME_PSEUDO_RELOC_LIST_END__ = __rt_psrelocs_end;
  __RUNTIME_PSEUDO_RELOC_LIST_END__ = __rt_psrelocs_end;
  ___RUNTIME_PSEUDO_RELOC_LIST__ = __rt_psrelocs_start;
  __RUNTIME_PSEUDO_RELOC_LIST__ = __rt_psrelocs_start;
  .bss BLOCK(__section_alignment__) :
  {
    __bss_start__ = . ;
    *(.bss)
    *(COMMON)
    __bss_end__ = . ;
    PROVIDE (end = .);
    PROVIDE (_end = .);
    __end__ = .;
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
