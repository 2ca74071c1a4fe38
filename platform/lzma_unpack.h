/* The Windows program's packed form: an LZMA stream (the format of the LZMA SDK and xz's raw
   LZMA1) with fixed properties, no end mark, after the unpacked size. This decoder is the
   program's entry's (platform/unpack_entry_win32.c); the packer (tools/exe_pack) compresses with
   liblzma and checks its stream with this same decoder before the program is written. The
   LZMA SDK's own decoder takes about 5,900 bytes here, and a stream to be decoded whole, from a
   known size, with one set of properties, needs only this, about a seventh of it. */
#ifndef GF_LZMA_UNPACK_H
#define GF_LZMA_UNPACK_H

#ifdef __cplusplus
extern "C" {
#endif

/* The properties: literal context bits, literal position bits, position bits. lc 3 with no
   position bits packed the program best (docs/windows-program.md). */
enum { kGfLzmaLc = 3, kGfLzmaLp = 0, kGfLzmaPb = 0 };

/* The decoder's probabilities, the scratch it needs beside its output. */
enum { kGfLzmaProbabilities = 1846 + (0x300 << (kGfLzmaLc + kGfLzmaLp)) };

/* Decodes `size` bytes into `out` from `in`. The stream is trusted (made and checked by the
   build): nothing is checked but what keeps the loop finite, so a stream that lies reads and
   writes out of bounds. `scratch` holds kGfLzmaProbabilities entries. Returns the bytes of `in`
   taken. */
unsigned long gfLzmaUnpack(unsigned char* out, unsigned long size, const unsigned char* in, unsigned short* scratch);

/* The same decoder written out for x86-64 (platform/lzma_unpack_x86_64.c), under half the
   size: the one the Windows program's entry runs. It reads out[-1] as the byte before the first
   (the stream's first literal is coded in the context of a zero byte): the byte before `out`
   must be a zero it may read. Where it is built, GF_LZMA_UNPACK_SMALL is 1. */
#if defined(__x86_64__)
#define GF_LZMA_UNPACK_SMALL 1
/* Returns the end of the input taken (in + what gfLzmaUnpack returns). */
const unsigned char* gfLzmaUnpackSmall(unsigned char* out, unsigned long size, const unsigned char* in,
                                       unsigned short* scratch);
#endif
#ifdef __cplusplus
}
#endif

#endif
