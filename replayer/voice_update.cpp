#include "replayer/voice_update.h"

namespace gf {

// Placeholder until the voice update lands.
void updateVoice(Channel& channel, const Sample& sample, const Song& song) {
    (void)channel;
    (void)sample;
    (void)song;
}

}  // namespace gf
