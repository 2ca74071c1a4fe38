/* The Windows program's entry. The loader maps the headers and one section with KERNEL32.dll's
   imports, this code and the packed program; the program itself (code, data, constants and the
   import tables of its other libraries) is unpacked from there into the zero-filled section
   below it, and those imports bound, before any of it runs. The layout is cmake/glimmerfen_win64.ld's, the packing
   tools/exe_pack's. */
#include "platform/call_transform.h"
#include "platform/lzma_unpack.h"

/* Set by the linker script: where the program runs and where its code ends, the address tables
   and the list of names of its imports but KERNEL32's (unpacked with it), the decoder's scratch
   (zero-filled, past the program's own data), and the packed program (the last bytes of the
   loaded section, appended after the link: its size, 4 bytes, then the LZMA stream). */
extern unsigned char __gf_unpacked_start__[];
extern unsigned char __gf_code_end__[];
extern const unsigned char __gf_packed__[];
extern unsigned long long __gf_program_iat__[];
extern const char __gf_program_names__[];
extern unsigned short __gf_unpack_scratch__[];

/* KERNEL32.dll's, bound by the loader (its tables are in the file, the others' in the packed
   program, where their names take less room). */
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* library, const char* name);

void glimmerfenEntry(void);

void glimmerfenUnpackEntry(void) {
    /* The stream was made by the build and checked there, by unpacking it with liblzma's checked
       decoder and with this one: it needs no bounds of its own. */
    unsigned size;
    __builtin_memcpy(&size, __gf_packed__, 4);
    gfLzmaUnpackSmall(__gf_unpacked_start__, size, __gf_packed__ + 4, __gf_unpack_scratch__);
    /* Calls and jumps back to their displacements (platform/call_transform.h). */
    gfTransformCalls(__gf_unpacked_start__, (unsigned long)(__gf_code_end__ - __gf_unpacked_start__), 0);
    /* Binds the program's imports as the loader would its own, from the packer's list of their
       names (tools/exe_pack.h): a library's name, its functions' names, an empty one; the
       address tables in the same order, each library's ending in a zero entry. A library or a
       function the system lacks ends the program here, as the loader would refuse to start it. */
    const char* name = __gf_program_names__;
    unsigned long long* entry = __gf_program_iat__;
    while (*name) {
        void* library = LoadLibraryA(name);
        if (library == 0) __builtin_trap();
        while (*name++) {}
        for (; *name; ++entry) {
            void* function = GetProcAddress(library, name);
            if (function == 0) __builtin_trap();
            *entry = (unsigned long long)function;
            while (*name++) {}
        }
        ++name;
        ++entry;
    }
    glimmerfenEntry();
}
