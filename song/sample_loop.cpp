#include "song/sample_loop.h"

#include "song/song_features.h"

namespace gf {

void normaliseSampleLoop(Sample& sample, uint8_t typeByte) {
    if (typeByte & 1) {
        sample.loopType = kLoopForward;  // 1 and 3
    } else if (feature::pingPongLoop && (typeByte & 2)) {
        sample.loopType = kLoopPingPong;
    } else {
        // No loop: the loop end marks the end of the sample.
        sample.loopType = kLoopNone;
        sample.loopStart = 0;
        sample.loopLength = sample.length;
    }
    int16_t* data = sample.data;
    if (data == nullptr) return;
    const uint32_t loopEnd = sample.loopStart + sample.loopLength;
    if (sample.loopType == kLoopForward) {
        data[loopEnd] = data[sample.loopStart];  // the frame play reaches after the loop end
    } else if (feature::pingPongLoop && sample.loopType == kLoopPingPong) {
        data[loopEnd] = data[loopEnd - 1];  // the turn repeats the last loop frame
    }
    data[-1] = data[0];
}

}  // namespace gf
