// Turns a binary file into a C++ source that defines it as a byte array; with --compressed, the
// file's compressed stream as a player carries it (song/compressed_image.h). With --raw the
// file as it is, for a program that is packed whole (the Windows program): a comment then gives
// what the file alone compresses to, for the program's size table.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "song/compressed_image.h"
#include "tools/file_io/file_io.h"
#include "tools/image_compress/compress_image.h"

int main(int argc, char** argv) {
    const bool compressed = argc == 5 && std::strcmp(argv[4], "--compressed") == 0;
    const bool raw = argc == 5 && std::strcmp(argv[4], "--raw") == 0;
    if (argc != 4 && !compressed && !raw) {
        std::fprintf(stderr, "usage: gf_embed INPUT OUTPUT.cpp SYMBOL [--compressed|--raw]\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gf::tools::readWholeFile(argv[1], bytes, error)) {
        std::fprintf(stderr, "gf_embed: %s\n", error.c_str());
        return 1;
    }
    size_t compressedBytes = 0;
    if (compressed || raw) {
        const size_t imageBytes = bytes.size();
        std::vector<uint8_t> stream = gf::tools::compressImage(bytes);
        compressedBytes = stream.size();
        if (compressed) bytes = std::move(stream);
        if (compressedBytes == 0) {
            std::fprintf(stderr, "gf_embed: %s: cannot compress %zu bytes (a player takes 1 to %u)\n", argv[1],
                         imageBytes, gf::kCompressedImageMaxBytes);
            return 1;
        }
    }
    std::FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        std::fprintf(stderr, "gf_embed: cannot write %s\n", argv[2]);
        return 1;
    }
    std::fprintf(out, "#include <cstddef>\n#include <cstdint>\n\nnamespace gf {\n\n");
    if (raw) std::fprintf(out, "// compressed on its own: %zu bytes\n", compressedBytes);
    std::fprintf(out, "extern const uint8_t %s[];\nextern const size_t %sSize;\n\n", argv[3], argv[3]);
    std::fprintf(out, "alignas(16) const uint8_t %s[] = {", argv[3]);
    for (size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(out, "%s%u,", i % 20 == 0 ? "\n    " : "", bytes[i]);
    std::fprintf(out, "\n};\nconst size_t %sSize = %zu;\n\n}  // namespace gf\n", argv[3], bytes.size());
    return std::fclose(out) == 0 ? 0 : 1;
}
