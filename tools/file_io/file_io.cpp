/*
 * Moves whole files between disk and memory for the tools, turning each failure into a text that
 * starts with the path. Reading checks the file's type and size before opening it, then enforces
 * the limit again while reading in blocks. Writing goes through an OutputFile, which is committed
 * once all bytes are accepted, or discarded when a write falls short.
 */
#include "tools/file_io/file_io.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/output_file.h"

namespace gf::tools {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

const char* kindName(std::filesystem::file_type type) {
    switch (type) {
        case std::filesystem::file_type::directory: return "a directory";
        case std::filesystem::file_type::block: return "a block device";
        case std::filesystem::file_type::character: return "a character device";
        case std::filesystem::file_type::fifo: return "a pipe";
        case std::filesystem::file_type::socket: return "a socket";
        default: return "not a regular file";
    }
}

// Whole multiples of 1 MiB print in that unit: 67108864 gives "64 MiB", 1000 gives "1000 bytes".
std::string sizeText(size_t bytes) {
    if (bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, size_t limit) {
    // Cleared first, so that every failure returns an empty vector, not the caller's old contents.
    bytes.clear();
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(path, code);
    if (code) {
        error = path + ": " + code.message();
        return false;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        error = path + ": " + kindName(status.type()) + ", not a file to read";
        return false;
    }
    const uintmax_t size = std::filesystem::file_size(path, code);
    // A failed size query is not fatal, since the read loop enforces the limit itself.
    if (!code && size > limit) {
        error = path + ": " + std::to_string(size) + " bytes, more than the " + sizeText(limit) + " a tool reads";
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // The size can change between the look and the read: the limit holds for what is read.
    uint8_t buffer[65536];
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        // Subtracting cannot wrap, as bytes never grows past the limit. With a limit of 100000, a
        // first block of 65536 leaves 34464; a file of exactly the limit still passes.
        if (got > limit - bytes.size()) {
            bytes.clear();
            error = path + ": more than the " + sizeText(limit) + " a tool reads";
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
        if (got < sizeof buffer) break;
    }
    if (std::ferror(file.get())) {
        // Saved before the clean-up and string building, which may change errno.
        const int reason = errno;
        bytes.clear();
        error = path + ": read error: " + std::strerror(reason);
        return false;
    }
    return true;
}

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    OutputFile out;
    if (!openOutputFile(out, path.c_str(), false)) {
        error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    // Zeroed so that a stale value is not reported; if fwrite sets none, EIO stands in.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.file) != bytes.size()) {
        error = path + ": write error: " + std::strerror(errno != 0 ? errno : EIO);
        discardOutputFile(out);
        return false;
    }
    if (!commitOutputFile(out, path.c_str())) {
        error = path + ": write error: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code code;
    const bool same = std::filesystem::equivalent(a, b, code);
    // An error, as when a name does not exist, counts as "not the same".
    return !code && same;
}

void takeFileSizeLimitAsWriteError() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace gf::tools
