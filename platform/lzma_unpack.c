/* LZMA decoding as the format is defined (its description in the LZMA SDK): a range decoder over
   adaptive bit probabilities, literals coded in the context of the byte before (and after a
   match, of the byte the last distance points at), match lengths and distances, the four last
   distances, and a state of the last kinds of packet. Only what a whole stream of known size and
   fixed properties needs (platform/lzma_unpack.h), written for size: it is the one part of the
   Windows program stored as it is. */
#include "platform/lzma_unpack.h"

typedef unsigned short Prob;

/* Where each kind of probability starts. With no position bits every context has one entry per
   state (12); the literal coders come last, 0x300 for each value of the byte before's top bits.
   A tree's root is at its index + 1. */
enum {
    kIsMatch = 0,
    kIsRep = kIsMatch + 12,
    kIsRepG0 = kIsRep + 12,
    kIsRepG1 = kIsRepG0 + 12,
    kIsRepG2 = kIsRepG1 + 12,
    kIsRep0Long = kIsRepG2 + 12,
    kPosSlot = kIsRep0Long + 12,   /* 4 length classes, a 6-bit tree each */
    kSpecPos = kPosSlot + 4 * 64,  /* the low bits of distances of slots 4 to 13 */
    kAlign = kSpecPos + 114,       /* the low 4 bits of longer distances */
    kLength = kAlign + 16,         /* choice, choice 2, low (8), middle (8), high (256) */
    kRepLength = kLength + 274,
    kLiteral = kRepLength + 274,
};

struct Decoder {
    const unsigned char* in;
    unsigned range, code;
    Prob* probs;
};

/* The helpers stay functions: called from many places, inlined they would double the code. */

__attribute__((noinline)) static unsigned decodeBit(struct Decoder* d, unsigned index) {
    Prob* p = d->probs + index;
    const unsigned bound = (d->range >> 11) * *p;
    unsigned bit = d->code >= bound;
    if (!bit) { d->range = bound; *p = (Prob)(*p + ((2048 - *p) >> 5)); }
    else { d->range -= bound; d->code -= bound; *p = (Prob)(*p - (*p >> 5)); }
    if (d->range < (1u << 24)) { d->range <<= 8; d->code = d->code << 8 | *d->in++; }
    return bit;
}
/* A symbol on a tree of probabilities: `bits` bits, the highest first, or for -`bits` the
   lowest first. */
__attribute__((noinline)) static unsigned decodeTree(struct Decoder* d, unsigned index, int bits) {
    unsigned m = 1, symbol = 0;
    const int reverse = bits < 0;
    if (reverse) bits = -bits;
    for (int i = 0; i < bits; ++i) {
        const unsigned bit = decodeBit(d, index + m);
        m = m << 1 | bit;
        symbol |= bit << i;
    }
    return reverse ? symbol : m - (1u << bits);
}
/* Bits of even probability, the highest first. */
__attribute__((noinline)) static unsigned decodeDirect(struct Decoder* d, int bits) {
    unsigned symbol = 0;
    while (bits-- > 0) {
        d->range >>= 1;
        const unsigned bit = d->code >= d->range;
        if (bit) d->code -= d->range;
        symbol = symbol << 1 | bit;
        if (d->range < (1u << 24)) { d->range <<= 8; d->code = d->code << 8 | *d->in++; }
    }
    return symbol;
}
/* A match length less 2: 0..7, 8..15 or 16..271. */
__attribute__((noinline)) static unsigned decodeLength(struct Decoder* d, unsigned index) {
    if (!decodeBit(d, index)) return decodeTree(d, index + 2, 3);
    if (!decodeBit(d, index + 1)) return 8 + decodeTree(d, index + 10, 3);
    return 16 + decodeTree(d, index + 18, 8);
}
unsigned long gfLzmaUnpack(unsigned char* out, unsigned long size, const unsigned char* in, Prob* probs) {
    for (unsigned i = 0; i < kGfLzmaProbabilities; ++i) probs[i] = 1024;
    /* The first byte is always 0; the code starts with the next four. */
    struct Decoder d = {in + 5, 0xffffffffu, (unsigned)in[1] << 24 | (unsigned)in[2] << 16 | (unsigned)in[3] << 8 | in[4], probs};
    /* The kind of the last packets (0 to 6 after a literal, 7 to 11 after a match), and the
       last four distances, less 1. */
    unsigned state = 0, rep[4] = {0, 0, 0, 0};
    unsigned long pos = 0;
    while (pos < size) {
        unsigned length = 0;
        if (!decodeBit(&d, kIsMatch + state)) {
            const unsigned literal = kLiteral + 0x300 * (pos ? out[pos - 1] >> (8 - kGfLzmaLc) : 0);
            unsigned symbol = 1;
            /* After a match the byte at the last distance predicts this one, bit by bit, until
               they differ. */
            unsigned matching = state >= 7;
            unsigned match = matching ? out[pos - rep[0] - 1] : 0;
            while (symbol < 0x100) {
                const unsigned matchBit = match >> 7 & 1;
                match <<= 1;
                const unsigned bit = decodeBit(&d, literal + (matching ? (1 + matchBit) << 8 : 0) + symbol);
                symbol = symbol << 1 | bit;
                if (bit != matchBit) matching = 0;
            }
            out[pos++] = (unsigned char)symbol;
            state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
            continue;
        }
        if (!decodeBit(&d, kIsRep + state)) {
            /* A match at a new distance. */
            rep[3] = rep[2]; rep[2] = rep[1]; rep[1] = rep[0];
            length = decodeLength(&d, kLength);
            state = state < 7 ? 7 : 10;
            const unsigned slot = decodeTree(&d, kPosSlot + ((length < 3 ? length : 3) << 6), 6);
            unsigned distance = slot;
            if (slot >= 4) {
                const int low = (int)(slot >> 1) - 1;
                distance = (2 | (slot & 1)) << low;
                if (slot < 14) distance += decodeTree(&d, kSpecPos + distance - slot - 1, -low);
                else distance += (decodeDirect(&d, low - 4) << 4) + decodeTree(&d, kAlign, -4);
            }
            rep[0] = distance;
        } else {
            /* A match at one of the last four distances, or one byte at the last. */
            if (!decodeBit(&d, kIsRepG0 + state)) {
                if (!decodeBit(&d, kIsRep0Long + state)) {
                    state = state < 7 ? 9 : 11;
                    length = (unsigned)-1;  /* one byte */
                    goto copy;
                }
            } else {
                /* The one taken moves to the front. */
                unsigned which = 1;
                if (decodeBit(&d, kIsRepG1 + state)) which = 2 + decodeBit(&d, kIsRepG2 + state);
                const unsigned distance = rep[which];
                for (; which > 0; --which) rep[which] = rep[which - 1];
                rep[0] = distance;
            }
            length = decodeLength(&d, kRepLength);
            state = state < 7 ? 8 : 11;
        }
    copy:
        for (length += 2; length > 0 && pos < size; --length, ++pos) out[pos] = out[pos - rep[0] - 1];
    }
    return (unsigned long)(d.in - in);
}
