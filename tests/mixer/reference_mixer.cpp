/*
 * Mixes one voice after another into the same output, cutting each span into runs that end at the
 * span's end, at the loop or sample boundary, or at the end of a gain ramp, whichever comes first.
 * Each run first settles the ramp, then adds its frames one by one, then stores the gains and
 * deals with the boundary. All progress is kept in the Voice, so the next call carries on from
 * there.
 */
#include "reference_mixer.h"

#include <cmath>

namespace gf::test {

namespace {

// Rounds to single precision so that it stays rounded when widened again: GCC 12's SLP vectoriser
// drops paired double -> float -> double round trips, so the float is hidden from it.
float single(double value) {
    float f = static_cast<float>(value);
    // The empty statement claims to read and write f in memory, so the compiler must store the
    // rounded float and load it again.
    asm("" : "+m"(f));
    return f;
}

// Signed, unlike a step, so that positions below frame 0 can be multiplied and compared.
constexpr int64_t kOne = int64_t{1} << 32;

// Position as a signed 64-bit fixed-point number (whole part taken as signed).
int64_t positionOf(const Voice& v) { return int64_t{static_cast<int32_t>(v.position)} * kOne + v.positionFraction; }

// Undoes positionOf. A position of -2^-32 is stored as whole part 0xFFFFFFFF and fraction
// 0xFFFFFFFF.
void setPosition(Voice& v, int64_t pos) {
    v.position = static_cast<uint32_t>(static_cast<uint64_t>(pos) >> 32);
    v.positionFraction = static_cast<uint32_t>(static_cast<uint64_t>(pos));
}

int64_t wholeOf(int64_t pos) { return pos >> 32; }  // floor, so -2^-32 has whole part -1

// Frames still read before the boundary: distance and step cut to 24 fraction bits, rounded up.
// Test positions stay far inside 64 bits, so the distance is formed directly.
uint64_t boundaryFrames(const Voice& v, int64_t start, int64_t end) {
    const int64_t pos = positionOf(v);
    const int64_t distance = v.direction == 1 ? end * kOne - pos : pos - start * kOne;
    if (distance <= 0) return 0;
    // A rest of less than 2^-24 frame becomes 0, so the boundary counts as reached without another
    // read.
    const uint64_t dn = static_cast<uint64_t>(distance) >> 8;
    const uint64_t sd = v.step >> 8;
    // A step below 256 would divide by zero. The largest count means the boundary is never the
    // nearest limit.
    if (sd == 0) return UINT64_MAX;
    // With 2.5 frames left and a step of 1, the quotient is 2 with a remainder, so 3 frames are
    // read.
    return dn / sd + (dn % sd != 0 ? 1 : 0);
}

}  // namespace

void referenceMix(Voice* voices, int count, float* out, int32_t frames, int32_t rampFrames, float invRamp) {
    if (frames < 1) return;
    // Rounded to float and widened again where used; dividing by 255.0 directly would give other
    // bits.
    const float inv255 = 1.0f / 255.0f;
    const float inv256 = 1.0f / 256.0f;
    for (int vi = 0; vi < count; ++vi) {
        Voice& v = voices[vi];
        if (v.sample == nullptr) continue;
        const Sample& s = *v.sample;
        const int16_t* data = s.data;
        const int64_t start = s.loopStart;
        const int64_t length = s.loopLength;
        const int64_t end = static_cast<uint32_t>(s.loopStart + s.loopLength);
        // The bit for a forward loop wins if both are set. With no data or length 0 neither kind
        // applies and the voice ends at the boundary, which also keeps the wrap below from adding
        // 0 forever.
        const bool forwardLoop = data != nullptr && length != 0 && (s.loopType & 2) != 0;
        const bool pingPong = data != nullptr && length != 0 && !forwardLoop && (s.loopType & 4) != 0;
        float* o = out;
        int64_t n = frames;
        while (true) {
            int64_t c = n;
            bool reached = false;
            const uint64_t k = data == nullptr ? 0 : boundaryFrames(v, start, end);
            // Equality counts, so a boundary right at the end of the span is handled in this call
            // and not left to the next.
            if (k <= static_cast<uint64_t>(c)) {
                c = static_cast<int64_t>(k);
                reached = true;
            }
            bool ramp = false;
            if (v.rampFramesLeft != 0 && v.leftTarget == v.lastLeftTarget && v.rightTarget == v.lastRightTarget) {
                ramp = true;
            } else {
                v.lastLeftTarget = v.leftTarget;
                v.lastRightTarget = v.rightTarget;
                // The fraction of the gain is dropped: 25728, or 100.5 x 256, counts as 100. With
                // a target of 100 no ramp starts, and the run uses the target itself.
                const int32_t dl = v.leftTarget - static_cast<int32_t>(static_cast<uint32_t>(v.leftGain) >> 8);
                const int32_t dr = v.rightTarget - static_cast<int32_t>(static_cast<uint32_t>(v.rightGain) >> 8);
                v.leftRampStep = dl == 0 ? 0.0f : single(dl * static_cast<double>(inv255) * invRamp);
                v.rightRampStep = dr == 0 ? 0.0f : single(dr * static_cast<double>(inv255) * invRamp);
                v.rampFramesLeft = 0;
                if (dl != 0 || dr != 0) {
                    if (rampFrames == 0) {
                        v.leftGain = v.leftTarget * 256;
                        v.rightGain = v.rightTarget * 256;
                    } else {
                        v.rampFramesLeft = rampFrames;
                        ramp = true;
                    }
                }
            }
            // The ramp ends before the boundary, which is therefore not reached in this run. If
            // both fall on the same frame, `reached` stays set and both are handled.
            if (ramp && v.rampFramesLeft < c) {
                c = v.rampFramesLeft;
                reached = false;
            }
            double gl, gr;
            if (ramp) {
                gl = single(v.leftGain * static_cast<double>(inv256) * inv255);
                gr = single(v.rightGain * static_cast<double>(inv256) * inv255);
            } else {
                gl = single(v.leftTarget * static_cast<double>(inv255));
                gr = single(v.rightTarget * static_cast<double>(inv255));
            }
            for (int64_t j = 0; j < c; ++j) {
                const int64_t i = wholeOf(positionOf(v));
                const uint32_t f = v.positionFraction;
                const double s0 = data[i];
                const double s1 = data[i + 1];
                // The weight has 31 bits and stays below 1: a fraction of 0x80000000 gives
                // 0x40000000 x 2^-31 = 0.5.
                const double w = (f >> 1) * 0x1p-31;
                const double value = s0 + w * (s1 - s0);
                o[2 * j] = static_cast<float>(o[2 * j] + value * gl);
                o[2 * j + 1] = static_cast<float>(o[2 * j + 1] + value * gr);
                // The lowest fraction bit, which the weight ignores, is cleared before the step is
                // added, so 0xFFFFFFFF plus a whole frame leaves 0xFFFFFFFE.
                uint64_t pos = (uint64_t{v.position} << 32) | (f & ~1u);
                // Adding the two's complement of the step moves the position backward.
                pos += v.direction == 1 ? v.step : ~v.step + 1;
                v.position = static_cast<uint32_t>(pos >> 32);
                v.positionFraction = static_cast<uint32_t>(pos);
                if (ramp) {
                    gl += v.leftRampStep;
                    gr += v.rightRampStep;
                }
            }
            if (ramp) {
                v.leftGain = static_cast<int32_t>(std::llrint(gl * 255 * 256));
                v.rightGain = static_cast<int32_t>(std::llrint(gr * 255 * 256));
                v.rampFramesLeft -= static_cast<int32_t>(c);
                // The targets replace the running gains at the end of a ramp, so rounding from the
                // repeated adds does not stay behind.
                if (v.rampFramesLeft == 0) {
                    v.leftRampStep = 0.0f;
                    v.rightRampStep = 0.0f;
                    v.leftGain = v.leftTarget * 256;
                    v.rightGain = v.rightTarget * 256;
                }
            }
            if (reached) {
                if (forwardLoop) {
                    // Taken as signed, so a wrap that lands on -1 is below the loop end and stops.
                    // The first subtraction is unconditional because the cut distance may leave
                    // the position a hair short of the end.
                    int64_t whole = static_cast<int32_t>(v.position);
                    if (v.direction == 1) {
                        do whole -= length;
                        while (whole >= end);
                    } else {
                        do whole += length;
                        while (whole < start);
                    }
                    v.position = static_cast<uint32_t>(whole);
                } else if (pingPong) {
                    int64_t pos = positionOf(v);
                    bool atEnd = v.direction == 1;
                    while (true) {
                        if (atEnd) {
                            // The extra 2^-32 keeps a position exactly on the end inside the loop:
                            // 36 mirrors to just below 36.
                            pos = 2 * end * kOne - pos - 1;
                            v.direction = 2;
                            // A long step can overshoot the far side too. In a loop of 10 + 3,
                            // position 20 mirrors to just below 6, then to 14, then to just below
                            // 12.
                            if (wholeOf(pos) < start) {
                                atEnd = false;
                                continue;
                            }
                        } else {
                            pos = 2 * start * kOne - pos - 1;
                            v.direction = 1;
                            if (wholeOf(pos) >= end) {
                                atEnd = true;
                                continue;
                            }
                        }
                        break;
                    }
                    setPosition(v, pos);
                } else {
                    v.sample = nullptr;
                    v.position = 0;
                    v.positionFraction = 0;
                    // Leaves before the count is reduced; the rest of the output keeps what it
                    // held.
                    break;
                }
            }
            o += 2 * c;
            n -= c;
            if (n == 0) break;
        }
    }
}

}  // namespace gf::test
