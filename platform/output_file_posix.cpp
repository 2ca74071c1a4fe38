#include "platform/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/ending_signals.h"

namespace gf {

namespace {

// What the signal handler touches, written before it goes in.
char tempPath[PATH_MAX];
// Where the temporary goes at the end: the name given, or where it leads when it is a link.
char targetPath[PATH_MAX];
std::atomic<int> tempLive{0};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free atomics");
EndingSignals caught;

void onEndingSignal(int sig) {
    // The flag tells whether tempPath names a file still to be removed; after a commit it no
    // longer does.
    if (tempLive.load() != 0) unlink(tempPath);
    raise(sig);  // the handler is gone (SA_RESETHAND): the signal's own course
}

// "<folder>/.<name>.XXXXXX" beside the target, created new: O_EXCL neither follows a link
// nor takes a file someone else made.
int createTemporary(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const size_t folderLength = slash == nullptr ? 0 : static_cast<size_t>(slash - path + 1);
    const char* name = path + folderLength;
    const size_t length = std::strlen(path);
    // Two dots, six random characters and the terminating zero add 9 bytes: "out/a.wav" (9)
    // becomes "out/.a.wav.k3x9qz", 18 bytes with its zero.
    if (length + 9 >= sizeof tempPath) {
        errno = ENAMETOOLONG;
        return -1;
    }
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
        char* at = tempPath;
        std::memcpy(at, path, folderLength);
        at += folderLength;
        *at++ = '.';
        std::memcpy(at, name, length - folderLength);
        at += length - folderLength;
        *at++ = '.';
        for (const unsigned char r : random) *at++ = kLetters[r % (sizeof kLetters - 1)];
        *at = '\0';
        const int fd = open(tempPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        // Only a name already taken is worth another try; any other error goes back at once with
        // its errno.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void dropTemporary() {
    const int saved = errno;
    blockEndingSignals(caught, true);
    // The exchange lets the file be removed once only; after a successful rename the flag is 0 and
    // just the signal handling is released.
    if (tempLive.exchange(0) != 0) unlink(tempPath);
    blockEndingSignals(caught, false);
    releaseEndingSignals(caught);
    errno = saved;
}

}  // namespace

bool openOutputFile(OutputFile& out, const char* path, bool readBack) {
    out = OutputFile{};
    struct stat status {};
    if (*path == '\0') {
        errno = ENOENT;
        return false;
    }
    // A link (/dev/stdout with the output redirected to a file, one of the user's own) is
    // written where it leads: the temporary beside that file and renamed over it, never over the
    // link itself, which would replace the link (as root, /dev/stdout) and leave the file empty.
    struct stat linkStatus {};
    const char* target = path;
    if (lstat(path, &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode) && realpath(path, targetPath) != nullptr)
        target = targetPath;
    if (std::strlen(target) >= sizeof targetPath) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (target != targetPath) std::strcpy(targetPath, target);
    if (stat(path, &status) == 0 && !S_ISREG(status.st_mode)) {
        out.inPlace = true;
        out.file = std::fopen(path, readBack ? "w+b" : "wb");
        if (out.file == nullptr) return false;
        out.seekable = lseek(fileno(out.file), 0, SEEK_CUR) >= 0;
        return true;
    }
    // The handler is in before the file exists, so no moment leaves it behind.
    catchEndingSignals(caught, onEndingSignal, true);
    blockEndingSignals(caught, true);
    const int fd = createTemporary(targetPath);
    if (fd >= 0) tempLive.store(1);
    blockEndingSignals(caught, false);
    if (fd < 0) {
        const int saved = errno;
        releaseEndingSignals(caught);
        errno = saved;
        return false;
    }
    out.file = fdopen(fd, readBack ? "w+b" : "wb");
    if (out.file == nullptr) {
        const int saved = errno;
        close(fd);
        dropTemporary();
        errno = saved;
        return false;
    }
    out.seekable = true;
    return true;
}

bool commitOutputFile(OutputFile& out, const char*) {
    errno = 0;
    bool ok = std::fflush(out.file) == 0;
    int reason = errno;
    errno = 0;
    if (std::fclose(out.file) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    out.file = nullptr;
    if (out.inPlace) {
        errno = reason != 0 ? reason : EIO;
        return ok;
    }
    if (ok) {
        blockEndingSignals(caught, true);
        ok = rename(tempPath, targetPath) == 0;
        reason = errno;
        if (ok) tempLive.store(0);
        blockEndingSignals(caught, false);
    }
    dropTemporary();
    errno = reason != 0 ? reason : EIO;
    return ok;
}

void discardOutputFile(OutputFile& out) {
    if (out.file != nullptr) std::fclose(out.file);
    out.file = nullptr;
    if (!out.inPlace) dropTemporary();
}

}  // namespace gf
