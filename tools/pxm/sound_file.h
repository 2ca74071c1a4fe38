// pxm render's output file: libsndfile encodes, and every byte goes through our own writes, so
// that a write that fails anywhere (the encoder's last blocks and the header on close too) is
// seen with its reason. The file is made under a temporary name and renamed when whole
// (platform/output_file.h): a failure or a signal leaves nothing behind.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/output_file.h"

namespace gf::pxm {

struct SoundFile {
    OutputFile out;
    std::FILE* file = nullptr;  // out's stream
    SNDFILE* encoder = nullptr;
    std::string path;
    int writeErrno = 0;  // the first failed write's reason; 0 while all went through
};

// Creates `path` (44100 Hz style info in `info`); an empty string on success, else what went
// wrong. A pipe or anything else that cannot seek is refused before anything is written: the
// encoders fill in their headers at the end.
std::string openSoundFile(SoundFile& sound, const std::string& path, SF_INFO& info);
// Appends interleaved frames; false once anything failed.
bool writeSoundFrames(SoundFile& sound, const int16_t* samples, int64_t frames);
// Finishes the file and puts it in place; an empty string when it is whole on disk, else the
// reason (nothing is then left).
std::string closeSoundFile(SoundFile& sound);
// Closes and removes a file left unfinished.
void discardSoundFile(SoundFile& sound);

// libsndfile's error code in our words.
std::string sndfileErrorText(int code);

}  // namespace gf::pxm
