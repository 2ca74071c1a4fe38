// The sound outputs behind the wave device. Each feeds the server from the device's looping
// buffer on a thread of its own and publishes the audible position as it learns it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/wave_device_loop.h"
#include "platform/wave_device_position.h"

namespace gf {

// What the device and its output share.
struct DeviceFeed {
    DeviceLoop loop;
    DevicePosition position;
};

// PulseAudio (or PipeWire's PulseAudio service) through libpulse. Null, with the reason in
// `error`, when no server answers.
struct PulseOutput;
PulseOutput* openPulseOutput(int32_t rate, DeviceFeed& feed, std::string& error);
// Starts playing `bytes` of `buffer` as the feed's loop, the position counted from 0: false,
// with the reason, when no stream opens.
// Started paused, the stream gets silence until it is resumed.
bool startPulseOutput(PulseOutput* output, const int16_t* buffer, uint32_t bytes, bool paused, std::string& error);
// On return the feed's buffer is no longer read.
void stopPulseOutput(PulseOutput* output);
// Paused, the stream is fed silence from its next request on (the server plays out the music it
// holds, and the position stops where that ends); resumed, it is fed the ring again. Returns at
// once either way.
void pausePulseOutput(PulseOutput* output, bool paused);
// Paused, and all that was taken has been heard.
bool isPulseOutputHeld(PulseOutput* output);
void closePulseOutput(PulseOutput* output);

// SDL2 audio, for a driver named in SDL_AUDIODRIVER.
struct SdlOutput;
SdlOutput* openSdlOutput(int32_t rate, DeviceFeed& feed, std::string& error);
bool startSdlOutput(SdlOutput* output, const int16_t* buffer, uint32_t bytes, bool paused, std::string& error);
void stopSdlOutput(SdlOutput* output);
void pauseSdlOutput(SdlOutput* output, bool paused);
void closeSdlOutput(SdlOutput* output);

}  // namespace gf
