/*
 * Turns packets from a capture endpoint into 16-bit mono samples in a ring that callers read at
 * their own pace. Opening finds the name in the list text built last, gets the endpoint from the
 * provider, agrees on a format, starts the endpoint, and makes the ring and then the thread. The
 * thread drains packets through the scratch and the sample block into the ring; the capturing flag
 * only decides whether real data or zeros take that path. Closing stops the endpoint, joins the
 * thread and only then lets the endpoint go.
 */
#include "audio/capture_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/backend.h"

namespace {

// SampleRing_Write rounds byte counts down to a multiple of this. SampleRing_Read does not, so its
// caller must ask for an even count to stay on sample boundaries.
constexpr uint64_t kRingSampleBytes = 2;

// ---- the platform backend's capture devices -------------------------------------------

// Packets pushed by the backend's capture callback, polled by the thread.
class BackendCaptureEndpoint : public CaptureEndpoint {
public:
    explicit BackendCaptureEndpoint(int index) : index_(index) {}
    ~BackendCaptureEndpoint() override
    {
        // The call names no device, so it is made only when this endpoint's own open succeeded.
        if (open_) Platform_Backend().CloseAudioCapture();
    }
    int32_t IsFormatSupported(const CaptureFormat& wanted, CaptureFormat* closest) override
    {
        // The backend converts to what is asked: mono floats at the rate asked.
        if (closest) *closest = wanted;
        return kCaptureOk;
    }
    // The duration is ignored; the backend is asked for buffers of 512 frames instead. Widths
    // other than 16 and 32 bits fail before the backend is touched.
    int32_t Initialize(const CaptureFormat& f, int64_t) override
    {
        if (f.bits != 32 && f.bits != 16) return kCaptureFail;
        AudioFormat want;
        want.sampleRate = int(f.rate);
        want.channels = int(f.channels);
        want.framesPerBuffer = 512;
        want.sampleType = f.bits == 32 ? AudioSampleType::Float32 : AudioSampleType::Int16;
        // Set before the device opens, because OnPacket multiplies by it and may run as soon as
        // the backend has the callback. Mono at 32 bits gives 1 * 32 / 8 = 4 bytes.
        frameBytes_ = f.channels * f.bits / 8;
        open_ = Platform_Backend().OpenAudioCapture(index_, want, &BackendCaptureEndpoint::OnPacket, this, nullptr);
        return open_ ? kCaptureOk : kCaptureFail;
    }
    int32_t Start() override
    {
        if (!open_) return kCaptureFail;
        Platform_Backend().PauseAudioCapture(false);
        return kCaptureOk;
    }
    int32_t Stop() override
    {
        if (!open_) return kCaptureFail;
        Platform_Backend().PauseAudioCapture(true);
        return kCaptureOk;
    }
    // Answers the front packet's size in frames, 0 when none waits, and leaves it queued: 2048
    // bytes at 4 bytes a frame are 512 frames.
    int32_t GetNextPacketSize(uint32_t* frames) override
    {
        std::lock_guard<std::mutex> g(m_);
        *frames = packets_.empty() ? 0 : uint32_t(packets_.front().size() / frameBytes_);
        return kCaptureOk;
    }
    int32_t GetBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags) override
    {
        std::lock_guard<std::mutex> g(m_);
        if (packets_.empty()) return kCaptureFail;
        // The swap takes the bytes out of the queue without copying them, so the pointer handed
        // out stays good after the lock is released, while OnPacket goes on appending.
        current_.swap(packets_.front());
        packets_.pop_front();
        *data = current_.data();
        *frames = uint32_t(current_.size() / frameBytes_);
        *flags = 0;
        return kCaptureOk;
    }
    int32_t ReleaseBuffer(uint32_t) override
    {
        // The frame count is ignored: the whole packet is given up, and the pointer from GetBuffer
        // must not be used after this.
        current_.clear();
        return kCaptureOk;
    }

private:
    static void OnPacket(void* user, const void* in, int frames)
    {
        auto* self = static_cast<BackendCaptureEndpoint*>(user);
        if (frames <= 0 || !in) return;
        std::lock_guard<std::mutex> g(self->m_);
        // The newest packet is the one dropped. At 512 frames each and 16000 Hz, 64 packets hold
        // 32768 frames, about two seconds.
        if (self->packets_.size() >= 64) return; // nobody polls: drop rather than grow
        const auto* b = static_cast<const uint8_t*>(in);
        self->packets_.emplace_back(b, b + size_t(frames) * self->frameBytes_);
    }

    int index_;
    bool open_ = false;
    uint32_t frameBytes_ = 4;
    // Guards packets_, which the callback fills and the polling side empties. current_ belongs to
    // the polling side alone and needs no lock.
    std::mutex m_;
    std::deque<std::vector<uint8_t>> packets_;
    std::vector<uint8_t> current_;
};

std::vector<std::string> BackendList() { return Platform_Backend().CaptureDeviceNames(); }
std::unique_ptr<CaptureEndpoint> BackendOpen(int index) { return std::make_unique<BackendCaptureEndpoint>(index); }

constexpr CaptureEndpointProvider kBackendProvider = {BackendList, BackendOpen};

// The list text has to outlive the call that builds it: CaptureDevice_List returns a pointer into
// it, and CaptureDevice_Open walks it later.
struct CaptureState {
    CaptureEndpointProvider provider = kBackendProvider;
    char list[kCaptureListBytes] = {};
    std::vector<std::string> names; // the endpoints behind the list
};
CaptureState& Capture()
{
    static CaptureState s;
    return s;
}

int16_t CaptureToInt16(double v)
{
    // Out-of-range and NaN input saturates rather than wrapping.
    if (!(v == v)) return 0;
    // Cuts toward zero, so 16383.5 becomes 16383 and -1.7 becomes -1.
    v = std::trunc(v);
    // The clamp must come before the cast, since converting a double outside int16_t's range is
    // undefined.
    return int16_t(v > 32767.0 ? 32767.0 : v < -32768.0 ? -32768.0 : v);
}

// Input frames to advance per output sample, with 14 fraction bits, so 16384 is one frame. 48000
// Hz gives 49152, three frames; 44100 Hz gives 45158, about 2.756 frames.
uint32_t CaptureStep(uint32_t rate) { return uint32_t(std::trunc(float(rate) / 16000.0f * 16384.0f)); }

int64_t CaptureDevice_Thread(void* arg)
{
    auto* d = static_cast<ALCdevice_capture*>(arg);
    // The stop is looked at once a round, so a join can take a whole drain plus one sleep.
    while (!VVAL_ThreadShouldStop(d->thread.load())) {
        CaptureDevice_Poll(d);
        VVAL_ThreadSleep(10);
    }
    return 0;
}

} // namespace

// ---- ring -------------------------------------------------------------------------------

bool SampleRing_Create(SampleRing* r, uint64_t capacity)
{
    VvalLock g(r->lock);
    r->storage.Reset(size_t(capacity));
    // A failed allocation leaves capacity 0, which the other ring calls take as no ring: they
    // answer 0 and touch no storage.
    r->capacity = r->storage.get() ? capacity : 0;
    r->read = r->write = 0;
    return r->capacity != 0;
}

void SampleRing_Free(SampleRing* r)
{
    VvalLock g(r->lock);
    r->storage.Reset(0);
    r->capacity = 0;
    r->read = r->write = 0;
}

uint64_t SampleRing_Available(SampleRing* r)
{
    VvalLock g(r->lock);
    if (r->capacity == 0) return 0;
    // Adding the capacity first keeps the unsigned subtraction from wrapping below zero. With
    // capacity 10, read 8 and write 2 it gives (10 + 2 - 8) % 10 = 4. Equal positions mean empty.
    return (r->capacity + uint64_t(r->write) - uint64_t(r->read)) % r->capacity;
}

uint64_t SampleRing_Read(SampleRing* r, void* dst, uint64_t n)
{
    VvalLock g(r->lock);
    if (r->capacity == 0 || !dst) return 0;
    // Worked out in place, because SampleRing_Available would take the same lock a second time.
    const uint64_t avail = (r->capacity + uint64_t(r->write) - uint64_t(r->read)) % r->capacity;
    const uint64_t k = n < avail ? n : avail;
    // The copy is split where the storage ends. With capacity 10, read at 8 and 4 bytes wanted, 2
    // come from the end and 2 from the start; without a wrap the second copy has length 0.
    const uint64_t first = std::min<uint64_t>(k, r->capacity - uint64_t(r->read));
    std::memcpy(dst, r->storage.get() + r->read, size_t(first));
    std::memcpy(static_cast<uint8_t*>(dst) + first, r->storage.get(), size_t(k - first));
    r->read = int32_t((uint64_t(r->read) + k) % r->capacity);
    return k;
}

uint64_t SampleRing_Write(SampleRing* r, const void* src, uint64_t n)
{
    VvalLock g(r->lock);
    if (r->capacity == 0 || !src) return 0;
    // One byte stays free so that equal positions can only mean empty, never full. An empty ring
    // of 10 has space (10 - 1) % 10 = 9, which the rounding below turns into 8.
    const uint64_t space = (r->capacity + uint64_t(r->read) - uint64_t(r->write) - 1) % r->capacity;
    uint64_t k = n < space ? n : space;
    k -= k % kRingSampleBytes; // whole samples only
    const uint64_t first = std::min<uint64_t>(k, r->capacity - uint64_t(r->write));
    std::memcpy(r->storage.get() + r->write, src, size_t(first));
    std::memcpy(r->storage.get(), static_cast<const uint8_t*>(src) + first, size_t(k - first));
    r->write = int32_t((uint64_t(r->write) + k) % r->capacity);
    return k;
}

// ---- conversion -------------------------------------------------------------------------

size_t CaptureDevice_Convert(const void* raw, uint32_t frames, const CaptureFormat& f, int16_t* out, size_t cap)
{
    // One input frame is one output sample here, which is why CaptureDevice_Poll limits 16-bit
    // slices to the block's sample count.
    if (f.channels == 1 && f.bits == 16) {
        if (frames > cap) return 0;
        std::memcpy(out, raw, size_t(frames) * 2);
        return frames;
    }
    if (f.bits != 32 || (f.channels != 1 && f.channels != 2)) return 0;
    const uint32_t step = CaptureStep(f.rate);
    if (step == 0) return 0; // a rate this low would never advance
    const float* in = static_cast<const float*>(raw);
    size_t made = 0;
    // Picks the input frame at or before each output position, without interpolating: a step of
    // 49152 takes frames 0, 3, 6, and a step of 8192 takes each frame twice.
    for (uint64_t pos = 0; (pos >> 14) < frames; pos += step) {
        if (made == cap) return 0; // more than the block holds: the slice is dropped
        const uint64_t i = pos >> 14;
        // Stereo is averaged after scaling: left 1.0 and right 0.0 give 16383.5, stored as 16383.
        const double v = f.channels == 1 ? double(in[i]) * 32767.0
                                         : (double(in[2 * i] * 32767.0f) + double(in[2 * i + 1] * 32767.0f)) * 0.5;
        out[made++] = CaptureToInt16(v);
    }
    return made;
}

// Drains until the endpoint reports no packet or a call fails. A failure ends this round only, as
// the thread polls again after its sleep.
void CaptureDevice_Poll(ALCdevice_capture* d)
{
    CaptureEndpoint* ep = d->endpoint.get();
    if (!ep) return;
    uint32_t n = 0;
    int32_t hr = ep->GetNextPacketSize(&n);
    if (hr < 0) VVAL_Log(2, "m_captureClient->GetNextPacketSize failed : 0x%08x\n", unsigned(hr));
    const CaptureFormat fmt{d->captureRate, d->captureChannels, d->captureBits};
    const uint32_t frameBytes = d->captureChannels * d->captureBits / 8;
    // Has to name the same formats that CaptureDevice_Convert takes. A packet in another format is
    // logged but still released, so the queue keeps draining.
    const bool handled = (fmt.channels == 1 && fmt.bits == 16) || (fmt.bits == 32 && (fmt.channels == 1 || fmt.channels == 2));
    while (hr >= 0 && n != 0) {
        const uint8_t* data = nullptr;
        uint32_t frames = 0, flags = 0;
        hr = ep->GetBuffer(&data, &frames, &flags);
        if (hr < 0) {
            VVAL_Log(2, "m_captureClient->GetBuffer failed to read data : 0x%08x\n", unsigned(hr));
            break; // a failed packet is not converted
        }
        if (frames != n) {
            VVAL_Log(2, "m_captureClient->GetBuffer returning pNumFramesToRead not as expected (%d != %d)\n", int(frames),
                     int(n));
            // The count that came with the data wins, because it bounds the copies below and is
            // what gets released.
            n = frames;
        }
        if (!handled || frameBytes == 0) {
            VVAL_Log(2, "Unhandled input format : %d channels, %d bits per sample\n", int(fmt.channels), int(fmt.bits));
        } else {
            // Slices that fit the scratch and whose samples fit the block, so
            // a packet of any size is converted whole.
            uint64_t sliceFrames = sizeof d->scratch / frameBytes;
            if (fmt.bits == 16) sliceFrames = std::min<uint64_t>(sliceFrames, kCaptureBlockSamples);
            else {
                // The most input frames whose output fits the block. At 8000 Hz that is 2048 *
                // 8192 >> 14 = 1024 frames, making 2048 samples; at 48000 Hz it is 6144, so the
                // scratch's 2048 mono frames are the limit.
                const uint64_t fit = uint64_t(kCaptureBlockSamples) * CaptureStep(fmt.rate) >> 14;
                // At least one frame, or the slice loop would never advance at a tiny rate.
                sliceFrames = std::min<uint64_t>(sliceFrames, fit > 0 ? fit : 1);
            }
            // Read once per packet, so a start or stop takes effect at a packet's edge. Zeros pass
            // through the same conversion and make as many samples as sound would.
            const bool silent = (flags & kCaptureSilentFlag) || !d->capturing.load();
            for (uint64_t done = 0; done < n;) {
                const uint64_t k = std::min<uint64_t>(sliceFrames, n - done);
                const size_t bytes = size_t(k * frameBytes);
                if (silent || !data) std::memset(d->scratch, 0, bytes);
                else std::memcpy(d->scratch, data + done * frameBytes, bytes);
                const size_t made = CaptureDevice_Convert(d->scratch, uint32_t(k), fmt, d->block, kCaptureBlockSamples);
                SampleRing_Write(&d->ring, d->block, uint64_t(made) * 2);
                done += k;
            }
        }
        hr = ep->ReleaseBuffer(n);
        if (hr < 0) VVAL_Log(2, "m_captureClient->ReleaseBuffer failed to release data : 0x%08x\n", unsigned(hr));
        // A failed release is only logged: hr is overwritten here, so the next size query alone
        // decides whether the loop goes on.
        hr = ep->GetNextPacketSize(&n);
        if (hr < 0) VVAL_Log(2, "m_captureClient->GetNextPacketSize failed : 0x%08x\n", unsigned(hr));
    }
}

// ---- device -----------------------------------------------------------------------------

ALCdevice_capture::~ALCdevice_capture()
{
    // The thread reads its own handle to learn of the stop: cleared after.
    VVAL_ThreadDestroy(thread.load());
    thread.store(nullptr);
    SampleRing_Free(&ring);
}

// Gives no result itself; success shows only in clientReady, which the early returns leave
// untouched.
void ALCdevice_capture::OpenCapture(uint32_t f, uint32_t r)
{
    if (!endpoint) return;
    const CaptureFormat wanted{f, 1, 32};
    captureRate = f, captureChannels = 1, captureBits = 32;
    // In units of 100 ns: 32000 samples at 16000 Hz are 2 whole seconds, so 20000000. The division
    // drops fractions of a second.
    const int64_t duration = f ? int64_t(r / f) * 10000000 : 0;
    CaptureFormat closest;
    const int32_t s = endpoint->IsFormatSupported(wanted, &closest);
    int32_t hr;
    if (s == kCaptureClosest) {
        VVAL_Log(4, "Using audio input with stream format: %d Hz - %d channel(s) - %d bits/sample\n", int(closest.rate),
                 int(closest.channels), int(closest.bits));
        hr = endpoint->Initialize(closest, duration);
        // Packets will arrive in the proposed format, so it replaces the wanted one before the
        // thread exists; CaptureDevice_Poll reads these fields without a lock.
        captureRate = closest.rate, captureChannels = closest.channels, captureBits = closest.bits;
    } else if (s < 0) {
        VVAL_Log(2, "m_pAudioClient->IsFormatSupported failed with return 0x%08x\n", unsigned(s));
        return;
    } else {
        VVAL_Log(4, "Using audio input with stream format: %d Hz - %d channel(s) - %d bits/sample\n", int(f), 1, 32);
        hr = endpoint->Initialize(wanted, duration);
    }
    if (hr < 0) {
        VVAL_Log(2, "m_pAudioClient->GetMixFormat failed with return 0x%08x\n", unsigned(hr));
        return;
    }
    endpoint->Start();
    // The ring comes before the thread, whose first poll may write at once. 32000 samples take
    // 64000 bytes, of which 63998 can be filled.
    SampleRing_Create(&ring, uint64_t(r) * 2);
    clientReady = true;
    thread.store(VVAL_ThreadCreate(CaptureDevice_Thread, this));
}

// The ring is left alone, so samples already captured can be read until the destructor frees it.
void ALCdevice_capture::CloseCapture()
{
    const int32_t hr = endpoint ? endpoint->Stop() : kCaptureOk;
    VVAL_ThreadDestroy(thread.load()); // joined before the endpoint goes
    thread.store(nullptr);
    if (hr < 0) VVAL_Log(2, "m_pAudioClient->Stop failed with return 0x%08x\n", unsigned(hr));
    endpoint.reset();
    clientReady = false;
}

int32_t ALCdevice_capture::AvailableSamples() { return int32_t(SampleRing_Available(&ring) / 2); }

int32_t ALCdevice_capture::CaptureSamples(void* dst, int32_t samples)
{
    if (samples <= 0) return 0;
    // Takes a count of samples but answers a count of bytes: asking for 160 with 100 waiting
    // copies and answers 200.
    return int32_t(SampleRing_Read(&ring, dst, uint64_t(samples) * 2));
}

// The table is copied. The list text stays as it was, so list again before opening, or an index
// counted in the old names goes to the new provider.
void CaptureDevice_SetProvider(const CaptureEndpointProvider* p) { Capture().provider = p ? *p : kBackendProvider; }

const char* CaptureDevice_List()
{
    CaptureState& s = Capture();
    // The zeros left behind the last name serve as the empty text that ends the list.
    std::memset(s.list, 0, sizeof s.list);
    s.names = s.provider.list ? s.provider.list() : std::vector<std::string>{};
    size_t at = 0;
    for (size_t i = 0; i < s.names.size(); ++i) {
        // With 1000 bytes used, a name of 22 bytes fits (1000 + 22 + 2 = 1024) and one of 23 does
        // not.
        const std::string& n = s.names[i];
        // Its NUL and the list's closing empty text must still fit.
        if (at + n.size() + 2 > sizeof s.list) {
            VVAL_Log(2, "out of space for device string %d\n", int(i));
            // Stopping rather than skipping keeps a name's place in the text equal to its index at
            // the provider, which CaptureDevice_Open relies on.
            break;
        }
        std::memcpy(s.list + at, n.c_str(), n.size() + 1);
        at += n.size() + 1;
    }
    return s.list;
}

std::unique_ptr<ALCdevice_capture> CaptureDevice_Open(const char* name)
{
    CaptureState& s = Capture();
    int index = -1;
    int i = 0;
    // The count of names passed becomes the provider's index. Of equal names the first is taken,
    // and a null name matches none.
    for (const char* p = s.list; p < s.list + sizeof s.list && *p; p += std::strlen(p) + 1, ++i) {
        if (name && std::strcmp(p, name) == 0) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        VVAL_Log(2, "could not find device %s\n", name ? name : "");
        return nullptr;
    }
    auto d = std::make_unique<ALCdevice_capture>();
    d->endpoint = s.provider.open ? s.provider.open(index) : nullptr;
    if (!d->endpoint) {
        VVAL_Log(2, "g_pCaptureDeviceCollection->Item %d\n", index);
        return nullptr;
    }
    // The ring holds about two seconds. The capturing flag is still false, so the device delivers
    // silence until CaptureDevice_Start.
    d->OpenCapture(16000, 32000);
    if (!d->clientReady) return nullptr;
    return d;
}

void CaptureDevice_Start(ALCdevice_capture* d)
{
    if (d) d->StartCapture();
}

int32_t CaptureDevice_Samples(ALCdevice_capture* d, void* dst, int32_t samples) { return d ? d->CaptureSamples(dst, samples) : 0; }

// Does not free the device, which stays the caller's; null counts as closed.
bool CaptureDevice_Close(ALCdevice_capture* d)
{
    if (!d) return true;
    d->StopCapture();
    d->CloseCapture();
    return true;
}
