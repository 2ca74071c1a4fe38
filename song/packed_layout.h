// Byte layout of the packed module: where each field lies within its record, how long the fixed
// records are and the limits the values keep. The loader, the checker and the tools' reader and
// writer all walk the image by these names. Integers are little-endian and nothing is aligned.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gf::packed {

// ModuleHeader, at the module's first byte. The first pattern block starts at headerSize.
namespace header {
inline constexpr size_t kHeaderSize = 0;        // uint32, counts from this field to the first pattern
inline constexpr size_t kSongLength = 4;        // uint8 each, from here to the order table
inline constexpr size_t kRestartPosition = 5;
inline constexpr size_t kChannelCount = 6;
inline constexpr size_t kPatternCount = 7;
inline constexpr size_t kInstrumentCount = 8;
inline constexpr size_t kInitialSpeed = 9;
inline constexpr size_t kInitialBpm = 10;
inline constexpr size_t kOrderTable = 11;       // headerSize - 11 entries
inline constexpr uint32_t kMaxOrders = 256;
inline constexpr uint32_t kMinSize = kOrderTable;
inline constexpr uint32_t kMaxSize = kOrderTable + kMaxOrders;
inline constexpr int kMaxChannels = 32;
}  // namespace header

// Pattern block: a 7-byte head, then the packed cells.
namespace pattern {
inline constexpr size_t kHeaderLength = 0;      // uint32, written as 7 and never read
inline constexpr size_t kRowsMinusOne = 4;      // uint8
inline constexpr size_t kPackedSize = 5;        // uint16; 0 marks an empty pattern with no cell bytes
inline constexpr size_t kHeadBytes = 7;         // the cells always start here
inline constexpr int kMaxRows = 256;
}  // namespace pattern

// Packed cell: a mask byte (bit 7 set) followed by the fields its bits name, in field order; or a
// note byte (bit 7 clear) followed by the other four fields.
namespace cell {
inline constexpr uint8_t kMask = 0x80;
inline constexpr uint8_t kHasNote = 1;
inline constexpr uint8_t kHasInstrument = 2;
inline constexpr uint8_t kHasVolume = 4;
inline constexpr uint8_t kHasEffect = 8;
inline constexpr uint8_t kHasParam = 16;
inline constexpr int kFieldCount = 5;            // note, instrument, volume, effect, param
inline constexpr size_t kFullBytes = kFieldCount;  // the unmasked form
inline constexpr uint8_t kMaxNote = 97;          // 97 is key-off
inline constexpr uint8_t kMaxInstrument = 128;   // larger bytes read as no instrument
}  // namespace cell

// Instrument block. With sampleCount 0 only the first 6 bytes are read; the block is headerSize
// bytes long either way, and the SampleHeaders start at headerSize.
namespace instrument {
inline constexpr size_t kHeaderSize = 0;        // uint32
inline constexpr size_t kSampleCount = 4;       // uint16
inline constexpr size_t kSampleHeaderSize = 6;  // uint32, the XM value 40, never read
inline constexpr size_t kBody = 10;             // the instrument body, see body::
inline constexpr size_t kReserved = 218;        // uint16, written as 0
inline constexpr size_t kHeadBytes = 6;         // what an instrument without samples must carry
inline constexpr uint32_t kFullHeaderSize = 220;
inline constexpr uint32_t kXmSampleHeaderSize = 40;
inline constexpr int kMaxSamples = 16;
}  // namespace instrument

// The 208-byte instrument body, from its first byte (instrument::kBody in the block). Laid out as
// the Instrument record from keymap through fadeout.
namespace body {
inline constexpr size_t kKeymap = 0;             // uint8[96], sample slot per note 1..96
inline constexpr size_t kVolumePoints = 96;      // 12 points of uint16 tick, uint16 value
inline constexpr size_t kPanningPoints = 144;
inline constexpr size_t kVolumePointCount = 192;  // uint8 each from here to kVibratoRate
inline constexpr size_t kPanningPointCount = 193;
inline constexpr size_t kVolumeSustainPoint = 194;
inline constexpr size_t kVolumeLoopStart = 195;
inline constexpr size_t kVolumeLoopEnd = 196;
inline constexpr size_t kPanningSustainPoint = 197;
inline constexpr size_t kPanningLoopStart = 198;
inline constexpr size_t kPanningLoopEnd = 199;
inline constexpr size_t kVolumeEnvelopeFlags = 200;
inline constexpr size_t kPanningEnvelopeFlags = 201;
inline constexpr size_t kVibratoType = 202;
inline constexpr size_t kVibratoSweep = 203;
inline constexpr size_t kVibratoDepth = 204;
inline constexpr size_t kVibratoRate = 205;
inline constexpr size_t kFadeout = 206;          // uint16
inline constexpr size_t kBytes = 208;
inline constexpr int kKeymapEntries = 96;
inline constexpr int kEnvelopePoints = 12;
inline constexpr size_t kPointBytes = 4;         // within a point: tick at 0, value at 2
inline constexpr size_t kPointTick = 0;
inline constexpr size_t kPointValue = 2;
inline constexpr uint16_t kMaxFadeout = 32767;   // the loader doubles it within 16 bits
}  // namespace body

// SampleHeader, 17 bytes; an instrument's headers lie back to back, then its chunks.
namespace sample {
inline constexpr size_t kLength = 0;        // uint32, byte length of the SampleChunk; 0: no chunk
inline constexpr size_t kLoopStart = 4;     // uint32, in decoded frames
inline constexpr size_t kLoopEnd = 8;       // uint32, in decoded frames
inline constexpr size_t kVolume = 12;       // uint8
inline constexpr size_t kFinetune = 13;     // int8
inline constexpr size_t kType = 14;         // uint8, bits 0..1 the loop kind
inline constexpr size_t kPanning = 15;      // uint8
inline constexpr size_t kRelativeNote = 16; // int8
inline constexpr size_t kBytes = 17;
inline constexpr uint8_t kLoopBits = 3;     // 0 none, 1 forward, 2 ping-pong, 3 read as forward
}  // namespace sample

// SampleChunk: an 11-byte head, then the codec's stream.
namespace chunk {
inline constexpr size_t kDecodedBytes = 0;      // uint32
inline constexpr size_t kSourceBytes = 4;       // uint32
inline constexpr size_t kCodecIndex = 8;        // uint8, a Codec
inline constexpr size_t kCrossfadePercent = 9;  // uint8
inline constexpr size_t kGain = 10;             // uint8
inline constexpr size_t kSource = 11;           // the stream, sourceBytes long
inline constexpr size_t kHeadBytes = kSource;
}  // namespace chunk

}  // namespace gf::packed
