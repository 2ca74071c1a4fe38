// Refuses a packed module that fails the module check: the build runs it on the song it
// embeds, so that the program can load that song without checking it again. With --features
// it also writes the header of what the song reaches (song_features.h).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "song/loader.h"
#include "tools/check_module/song_features.h"
#include "tools/file_io/file_io.h"

int main(int argc, char** argv) {
    const bool features = argc == 4 && std::strcmp(argv[2], "--features") == 0;
    if (argc != 2 && !features) {
        std::fprintf(stderr, "usage: gf_check_module MODULE [--features HEADER]\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gf::tools::readWholeFile(argv[1], bytes, error)) {
        std::fprintf(stderr, "gf_check_module: %s\n", error.c_str());
        return 1;
    }
    const gf::LoadResult loaded = gf::loadSongChecked(bytes.data(), bytes.size());
    if (loaded.song == nullptr) {
        std::fprintf(stderr, "gf_check_module: %s: %s\n", argv[1],
                     loaded.error.empty() ? "out of memory" : loaded.error.c_str());
        return 1;
    }
    int status = 0;
    if (features) {
        const std::string header = gf::tools::songFeaturesHeader(gf::tools::songFeatures(*loaded.song, bytes.data(), bytes.size()));
        if (!gf::tools::writeWholeFile(argv[3], std::vector<uint8_t>(header.begin(), header.end()), error)) {
            std::fprintf(stderr, "gf_check_module: %s\n", error.c_str());
            status = 1;
        }
    }
    gf::freeSong(loaded.song);
    return status;
}
