// The capture device: a capture endpoint polled every 10 ms by a thread of
// its own, its packets converted to 16000 Hz mono 16-bit samples and written
// into a byte ring that the capture API reads. Endpoints come from a
// provider: the platform backend's capture devices, or a test's.
//
// Invariants:
// - The ring never overwrites unread data and takes whole 16-bit samples
//   only; its positions and storage change only under its lock.
// - The capture thread is the ring's only writer and the endpoint's only
//   reader while it runs; it is stopped and joined before the endpoint or the
//   ring goes.
// - A stopped device still drains its endpoint and writes silence, so the
//   ring keeps the endpoint's time.
// - A device is opened by a name of the last list made (CaptureDevice_List).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_hooks.h"
#include "audio/output_device.h"

// A byte ring of 16-bit samples: it holds at most capacity - 1 bytes and only
// whole samples go in, so reads stay on sample boundaries.
struct SampleRing {
    VvalMutex lock;
    VvalBlock<uint8_t> storage;
    uint64_t capacity = 0;
    int32_t read = 0, write = 0;
};
bool SampleRing_Create(SampleRing* ring, uint64_t capacity);
void SampleRing_Free(SampleRing* ring);
uint64_t SampleRing_Available(SampleRing* ring);
uint64_t SampleRing_Read(SampleRing* ring, void* destination, uint64_t n);
// Whole samples that fit; the rest is dropped (unread data is never overwritten).
uint64_t SampleRing_Write(SampleRing* ring, const void* source, uint64_t n);

struct CaptureFormat {
    uint32_t rate = 16000, channels = 1, bits = 32; // 32 bits are floats
};

// Result codes: 0 success, 1 "a closest format is proposed"; negative failures.
constexpr int32_t kCaptureOk = 0, kCaptureClosest = 1, kCaptureFail = int32_t(0x80004005u);
constexpr uint32_t kCaptureSilentFlag = 2;

// What the capture thread polls.
class CaptureEndpoint {
public:
    virtual ~CaptureEndpoint() = default;
    virtual int32_t IsFormatSupported(const CaptureFormat& wanted, CaptureFormat* closest) = 0;
    virtual int32_t Initialize(const CaptureFormat& format, int64_t bufferDuration100ns) = 0;
    virtual int32_t Start() = 0;
    virtual int32_t Stop() = 0;
    virtual int32_t GetNextPacketSize(uint32_t* frames) = 0;
    // The packet stays valid until ReleaseBuffer.
    virtual int32_t GetBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags) = 0;
    virtual int32_t ReleaseBuffer(uint32_t frames) = 0;
};

struct CaptureEndpointProvider {
    std::vector<std::string> (*list)();
    std::unique_ptr<CaptureEndpoint> (*open)(int index);
};
// Null restores the default (the platform backend's capture devices).
void CaptureDevice_SetProvider(const CaptureEndpointProvider* provider);

constexpr size_t kCaptureListBytes = 1024;
constexpr size_t kCaptureScratchFloats = 2048; // 8192 bytes
constexpr size_t kCaptureBlockSamples = 2048;

struct ALCdevice_capture : ALCdevice_struct {
    ~ALCdevice_capture() override;
    void OpenCapture(uint32_t frequency, uint32_t ringSamples) override;
    void CloseCapture() override;
    void StartCapture() override { capturing.store(true); }
    void StopCapture() override { capturing.store(false); }
    int32_t AvailableSamples() override;
    int32_t CaptureSamples(void* destination, int32_t samples) override;

    std::atomic<void*> thread{nullptr};
    SampleRing ring;
    std::unique_ptr<CaptureEndpoint> endpoint;
    bool clientReady = false;
    uint32_t captureRate = 16000, captureChannels = 0, captureBits = 0;
    std::atomic<bool> capturing{false};
    float scratch[kCaptureScratchFloats] = {};
    int16_t block[kCaptureBlockSamples] = {};
};

// The names, NUL-terminated one after the other, ended by an empty text.
const char* CaptureDevice_List();
// A started capture device, or null.
std::unique_ptr<ALCdevice_capture> CaptureDevice_Open(const char* name);
void CaptureDevice_Start(ALCdevice_capture* device);
int32_t CaptureDevice_Samples(ALCdevice_capture* device, void* destination, int32_t samples);
bool CaptureDevice_Close(ALCdevice_capture* device);
// One drain of the endpoint's packets (the capture thread's round).
void CaptureDevice_Poll(ALCdevice_capture* device);
// Converts one slice of raw frames to 16000 Hz mono 16-bit into out (at most
// outCapacity samples); answers the samples made, 0 for a slice that would
// make more than outCapacity or for an unhandled format.
size_t CaptureDevice_Convert(const void* raw, uint32_t frames, const CaptureFormat& format, int16_t* out,
                             size_t outCapacity);
