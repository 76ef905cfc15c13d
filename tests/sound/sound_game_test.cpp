// Sounds of a test-built data file played end to end on the manual device:
// the play family, stop, pause, gain and pitch, the audio events with their
// maps, group files (sound and hostile), sounds as assets and -noaudio.
#include <algorithm>
#include <cmath>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/builtin.h"
#include "core/error.h"
#include "core/ibuffer.h"
#include "datafile/audio_group_file.h"
#include "sound/audio_builtins.h"
#include "sound/audio_chunks.h"
#include "files/buffer_table.h"
#include "runner/asset_registry.h"
#include "sound_fixture.h"

namespace sound_test {
namespace {

constexpr double kFirstVoice = 400001;

TEST_F(SoundGame, StartsWithStatusAndDefaultGroupThenPlaysToItsEnd)
{
    ASSERT_TRUE(Start()) << console;
    Frame();
    const auto status = EventsOf(75);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0]->text.at("event_type"), "audio_system_status");
    EXPECT_EQ(status[0]->text.at("status"), "available");
    // Group 0 counts as loaded, and its event arrives at the first tick.
    const auto loaded = EventsOf(72);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->text.at("type"), "audiogroup_load");
    EXPECT_EQ(loaded[0]->Num("group_id"), 0);

    RValue name = Call("audio_get_name", {Num(2)});
    EXPECT_STREQ(RValue_GetText(&name), "unused");
    RValue_FreeIfRef(&name);

    const double voice = Number("audio_play_sound", {Num(0), Num(0), Num(0)});
    EXPECT_EQ(voice, kFirstVoice) << lastError;
    EXPECT_EQ(Number("audio_is_playing", {Num(voice)}), 1);
    Frame();
    Render(4800 + 960);
    Frame();
    const auto ended = EventsOf(80);
    ASSERT_EQ(ended.size(), 1u) << console;
    EXPECT_EQ(ended[0]->Num("sound_id"), voice);
    EXPECT_EQ(ended[0]->Num("asset_id"), 0);
    EXPECT_EQ(ended[0]->Num("was_stopped"), 0);
    EXPECT_EQ(Number("audio_is_playing", {Num(voice)}), 0);
}

TEST_F(SoundGame, NoSoundIsQuietlyNothing)
{
    ASSERT_TRUE(Start()) << console;
    Frame();
    // The game's level music may be unset: -4 plays nothing and asks nothing, without an error.
    EXPECT_EQ(Number("audio_play_sound", {Num(-4), Num(0), Num(1)}), -1);
    EXPECT_EQ(lastError, "");
    EXPECT_EQ(Number("audio_is_playing", {Num(-4)}), 0);
    EXPECT_EQ(lastError, "");
    // Any other refusal is still the library's error: raised while the
    // throw-on-error flag is set (the game options' default), else printed.
    EXPECT_EQ(Number("audio_emitter_get_x", {Num(77)}), -99);
    EXPECT_NE(lastError, "");
    Call("audio_throw_on_error", {Num(0)});
    console.clear();
    EXPECT_EQ(Number("audio_emitter_get_x", {Num(77)}), 0);
    EXPECT_EQ(lastError, "");
    EXPECT_EQ(console.rfind("Error: ", 0), 0u) << console;
    // The strict sound reader refuses undefined; the lenient one answers 0.
    Number("audio_play_sound", {Undef(), Num(0), Num(0)});
    EXPECT_NE(lastError.find("audio_play_sound argument 1 incorrect type"), std::string::npos) << lastError;
    EXPECT_EQ(Number("audio_exists", {Undef()}), 0);
    EXPECT_EQ(lastError, "");
}

// Play requests from a struct: an emitter wins over a position, -1 keeps the
// default start and other offsets not above 0 start at 0, and a listener
// mask overrides the emitter's.
TEST_F(SoundGame, PlayRequestsFromStructs)
{
    ASSERT_TRUE(Start()) << console;
    Frame();
    const double emitter = Number("audio_emitter_create", {});
    ASSERT_GE(emitter, 0);
    const RValue position = Struct({{"x", Num(3)}, {"falloff_fac", Num(2)}});
    struct Case {
        const char* what;
        RValue request;
        int32_t kind;
        double offset;
        uint32_t mask;
        float x, factor;
    } cases[] = {
        {"emitter and position", Struct({{"emitter", Num(emitter)}, {"position", position}}), 2, -1, 1, 0, 1},
        {"position", Struct({{"position", position}}), 1, -1, 1, 3, 2},
        {"position not a struct", Struct({{"position", Num(7)}}), 0, -1, 1, 0, 1},
        {"offset -1", Struct({{"offset", Num(-1)}}), 0, -1, 1, 0, 1},
        {"offset -2", Struct({{"offset", Num(-2)}}), 0, 0, 1, 0, 1},
        {"mask over the emitter's", Struct({{"emitter", Num(emitter)}, {"listener_mask", Num(4)}}), 2, -1, 4, 0, 1},
    };
    for (const Case& c : cases) {
        SoundPlayParams p;
        SoundPlayParams_FromStruct(c.request.obj, &p);
        EXPECT_EQ(p.kind, c.kind) << c.what;
        EXPECT_EQ(p.offset, c.offset) << c.what;
        EXPECT_EQ(p.listenerMask, c.mask) << c.what;
        EXPECT_EQ(p.x, c.x) << c.what;
        EXPECT_EQ(p.falloffFactor, c.factor) << c.what;
        EXPECT_EQ(p.emitter, c.kind == 2 ? int32_t(emitter) : -1) << c.what;
    }
    EXPECT_EQ(lastError, "");
}

TEST_F(SoundGame, PlayFamilyStopPauseGainPitch)
{
    ASSERT_TRUE(Start()) << console;
    Frame();
    // Too few arguments.
    Number("audio_play_sound", {Num(0), Num(0)});
    EXPECT_EQ(lastError.rfind("audio_play_sound requires at least 3 arguments", 0), 0u) << lastError;

    const double plain = Number("audio_play_sound", {Num(0), Num(5), Num(1), Num(0.5), Undef(), Num(2)});
    ASSERT_GT(plain, 0) << lastError;
    EXPECT_FLOAT_EQ(float(Number("audio_sound_get_gain", {Num(plain)})), 0.5f);
    EXPECT_FLOAT_EQ(float(Number("audio_sound_get_pitch", {Num(plain)})), 2.0f);
    EXPECT_EQ(Number("audio_sound_get_loop", {Num(plain)}), 1);
    // Eight arguments read none of the optional ones; undefined keeps a default.
    const double eight = Number("audio_play_sound", {Num(0), Num(0), Num(0), Num(0.5), Num(1), Num(3), Num(2), Num(9)});
    ASSERT_GT(eight, plain) << lastError;
    EXPECT_EQ(Number("audio_sound_get_gain", {Num(eight)}), 1);
    EXPECT_EQ(Number("audio_sound_get_pitch", {Num(eight)}), 1);
    EXPECT_EQ(Number("audio_sound_get_listener_mask", {Num(eight)}), 1);
    const double five = Number("audio_play_sound", {Num(0), Num(0), Num(0), Undef(), Num(0.01)});
    ASSERT_GT(five, eight) << lastError;
    EXPECT_EQ(Number("audio_sound_get_gain", {Num(five)}), 1);
    EXPECT_FLOAT_EQ(float(Number("audio_sound_get_track_position", {Num(five)})), 0.01f);

    const double at = Number("audio_play_sound_at", {Num(0), Num(10), Num(0), Num(0), Num(100), Num(300), Num(1),
                                                     Num(0), Num(0)});
    EXPECT_GT(at, plain) << lastError;

    const double emitter = Number("audio_emitter_create", {});
    ASSERT_GE(emitter, 0);
    Call("audio_emitter_set_listener_mask", {Num(emitter), Num(2)});
    const double on = Number("audio_play_sound_on", {Num(emitter), Num(0), Num(0), Num(0)});
    ASSERT_GT(on, at) << lastError;
    EXPECT_EQ(Number("audio_sound_get_listener_mask", {Num(on)}), 2); // the emitter's mask

    RValue position = Struct({{"x", Num(3)}, {"falloff_max", Num(50)}});
    const double ext = Number("audio_play_sound_ext",
                              {Struct({{"sound", Num(0)}, {"gain", Num(-0.5)}, {"pitch", Num(0)},
                                       {"listener_mask", Num(4)}, {"position", position}})});
    ASSERT_GT(ext, on) << lastError;
    EXPECT_EQ(Number("audio_sound_get_gain", {Num(ext)}), 0);
    EXPECT_EQ(Number("audio_sound_get_listener_mask", {Num(ext)}), 4);
    Number("audio_play_sound_ext", {Num(3)});
    EXPECT_EQ(lastError, "Error: audio_play_sound_ext -> argument must be a struct");

    Call("audio_pause_sound", {Num(plain)});
    EXPECT_EQ(Number("audio_is_paused", {Num(plain)}), 1);
    Call("audio_resume_sound", {Num(plain)});
    EXPECT_EQ(Number("audio_is_paused", {Num(plain)}), 0);
    Call("audio_sound_gain", {Num(plain), Num(0.25), Num(0)});
    EXPECT_FLOAT_EQ(float(Number("audio_sound_get_gain", {Num(plain)})), 0.25f);
    Call("audio_sound_pitch", {Num(plain), Num(0.5)});
    EXPECT_FLOAT_EQ(float(Number("audio_sound_get_pitch", {Num(plain)})), 0.5f);

    Call("audio_stop_sound", {Num(plain)});
    EXPECT_EQ(Number("audio_is_playing", {Num(plain)}), 0);
    Frame();
    Render(960);
    Frame();
    bool stoppedSeen = false;
    for (const AsyncEvent* e : EventsOf(80)) stoppedSeen |= e->Num("sound_id") == plain && e->Num("was_stopped") == 1;
    EXPECT_TRUE(stoppedSeen) << console;
}

TEST_F(SoundGame, GroupFilesLoadOrAreRefusedWhole)
{
    ASSERT_TRUE(Start()) << console;
    Frame();
    EXPECT_EQ(Number("audio_group_load", {Num(0)}), 0); // the default group
    EXPECT_EQ(Number("audio_group_load", {Num(1)}), 1);
    for (int i = 0; i < 2000 && EventsOf(72).size() < 2; ++i) Frame();
    const auto loaded = EventsOf(72);
    ASSERT_EQ(loaded.size(), 2u) << console;
    EXPECT_EQ(loaded[1]->Num("group_id"), 1);
    EXPECT_EQ(Number("audio_group_is_loaded", {Num(1)}), 1);
    EXPECT_EQ(Number("audio_play_sound", {Num(1), Num(0), Num(0)}) > 0, true) << lastError;
    EXPECT_EQ(Number("audio_group_load", {Num(1)}), 0);
    EXPECT_TRUE(ConsoleHas("audio_group_load() -> Group 'audiogroup1' is already loaded\n")) << console;

    // The hostile file: read, then refused with the format error on the
    // standard output (not the debug console); nothing loads.
    console.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Number("audio_group_load", {Num(2)}), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("Format error loading audiogroup2.dat, id=4f445541, size="), 0u) << printed;
    EXPECT_EQ(console, "");
    Frame(5);
    EXPECT_EQ(EventsOf(72).size(), 2u);
    EXPECT_EQ(Number("audio_group_is_loaded", {Num(2)}), 0);
    // The group was never handed over, so it can be asked again.
    EXPECT_EQ(Number("audio_group_load", {Num(2)}), 1);

    EXPECT_EQ(Number("audio_group_load", {Num(3)}), 0); // no such group
}

// A group whose file is missing, and a group id the library refuses: each
// answers false through its own printed line only, never a script error
// (the throw-on-error flag is set by the game options' default).
TEST_F(SoundGame, GroupLoadRefusalsPrintOnlyTheirOwnLines)
{
    ASSERT_TRUE(Start()) << console;
    Frame();
    std::filesystem::remove(folder + "/audiogroup2.dat");
    struct Case {
        double group;
        const char* printed;
    };
    for (const Case& c : {Case{2, "Failed to load audiogroup2.dat\n"}, Case{-1, ""}, Case{-7, ""}}) {
        SCOPED_TRACE(c.group);
        console.clear();
        testing::internal::CaptureStdout();
        EXPECT_EQ(Number("audio_group_load", {Num(c.group)}), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(lastError, "");
        EXPECT_EQ(console, "");
    }
    Frame(2);
    EXPECT_EQ(Number("audio_group_is_loaded", {Num(2)}), 0);
    EXPECT_EQ(EventsOf(72).size(), 1u); // group 0's only
}

// Group files cut in every way: each is read, refused with the format error
// and freed, and the group stays unloaded.
TEST_F(SoundGame, HostileGroupFilesLoadNothing)
{
    ASSERT_TRUE(Start()) << console;
    Frame();
    const std::vector<uint8_t> sound = DataFile::AudioGroupFileImage({Wave(4800, 3000)});
    auto with = [&](uint64_t at, uint32_t v) {
        std::vector<uint8_t> b = sound;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    uint32_t entry = 0;
    std::memcpy(&entry, sound.data() + 20, 4);
    const std::vector<std::vector<uint8_t>> hostile = {
        {},                                                   // empty
        std::vector<uint8_t>(sound.begin(), sound.begin() + 19), // shorter than its header and count
        std::vector<uint8_t>(sound.begin(), sound.begin() + 30), // cut inside the entry
        with(8, 0x4D524F46),                                  // "FORM" where "AUDO" belongs
        with(12, 0),                                          // chunk size 0
        with(12, 0xFFFFFFF0),                                 // chunk past the file
        with(16, 0x40000000),                                 // count past the chunk
        with(20, 0xFFFFFFF0),                                 // entry offset past the file
        with(entry, 0x7FFFFFFF),                              // entry length past the file
    };
    for (size_t i = 0; i < hostile.size(); ++i) {
        SCOPED_TRACE(i);
        FILE* f = std::fopen((folder + "/audiogroup2.dat").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!hostile[i].empty()) std::fwrite(hostile[i].data(), 1, hostile[i].size(), f);
        std::fclose(f);
        testing::internal::CaptureStdout();
        EXPECT_EQ(Number("audio_group_load", {Num(2)}), 1);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find("Format error loading audiogroup2.dat"), 0u) << printed;
        Frame(2);
        EXPECT_EQ(Number("audio_group_is_loaded", {Num(2)}), 0);
    }
    EXPECT_EQ(EventsOf(72).size(), 1u); // group 0's only
}

// A short call (here no arguments at all, the caller's array empty) reads
// its missing arguments as undefined: typed errors at most, never a read
// past the caller's array.
TEST_F(SoundGame, EveryBuiltinTakesAShortCall)
{
    ASSERT_TRUE(Start()) << console;
    Frame();
    int32_t count = 0;
    const char* const* names = Audio_BuiltinNames(&count);
    for (int32_t i = 0; i < count; ++i) {
        int id = -1;
        ASSERT_TRUE(Code_FunctionIdByName(names[i], &id)) << names[i];
        const BuiltinEntry* entry = Code_Function_Entry(id);
        ASSERT_NE(entry, nullptr) << names[i];
        RValue result;
        result.flags = 0;
        RValue_InitUndefined(&result);
        try {
            entry->routine(result, nullptr, nullptr, 0, nullptr);
        } catch (const VVHVLException&) {
        }
        RValue_FreeIfRef(&result);
    }
}

TEST_F(SoundGame, BuiltinTableHas117Names)
{
    ASSERT_TRUE(Start()) << console;
    int32_t count = 0;
    const char* const* names = Audio_BuiltinNames(&count);
    ASSERT_EQ(count, 117);
    EXPECT_STREQ(names[0], "audio_play_sound");
    EXPECT_STREQ(names[116], "audio_music_is_playing");
    int previous = -1;
    for (int32_t i = 0; i < count; ++i) {
        int id = -1;
        ASSERT_TRUE(Code_FunctionIdByName(names[i], &id)) << names[i];
        EXPECT_GT(id, previous) << names[i]; // entered in the table's order
        previous = id;
    }
    // The deprecated music builtins only say so.
    console.clear();
    EXPECT_EQ(Number("audio_music_is_playing", {}), 0);
    EXPECT_EQ(console, "audio_music_is_playing :: deprecated function\n");
}

TEST_F(SoundGame, QueueBuffersComeBackWithTheirEventsAndUseCounts)
{
    ASSERT_TRUE(Start()) << console;
    Frame();
    const int32_t buffer = CreateBuffer(960, 0, 1);
    ASSERT_GE(buffer, 0);
    GetIBuffer(buffer)->usedSize = 960;
    const double queue = Number("audio_create_play_queue", {Num(4), Num(48000), Num(0)});
    ASSERT_GE(queue, 0) << lastError;
    EXPECT_GE(Number("audio_queue_sound", {Num(queue), Num(buffer), Num(0), Num(960)}), 0) << lastError;
    EXPECT_EQ(GetIBuffer(buffer)->userCount, 1);
    // A refused call never leaves the count raised.
    Number("audio_queue_sound", {Num(queue), Num(buffer), Num(2147483600), Num(1000)});
    EXPECT_EQ(lastError, "audio_queue_sound: not enough data in buffer to queue sound with offset 2147483600 and "
                         "length 1000");
    EXPECT_EQ(GetIBuffer(buffer)->userCount, 1);
    // Freeing the queue gives its buffers back at once, before the next tick.
    EXPECT_EQ(Number("audio_free_play_queue", {Num(queue)}), 1);
    Frame();
    const auto played = EventsOf(74);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0]->Num("queue_id"), queue);
    EXPECT_EQ(played[0]->Num("buffer_id"), buffer);
    EXPECT_EQ(played[0]->Num("queue_shutdown"), 1);
    EXPECT_EQ(GetIBuffer(buffer)->userCount, 0);

    // Buffer sounds: the same room check in 64 bits, and the count released on free.
    Number("audio_create_buffer_sound", {Num(buffer), Num(4), Num(48000), Num(2147483600), Num(1000), Num(0)});
    EXPECT_EQ(lastError, "audio_create_buffer_sound: not enough data in buffer to create sound with offset "
                         "2147483600 length 1000");
    EXPECT_EQ(GetIBuffer(buffer)->userCount, 0);
    const double sound = Number("audio_create_buffer_sound", {Num(buffer), Num(4), Num(48000), Num(0), Num(960), Num(0)});
    EXPECT_GE(sound, 100000) << lastError;
    EXPECT_EQ(GetIBuffer(buffer)->userCount, 1);
    EXPECT_EQ(Number("audio_free_buffer_sound", {Num(sound)}), 1);
    EXPECT_EQ(GetIBuffer(buffer)->userCount, 0);
    FreeBuffer(buffer);
}

// Sounds are assets: found by name (after objects and sprites), named and
// listed by the asset registry, quietly; a sound instance is no asset.
TEST_F(SoundGame, SoundsAreAssetsByNameAndKind)
{
    ASSERT_TRUE(Start()) << console;
    Frame();
    const double voice = Number("audio_play_sound", {Num(0), Num(0), Num(0)});
    ASSERT_GE(voice, kFirstVoice) << lastError;
    console.clear();
    const struct {
        const char* name;
        int32_t index; // -1: none
    } lookups[] = {{"snd_a", 0}, {"snd_c", 3}, {"snd_none", -1}};
    for (const auto& c : lookups) {
        int32_t kind = -1;
        EXPECT_EQ(Asset_FindByName(c.name, &kind), c.index) << c.name;
        EXPECT_EQ(kind, c.index >= 0 ? int32_t(ASSET_SOUND) : -1) << c.name;
        EXPECT_EQ(Number("asset_get_index", {Text(c.name)}), c.index) << c.name;
    }
    EXPECT_EQ(Number("asset_get_type", {Text("snd_b")}), ASSET_SOUND);
    EXPECT_STREQ(Asset_GetName(1, ASSET_SOUND), "snd_b");
    EXPECT_EQ(Asset_GetName(int32_t(voice), ASSET_SOUND), nullptr);
    EXPECT_EQ(Asset_GetName(-1, ASSET_SOUND), nullptr);
    EXPECT_EQ(Asset_GetName(99, ASSET_SOUND), nullptr);
    const std::vector<int32_t> ids = Asset_CollectIds(ASSET_SOUND);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 3), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), int32_t(voice)), 0);
    EXPECT_EQ(console, "");
    EXPECT_EQ(lastError, "");
}

TEST_F(SoundGame, NoAudioGivesTheQuietDefaults)
{
    ASSERT_TRUE(Start("-noaudio")) << console;
    Frame();
    const auto status = EventsOf(75);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0]->text.at("status"), "unavailable");
    EXPECT_TRUE(EventsOf(72).empty());
    console.clear();
    EXPECT_EQ(Number("audio_play_sound", {Num(0), Num(0), Num(0)}), -1);
    EXPECT_EQ(Number("audio_emitter_get_listener_mask", {Num(0)}), 1);
    EXPECT_EQ(Number("audio_sound_get_listener_mask", {Num(0)}), 0);
    EXPECT_EQ(Number("audio_system_is_available", {}), 0);
    EXPECT_EQ(Number("audio_system_is_initialised", {}), 1);
    EXPECT_EQ(Number("audio_exists", {Num(0)}), 0); // the chunks kept nothing
    EXPECT_EQ(Number("asset_get_index", {Text("snd_a")}), -1);
    EXPECT_TRUE(Asset_CollectIds(ASSET_SOUND).empty());
    EXPECT_EQ(console, "");
    EXPECT_EQ(lastError, "");
}

} // namespace
} // namespace sound_test
