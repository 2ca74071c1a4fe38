#include "replayer/channel.h"

namespace gf {

Channel channelTable[kChannelCount];

}  // namespace gf
