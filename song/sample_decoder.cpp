#include "song/sample_decoder.h"

#include "song/song.h"

namespace gf {

// Placeholder until decoding lands: silence of the right length.
void decodeSample(SampleDecodeRequest& request) {
    request.output = allocSampleFrames(request.decodedBytes);
    request.frameCount = request.decodedBytes / 2;
}

}  // namespace gf
