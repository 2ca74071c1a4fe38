/*
 * Moves whole files between disk and memory through C stdio. A unique_ptr owns the handle, so
 * early returns close it too; failures return false with the path and reason in error.
 */
#include "tools/pack/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace gf::tools {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, size_t limit) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t buffer[65536];
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        // Tested before appending, so bytes never exceeds limit; a file of exactly limit bytes
        // passes.
        if (bytes.size() + got > limit) {
            error = path + ": larger than " + std::to_string(limit) + " bytes";
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
        if (got < sizeof buffer) break;
    }
    // A short read ends the loop at end of file and on failure alike; ferror tells them apart.
    if (std::ferror(file.get())) {
        error = path + ": read error";
        return false;
    }
    return true;
}

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0) {
        error = path + ": write error";
        return false;
    }
    // Ownership is released first so the deleter cannot close the file again, and closing here
    // lets its result be checked.
    if (std::fclose(file.release()) != 0) {
        error = path + ": write error";
        return false;
    }
    return true;
}

}  // namespace gf::tools
