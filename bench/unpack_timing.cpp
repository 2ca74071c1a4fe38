// What unpacking the Windows program adds to its start: the packed program (gf_exe_pack writes
// it beside the program as glimmerfen.lzma) unpacked with the entry's decoder (the x86-64 one
// where it is built), 50 times, the fastest and the median time printed. A plain program, so
// that the Windows build runs the same code under Wine.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/lzma_unpack.h"
#include "platform/monotonic_clock.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: unpack_timing glimmerfen.lzma\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "unpack_timing: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> stream(1 << 20);
    stream.resize(std::fread(stream.data(), 1, stream.size(), file));
    std::fclose(file);
    if (stream.size() < 9) {
        std::fprintf(stderr, "unpack_timing: %s: too short for a packed program\n", argv[1]);
        return 1;
    }
    const uint32_t size = stream[0] | stream[1] << 8 | stream[2] << 16 | uint32_t{stream[3]} << 24;
    if (size > (64u << 20)) {
        std::fprintf(stderr, "unpack_timing: %s: a program of %u bytes\n", argv[1], size);
        return 1;
    }
    // A zero byte before the output, as the entry's has.
    std::vector<unsigned char> out(1 + size);
    std::vector<unsigned short> scratch(kGfLzmaProbabilities);
    std::vector<int64_t> times;
    for (int i = 0; i < 50; ++i) {
        const int64_t start = gf::steadyNowNs();
#if GF_LZMA_UNPACK_SMALL
        gfLzmaUnpackSmall(out.data() + 1, size, stream.data() + 4, scratch.data());
#else
        gfLzmaUnpack(out.data() + 1, size, stream.data() + 4, scratch.data());
#endif
        times.push_back(gf::steadyNowNs() - start);
    }
    std::sort(times.begin(), times.end());
    std::printf("unpacking the program: %zu -> %u bytes, fastest %.3f ms, median %.3f ms (50 runs)\n", stream.size(), size,
                static_cast<double>(times.front()) / 1e6, static_cast<double>(times[times.size() / 2]) / 1e6);
    return 0;
}
