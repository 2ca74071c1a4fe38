// Carries a channel's pending changes into its mixer voice.
#pragma once

#include "replayer/channel.h"
#include "song/song.h"

namespace gf {

void updateVoice(Channel& channel, const Sample& sample, const Song& song);

}  // namespace gf
