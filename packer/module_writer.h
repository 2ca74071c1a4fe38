// Writes packed modules from a plain description; used by the tools and by test fixtures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gf::packer {

struct CellDescription {
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct PatternDescription {
    int rows = 64;                 // 1..256
    std::vector<CellDescription> cells;   // rows x channelCount, row-major; missing cells are empty
    bool empty = false;            // written with packed size 0 and no cell bytes
    bool rawCells = false;         // every cell in the 5-byte form instead of mask form
    uint32_t headerLength = 7;     // the field the reader ignores
};

struct PointDescription {
    uint16_t tick = 0;
    uint16_t value = 0;
};

struct SampleDescription {
    // SampleHeader
    uint32_t loopStart = 0;        // in decoded frames
    uint32_t loopEnd = 0;
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t type = 0;              // bits 0..1: 0 none, 1 forward, 2 ping-pong
    uint8_t panning = 128;
    int8_t relativeNote = 0;
    // SampleChunk; no chunk at all when `hasChunk` is false (header length 0)
    bool hasChunk = true;
    uint32_t decodedBytes = 0;
    uint8_t codecIndex = 0;
    uint8_t crossfadePercent = 0;
    uint8_t gain = 0;
    std::vector<uint8_t> source;   // the codec's stream
};

struct InstrumentDescription {
    std::array<uint8_t, 96> keymap{};
    std::array<PointDescription, 12> volumePoints{};
    std::array<PointDescription, 12> panningPoints{};
    uint8_t volumePointCount = 0;
    uint8_t panningPointCount = 0;
    uint8_t volumeSustainPoint = 0;
    uint8_t volumeLoopStart = 0;
    uint8_t volumeLoopEnd = 0;
    uint8_t panningSustainPoint = 0;
    uint8_t panningLoopStart = 0;
    uint8_t panningLoopEnd = 0;
    uint8_t volumeEnvelopeFlags = 0;
    uint8_t panningEnvelopeFlags = 0;
    uint8_t vibratoType = 0;
    uint8_t vibratoSweep = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoRate = 0;
    uint16_t fadeout = 0;          // the module's value (the loader doubles it)
    std::vector<SampleDescription> samples;
    // The header size field; 0 means 220 (or 6 for an instrument without samples).
    uint32_t headerSize = 0;
};

struct PackedModuleDescription {
    uint8_t restartPosition = 0;
    uint8_t channelCount = 1;
    uint8_t initialSpeed = 6;
    uint8_t initialBpm = 125;
    std::vector<uint8_t> orders;   // played entries: songLength = orders.size()
    // Extra order-table entries after the played ones (carried, never played).
    std::vector<uint8_t> unplayedOrders;
    // Header size field; 0 means 11 + orders + unplayedOrders.
    uint32_t headerSize = 0;
    std::vector<PatternDescription> patterns;
    std::vector<InstrumentDescription> instruments;
};

// Where the writer put each block, as byte offsets into the image; lets tests and tools patch or
// point at single fields.
struct ModuleLayout {
    std::vector<size_t> patterns;                   // pattern block starts
    std::vector<size_t> instruments;                // instrument block starts
    std::vector<std::vector<size_t>> sampleHeaders; // per instrument, per sample
    std::vector<std::vector<size_t>> chunks;        // per instrument, per sample; 0 when it has none
};

std::vector<uint8_t> writeModule(const PackedModuleDescription& module);
std::vector<uint8_t> writeModule(const PackedModuleDescription& module, ModuleLayout& layout);

// One sample of raw A-law silence-free test data: `frames` bytes of A-law, decodedBytes 2 x frames.
SampleDescription alawSample(const std::vector<uint8_t>& alawBytes);

}  // namespace gf::packer
