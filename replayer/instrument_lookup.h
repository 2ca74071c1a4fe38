// Finds a channel's instrument and sample afresh from its instrument number and note.
#pragma once

#include "replayer/channel.h"
#include "song/song.h"

namespace gf {

const Instrument& channelInstrument(const Song& song, const Channel& channel);
const Sample& channelSample(const Song& song, const Channel& channel);

}  // namespace gf
