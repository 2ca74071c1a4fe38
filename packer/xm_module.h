// An Extended Module (XM) as read from a file: every field the packer needs, nothing converted.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "packer/module_writer.h"

namespace gf::packer {

struct XmPattern {
    int rows = 64;
    // rows x channels cells, row-major; empty when the file stores the pattern without data
    // (every cell empty).
    std::vector<CellDescription> cells;
};

struct XmSample {
    std::string name;
    // Delta coding undone; 8-bit data scaled to 16 bits (value x 256).
    std::vector<int16_t> frames;
    bool sixteenBit = false;
    uint8_t type = 0;          // the type byte as stored: bits 0..1 loop kind, bit 4 16-bit, bit 5 stereo
    uint32_t loopStart = 0;    // in frames (the file gives bytes)
    uint32_t loopLength = 0;   // in frames
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
};

struct XmEnvelope {
    std::array<PointDescription, 12> points{};
    uint8_t pointCount = 0;
    uint8_t sustainPoint = 0;
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;
    uint8_t flags = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
};

struct XmInstrument {
    std::string name;
    std::array<uint8_t, 96> keymap{};
    XmEnvelope volume;
    XmEnvelope panning;
    uint8_t vibratoType = 0;
    uint8_t vibratoSweep = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoRate = 0;
    uint16_t fadeout = 0;
    std::vector<XmSample> samples;
};

struct XmModule {
    std::string name;
    std::string tracker;
    uint16_t version = 0x0104;
    uint16_t songLength = 1;
    uint16_t restartPosition = 0;
    uint16_t channelCount = 1;
    uint16_t flags = 1;  // bit 0: linear frequency table
    uint16_t speed = 6;
    uint16_t bpm = 125;
    std::vector<uint8_t> orders;  // the whole order table of the file (up to 256 entries)
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;
};

}  // namespace gf::packer
