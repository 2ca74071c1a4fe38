/* The Windows program's entry. The loader maps the headers and one section with the imports,
   this code and the packed program; the program itself (code, data and constants) is unpacked
   from there into the zero-filled section below it before any of it runs. The layout is
   cmake/glimmerfen_win64.ld's, the packing tools/exe_pack's. */
#include <ucl/ucl.h>

/* Set by the linker script: where the program runs and where its code ends, and the packed
   stream (the last bytes of the loaded section, appended after the link). */
extern unsigned char __gf_unpacked_start__[];
extern unsigned char __gf_code_end__[];
extern const unsigned char __gf_packed__[];

void glimmerfenEntry(void);

void glimmerfenUnpackEntry(void) {
    /* The stream was made by the build and checked there, by unpacking it with the checked
       decoder: this one needs no bounds of its own. */
    ucl_uint size;
    ucl_nrv2b_decompress_8(__gf_packed__, 0, __gf_unpacked_start__, &size, 0);
    /* The packer stored each call's and jump's 32-bit displacement as a distance from the start
       of the code (the same callee has the same bytes at every call); put them back. */
    unsigned char* code = __gf_unpacked_start__;
    const unsigned length = (unsigned)(__gf_code_end__ - __gf_unpacked_start__);
    for (unsigned i = 0; i + 5 <= length; ++i) {
        if ((code[i] & 0xfe) == 0xe8) {
            unsigned displacement;
            __builtin_memcpy(&displacement, code + i + 1, 4);
            displacement -= i + 5;
            __builtin_memcpy(code + i + 1, &displacement, 4);
            i += 4;
        }
    }
    glimmerfenEntry();
}
