// Output devices: the self-paced null device, the system device through the
// platform backend (SDL2 with its dummy driver) and the device change.
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/audio_mixer.h"
#include "audio/effect.h"
#include "audio/mixer.h"
#include "audio/output_device.h"
#include "audio_fixture.h"
#include "platform/backend.h"

#if __has_include(<SDL.h>)
#include <SDL.h>
#define HV_DEVICE_TEST_SDL 1
#endif

namespace audio_test {
namespace {

// Polls until the predicate holds, at most five seconds of real time.
template <typename F>
bool Eventually(F f)
{
    for (int i = 0; i < 5000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return f();
}

int32_t StateOf(uint32_t s)
{
    int32_t st = 0;
    vvalGetSourcei(s, AL_SOURCE_STATE, &st);
    return st;
}

uint32_t PlayTone(std::vector<int16_t>& data, size_t frames)
{
    data.assign(frames, 8000);
    uint32_t b = 0, s = 0;
    vvalGenBuffers(1, &b);
    vvalBufferData(b, AL_FORMAT_MONO16, data.data(), int32_t(data.size() * 2), 48000);
    vvalGenSources(1, &s);
    vvalSourcei(s, AL_BUFFER, int32_t(b));
    vvalSourcePlay(s);
    return s;
}

// With no output the null device keeps time: 1600-frame periods at 48000 Hz
// on the device clock, so sounds still end.
TEST(Devices, NullDeviceAdvancesSoundsOnTheClock)
{
    Now() = 1000000000;
    InstallTestHooks();
    OutputDevice_Choose(OutputDeviceKind::Null);
    ASSERT_EQ(VVAL_Init(), 0);
    ALCdevice_struct* d = ALCcontext_GetDevice(GetCurrentContext());
    EXPECT_EQ(d->updateSize, 1600u);
    EXPECT_EQ(d->frequency, 48000u);
    EXPECT_EQ(d->format, AL_FORMAT_STEREO16);
    std::vector<int16_t> data;
    const uint32_t s = PlayTone(data, 3000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(StateOf(s), int32_t(AL_WAITING)); // the clock has not moved
    Now() += 34000000;                          // one period
    EXPECT_TRUE(Eventually([&] { return StateOf(s) == int32_t(AL_PLAYING); }));
    Now() += 34000000; // a second period runs past the end of the data
    EXPECT_TRUE(Eventually([&] { return StateOf(s) == int32_t(AL_STOPPED); }));
    VVAL_Quit();
    OutputDevice_Choose(OutputDeviceKind::System);
    VVAL_SetHooks(nullptr);
}

// The system device falls back to the null device, with the two log lines,
// when the backend has no audio out (headless).
TEST(Devices, HeadlessBackendFallsBackToTheNullDevice)
{
    setenv("HOLVANE_HEADLESS", "1", 1);
    Backend_Init(BackendChoice::Headless);
    Logged().clear();
    InstallTestHooks();
    OutputDevice_Choose(OutputDeviceKind::System);
    ASSERT_EQ(VVAL_Init(), 0);
    EXPECT_NE(dynamic_cast<ALCdevice_null*>(ALCcontext_GetDevice(GetCurrentContext())), nullptr);
    EXPECT_TRUE(LogHas("Warning: Could not initialize audio output device. Falling back to dummy device.\n"));
    EXPECT_TRUE(LogHas("Note: No audio will be heard.\n"));
    VVAL_Quit();
    VVAL_SetHooks(nullptr);
    Backend_Shutdown();
    unsetenv("HOLVANE_HEADLESS");
}

// A buffer played through the SDL2 backend's real callback path, with the
// dummy audio driver.
TEST(Devices, SdlDummyDriverPlaysThroughTheCallback)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    PlatformBackend& backend = Backend_Init(BackendChoice::Sdl);
    if (backend.IsHeadless()) {
        Backend_Shutdown();
        GTEST_SKIP() << "SDL2 is not built in";
    }
    Logged().clear();
    VVAL_Hooks h{};
    h.log = TestLog; // the real clock: the callback paces the mix
    VVAL_SetHooks(&h);
    OutputDevice_Choose(OutputDeviceKind::System);
    ASSERT_EQ(VVAL_Init(), 0);
    auto* d = dynamic_cast<ALCdevice_system*>(ALCcontext_GetDevice(GetCurrentContext()));
    ASSERT_NE(d, nullptr) << (Logged().empty() ? "" : Logged().front());
    EXPECT_GT(d->frequency, 0u);
    EXPECT_EQ(FormatBytesPerSample(d->format), 2);
    std::vector<int16_t> data;
    const uint32_t s = PlayTone(data, 2400); // 50 ms
    EXPECT_TRUE(Eventually([&] { return StateOf(s) == int32_t(AL_STOPPED); }));
    uint32_t count = 0, high = 0;
    OutputPeriodList_Records(&count, &high);
    EXPECT_GE(high, 1u);
    VVAL_Quit();
    VVAL_SetHooks(nullptr);
    Backend_Shutdown();
}

#ifdef HV_DEVICE_TEST_SDL
// The SDL device id of the one output open, 0 when none plays.
SDL_AudioDeviceID OpenOutputId()
{
    for (SDL_AudioDeviceID id = 1; id < 64; ++id)
        if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING) return id;
    return 0;
}

void PushDeviceEvent(uint32_t type, uint32_t which, bool capture)
{
    SDL_Event e{};
    e.type = type;
    e.adevice.which = which;
    e.adevice.iscapture = capture ? 1 : 0;
    SDL_PushEvent(&e);
}

// The SDL2 backend's device events, fed through SDL's queue with its dummy
// drivers: the removal of the open output replaces the device and a playing
// sound goes on in the new one; an output that arrives while the null device
// stands in for the system output is taken.
TEST(Devices, SdlDeviceEventsReplaceTheOutput)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    PlatformBackend& backend = Backend_Init(BackendChoice::Sdl);
    if (backend.IsHeadless()) {
        Backend_Shutdown();
        GTEST_SKIP() << "SDL2 is not built in";
    }
    VVAL_Hooks h{};
    h.log = TestLog; // the real clock: the callback paces the mix
    VVAL_SetHooks(&h);
    OutputDevice_InstallDeviceEvents(); // as the audio front's registration does
    OutputDevice_Choose(OutputDeviceKind::System);
    ASSERT_EQ(VVAL_Init(), 0);
    // Reads the backend's messages (where its events are told), then one tick.
    const auto step = [&backend] {
        InputEvent m;
        while (backend.GetEvent(m)) {
        }
        VVAL_Tick();
    };
    const auto device = [] { return ALCcontext_GetDevice(GetCurrentContext()); };
    step(); // what SDL reports of its own start changes nothing
    ASSERT_NE(dynamic_cast<ALCdevice_system*>(device()), nullptr);
    const SDL_AudioDeviceID open = OpenOutputId();
    ASSERT_NE(open, 0u);
    std::vector<int16_t> data;
    const uint32_t s = PlayTone(data, 96000); // two seconds
    const auto offset = [s] {
        int32_t at = 0;
        vvalGetSourcei(s, AL_SAMPLE_OFFSET, &at);
        return at;
    };
    ASSERT_TRUE(Eventually([&] { return offset() > 0; }));

    int32_t opened = OutputDevice_Opened();
    PushDeviceEvent(SDL_AUDIODEVICEREMOVED, open + 7, false); // not ours
    PushDeviceEvent(SDL_AUDIODEVICEREMOVED, open, true);      // a capture device
    PushDeviceEvent(SDL_AUDIODEVICEADDED, 0, false);          // while the system output plays
    step();
    EXPECT_EQ(OutputDevice_Opened(), opened) << "nothing to replace";

    PushDeviceEvent(SDL_AUDIODEVICEREMOVED, open, false);
    step();
    EXPECT_EQ(OutputDevice_Opened(), opened + 1) << "the removed output was replaced";
    ASSERT_NE(dynamic_cast<ALCdevice_system*>(device()), nullptr);
    EXPECT_EQ(StateOf(s), int32_t(AL_PLAYING));
    const int32_t before = offset();
    EXPECT_TRUE(Eventually([&] { return offset() > before; })) << "the sound goes on in the new output";

    // The system output cannot be opened again: the null device stands in,
    // until an output arrives.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    PushDeviceEvent(SDL_AUDIODEVICEREMOVED, OpenOutputId(), false);
    step();
    EXPECT_NE(dynamic_cast<ALCdevice_null*>(device()), nullptr);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    opened = OutputDevice_Opened();
    PushDeviceEvent(SDL_AUDIODEVICEADDED, 0, false);
    step();
    EXPECT_EQ(OutputDevice_Opened(), opened + 1);
    EXPECT_NE(dynamic_cast<ALCdevice_system*>(device()), nullptr) << "the arrival was taken";
    EXPECT_EQ(StateOf(s), int32_t(AL_PLAYING));

    VVAL_Quit();
    VVAL_SetHooks(nullptr);
    Backend_Shutdown();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_VIDEODRIVER");
}
#endif

class DeviceChange : public AudioTest {};

// After a default-device change the new device opens, every effect hears its
// format before it mixes, and effects made for fewer channels stay in bounds.
TEST_F(DeviceChange, EffectsHearTheNewFormatBeforeItMixes)
{
    AudioMixer* m = VVAL_Mixer();
    int32_t delay = -1, trem = -1;
    const double dp[4] = {0, 0.01, 0.5, 0.5};
    ASSERT_EQ(VVAL_EffectCreate(kEffectDelay, dp, &delay), VVAL_OK);
    ASSERT_EQ(VVAL_EffectCreate(kEffectTremolo, nullptr, &trem), VVAL_OK);
    m->MainBus()->AudioBus_SetEffect(0, AudioMixer_GetEffect(m, delay));
    m->MainBus()->AudioBus_SetEffect(1, AudioMixer_GetEffect(m, trem));
    VVAL_EffectFree(trem); // held by the bus slot only
    std::vector<float> tone(9600, 0.5f);
    const uint32_t s = MakeFlatSource(MakeBuffer(AL_FORMAT_MONO_FLOAT32, tone.data(), int32_t(tone.size() * 4), 48000));
    vvalSourcePlay(s);
    Render(480);

    OutputDevice_Choose(OutputDeviceKind::Manual, AL_FORMAT_71CHN32, 44100);
    DefaultDeviceChange_Signal();
    VVAL_Tick();
    device = ALCcontext_GetDevice(GetCurrentContext());
    EXPECT_EQ(device->channels, 8u);
    EXPECT_EQ(device->frequency, 44100u);
    EXPECT_TRUE(device->resync);
    EXPECT_EQ(m->Format().channels, 8);
    EXPECT_EQ(m->Format().sampleRate, 44100);
    const std::vector<float> out = Render(480);
    EXPECT_EQ(out.size(), 480u * 8u);
    EXPECT_NE(out[479 * 8], 0.0f);
    EXPECT_EQ(State(s), int32_t(AL_PLAYING)); // the sound kept its place
    EXPECT_FALSE(DefaultDeviceChange_Take());
}

// The first period of a device made after a change starts where the sound
// would be had the output never stopped: the whole frames since the last
// period's end, less the period about to be mixed, are skipped first, and the
// fraction left over is carried into the next catch-up.
TEST_F(DeviceChange, FirstPeriodCatchesUpWithTheTimeThatPassed)
{
    struct Case {
        int64_t gapNs;   // after the end of the last period
        int32_t skipped; // frames the resync advances
    } const cases[] = {
        {10010417, 0},     // 480.5 frames: just the period itself; half a frame carried
        {100000000, 4320}, // 4800 frames and the half carried
        {20000000, 480},   // 960 frames and the half carried
    };
    for (const Case& c : cases) {
        std::vector<int16_t> data;
        const uint32_t s = PlayTone(data, 48000);
        Now() = 1000000000;
        Render(480); // its end is 10 ms on
        int32_t before = 0;
        vvalGetSourcei(s, AL_SAMPLE_OFFSET, &before);
        ASSERT_EQ(before, 480);
        Now() = 1000000000 + 10000000 + c.gapNs;
        device->resync = true;
        ResyncAfterDeviceChange(device, 480);
        EXPECT_FALSE(device->resync);
        int32_t at = 0;
        vvalGetSourcei(s, AL_SAMPLE_OFFSET, &at);
        EXPECT_EQ(at, 480 + c.skipped) << c.gapNs;
        vvalSourceStopNow(s);
        Render(1);
    }
}

// The two device queries: what each parameter answers with and without a
// device, and the lines the unsupported ones write.
TEST_F(DeviceChange, DeviceQueries)
{
    struct StringCase {
        bool withDevice;
        uint32_t parameter;
        const char* answer; // null: none
        const char* logged; // null: nothing
    } const strings[] = {
        {false, 0x1005, nullptr, nullptr},
        {true, 0x1005, "VVOpenAL Device", nullptr},
        {true, 0x310, nullptr, "VVOpenAl vvalcGetString currently does not support getting the name of a device\n"},
        {true, 0x1004, nullptr, "VVOpenAl vvalcGetIntegerv currently does not support parameter 4100\n"},
    };
    for (const StringCase& c : strings) {
        Logged().clear();
        const char* got = vvalcGetString(c.withDevice ? device : nullptr, c.parameter);
        if (c.answer) EXPECT_STREQ(got, c.answer) << c.parameter;
        else EXPECT_EQ(got, nullptr) << c.parameter;
        if (c.logged) EXPECT_TRUE(LogHas(c.logged)) << c.parameter;
        else EXPECT_TRUE(Logged().empty()) << c.parameter;
    }
    struct IntCase {
        bool withDevice;
        uint32_t parameter;
        int32_t size;
        int32_t want; // the out value afterwards (it starts at -5)
        const char* logged;
    } const ints[] = {
        {true, 0x312, 1, 0, nullptr}, // an output device has no captured samples
        {true, 0x312, 0, -5, nullptr},
        {false, 0x312, 1, -5, nullptr}, // no device: nothing to ask
        {true, 0x1007, 1, -5, "VVOpenAl vvalcGetIntegerv currently does not support parameter 4103\n"},
    };
    for (const IntCase& c : ints) {
        Logged().clear();
        int32_t out = -5;
        vvalcGetIntegerv(c.withDevice ? device : nullptr, c.parameter, c.size, &out);
        EXPECT_EQ(out, c.want) << c.parameter << " " << c.size;
        if (c.logged) EXPECT_TRUE(LogHas(c.logged)) << c.parameter;
        else EXPECT_TRUE(Logged().empty()) << c.parameter;
    }
    EXPECT_EQ(vvalGetError(), 0u); // unsupported parameters set no error
}

} // namespace
} // namespace audio_test
