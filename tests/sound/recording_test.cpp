// Recording inputs reach scripts as event 73: the captured bytes in a new
// buffer, with the input's handle, also for handles past the active count.
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "audio/audio_input.h"
#include "audio/capture_device.h"
#include "sound_fixture.h"

namespace sound_test {
namespace {

// Guards s_packets, which the test fills while the capture thread empties it.
std::mutex s_feedLock;
std::deque<std::vector<float>> s_packets; // mono frames

// Accepts any format and reports success from every call, so only the queued packets decide what
// gets recorded.
class FedEndpoint : public CaptureEndpoint {
public:
    int32_t IsFormatSupported(const CaptureFormat&, CaptureFormat*) override { return kCaptureOk; }
    int32_t Initialize(const CaptureFormat&, int64_t) override { return kCaptureOk; }
    int32_t Start() override { return kCaptureOk; }
    int32_t Stop() override { return kCaptureOk; }
    int32_t GetNextPacketSize(uint32_t* frames) override
    {
        std::lock_guard<std::mutex> g(s_feedLock);
        *frames = s_packets.empty() ? 0 : uint32_t(s_packets.front().size());
        return kCaptureOk;
    }
    int32_t GetBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags) override
    {
        std::lock_guard<std::mutex> g(s_feedLock);
        // The packet moves into the endpoint because the caller reads through the returned pointer
        // after the lock is gone. It stays valid until the next GetBuffer. A packet must be
        // waiting, which GetNextPacketSize tells beforehand.
        current_ = std::move(s_packets.front());
        s_packets.pop_front();
        *data = reinterpret_cast<const uint8_t*>(current_.data());
        *frames = uint32_t(current_.size());
        *flags = 0;
        return kCaptureOk;
    }
    int32_t ReleaseBuffer(uint32_t) override { return kCaptureOk; }

private:
    std::vector<float> current_;
};

std::vector<std::string> FedList() { return {"Fed Microphone", "Fed Line In"}; }
// Every input gets its own endpoint, but all of them draw from the one queue. A test with two
// active inputs could not tell which of them takes a packet.
std::unique_ptr<CaptureEndpoint> FedOpen(int) { return std::make_unique<FedEndpoint>(); }

class SoundRecording : public SoundGame {
protected:
    void SetUp() override
    {
        SoundGame::SetUp();
        // Static, so that the provider outlives this function. It is set before any test starts
        // the game.
        static const CaptureEndpointProvider provider = {FedList, FedOpen};
        CaptureDevice_SetProvider(&provider);
    }
    void TearDown() override
    {
        // The game stops first, while the provider is still in place.
        SoundGame::TearDown();
        CaptureDevice_SetProvider(nullptr);
    }
    static void Feed(size_t frames)
    {
        std::lock_guard<std::mutex> g(s_feedLock);
        s_packets.emplace_back(frames, 0.25f);
    }
    // Frames until n recording events arrived (the capture thread fills the ring).
    void FramesUntilRecorded(size_t n)
    {
        // The time limit turns a missing event into a failed check in the test instead of an
        // endless loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (EventsOf(73).size() < n && std::chrono::steady_clock::now() < deadline) {
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(SoundRecording, CapturedBytesArriveWithTheirHandle)
{
    ASSERT_TRUE(Start()) << console;
    Frame();
    // One for each name in FedList.
    EXPECT_EQ(Number("audio_get_recorder_count", {}), 2);
    const double first = Number("audio_start_recording", {Num(0)});
    const double second = Number("audio_start_recording", {Num(1)});
    ASSERT_GE(first, 0) << lastError;
    ASSERT_GT(second, first) << lastError;
    // The first input stops: the one left holds a handle past the active count.
    EXPECT_EQ(Number("audio_stop_recording", {Num(first)}), 0);
    // Fed only after the first input has stopped, so the packet can go to no one but the second.
    Feed(160);
    FramesUntilRecorded(1);
    const auto recorded = EventsOf(73);
    ASSERT_EQ(recorded.size(), 1u) << console;
    EXPECT_EQ(recorded[0]->Num("channel_index"), second);
    EXPECT_EQ(recorded[0]->Num("data_len"), 320); // 160 samples, 16-bit
    EXPECT_GE(recorded[0]->Num("buffer_id"), 0);
    EXPECT_EQ(Number("audio_stop_recording", {Num(second)}), 0);
}

} // namespace
} // namespace sound_test
