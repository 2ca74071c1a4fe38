// The wave output device: one buffer played as an endless gapless loop, with a byte position.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gf {

struct WaveDevice;
struct WakeableSleep;

// Status of a close on a device that was never opened (or was closed already).
inline constexpr int32_t kInvalidDeviceStatus = 5;

// Opens the default output for signed 16-bit stereo at `rate`, nothing converted. When no
// device can be had, says so in one line on standard error and returns a silent device whose
// position advances in real time. Never null.
WaveDevice* openWaveDevice(int32_t rate);

// As openWaveDevice, but it says nothing: for the library, whose host decides what the user
// is told. Why the device is silent, if it is, is kept for describeSilentDevice.
WaveDevice* openQuietWaveDevice(int32_t rate);

// Why the device plays silently, in one line without a newline, into `text` (`size` bytes,
// cut to fit, always ended); empty while it plays to a real output. A device that gave up its
// output when the loop was started tells that reason too. From the thread that opened it.
void describeSilentDevice(const WaveDevice* device, char* text, size_t size);

// Plays `bytes` bytes of `buffer` from its first frame, again and again without a gap, until
// reset. The buffer must stay valid until then. Counts the position from 0.
void playLooping(WaveDevice* device, const int16_t* buffer, uint32_t bytes);

// Bytes the device has finished taking from the buffer and made audible since playLooping,
// as a 64-bit count that never wraps and never decreases (0 before playLooping and after a
// reset). Everything before it may be rewritten. Safe to call from any thread.
uint64_t waveDevicePosition(WaveDevice* device);

// Bytes the device has finished taking (copying) from the buffer since playLooping: audible,
// or on their way through the device's own queue. Never below waveDevicePosition, never
// decreasing, 0 before playLooping and after a reset. The buffer may be rewritten up to it.
// Safe to call from any thread.
uint64_t waveDeviceTakenPosition(WaveDevice* device);

// From now on each take from the buffer nudges `sleep` (nudgeSleep), null for none; the
// sleep must outlive the device's use of it. False when the device takes in no steps of its
// own that could be told (it reads the buffer in place, or is the silent stand-in): its taken
// position then moves on with the clock, and a waiting thread goes by that.
bool watchDeviceTakes(WaveDevice* device, WakeableSleep* sleep);

// Makes the buffer writes of the calling thread visible to the device before it reads them.
void publishBufferWrites(WaveDevice* device);

// Stops playing; on return the buffer is no longer read and the position is 0 again.
void resetWaveDevice(WaveDevice* device);

// Pause, for the tools and the library (the Windows program links none of it); volume, on
// Linux only.
// Pauses: the device stops taking from the buffer, plays out what it holds, if anything, and
// its position then holds where the music stopped; with `paused` false it goes on from there.
// Nothing is lost or played twice. Paused before playLooping, the device starts paused: it
// takes nothing and its position stays at 0 until it is resumed.
// From the thread that starts the loop.
void pauseWaveDevice(WaveDevice* device, bool paused);

// True once a paused device has made audible all that it took: its position stands still.
// (waveOut does not say when: there it is once the position has stood for 250 ms.)
bool isWaveDeviceHeld(WaveDevice* device);

// Plays the buffer's samples at `percent` (0..100) of their value from now on.
void setWaveDeviceVolume(WaveDevice* device, int32_t percent);

// Closes the device; 0 on success, kInvalidDeviceStatus for null.
int32_t closeWaveDevice(WaveDevice* device);

// True when the device plays to a real output (false for the silent stand-in).
bool isAudibleDevice(const WaveDevice* device);

// Test hook: the device reports `bytes` as its audible position and `takenBytes` (`bytes`
// when lower) as its taken one from now on (they may go back, as a faulty device might); a
// negative `bytes` returns it to its own counts.
void pinWaveDevicePosition(WaveDevice* device, int64_t bytes, int64_t takenBytes = -1);

}  // namespace gf
