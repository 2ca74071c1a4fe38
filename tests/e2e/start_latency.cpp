// How soon the first sound reaches the sound server after startPlayback is called: run by
// tests/e2e/run.sh against its private server. Prints the figure; fails only when no audio
// reached the server within a second.
#include <chrono>
#include <cstdio>
#include <thread>

#include "data/embedded_song.h"
#include "output/output_device.h"
#include "output/output_session.h"
#include "output/playback.h"
#include "platform/wave_device_position.h"
#include "platform/wave_device_start.h"
#include "song/loader.h"

int main() {
    gf::openOutput(44100);
    if (!gf::isAudibleDevice(gf::waveOut)) {
        std::fprintf(stderr, "start_latency: no sound server\n");
        return 1;
    }
    const std::vector<uint8_t> image = gf::embeddedSongImage();
    const gf::LoadResult loaded = gf::loadSongChecked(image.data(), image.size());
    if (loaded.song == nullptr) return 1;
    const int64_t startNs = gf::steadyNowNs();
    gf::startPlayback(*loaded.song, 92);
    const int64_t returnedNs = gf::steadyNowNs();
    int64_t firstNs = 0;
    for (int i = 0; i < 1000 && firstNs == 0; ++i) {
        firstNs = gf::waveDeviceFirstDataNs(gf::waveOut);
        if (firstNs == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The render thread reads the song until it has ended.
    gf::stopPlayback();
    gf::freeSong(loaded.song);
    gf::closeOutput();
    if (firstNs == 0) {
        std::printf("start_latency: no audio reached the server within a second\n");
        return 1;
    }
    std::printf("start_latency: startPlayback returned after %.1f ms; first audio accepted by the server "
                "%.1f ms after the call\n",
                (returnedNs - startNs) / 1e6, (firstNs - startNs) / 1e6);
    return 0;
}
