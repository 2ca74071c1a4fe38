#include "replayer/row_processing.h"

namespace gf {

// Placeholder until row processing lands.
RowOutcome processRow(Song& song) {
    (void)song;
    return {};
}
void triggerInstrument(Channel& channel, const Sample& sample) {
    (void)channel;
    (void)sample;
}
void applyVolumeColumn(Channel& channel, uint8_t volumeByte) {
    (void)channel;
    (void)volumeByte;
}

}  // namespace gf
