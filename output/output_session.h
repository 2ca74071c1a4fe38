// Opening and closing the output as a whole: the device with its geometry, and a playback left
// running on it. It sits above the device and the playback, so that neither calls the other.
#pragma once

#include <cstdint>

namespace gf {

// Closes any earlier output, opens the device at `rate` and fixes the geometry from it.
void openOutput(uint32_t rate);
// The same, for the library: a device that plays silently says nothing (describeSilentDevice
// in platform/wave_device.h tells why), since the host decides what its user is told.
void openQuietOutput(uint32_t rate);
// Ends a playback left running (its thread must not outlive the device), resets and closes the
// device and releases the ring; the status of the close (0 when it closed normally).
int32_t closeOutput();

}  // namespace gf
