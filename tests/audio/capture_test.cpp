// The capture device over synthetic endpoints: format negotiation, packets
// converted to 16000 Hz mono 16-bit into the ring, packets larger than the
// scratch, silence before the start, and the ring's whole-sample rule.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "audio/audio_input.h"
#include "audio/capture_device.h"
#include "audio_fixture.h"

namespace audio_test {
namespace {

// The tests push packets of floats into one shared, locked feed, and a fake endpoint hands them to
// the capture code, whose output is read back and compared with values worked out here. The
// provider is two plain functions, so a test and the endpoint opened for it meet only through this
// static feed. The fixture resets the feed and installs the provider before a test, and closes the
// device before removing the provider. A test sets the proposed format before opening, as
// negotiation happens then, and pushes packets afterwards. Since packets arrive asynchronously,
// tests poll with a deadline before they assert.
struct Synthetic {
    std::mutex m;
    std::deque<std::vector<float>> packets; // interleaved frames
    CaptureFormat proposed{16000, 1, 32};
    bool propose = false;
    uint32_t channels = 1;
    uint32_t overAnnounce = 0; // frames the packet size claims beyond the packet
};
Synthetic& Feed()
{
    static Synthetic s;
    return s;
}

class SyntheticEndpoint : public CaptureEndpoint {
public:
    // With no proposal set, the requested format is accepted as it stands. Otherwise the closest
    // format is filled in and the distinct return code tells the caller to look at it.
    int32_t IsFormatSupported(const CaptureFormat&, CaptureFormat* closest) override
    {
        if (!Feed().propose) return kCaptureOk;
        *closest = Feed().proposed;
        return kCaptureClosest;
    }
    int32_t Initialize(const CaptureFormat& f, int64_t) override
    {
        // Kept because the feed stores bare floats: packet sizes in frames come from dividing by
        // this count, so 960 floats at 2 channels are 480 frames.
        Feed().channels = f.channels;
        return kCaptureOk;
    }
    int32_t Start() override { return kCaptureOk; }
    int32_t Stop() override { return kCaptureOk; }
    // An empty queue gives 0 even when an excess is set, which tells the caller there is nothing
    // to fetch. The excess is added only to a real packet.
    int32_t GetNextPacketSize(uint32_t* frames) override
    {
        std::lock_guard<std::mutex> g(Feed().m);
        *frames = Feed().packets.empty() ? 0
                                         : uint32_t(Feed().packets.front().size() / Feed().channels) + Feed().overAnnounce;
        return kCaptureOk;
    }
    // Needs a nonzero packet size first, since the front of the queue is taken without a check.
    // The frame count here is the true one, without the excess announced before.
    int32_t GetBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags) override
    {
        std::lock_guard<std::mutex> g(Feed().m);
        // The packet moves into a member because the caller gets a bare pointer into it. That
        // pointer holds until the next call replaces the packet, so releasing has nothing to do.
        current_ = std::move(Feed().packets.front());
        Feed().packets.pop_front();
        *data = reinterpret_cast<const uint8_t*>(current_.data());
        *frames = uint32_t(current_.size() / Feed().channels);
        *flags = 0;
        return kCaptureOk;
    }
    int32_t ReleaseBuffer(uint32_t) override { return kCaptureOk; }

private:
    std::vector<float> current_;
};

std::vector<std::string> SyntheticList() { return {"Line In", "Synthetic Microphone"}; }
std::unique_ptr<CaptureEndpoint> SyntheticOpen(int) { return std::make_unique<SyntheticEndpoint>(); }

class Capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Logged().clear();
        InstallTestHooks();
        // Static because the provider is handed over by address and must outlive this function.
        static const CaptureEndpointProvider p = {SyntheticList, SyntheticOpen};
        CaptureDevice_SetProvider(&p);
        std::lock_guard<std::mutex> g(Feed().m);
        Feed().packets.clear();
        Feed().propose = false;
        Feed().overAnnounce = 0;
    }
    void TearDown() override
    {
        // Closing takes the raw pointer and comes before the owner frees the device, while the
        // provider and hooks are still in place.
        if (device) CaptureDevice_Close(device.get());
        device.reset();
        CaptureDevice_SetProvider(nullptr);
        VVAL_SetHooks(nullptr);
    }
    void Push(std::vector<float> p)
    {
        std::lock_guard<std::mutex> g(Feed().m);
        Feed().packets.push_back(std::move(p));
    }
    // Waits until the capture thread has written n samples in all.
    void WaitFor(int32_t n)
    {
        // What counts is the samples still unread, so a test that has read some waits only for the
        // rest. Running out of time is not reported here, which is why callers check the count
        // again.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Available() < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Open()
    {
        // The names come back as one block, each ended by a NUL. "Line In" takes 7 characters and
        // its NUL, so the second name starts at byte 8.
        const char* list = vvalcGetString(nullptr, 0x310);
        ASSERT_STREQ(list, "Line In");
        ASSERT_STREQ(list + 8, "Synthetic Microphone");
        device = CaptureDevice_Open("Synthetic Microphone");
        ASSERT_NE(device, nullptr);
    }
    int32_t Available()
    {
        // Starts at -1 so that a query which writes nothing cannot pass for an empty ring.
        int32_t n = -1;
        vvalcGetIntegerv(device.get(), 0x312, 1, &n);
        return n;
    }

    std::unique_ptr<ALCdevice_capture> device;
};

TEST_F(Capture, MonoFloatAt16kPassesOneSamplePerFrame)
{
    Open();
    EXPECT_TRUE(LogHas("Using audio input with stream format: 16000 Hz - 1 channel(s) - 32 bits/sample\n"));
    // Before the start: silence flows in for every packet.
    Push(std::vector<float>(160, 0.5f));
    WaitFor(160);
    EXPECT_EQ(Available(), 160);
    // Filled with 7 so that the zeros checked below must have been written by the read. The
    // request is counted in samples but the result in bytes: 160 samples give 320.
    std::vector<int16_t> got(400, 7);
    EXPECT_EQ(CaptureDevice_Samples(device.get(), got.data(), 400), 320); // only what is there
    for (int i = 0; i < 160; ++i) ASSERT_EQ(got[size_t(i)], 0);

    // The silence has been drained by now, so the next 1600 samples counted are all sound.
    CaptureDevice_Start(device.get());
    std::vector<float> p(1600);
    for (size_t i = 0; i < p.size(); ++i) p[i] = float(std::sin(double(i) * 0.05)) * 1.5f; // peaks clip
    Push(p);
    WaitFor(1600);
    ASSERT_EQ(Available(), 1600);
    EXPECT_EQ(CaptureDevice_Samples(device.get(), got.data(), 400), 800);
    for (size_t i = 0; i < 400; ++i) {
        // Scaling cuts toward zero and then clamps: a peak of 1.5 gives about 49150 and is held at
        // 32767.
        const double want = std::trunc(double(p[i]) * 32767.0);
        ASSERT_EQ(got[i], int16_t(std::clamp(want, -32768.0, 32767.0))) << i;
    }
}

TEST_F(Capture, StereoAt48kTakesEveryThirdFrameAveraged)
{
    Feed().propose = true;
    Feed().proposed = CaptureFormat{48000, 2, 32};
    Open();
    EXPECT_TRUE(LogHas("Using audio input with stream format: 48000 Hz - 2 channel(s) - 32 bits/sample\n"));
    CaptureDevice_Start(device.get());
    std::vector<float> p(2 * 480);
    for (size_t f = 0; f < 480; ++f) p[2 * f] = float(f) / 1000.0f, p[2 * f + 1] = -float(f) / 4000.0f;
    Push(p);
    WaitFor(160);
    ASSERT_EQ(Available(), 160);
    std::vector<int16_t> got(160);
    CaptureDevice_Samples(device.get(), got.data(), 160);
    for (size_t i = 0; i < 160; ++i) {
        // 48000 / 16000 = 3, so sample i comes from frame 3i. For i = 1 the channels scale to
        // about 98.3 and -24.6, whose mean of 36.86 is cut to 36.
        const size_t f = 3 * i;
        const double want = std::trunc((double(p[2 * f] * 32767.0f) + double(p[2 * f + 1] * 32767.0f)) * 0.5);
        ASSERT_EQ(got[i], int16_t(want)) << i;
    }
}

// A packet far beyond the 8192-byte scratch is converted whole, slice by slice.
TEST_F(Capture, LargePacketsAreConvertedInSlices)
{
    Open();
    CaptureDevice_Start(device.get());
    std::vector<float> big(10000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = float(i % 100) / 100.0f;
    Push(big);
    WaitFor(10000);
    ASSERT_EQ(Available(), 10000);
    std::vector<int16_t> got(10000);
    EXPECT_EQ(CaptureDevice_Samples(device.get(), got.data(), 10000), 20000);
    for (size_t i = 0; i < big.size(); ++i) ASSERT_EQ(got[i], int16_t(std::trunc(double(big[i]) * 32767.0))) << i;

    // At 8000 Hz every frame gives two samples: still no slice overflows the block.
    CaptureFormat slow{8000, 1, 32};
    // At 8000 Hz, 1024 frames make 2048 samples, which fit the block, while 1025 would make 2050.
    // Nothing is converted in part: the result is 0, as it is for three channels or a zero rate.
    std::vector<int16_t> out(kCaptureBlockSamples);
    const std::vector<float> in(1024, 0.25f);
    EXPECT_EQ(CaptureDevice_Convert(in.data(), 1024, slow, out.data(), out.size()), 2048u);
    EXPECT_EQ(CaptureDevice_Convert(in.data(), 1025, slow, out.data(), out.size()), 0u); // would overflow: dropped
    CaptureFormat odd{16000, 3, 32};
    EXPECT_EQ(CaptureDevice_Convert(in.data(), 10, odd, out.data(), out.size()), 0u);
    CaptureFormat zero{0, 1, 32};
    EXPECT_EQ(CaptureDevice_Convert(in.data(), 10, zero, out.data(), out.size()), 0u);
}

TEST_F(Capture, RingHoldsWholeSamplesAndNeverOverwrites)
{
    SampleRing ring;
    // One byte of the capacity stays unused, leaving 63999, and the count is then rounded down to
    // an even 63998.
    ASSERT_TRUE(SampleRing_Create(&ring, 64000));
    std::vector<uint8_t> data(70000, 0x11);
    EXPECT_EQ(SampleRing_Write(&ring, data.data(), data.size()), 63998u); // 63999 would split a sample
    EXPECT_EQ(SampleRing_Available(&ring), 63998u);
    EXPECT_EQ(SampleRing_Write(&ring, data.data(), 2), 0u);
    std::vector<uint8_t> out(100);
    EXPECT_EQ(SampleRing_Read(&ring, out.data(), 100), 100u);
    // The read freed 100 bytes, and an odd request of 101 is also cut to whole samples.
    EXPECT_EQ(SampleRing_Write(&ring, data.data(), 101), 100u);
    // Wrapping at the end of the storage keeps the bytes in order.
    SampleRing small;
    // Seven bytes hold six. After 4 are written and 2 read, the second write fills the ring and
    // has to run past the end of the storage.
    SampleRing_Create(&small, 7);
    const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    uint8_t r[6] = {};
    SampleRing_Write(&small, a, 4);
    SampleRing_Read(&small, r, 2);
    EXPECT_EQ(SampleRing_Write(&small, b, 4), 4u);
    EXPECT_EQ(SampleRing_Read(&small, r, 6), 6u);
    const uint8_t want[6] = {3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(r, want, 6), 0);
}

// A packet shorter than its announced size is reported and taken at the size
// the endpoint handed over: nothing is read beyond it.
TEST_F(Capture, APacketShorterThanAnnouncedIsTakenAtItsOwnSize)
{
    Open();
    CaptureDevice_Start(device.get());
    {
        std::lock_guard<std::mutex> g(Feed().m);
        // Set before the packet is pushed, so the announced size is already 160 when its 100
        // frames are seen.
        Feed().overAnnounce = 60;
    }
    Push(std::vector<float>(100, 0.25f));
    WaitFor(100);
    EXPECT_EQ(Available(), 100);
    EXPECT_TRUE(LogHas("m_captureClient->GetBuffer returning pNumFramesToRead not as expected (100 != 160)\n"));
}

TEST_F(Capture, UnknownNamesAreRefused)
{
    vvalcGetString(nullptr, 0x310);
    EXPECT_EQ(CaptureDevice_Open("Nobody"), nullptr);
    EXPECT_TRUE(LogHas("could not find device Nobody\n"));
}

std::vector<std::string>& LongNames()
{
    // Static because the provider's list function takes no arguments, so each case passes its
    // names through here.
    static std::vector<std::string> names;
    return names;
}
std::vector<std::string> LongNameList() { return LongNames(); }

// The 1024-byte list takes names while each, its NUL and the list's closing
// empty text fit; the first that does not is reported and ends the list.
TEST_F(Capture, DeviceListRunsOutOfSpace)
{
    static const CaptureEndpointProvider p = {LongNameList, SyntheticOpen};
    CaptureDevice_SetProvider(&p);
    // Two names of 500 need 501 bytes each plus the closing one, 1003 in all; a third would need
    // 1504. A single name of 1022 fills exactly 1024, and one of 1023 would need 1025.
    struct Case {
        std::vector<size_t> lengths;
        size_t listed;
        const char* logged; // null: nothing
    } const cases[] = {
        {{500, 500}, 2, nullptr},
        {{500, 500, 500}, 2, "out of space for device string 2\n"},
        {{1022}, 1, nullptr},
        {{1023}, 0, "out of space for device string 0\n"}, // no room left for the closing empty text
        {{}, 0, nullptr},
    };
    for (const Case& c : cases) {
        Logged().clear();
        LongNames().clear();
        for (size_t i = 0; i < c.lengths.size(); ++i) LongNames().push_back(std::string(c.lengths[i], char('a' + i)));
        const char* list = vvalcGetString(nullptr, 0x310);
        size_t listed = 0, at = 0;
        // Steps from name to name until an empty text. The bound keeps the walk inside the list if
        // that text is absent, and the check after the loop then fails.
        while (at < kCaptureListBytes && list[at]) {
            EXPECT_EQ(std::string(list + at), LongNames()[listed]);
            at += std::strlen(list + at) + 1;
            ++listed;
        }
        EXPECT_LT(at, kCaptureListBytes) << "the list ends with an empty text";
        EXPECT_EQ(listed, c.listed) << c.lengths.size();
        if (c.logged) EXPECT_TRUE(LogHas(c.logged));
        else EXPECT_TRUE(Logged().empty());
    }
}

// Recording inputs through the library's entries: handles reused oldest
// freed first, one input per device, and synthetic packets read back.
TEST_F(Capture, InputHandlesReadSyntheticPackets)
{
    int32_t count = 0;
    ASSERT_EQ(VVAL_InputGetCount(&count), VVAL_OK);
    EXPECT_EQ(count, 2);
    const char* name = nullptr;
    ASSERT_EQ(VVAL_InputGetInfo(1, &name), VVAL_OK);
    EXPECT_STREQ(name, "Synthetic Microphone");
    EXPECT_EQ(VVAL_InputGetInfo(2, &name), VVAL_ERR_INVALID_HANDLE);
    EXPECT_STREQ(VVAL_GetLastError(), "Index did not map to an existing audio input device\n");
    int32_t mic = -1, line = -1, again = -1;
    // The argument is a device index and the result a handle, and the two differ: device 1 gets
    // handle 0, then device 0 gets handle 1.
    ASSERT_EQ(VVAL_InputStart(1, &mic), VVAL_OK);
    EXPECT_EQ(mic, 0);
    EXPECT_EQ(VVAL_InputStart(1, &again), VVAL_ERR_STATE);
    EXPECT_STREQ(VVAL_GetLastError(), "Audio input device is already active\n");
    ASSERT_EQ(VVAL_InputStart(0, &line), VVAL_OK);
    EXPECT_EQ(line, 1);
    ASSERT_EQ(VVAL_InputStop(mic), VVAL_OK);
    EXPECT_EQ(VVAL_InputStop(mic), VVAL_ERR_INVALID_HANDLE);
    EXPECT_STREQ(VVAL_GetLastError(), "Handle did not map to an active audio input\n");
    ASSERT_EQ(VVAL_InputStart(1, &mic), VVAL_OK);
    EXPECT_EQ(mic, 0); // the freed handle comes back
    ASSERT_EQ(VVAL_InputStop(line), VVAL_OK);
    ASSERT_EQ(VVAL_InputGetActiveCount(&count), VVAL_OK);
    EXPECT_EQ(count, 1);

    // Pushed only after the other input has stopped, since both endpoints draw from the same feed
    // and either could take the packet.
    Push(std::vector<float>(160, 0.5f));
    int32_t bytes = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // This count is in bytes, so 160 samples show as 320.
    while (bytes < 320 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(VVAL_InputGetAvailable(mic, &bytes), VVAL_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(bytes, 320);
    EXPECT_EQ(VVAL_InputGetData(mic, nullptr, 2), VVAL_ERR_NULL);
    std::vector<int16_t> got(160, 7);
    // The size of 7 is refused for being odd; the -2 below is even, so it reaches the separate
    // check for negative sizes.
    EXPECT_EQ(VVAL_InputGetData(mic, got.data(), 7), VVAL_ERR_RANGE);
    EXPECT_STREQ(VVAL_GetLastError(), "Requested audio input data size must be a multiple of 2\n");
    EXPECT_EQ(VVAL_InputGetData(mic, got.data(), -2), VVAL_ERR_RANGE);
    EXPECT_STREQ(VVAL_GetLastError(), "Requested audio input data size cannot be less than 0\n");
    ASSERT_EQ(VVAL_InputGetData(mic, got.data(), 320), VVAL_OK);
    // 0.5 * 32767 = 16383.5, cut to 16383. Sound rather than silence shows that starting the input
    // also started its capture.
    for (int16_t v : got) ASSERT_EQ(v, 16383);
    VVAL_InputGetAvailable(mic, &bytes);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(VVAL_InputStop(5), VVAL_ERR_INVALID_HANDLE);
    ASSERT_EQ(VVAL_InputStop(mic), VVAL_OK);
    // These inputs were opened through the library and not through the fixture's device, so the
    // teardown does not close them.
    AudioInputs_Clear();
}

} // namespace
} // namespace audio_test
