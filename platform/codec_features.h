// The codecs the song of this build stores its samples in. A player built for one song
// (GF_SONG_FEATURES) takes them from that song (gf_check_module --features), and the codec
// service carries the formats of those alone; every other build has them all.
#pragma once

#include <cstdint>

#include "platform/codec.h"

#ifdef GF_SONG_FEATURES_GENERATED
#include "song_features_generated.h"
#else
namespace gf::feature {
// Codec numbers (platform/codec.h), one bit each.
inline constexpr uint8_t codecs = 0xFF;
}  // namespace gf::feature
#endif

namespace gf::feature {
inline constexpr bool codecUsed(Codec codec) { return ((codecs >> static_cast<int>(codec)) & 1) != 0; }
}  // namespace gf::feature
