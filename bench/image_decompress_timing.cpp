// What decompressing the embedded song adds to the program's start: the stream decompressed
// as the program does it, 50 times, the fastest and the median time printed. A plain program
// rather than a Google Benchmark one, so that the Windows build runs the same code under Wine.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "data/embedded_song.h"
#include "platform/monotonic_clock.h"
#include "song/compressed_image.h"
#include "song/memory.h"

int main() {
    std::vector<int64_t> times;
    size_t size = 0;
    for (int i = 0; i < 50; ++i) {
        const int64_t start = gf::steadyNowNs();
        const gf::DecompressedImage image = gf::decompressImage(gf::embeddedSongStream, gf::embeddedSongStreamSize);
        times.push_back(gf::steadyNowNs() - start);
        if (image.bytes == nullptr) {
            std::printf("refused: %s\n", image.error);
            return 1;
        }
        size = image.size;
        gf::freeBlock(image.bytes);
    }
    std::sort(times.begin(), times.end());
    std::printf("decompressing the song: %zu -> %zu bytes, fastest %.3f ms, median %.3f ms (50 runs)\n",
                static_cast<size_t>(gf::embeddedSongStreamSize), size, static_cast<double>(times.front()) / 1e6,
                static_cast<double>(times[times.size() / 2]) / 1e6);
    return 0;
}
