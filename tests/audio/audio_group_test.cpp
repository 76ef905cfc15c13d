// Audio groups: loading on a worker from a group file, the state lines, the
// loaded queue that becomes the load event, progress, unloading, and damaged
// group files (outside input).
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "datafile/audio_group_file.h"
#include "ogg_fixture.h"
#include "sound_fixture.h"

namespace audio_test {
namespace {

class AudioGroups : public SoundTest {
protected:
    // A sound of a group whose data comes from the group file's entry index.
    int32_t AddGroupAsset(const char* name, int32_t group, int32_t index, int32_t kind = 0)
    {
        return AddSound(name, kind, 0.1, group, index);
    }
    // Ticks until the group leaves "Loading..." (the worker is a real thread).
    void TickUntilLoaded(int32_t group)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (AudioGroupManager_Find(group)->state == 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            VVAL_Tick();
        }
    }
    std::vector<uint8_t> Wave(uint32_t frames, int16_t value)
    {
        DataFile::WaveDesc d;
        d.samples.resize(size_t(frames) * 2);
        for (uint32_t i = 0; i < frames; ++i) std::memcpy(d.samples.data() + size_t(i) * 2, &value, 2);
        return DataFile::WaveImage(d);
    }
};

TEST_F(AudioGroups, LoadRunsOnAWorkerAndRaisesItsEventOnce)
{
    // Group 0, loaded at start-up, raises its event first.
    int32_t loaded = -1;
    VVAL_Tick();
    ASSERT_EQ(VVAL_GroupPopLoadedEvent(&loaded), VVAL_OK);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(VVAL_GroupPopLoadedEvent(&loaded), VVAL_NOTHING_PENDING);
    Logged().clear();
    for (int i = 1; i <= 3; ++i) {
        int32_t id = -1;
        ASSERT_EQ(VVAL_GroupCreate(("group" + std::to_string(i)).c_str(), &id), VVAL_OK);
        EXPECT_EQ(id, i);
    }
    EXPECT_EQ(VVAL_GroupLoad(3, nullptr, 0), VVAL_ERR_STATE); // no assets
    EXPECT_STREQ(VVAL_GetLastError(), "Failed to load audio group\n");
    EXPECT_TRUE(Logged().empty());
    const int32_t wav = AddGroupAsset("snd_group_wave", 3, 0);
    const int32_t ogg = OggEncoderAvailable() ? AddGroupAsset("mus_group_ogg", 3, 2, 102) : -1;
    std::vector<std::vector<uint8_t>> entries = {Wave(4800, 4096), {}};
    if (ogg >= 0) entries.push_back(OggFixture(22050, 1, 2205));
    const std::vector<uint8_t> file = DataFile::AudioGroupFileImage(entries);

    EXPECT_EQ(AudioGroupManager_GetProgress(0), 100.0);
    EXPECT_EQ(AudioGroupManager_GetProgress(3), 0.0);
    EXPECT_EQ(Play(wav), -1); // not loaded yet
    ASSERT_TRUE(AudioGroupManager_Load(3, file.data(), file.size()));
    EXPECT_TRUE(LogHas("Audio group 3 -> Loading...\n"));
    EXPECT_FALSE(AudioGroupManager_Load(3, file.data(), file.size())); // twice
    // Progress reads 0 while loading, however far the worker got, until a tick sees it done.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!AudioGroupManager_Find(3)->done.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_TRUE(AudioGroupManager_Find(3)->done.load());
    double progress = -1;
    ASSERT_EQ(VVAL_GroupGetLoadProgress(3, &progress), VVAL_OK);
    EXPECT_EQ(progress, 0.0);
    TickUntilLoaded(3);
    EXPECT_TRUE(AudioGroupManager_IsLoaded(3));
    EXPECT_TRUE(LogHas("Audio group 3 -> Loaded\n"));
    EXPECT_EQ(AudioGroupManager_GetProgress(3), 100.0);
    EXPECT_EQ(AudioGroupManager_PopLoaded(), 3);
    EXPECT_EQ(AudioGroupManager_PopLoaded(), -1);
    EXPECT_STREQ(AudioGroupManager_GetName(3), "group3");

    // Its sounds now play from the file's data.
    EXPECT_GT(Audio_GetSound(wav)->bufferId, 0);
    const int32_t id = Play(wav);
    ASSERT_GE(id, 0);
    if (ogg >= 0) {
        EXPECT_TRUE(Audio_GetSound(ogg)->compressedInMemory);
        EXPECT_NE(Audio_GetSound(ogg)->compressedData, nullptr);
        EXPECT_EQ(Audio_GetSound(ogg)->bufferId, 0); // decoded while it plays
    }
    // A sound filed after its group was made joins it.
    int32_t count = 0;
    ASSERT_EQ(VVAL_GroupGetAssetCount(3, &count), VVAL_OK);
    const int32_t before = count;
    const int32_t late = AddGroupAsset("snd_late", 3, 5);
    VVAL_GroupGetAssetCount(3, &count);
    EXPECT_EQ(count, before + 1);
    std::vector<int32_t> ids(size_t(count), -1);
    VVAL_GroupGetAssetIds(3, ids.data());
    EXPECT_EQ(ids.back(), late);

    // Gain of the group scales its sounds.
    AudioGroup_SetGain(AudioGroupManager_Find(3), 0.5f, 0);
    EXPECT_FLOAT_EQ(SoundNoise_GetGain(Audio_FindNoise(id)), 0.5f);

    // Unload: group 0 refuses; group 3 stops its sounds, then gives its data back.
    EXPECT_FALSE(AudioGroupManager_Unload(0));
    ASSERT_TRUE(AudioGroupManager_Unload(3));
    EXPECT_TRUE(LogHas("Audio group 3 -> Unloading...\n"));
    for (int i = 0; i < 4 && AudioGroupManager_Find(3)->state != 0; ++i) Period(480);
    EXPECT_EQ(AudioGroupManager_Find(3)->state, 0);
    EXPECT_EQ(Audio_GetSound(wav)->bufferId, -1);
    // The image goes back to the host: no sound of the group points into it.
    EXPECT_EQ(Audio_GetSound(wav)->compressedData, nullptr);
    if (ogg >= 0) {
        EXPECT_EQ(Audio_GetSound(ogg)->compressedData, nullptr);
    }
    EXPECT_EQ(AudioGroupManager_PopFreeData(), file.data());
    EXPECT_EQ(AudioGroupManager_PopFreeData(), nullptr);
}

TEST(AudioGroupFile, TableEntriesStayInsideTheFile)
{
    const std::vector<uint8_t> good = DataFile::AudioGroupFileImage({{1, 2, 3}, {}, {9}});
    std::vector<AudioGroupEntry> e;
    std::string m;
    ASSERT_TRUE(AudioGroupFile_Parse(good.data(), good.size(), &e, &m));
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].size, 3u);
    EXPECT_EQ(good[size_t(e[0].offset) + 2], 3);
    EXPECT_EQ(e[1].size, 0u);

    struct Case {
        size_t at;
        uint32_t value;
        const char* message;
    } cases[] = {{8, 0x41414141, "the group file has no audio chunk"},
                 {12, 0, "the group file's audio chunk is empty"},
                 {12, 1, "the group file's audio chunk is too short for its count"},
                 {12, 3, "the group file's audio chunk is too short for its count"},
                 {12, 0x7fffffff, "the group file's audio chunk runs past the end of the file"},
                 {16, 0x40000000, "the group file's audio table runs past its chunk"},
                 {20, 0xfffffff0, "an audio entry lies past the end of the file"}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + c.at, &c.value, 4);
        EXPECT_FALSE(AudioGroupFile_Parse(bad.data(), bad.size(), &e, &m));
        EXPECT_EQ(m, c.message);
        EXPECT_TRUE(e.empty());
    }
    ASSERT_TRUE(AudioGroupFile_Parse(good.data(), good.size(), &e, &m));
    std::vector<uint8_t> longEntry = good;
    const uint32_t huge = 1000;
    std::memcpy(longEntry.data() + e[0].offset - 4, &huge, 4); // the first entry's length
    EXPECT_FALSE(AudioGroupFile_Parse(longEntry.data(), longEntry.size(), &e, &m));
    EXPECT_EQ(m, "an audio entry runs past the end of the file");
    EXPECT_FALSE(AudioGroupFile_Parse(good.data(), 19, &e, &m));
}

// Damaged group files through the whole load: the worker reports and the
// load completes; nothing reads outside the file.
TEST_F(AudioGroups, FuzzedGroupFilesLoadWithoutReadingOutside)
{
    int32_t fuzzed = -1;
    ASSERT_EQ(VVAL_GroupCreate("fuzzed", &fuzzed), VVAL_OK);
    AddGroupAsset("snd_a", 1, 0);
    AddGroupAsset("snd_b", 1, 1);
    const std::vector<uint8_t> good = DataFile::AudioGroupFileImage({Wave(64, 1000), Wave(32, -1000)});
    std::mt19937 rng(214);
    for (int round = 0; round < 150; ++round) {
        std::vector<uint8_t> m(good);
        if (round % 2) m.resize(size_t(rng() % m.size()));
        else
            for (int k = 0; k < 4; ++k) m[rng() % m.size()] = uint8_t(rng());
        if (round % 3 == 0 && m.size() >= 16) { // a chunk too short for its own count
            const uint32_t chunk = rng() % 8;
            std::memcpy(m.data() + 12, &chunk, 4);
        }
        auto exact = std::make_unique<uint8_t[]>(m.size() + 1);
        std::memcpy(exact.get(), m.data(), m.size());
        ASSERT_TRUE(AudioGroupManager_Load(1, exact.get(), m.size()));
        TickUntilLoaded(1);
        ASSERT_TRUE(AudioGroupManager_IsLoaded(1));
        ASSERT_TRUE(AudioGroupManager_Unload(1));
        VVAL_Tick();
        ASSERT_EQ(AudioGroupManager_Find(1)->state, 0);
        while (AudioGroupManager_PopFreeData()) {
        }
        AudioGroupManager_PopLoaded();
    }
}

// Damaged sound images handed over one by one: a length past the image is
// refused; whatever is taken is prepared and played without reading outside.
TEST_F(AudioGroups, FuzzedSoundImagesStayInsideTheirData)
{
    const int32_t snd = AddSound("snd_fuzzed", 0, 0.1);
    const std::vector<uint8_t> wave = Wave(48, 2000);
    std::mt19937 rng(77);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> m(4 + wave.size());
        const uint32_t n = round % 3 == 0 ? uint32_t(rng()) : uint32_t(rng() % (wave.size() + 8));
        std::memcpy(m.data(), &n, 4);
        std::memcpy(m.data() + 4, wave.data(), wave.size());
        for (int k = 0; k < 3; ++k) m[4 + rng() % wave.size()] = uint8_t(rng());
        m.resize(size_t(rng() % (m.size() + 1)));
        auto exact = std::make_unique<uint8_t[]>(m.size() + 1);
        std::memcpy(exact.get(), m.data(), m.size());
        const int32_t code = VVAL_GroupSetAudioData(0, 0, exact.get(), m.size());
        ASSERT_TRUE(code == VVAL_OK || code == VVAL_ERR_FAILED) << round;
        if (code == VVAL_OK) {
            Prepare(Audio_GetSound(snd));
            Play(snd);
            Period(64);
            VVAL_AudioStopAll(1);
        }
        ASSERT_EQ(VVAL_GroupSetAudioData(0, 0, nullptr, 0), VVAL_OK); // the image goes before its memory
    }
}

} // namespace
} // namespace audio_test
