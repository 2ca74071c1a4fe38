// The wave device over the Windows waveOut service: the buffer is queued once, marked as the
// beginning and the end of a loop that repeats (in effect) for ever, and the position is the
// device's own byte count, widened to 64 bits.
#include "platform/wave_device_winmm.h"

#include "platform/byte_count.h"
#include "platform/console_text.h"
#include "platform/wave_device_position.h"

namespace gf {

namespace {

constexpr DWORD kEndlessLoops = 0xFFFFFFFF;

// The device's byte count, in bytes or samples as it answers; false when it cannot say.
bool devicePosition(HWAVEOUT handle, uint32_t& bytes) {
    MMTIME time{};
    time.wType = TIME_BYTES;
    if (waveOutGetPosition(handle, &time, sizeof time) != MMSYSERR_NOERROR) return false;
    switch (time.wType) {
        case TIME_BYTES:
            bytes = time.u.cb;
            return true;
        case TIME_SAMPLES:
            bytes = static_cast<uint32_t>(time.u.sample * kWaveFrameBytes);
            return true;
        default:
            return false;
    }
}

void stopFineTimer(WaveDevice* device) {
    if (device->fineTimer) timeEndPeriod(1);
    device->fineTimer = false;
}

WaveDevice* openDevice(int32_t rate, bool quiet) {
    // Zeroed whole: one fill for all the fields that start at 0.
    auto* device = new WaveDevice();
    device->rate = rate;

    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.nAvgBytesPerSec = static_cast<DWORD>(rate) * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    // Device 0, the first wave output, with no notification.
    const MMRESULT opened = waveOutOpen(&device->handle, 0, &format, 0, 0, CALLBACK_NULL);
    device->openError = opened;
    if (opened != MMSYSERR_NOERROR) {
        device->handle = nullptr;
        if (quiet) return device;
        char number[12];
        char* digit = number + sizeof number;
        *--digit = '\0';
        unsigned value = opened;
        do {
            *--digit = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        writeErrorText("glimmerfen: no audio device (waveOutOpen error ", digit, "); playing silently\n");
    }
    return device;
}

}  // namespace

WaveDevice* openWaveDevice(int32_t rate) { return openDevice(rate, false); }

WaveDevice* openQuietWaveDevice(int32_t rate) { return openDevice(rate, true); }

void playLooping(WaveDevice* device, const int16_t* buffer, uint32_t bytes) {
    if (device == nullptr) return;
    device->position.store(0);
    if (!device->fineTimer) device->fineTimer = timeBeginPeriod(1) == TIMERR_NOERROR;
    if (device->handle == nullptr) {
        device->silentStart.store(device->paused ? kSilentClockHeld : steadyNowNs());
        return;
    }
    WAVEHDR& header = device->header;
    header = WAVEHDR{};
    // The device only reads the buffer; the header's type is the system's.
    header.lpData = reinterpret_cast<LPSTR>(const_cast<int16_t*>(buffer));
    header.dwBufferLength = bytes;
    header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header.dwLoops = kEndlessLoops;
    if (waveOutPrepareHeader(device->handle, &header, sizeof header) != MMSYSERR_NOERROR) return;
    device->queued = true;
    waveOutWrite(device->handle, &header, sizeof header);
}

uint64_t waveDevicePosition(WaveDevice* device) {
    if (device == nullptr) return 0;
    const int64_t pinned = device->pinnedPosition.load(std::memory_order_acquire);
    if (pinned >= 0) return static_cast<uint64_t>(pinned);
    if (device->handle == nullptr) {
        const int64_t start = device->silentStart.load();
        if (start < 0) return device->position.load();  // 0 while stopped
        return static_cast<uint64_t>(framesInNs(steadyNowNs() - start, device->rate) * kWaveFrameBytes);
    }
    if (!device->queued) return 0;
    uint32_t bytes = 0;
    uint64_t last = device->position.load();
    if (!devicePosition(device->handle, bytes)) return last;
    for (;;) {
        // The 32-bit count wraps after about 6 h 46 min at 44100 Hz.
        const uint64_t next = widenByteCount(last, bytes);
        if (next == last || device->position.compare_exchange_weak(last, next)) return next;
    }
}

uint64_t waveDeviceTakenPosition(WaveDevice* device) {
    if (device == nullptr) return 0;
    const int64_t pinned = device->pinnedTaken.load(std::memory_order_acquire);
    if (pinned >= 0) return static_cast<uint64_t>(pinned);
    // The device reads the buffer in place: what it has played is what it has taken.
    return waveDevicePosition(device);
}

bool watchDeviceTakes(WaveDevice* device, WakeableSleep* sleep) {
    (void)device;
    (void)sleep;
    return false;
}

void publishBufferWrites(WaveDevice* device) {
    (void)device;
    // The device reads the buffer from its own thread.
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void resetWaveDevice(WaveDevice* device) {
    if (device == nullptr) return;
    stopFineTimer(device);
    device->silentStart.store(-1);
    if (device->handle != nullptr) {
        waveOutReset(device->handle);
        if (device->queued) waveOutUnprepareHeader(device->handle, &device->header, sizeof device->header);
        device->queued = false;
    }
    device->position.store(0);
}

int32_t closeWaveDevice(WaveDevice* device) {
    if (device == nullptr) return kInvalidDeviceStatus;
    resetWaveDevice(device);
    int32_t status = 0;
    if (device->handle != nullptr) status = static_cast<int32_t>(waveOutClose(device->handle));
    delete device;
    return status;
}

bool isAudibleDevice(const WaveDevice* device) { return device != nullptr && device->handle != nullptr; }

void pinWaveDevicePosition(WaveDevice* device, int64_t bytes, int64_t takenBytes) {
    if (device == nullptr) return;
    device->pinnedTaken.store(bytes < 0 ? -1 : (takenBytes > bytes ? takenBytes : bytes), std::memory_order_release);
    device->pinnedPosition.store(bytes < 0 ? -1 : bytes, std::memory_order_release);
}

}  // namespace gf
