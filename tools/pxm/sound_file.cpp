/*
 * Feeds 16-bit frames to libsndfile and carries its file access through callbacks on a stdio
 * stream. Each callback gets the SoundFile as its user pointer, so the object must stay at the
 * same address from openSoundFile until it is closed or discarded. The first failed write or seek
 * is kept in writeErrno, which stops further writes and decides the reason given at the end. After
 * a successful open, closeSoundFile or discardSoundFile has to follow.
 */
#include "tools/pxm/sound_file.h"

#include <cerrno>
#include <cstring>


namespace gf::pxm {

namespace {

SoundFile& of(void* user) { return *static_cast<SoundFile*>(user); }

// Measures by seeking to the end and then goes back to where it was, since the encoder counts on
// its position being unchanged by the question.
sf_count_t fileLength(void* user) {
    SoundFile& s = of(user);
    const long here = std::ftell(s.file);
    if (here < 0 || std::fseek(s.file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(s.file);
    std::fseek(s.file, here, SEEK_SET);
    return end;
}

sf_count_t seekTo(sf_count_t offset, int whence, void* user) {
    SoundFile& s = of(user);
    if (std::fseek(s.file, static_cast<long>(offset), whence) != 0) {
        if (s.writeErrno == 0) s.writeErrno = errno != 0 ? errno : EIO;
        return -1;
    }
    return std::ftell(s.file);
}

sf_count_t readFrom(void* to, sf_count_t bytes, void* user) {
    return static_cast<sf_count_t>(std::fread(to, 1, static_cast<size_t>(bytes), of(user).file));
}

sf_count_t writeTo(const void* from, sf_count_t bytes, void* user) {
    SoundFile& s = of(user);
    // After one failure nothing more is written, so the first reason isn't overwritten by later
    // ones.
    if (s.writeErrno != 0) return 0;
    // Cleared so that a short write isn't blamed on an older error; if fwrite sets none, EIO
    // stands in.
    errno = 0;
    const size_t wrote = std::fwrite(from, 1, static_cast<size_t>(bytes), s.file);
    if (wrote != static_cast<size_t>(bytes)) s.writeErrno = errno != 0 ? errno : EIO;
    return static_cast<sf_count_t>(wrote);
}

sf_count_t tellAt(void* user) { return std::ftell(of(user).file); }

SF_VIRTUAL_IO kFileIo{fileLength, seekTo, readFrom, writeTo, tellAt};

std::string reasonOf(int error) { return std::strerror(error); }

}  // namespace

std::string sndfileErrorText(int code) {
    switch (code) {
        case SF_ERR_NO_ERROR: return "no error";
        case SF_ERR_UNRECOGNISED_FORMAT: return "the sound library does not know this format";
        case SF_ERR_SYSTEM: return "the system refused a read or write";
        case SF_ERR_MALFORMED_FILE: return "the sound library could not make the file's structure";
        case SF_ERR_UNSUPPORTED_ENCODING: return "the sound library cannot encode this format";
        default: return "the sound library failed (its code " + std::to_string(code) + ")";
    }
}

std::string openSoundFile(SoundFile& sound, const std::string& path, SF_INFO& info) {
    sound = SoundFile{};
    sound.path = path;
    // Read and write: the encoders read back and seek to fill in their headers.
    if (!openOutputFile(sound.out, path.c_str(), true)) return "cannot create '" + path + "': " + reasonOf(errno);
    sound.file = sound.out.file;
    if (!sound.out.seekable) {
        discardSoundFile(sound);
        return "cannot write '" + path + "': it cannot seek (a pipe?), and the encoder fills in its header at the "
               "end; give a file name";
    }
    sound.encoder = sf_open_virtual(&kFileIo, SFM_WRITE, &info, &sound);
    if (sound.encoder == nullptr) {
        // A recorded system error says more than the library's code, so it goes first. With no
        // encoder handle, sf_error is asked with null.
        const std::string why = sound.writeErrno != 0 ? reasonOf(sound.writeErrno) : sndfileErrorText(sf_error(nullptr));
        discardSoundFile(sound);
        return "cannot write '" + path + "': " + why;
    }
    return {};
}

bool writeSoundFrames(SoundFile& sound, const int16_t* samples, int64_t frames) {
    if (sound.writeErrno != 0) return false;
    const sf_count_t wrote = sf_writef_short(sound.encoder, samples, frames);
    // Catches a short count that no callback recorded, so closeSoundFile won't commit the file.
    if (wrote != frames && sound.writeErrno == 0) sound.writeErrno = EIO;
    return sound.writeErrno == 0;
}

std::string closeSoundFile(SoundFile& sound) {
    // The encoder's last blocks and the header's sizes are written on close.
    const int closed = sf_close(sound.encoder);
    sound.encoder = nullptr;
    std::string why;
    // The commit is tried only when neither the writes nor the close failed, and its errno is
    // turned into text before the clean-up below can change it.
    if (sound.writeErrno != 0) why = reasonOf(sound.writeErrno);
    else if (closed != 0) why = sndfileErrorText(closed);
    else if (!commitOutputFile(sound.out, sound.path.c_str())) why = reasonOf(errno);
    sound.file = nullptr;
    if (sound.out.file != nullptr) discardSoundFile(sound);
    return why.empty() ? why : "writing '" + sound.path + "' failed: " + why;
}

void discardSoundFile(SoundFile& sound) {
    // The encoder is closed while the stream is still open, because sf_close may write and seek
    // through the callbacks.
    if (sound.encoder != nullptr) sf_close(sound.encoder);
    sound.encoder = nullptr;
    sound.file = nullptr;
    discardOutputFile(sound.out);
}

}  // namespace gf::pxm
