#include "output/playback.h"

namespace gf {

// Placeholders until playback lands.
void startPlayback(Song& song, int32_t masterVolume) {
    (void)song;
    (void)masterVolume;
}
void stopPlayback() {}
void renderChunk() {}
bool isRenderBusy() { return false; }
int32_t getPlayingOrder(int32_t enabled) {
    (void)enabled;
    return 0;
}
int32_t getPlayingRow(int32_t enabled) {
    (void)enabled;
    return 0;
}
int32_t getPlayingTime(int32_t enabled) {
    (void)enabled;
    return 0;
}

}  // namespace gf
