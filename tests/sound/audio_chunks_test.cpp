// The audio chunks as outside input: what each reader files, placeholders
// and paths, and damaged chunks (cut counts, offsets and lengths; random
// bytes) that load nothing and crash nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "audio/audio_group.h"
#include "audio/sound_asset.h"
#include "audio/vval.h"
#include "datafile/sounds.h"
#include "datafile/writer.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "sound/audio_chunks.h"
#include "sound/audio_front.h"
#include "sound_fixture.h"

namespace {

// A built data file with lookups for its chunks. The lookups use the result of FindChunk
// unchecked, so ask for tags that were written into the image.
struct Chunks {
    DataFile::Image image;
    // The eight bytes skipped are the chunk's tag and its length, four each.
    uint64_t Body(const char* tag) const { return image.FindChunk(tag)->header + 8; }
    uint32_t Length(const char* tag) const { return image.FindChunk(tag)->length; }
};

Chunks Build(const std::vector<std::optional<DataFile::SoundDesc>>& sounds)
{
    DataFile::Writer w;
    DataFile::AddSond(w, sounds);
    // An entry given as nullopt is a placeholder: it takes an index but has no record.
    DataFile::AddAgrp(w, {DataFile::OptText("audiogroup_default"), std::nullopt});
    DataFile::AddAudo(w, {sound_test::Wave(16, 7), {}});
    return {w.Build()};
}

class AudioChunks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These settings and the tables cleared in TearDown are global to the process; left as
        // they are, they would reach into the next test.
        g_CommandLine.audio = true;
        g_ConsoleSettings.stdoutOff = true;
        // Entries that match no sound are the library's errors: printed here.
        Audio_SetThrowOnError(false);
    }
    void TearDown() override
    {
        AudioGroupManager_Clear();
        SoundTables_Clear();
        Audio_SetThrowOnError(true);
        g_ConsoleSettings.stdoutOff = false;
    }
    // Every reader over the image (they ignore each other's failures, as the chunk pass does).
    static void LoadAll(const std::vector<uint8_t>& bytes, const Chunks& c)
    {
        const uint8_t* base = bytes.data();
        // Sounds are loaded before the audio because an audio entry attaches to a sound already
        // filed. Places and lengths come from the undamaged image, so altered bytes affect what is
        // inside a chunk, not where the chunk is looked for.
        SOND_Load(base, bytes.size(), c.Body("SOND"), c.Length("SOND"));
        AGRP_Load(base, bytes.size(), c.Body("AGRP"), c.Length("AGRP"));
        AUDO_Load(base, bytes.size(), c.Body("AUDO"), c.Length("AUDO"), 0);
    }
};

TEST_F(AudioChunks, SoundsGroupsAndTheirAudio)
{
    DataFile::SoundDesc streamed{.name = "music", .kind = 101, .file = "music.ogg"};
    DataFile::SoundDesc first{.name = "first", .kind = 101, .group = 0, .indexInGroup = 0, .duration = 0.5f};
    const Chunks c = Build({first, std::nullopt, streamed});
    LoadAll(c.image.bytes, c);
    ASSERT_EQ(SoundAsset_Count(), 3);
    EXPECT_EQ(SoundAsset_At(0)->name, "first");
    EXPECT_NE(SoundAsset_At(0)->compressedData, nullptr); // its AUDO entry
    // The placeholder is filed as well, with -1 for group and length, so that the sound after it
    // keeps index 2.
    EXPECT_EQ(SoundAsset_At(1)->name, "unused");
    EXPECT_EQ(SoundAsset_At(1)->groupId, -1);
    EXPECT_EQ(SoundAsset_At(1)->length, -1.0);
    EXPECT_EQ(SoundAsset_At(2)->filePath, ""); // only kind 100 reads its file name
    int32_t groups = 0;
    VVAL_GroupGetCount(&groups);
    EXPECT_EQ(groups, 2);
    EXPECT_STREQ(AudioGroupManager_GetName(1), "unused");
}

// A group record whose name offset is 0 makes a group without a name (null),
// which is not the empty name.
TEST_F(AudioChunks, AGroupRecordWithoutANameMakesAGroupWithNone)
{
    DataFile::Writer w;
    DataFile::AddAgrp(w, {DataFile::OptText("audiogroup_default"), DataFile::OptText{}});
    const DataFile::Image image = w.Build();
    const DataFile::ChunkPlace* agrp = image.FindChunk("AGRP");
    AGRP_Load(image.bytes.data(), image.bytes.size(), agrp->header + 8, agrp->length);
    // Preset to a non-null value, so that the null below proves the call wrote its result.
    const char* name = "x";
    ASSERT_EQ(VVAL_GroupGetName(1, &name), VVAL_OK);
    EXPECT_EQ(name, nullptr);
    ASSERT_EQ(VVAL_GroupGetName(0, &name), VVAL_OK);
    EXPECT_STREQ(name, "audiogroup_default");
}

TEST_F(AudioChunks, SoundsFiledAfterTheirGroupJoinIt)
{
    DataFile::Writer w;
    // Groups are loaded first here, the reverse of LoadAll, so the sound has to find group 1
    // already present.
    DataFile::AddAgrp(w, {DataFile::OptText("audiogroup_default"), DataFile::OptText("music")});
    DataFile::AddSond(w, {DataFile::SoundDesc{.name = "late", .group = 1}});
    const DataFile::Image image = w.Build();
    const DataFile::ChunkPlace* agrp = image.FindChunk("AGRP");
    const DataFile::ChunkPlace* sond = image.FindChunk("SOND");
    AGRP_Load(image.bytes.data(), image.bytes.size(), agrp->header + 8, agrp->length);
    SOND_Load(image.bytes.data(), image.bytes.size(), sond->header + 8, sond->length);
    int32_t count = 0, id = -1;
    ASSERT_EQ(VVAL_GroupGetAssetCount(1, &count), VVAL_OK);
    // Must stop the test on another count: the next call writes the ids into a single integer.
    ASSERT_EQ(count, 1);
    ASSERT_EQ(VVAL_GroupGetAssetIds(1, &id), VVAL_OK);
    EXPECT_EQ(id, 0);
}

TEST_F(AudioChunks, TheChunkPassPrintsRefusalsInsteadOfThrowing)
{
    // An audio entry that matches no sound is the library's code 5.
    DataFile::Writer w;
    DataFile::AddAudo(w, {sound_test::Wave(16, 7)});
    const DataFile::Image image = w.Build();
    const DataFile::ChunkPlace* audo = image.FindChunk("AUDO");
    std::string console;
    // The callback is a plain function pointer, so its lambda cannot capture; it reaches the local
    // string through this static pointer.
    static std::string* s_text;
    s_text = &console;
    g_ConsoleSettings.outputCallback = [](const char* text) { *s_text += text; };
    // With throwing on, an error would leave the loader as an exception unless the chunk pass
    // turned that off for its own duration.
    Audio_SetThrowOnError(true);
    // The number is the tag as a little-endian integer: its bytes in file order are 41 55 44 4F,
    // the letters AUDO.
    EXPECT_NO_THROW(Audio_LoadChunk(0x4F445541u, image.bytes.data(), image.bytes.size(), audo->header + 8, audo->length));
    // Taken off before the string it writes to goes out of scope.
    g_ConsoleSettings.outputCallback = nullptr;
    EXPECT_NE(console.find("Error: An audio asset from the given audio group"), std::string::npos) << console;
    EXPECT_TRUE(Audio_ThrowOnError()); // the options' setting again
}

TEST_F(AudioChunks, NoAudioKeepsNothing)
{
    g_CommandLine.audio = false;
    const Chunks c = Build({DataFile::SoundDesc{.name = "a"}});
    LoadAll(c.image.bytes, c);
    EXPECT_EQ(SoundAsset_Count(), 0);
    g_CommandLine.audio = true;
}

TEST_F(AudioChunks, DamagedChunksLoadNothing)
{
    const Chunks c = Build({DataFile::SoundDesc{.name = "a", .kind = 101}, DataFile::SoundDesc{.name = "b"}});
    // Overwrites four bytes at a place in the file, copied with memcpy because the place need not
    // be aligned.
    auto put = [](std::vector<uint8_t>& b, uint64_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    const uint64_t sond = c.Body("SOND"), audo = c.Body("AUDO");
    // A chunk's body is a count followed by file offsets, so body + 4 holds the first one. It
    // counts from the start of the file and can be used as a place to damage as it stands.
    uint32_t firstRecord = 0, firstEntry = 0;
    std::memcpy(&firstRecord, c.image.bytes.data() + sond + 4, 4);
    std::memcpy(&firstEntry, c.image.bytes.data() + audo + 4, 4);
    struct Case {
        const char* what;
        uint64_t at;
        uint32_t value;
    };
    // The second case damages the offset of the second sound and still expects no sounds at all:
    // one bad record refuses the whole chunk. The fourth points two bytes before the end of the
    // file, too close for a four-byte length.
    const Case cases[] = {
        {"a count past the chunk", sond, 0x40000000},
        {"a record past the file", sond + 8, 0xFFFFFFF0},
        {"a name past the file", firstRecord, 0xFFFFFFF0},
        {"an audio entry past the file", audo + 4, uint32_t(c.image.bytes.size() - 2)},
        {"an audio length past the file", firstEntry, 0x7FFFFFFF},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh copy for each case, so that damage does not add up.
        std::vector<uint8_t> bytes = c.image.bytes;
        put(bytes, k.at, k.value);
        LoadAll(bytes, c);
        if (k.at == firstEntry || k.at == audo + 4) {
            ASSERT_EQ(SoundAsset_Count(), 2); // the sounds loaded; their audio did not
            EXPECT_EQ(SoundAsset_At(0)->compressedData, nullptr);
        } else {
            EXPECT_EQ(SoundAsset_Count(), 0);
        }
        AudioGroupManager_Clear();
        SoundTables_Clear();
    }
}

// Random damage to a whole data file's audio chunks: every input loads or is
// refused, and nothing is read outside the file (checked under the sanitizers).
TEST_F(AudioChunks, RandomBytesNeverReadOutsideTheFile)
{
    const Chunks c = Build({DataFile::SoundDesc{.name = "a", .kind = 100, .file = "x.ogg"}, std::nullopt,
                            DataFile::SoundDesc{.name = "b", .kind = 101}});
    // A fixed seed gives the same inputs on each run, so a failing round can be repeated.
    std::mt19937 random(46);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = c.image.bytes;
        const int flips = 1 + int(random() % 8);
        for (int i = 0; i < flips; ++i) {
            const size_t at = random() % bytes.size();
            // About a third of the changes write FF, which makes huge counts and offsets more
            // likely than even random bytes would.
            bytes[at] = random() % 3 == 0 ? 0xFF : uint8_t(random());
        }
        if (random() % 4 == 0) bytes.resize(random() % bytes.size()); // cut short: offsets beyond the end
        const uint64_t size = bytes.size();
        const uint8_t* base = bytes.data();
        for (const char* tag : {"SOND", "AGRP", "AUDO"}) {
            const uint64_t body = c.Body(tag);
            const uint32_t length = c.Length(tag);
            // The sum is taken in 64 bits and cannot wrap. It also skips chunks lost when the file
            // was cut, even to nothing.
            if (body + length > size) continue; // the container refuses a chunk past the file
            // The tags are told apart by one letter: S comes first in SOND alone, and the second
            // letter is G in AGRP and U in AUDO.
            if (tag[0] == 'S') SOND_Load(base, size, body, length);
            if (tag[1] == 'G') AGRP_Load(base, size, body, length);
            if (tag[1] == 'U') AUDO_Load(base, size, body, length, 0);
        }
        // There is nothing to expect about what was loaded; a round passes by finishing. Clearing
        // keeps one round's sounds and groups out of the next.
        AudioGroupManager_Clear();
        SoundTables_Clear();
    }
}

} // namespace
