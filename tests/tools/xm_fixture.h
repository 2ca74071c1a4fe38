// XM files written by the tests from an XmModule, and a small module that uses the features the
// packer converts.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/pack/xm_module.h"

namespace gf::test {

// An XM 1.04 file: the fields of `module` as they stand (loop fields given in frames are written
// in bytes; 8-bit frames are written as their high byte).
std::vector<uint8_t> writeXm(const tools::XmModule& module);

// Two channels, three patterns, three instruments: an 8-bit sample with a forward loop and a
// volume envelope with sustain and loop; two samples (16-bit ping-pong, 8-bit without loop) split
// by the keymap, with a panning envelope and auto-vibrato; and one without samples.
tools::XmModule smallXm();

// smallXm on the Amiga frequency table, with three cells that slide (1xx; X1x; E1x with a
// volume-column tone portamento) and two that vibrate (4xx; volume-column vibrato); instrument 2
// keeps its auto-vibrato.
tools::XmModule amigaXm();

// smallXm with its 8-bit saw made of `frames` frames of white noise (a sample no compressor can
// shrink), the same every time.
tools::XmModule noisyXm(size_t frames);

// Offsets into a file from writeXm, for tests that spoil one field.
inline constexpr size_t kXmPatternsStart = 60 + 276;

}  // namespace gf::test
