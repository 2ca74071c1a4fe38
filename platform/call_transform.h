/* The Windows program's calls and jumps as its packer stores them: the 32-bit displacement of
   each call and jump (E8, E9), indirect call and jump through an address (FF 15, FF 25) and
   conditional jump (0F 80..8F) in the code becomes its target's distance from the start of the
   code, so that the same target has the same bytes wherever it is reached from, which compresses
   better. Whole instructions are not decoded: such bytes inside another instruction are taken as
   well, the same way both ways, so the transform is exactly undone. One definition for the
   packer (tools/exe_pack) and the entry that undoes it (platform/unpack_entry_win32.c). */
#ifndef GF_CALL_TRANSFORM_H
#define GF_CALL_TRANSFORM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Over the first `length` bytes of `code`: to distances from the start when `forward`, back
   to displacements otherwise. Inline: in the entry, whose code is stored as it is, a call of its
   own would take 48 bytes more. */
static inline void gfTransformCalls(unsigned char* code, unsigned long length, int forward) {
    for (unsigned long i = 0; i < length; ++i) {
        const unsigned char next = i + 1 < length ? code[i + 1] : 0;
        unsigned long at;
        if ((code[i] & 0xfe) == 0xe8) at = i + 1;
        else if ((code[i] == 0xff && (next == 0x15 || next == 0x25)) || (code[i] == 0x0f && (next & 0xf0) == 0x80)) at = i + 2;
        else continue;
        if (at + 4 > length) break;
        /* The displacement counts from the instruction's end; 32-bit wrap-around both ways. */
        const unsigned from = (unsigned)(at + 4);
        unsigned displacement;
        __builtin_memcpy(&displacement, code + at, 4);
        displacement = forward ? displacement + from : displacement - from;
        __builtin_memcpy(code + at, &displacement, 4);
        i = at + 3;
    }
}

#ifdef __cplusplus
}
#endif

#endif
