// The library's lifecycle: the hook installers and their refusals, resources
// given back through the hooks that made them, sounds and groups filed
// before start-up, the state after start-up, and the engine queries.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "audio/audio_group.h"
#include "audio/emitters.h"
#include "audio/listener.h"
#include "audio/audio_hooks.h"
#include "platform/console.h"
#include "sound_fixture.h"

namespace audio_test {
namespace {

// The suffix names the hook set whose function was called. Creation is counted for A only, because
// both sets share the creating functions and differ in the releasing ones.
int g_allocsA = 0, g_freesA = 0, g_freesB = 0, g_mutexesA = 0, g_mutexDestroysA = 0, g_mutexDestroysB = 0;
void* AllocA(size_t n)
{
    ++g_allocsA;
    return std::calloc(1, n);
}
void FreeA(void* p)
{
    ++g_freesA;
    std::free(p);
}
void FreeB(void* p)
{
    ++g_freesB;
    std::free(p);
}
// Fills the required slot so that the set counts as complete; a call to it would report failure.
void* ReallocNone(void*, size_t) { return nullptr; }
// One byte from malloc serves as a distinct non-null handle. Nothing is really locked, which is
// enough for a test that uses the lock from a single thread.
void* MutexCreateA()
{
    ++g_mutexesA;
    return std::malloc(1);
}
void MutexDestroyA(void* m)
{
    ++g_mutexDestroysA;
    std::free(m);
}
void MutexDestroyB(void* m)
{
    ++g_mutexDestroysB;
    std::free(m);
}
void MutexNothing(void*) {}

TEST(Lifecycle, InstallersRefuseIncompleteSetsAndKeepTheEarlierOne)
{
    Logged().clear();
    InstallTestHooks();
    const VVAL_AllocatorHooks a = {AllocA, ReallocNone, FreeA};
    ASSERT_EQ(VVAL_SetAllocatorHooks(&a), VVAL_OK);
    const VVAL_AllocatorHooks partial = {AllocA, ReallocNone, nullptr};
    // The setters run while this array is being initialised, in the order written. The thread
    // hooks are therefore refused last, and theirs is the message that the first check of the last
    // error finds.
    struct Case {
        int32_t got;
        const char* text;
    } cases[] = {
        {VVAL_SetAllocatorHooks(&partial), "Required allocator function was not supplied\n"},
        {[] {
             const VVAL_LogHook none = {nullptr};
             return VVAL_SetLogHook(&none);
         }(),
         "Required logging function was not supplied\n"},
        {[] {
             const VVAL_MutexHooks m = {MutexCreateA, MutexDestroyA, nullptr, MutexNothing};
             return VVAL_SetMutexHooks(&m);
         }(),
         "Required mutex function was not supplied\n"},
        {[] {
             const VVAL_ThreadHooks t = {nullptr, nullptr, nullptr, nullptr};
             return VVAL_SetThreadHooks(&t);
         }(),
         "Required thread function was not supplied\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, VVAL_ERR_NULL) << c.text;
    EXPECT_STREQ(VVAL_GetLastError(), "Required thread function was not supplied\n");
    // A second refusal of the allocator set shows that the last error follows the latest failure.
    EXPECT_EQ(VVAL_SetAllocatorHooks(&partial), VVAL_ERR_NULL);
    EXPECT_STREQ(VVAL_GetLastError(), "Required allocator function was not supplied\n");
    EXPECT_EQ(VVAL_GetHooks().free, FreeA); // the earlier set stays
    EXPECT_EQ(VVAL_GetHooks().log, TestLog);
    // A null pointer asks for the defaults and succeeds, unlike a set that is supplied but
    // incomplete.
    ASSERT_EQ(VVAL_SetAllocatorHooks(nullptr), VVAL_OK);
    EXPECT_NE(VVAL_GetHooks().free, FreeA); // the defaults
    // Drops the test's hooks so that later tests do not inherit them.
    VVAL_SetHooks(nullptr);
}

// The default log hook writes the formatted text to the standard output and
// nowhere else (the host's consoles are the host's own hook).
std::string g_consoleSeen;
void SeeConsole(const char* text) { g_consoleSeen += text; }

TEST(Lifecycle, DefaultLogWritesToStandardOutputOnly)
{
    ASSERT_EQ(VVAL_SetLogHook(nullptr), VVAL_OK);
    g_consoleSeen.clear();
    // With this callback in place, any text the default hook sent to the console would be
    // collected in g_consoleSeen, which must stay empty.
    g_ConsoleSettings.outputCallback = SeeConsole;
    testing::internal::CaptureStdout();
    VVAL_Log(3, "Warning: Source pitch was clipped to %f\n", 4.0);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Removed before the checks, so the callback is gone whatever their outcome.
    g_ConsoleSettings.outputCallback = nullptr;
    EXPECT_EQ(printed, "Warning: Source pitch was clipped to 4.000000\n");
    EXPECT_EQ(g_consoleSeen, "");
    VVAL_SetHooks(nullptr);
}

// The default stop-and-join raises the resource-deadlock error when a thread
// asks it for itself, and leaves the record to its owner.
std::atomic<void*> g_selfHandle{nullptr};
// Outcome of the thread's attempt: 0 not finished, 1 the expected deadlock error, 2 another system
// error, 3 the call returned without throwing.
std::atomic<int> g_selfJoin{0};

TEST(Lifecycle, DefaultStopAndJoinRefusesTheThreadItself)
{
    VVAL_SetHooks(nullptr);
    g_selfHandle = nullptr;
    g_selfJoin = 0;
    void* h = VVAL_ThreadCreate(
        [](void*) -> int64_t {
            // The thread cannot know its own handle until the creating call has returned in the
            // owner, so it yields until the owner publishes it.
            void* me = nullptr;
            while (!(me = g_selfHandle.load())) std::this_thread::yield();
            try {
                VVAL_ThreadDestroy(me);
                g_selfJoin = 3;
            } catch (const std::system_error& e) {
                g_selfJoin = e.code() == std::errc::resource_deadlock_would_occur ? 1 : 2;
            }
            return 0;
        },
        nullptr);
    ASSERT_NE(h, nullptr);
    // Must come before the join below: without the handle the thread would spin for ever and the
    // join would never return.
    g_selfHandle = h;
    // This join must still work after the refused attempt, and it ensures that the outcome is
    // stored before it is read.
    VVAL_ThreadDestroy(h); // the owner's join
    EXPECT_EQ(g_selfJoin.load(), 1);
}

// A block or lock made before the host installs its hooks goes back through
// the hooks that made it, never through the later set.
TEST(Lifecycle, ResourcesReturnThroughTheHooksThatMadeThem)
{
    // The counters are globals shared by the tests of this file, so they start again from zero
    // here.
    g_allocsA = g_freesA = g_freesB = g_mutexesA = g_mutexDestroysA = g_mutexDestroysB = 0;
    const VVAL_AllocatorHooks a = {AllocA, ReallocNone, FreeA};
    const VVAL_MutexHooks ma = {MutexCreateA, MutexDestroyA, MutexNothing, MutexNothing};
    ASSERT_EQ(VVAL_SetAllocatorHooks(&a), VVAL_OK);
    ASSERT_EQ(VVAL_SetMutexHooks(&ma), VVAL_OK);
    {
        // The block and the lock are both made while set A is installed, and both outlive the
        // switch to set B.
        VvalBlock<uint8_t> block(64);
        auto lock = std::make_unique<VvalMutex>();
        lock->Lock();
        lock->Unlock();
        // Set B differs from A only in how it releases, so the free and destroy counters alone
        // tell which set was used.
        const VVAL_AllocatorHooks b = {AllocA, ReallocNone, FreeB};
        const VVAL_MutexHooks mb = {MutexCreateA, MutexDestroyB, MutexNothing, MutexNothing};
        ASSERT_EQ(VVAL_SetAllocatorHooks(&b), VVAL_OK);
        ASSERT_EQ(VVAL_SetMutexHooks(&mb), VVAL_OK);
        // The move hands over the memory together with its duty to return through set A. The
        // allocation count staying at 1 shows that nothing was copied into a new block.
        VvalBlock<uint8_t> moved(std::move(block));
        EXPECT_EQ(g_allocsA, 1);
        EXPECT_EQ(g_mutexesA, 1);
    }
    // A single free for two block objects also shows that the moved-from one releases nothing.
    EXPECT_EQ(g_freesA, 1);
    EXPECT_EQ(g_freesB, 0);
    EXPECT_EQ(g_mutexDestroysA, 1);
    EXPECT_EQ(g_mutexDestroysB, 0);
    VVAL_SetHooks(nullptr);
}

// The data file's reader files sounds and groups before start-up; start-up
// prepares group 0, whose loaded event arrives at the first tick.
class BeforeStart : public AudioTest {
protected:
    void SetUp() override
    {
        // Switched off before anything is loaded, and switched on again in TearDown after the
        // library has stopped.
        VVAL_SetDecoderThreads(false);
        int32_t id = -1;
        ASSERT_EQ(VVAL_GroupCreate("audiogroup_default", &id), VVAL_OK);
        ASSERT_EQ(id, 0);
        SoundAssetDesc d;
        d.name = "snd_early";
        d.duration = 0.01f;
        ASSERT_EQ(VVAL_AudioAdd(&d, &sound), VVAL_OK);
        // The 960 bytes form 480 little-endian 16-bit samples. Setting each high byte to 0x20
        // makes every sample 0x2000 = 8192, which is 0.25 of full scale.
        DataFile::WaveDesc w;
        w.samples.assign(960, 0);
        for (size_t i = 1; i < w.samples.size(); i += 2) w.samples[i] = 0x20; // 8192
        const std::vector<uint8_t> file = DataFile::WaveImage(w);
        // The image is a 4-byte length followed by the wave file itself. Passing one byte less
        // than the full size makes that length reach past the end.
        image.resize(4 + file.size());
        const uint32_t n = uint32_t(file.size());
        std::memcpy(image.data(), &n, 4);
        std::memcpy(image.data() + 4, file.data(), file.size());
        // Refused: a length past the image (outside input).
        EXPECT_EQ(VVAL_GroupSetAudioData(0, 0, image.data(), image.size() - 1), VVAL_ERR_FAILED);
        EXPECT_EQ(VVAL_GroupSetAudioData(0, 3, image.data(), image.size()), VVAL_ERR_INVALID_HANDLE);
        EXPECT_STREQ(VVAL_GetLastError(),
                     "An audio asset from the given audio group with the given index could not be found\n");
        ASSERT_EQ(VVAL_GroupSetAudioData(0, 0, image.data(), image.size()), VVAL_OK);
        // Start-up must come after the data is handed over; reversing the two would test loading
        // into a running library instead.
        AudioTest::SetUp();
    }
    void TearDown() override
    {
        AudioTest::TearDown();
        VVAL_SetDecoderThreads(true);
    }
    int32_t sound = -1;
    // Kept as a member so that the bytes outlive SetUp and are still there while the test plays
    // the sound.
    std::vector<uint8_t> image;
};

TEST_F(BeforeStart, StartUpPreparesGroupZeroAndAnswersItsState)
{
    // A buffer already exists here although the test has not asked for the group to be loaded.
    EXPECT_GT(Audio_GetSound(sound)->bufferId, 0);
    int32_t state = -1;
    ASSERT_EQ(VVAL_GroupGetState(0, &state), VVAL_OK);
    EXPECT_EQ(state, 2);
    double progress = 0;
    VVAL_GroupGetLoadProgress(0, &progress);
    EXPECT_EQ(progress, 100.0);
    int32_t loaded = -1;
    // The loaded event needs this tick to arrive. It is handed out once, so the second pop finds
    // nothing pending.
    VVAL_Tick();
    ASSERT_EQ(VVAL_GroupPopLoadedEvent(&loaded), VVAL_OK);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(VVAL_GroupPopLoadedEvent(&loaded), VVAL_NOTHING_PENDING);
    EXPECT_EQ(VVAL_GroupUnload(0), VVAL_ERR_STATE);
    EXPECT_STREQ(VVAL_GetLastError(), "Failed to unload audio group\n");
    const char* name = "x";
    // Asking the name of an unknown group succeeds with an empty string, whereas asking its state
    // fails with an invalid handle.
    ASSERT_EQ(VVAL_GroupGetName(9, &name), VVAL_OK);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(VVAL_GroupGetState(9, &state), VVAL_ERR_INVALID_HANDLE);
    EXPECT_STREQ(VVAL_GetLastError(), "Index did not map to an existing audio group\n");

    // The sound plays from the data handed over before start-up.
    SoundPlayParams p;
    InitSoundPlayParams(&p);
    p.sound = sound;
    int32_t voice = -1;
    ASSERT_EQ(VVAL_AudioPlay(&p, &voice), VVAL_OK);
    EXPECT_EQ(voice, 400001);
    // Index 6 is the left sample of frame 3: 0.25 from the wave times 0.7071 for a centred sound
    // on stereo gives 0.17678.
    EXPECT_FLOAT_EQ(Render(4)[6], 0.176776692f);

    // The state after start-up and the engine queries.
    float data[12] = {};
    ASSERT_EQ(VVAL_ListenerGetData(0, data), VVAL_OK);
    EXPECT_EQ(data[8], 1.0f);  // looking along +z
    EXPECT_EQ(data[10], 1.0f); // up +y
    EXPECT_EQ(Emitters_GetFalloffModel(), 0);
    EXPECT_EQ(GetCurrentContext()->distanceModel, AL_INVERSE_DISTANCE);
    uint8_t available = 0;
    VVAL_EngineIsAvailable(&available);
    EXPECT_EQ(available, 1);
    int32_t rate = 0;
    ASSERT_EQ(VVAL_EngineGetSampleRate(&rate), VVAL_OK);
    EXPECT_EQ(rate, 48000);
    double v = 0;
    VVAL_DbToLin(0, &v);
    EXPECT_EQ(v, 1.0);
    // Decibels convert as 10^(dB / 20), so -20 gives 0.1. In the other direction a linear 0 yields
    // minus infinity rather than an error.
    VVAL_DbToLin(-20, &v);
    EXPECT_DOUBLE_EQ(v, 0.1);
    VVAL_LinToDb(1, &v);
    EXPECT_EQ(v, 0.0);
    VVAL_LinToDb(0, &v);
    EXPECT_EQ(v, -INFINITY);
    EXPECT_EQ(VVAL_DbToLin(0, nullptr), VVAL_ERR_NULL);
}

} // namespace
} // namespace audio_test
