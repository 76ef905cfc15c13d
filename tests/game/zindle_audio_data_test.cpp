// The game's sounds, sequences, particle systems and side files as the data
// builder makes them from data/zindle: loaded by the runtime, each stands at
// the manifest's index with its name; the sounds decode to their lengths (the
// jingle through the Ogg Vorbis decoder); the moments land on their steps;
// the input library, the options reader and the video player accept the side
// files; broken sources stop the build with a clear error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "anim/particle_asset.h"
#include "anim/sequence_manager.h"
#include "anim/sequence_object.h"
#include "audio/sound_asset.h"
#include "audio/vorbis_stream.h"
#include "audio/wave_asset.h"
#include "builtins/sandbox.h"
#include "draw/video_player.h"
#include "game/assets.h"
#include "game_support.h"
#include "runner/harness.h"
#include "runner/ini_file.h"
#include "runner/runner_test_support.h"
#include "zindle_assets/audio/bounded_file.h"
#include "zindle_assets/audio/sound_list.h"
#include "zindle_data_audio.h"
#include "zindle_data_build.h"
#include "zindle_side_files.h"

namespace {

using namespace zindle;

// The data file and its side files in a folder, the game started on them.
class ZindleAudioData : public ::testing::Test {
protected:
    // Builds the data file from the game's sources, saves it, writes the side files next to it and
    // starts the runtime on it. The working directory has to be set before the start, because the
    // runtime looks up the side files through it. A failed ASSERT leaves SetUp early; GoogleTest
    // then skips the test body but still calls TearDown.
    void SetUp() override
    {
        std::string error;
        const std::optional<DataFile::Image> image = ZindleData::Build(kObjects, ZindleData::kSourceDataDir, error);
        ASSERT_TRUE(image) << error;
        ASSERT_TRUE(image->Save(m_folder / "data.win"));
        ASSERT_TRUE(ZindleData::WriteSideFiles(m_folder.Path(), error)) << error;
        // The game's included files sit beside its data file, as the program starts it.
        Sandbox_ResetPaths();
        Sandbox_InitWorkingDirectory((m_folder / "data.win").c_str());
        ASSERT_TRUE(Harness_Start((m_folder / "data.win").c_str())) << m_console.Text();
        // Reached only after a successful start, so TearDown does not stop a runtime that never
        // ran.
        m_started = true;
    }
    void TearDown() override
    {
        if (m_started) Harness_Stop();
        // Done even after a failed SetUp: the paths are shared by the whole process, and the next
        // test would otherwise inherit a deleted folder.
        Sandbox_ResetPaths();
    }

    runner_test::TempFolder m_folder;
    // The capture exists before SetUp runs, so tests can look for lines printed during the start.
    runner_test::ConsoleCapture m_console;
    bool m_started = false;
};

TEST_F(ZindleAudioData, SoundsSequencesAndParticleSystemsStandAtTheManifestsIndices)
{
    // The counts are asserted first because the loops below index the tables with the manifest's
    // numbers.
    ASSERT_EQ(SoundAsset_Count(), Snd::count);
    for (const AssetEntry& e : kSounds) EXPECT_EQ(SoundAsset_At(e.index)->name, e.name);
    ASSERT_EQ(CSequenceManager::SequenceCount(), Seq::count);
    for (const AssetEntry& e : kSequences) EXPECT_STREQ(CSequenceManager::GetSequence(e.index)->name, e.name.data());
    // The pointers are compared, not the names: the lookup by name must reach the very object that
    // stands at the index.
    EXPECT_EQ(CSequenceManager::FindSequenceByName("seq_title_to_menu"), CSequenceManager::GetSequence(Seq::title_to_menu));
    ASSERT_EQ(ParticleSystemResource_Count(), Psys::count);
    for (const AssetEntry& e : kParticleSystems) {
        const CParticleSystemResource* system = ParticleSystemResource_Get(e.index);
        EXPECT_EQ(system->name, e.name);
        // Without this check a system with no emitters would pass, since the loop below would have
        // nothing to look at.
        ASSERT_FALSE(system->emitters.empty()) << e.name;
        // A system stores indices into a separate emitter table, so each one has to lead to an
        // existing entry.
        for (int32_t emitter : system->emitters) EXPECT_NE(ParticleEmitterAsset_Get(emitter), nullptr) << e.name;
    }
}

TEST_F(ZindleAudioData, SoundsDecodeToTheirLengthsAndTheJingleThroughTheOggDecoder)
{
    struct Case {
        int32_t sound;
        // At that rate 8820 frames are 0.2 seconds, 2646 are 0.06 and 4410 are 0.1.
        uint32_t frames; // 44100 a second
    };
    for (const Case c : {Case{Snd::menu_confirm, 8820}, Case{Snd::menu_move, 2646}, Case{Snd::filler_8, 4410}}) {
        SCOPED_TRACE(c.sound);
        const SoundAsset* a = SoundAsset_At(c.sound);
        ASSERT_NE(a->compressedData, nullptr);
        WaveInfo wave;
        const char* why = nullptr;
        ASSERT_TRUE(WavAsset_Parse(a->compressedData, a->compressedSize, &wave, &why)) << why;
        EXPECT_EQ(wave.sampleRate, 44100u);
        EXPECT_EQ(wave.channels, 1);
        EXPECT_EQ(wave.bitsPerSample, 16);
        // The size is in bytes and a 16-bit mono frame takes two, so 8820 frames come from 17640
        // bytes.
        EXPECT_EQ(wave.dataSize / 2, c.frames);
    }
    // The fillers are silence; a sound with tones is not.
    const SoundAsset* filler = SoundAsset_At(Snd::filler_9);
    WaveInfo wave;
    ASSERT_TRUE(WavAsset_Parse(filler->compressedData, filler->compressedSize, &wave, nullptr));
    // In signed 16-bit samples silence is zero, so the whole data block is compared with as many
    // zero bytes.
    EXPECT_EQ(std::vector<uint8_t>(wave.data, wave.data + wave.dataSize), std::vector<uint8_t>(wave.dataSize, 0));

    const SoundAsset* jingle = SoundAsset_At(Snd::mus_quasmidmedia);
    EXPECT_TRUE(jingle->compressedInMemory);
    ASSERT_NE(jingle->compressedData, nullptr);
    VorbisStreamInfo info;
    ASSERT_TRUE(VorbisStream_ProbeMemory(jingle->compressedData, jingle->compressedSize, &info));
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 1);
    // Two seconds at 44100 a second make the 88200 frames expected of the full decode below.
    EXPECT_NEAR(info.duration, 2.0, 1e-6);
    const std::unique_ptr<DecodedSound> decoded = VorbisStream_DecodeWhole(jingle->compressedData, jingle->compressedSize);
    ASSERT_NE(decoded, nullptr);
    // Two bytes for each of the 88200 mono frames, 176400 in all. It is an ASSERT because the
    // samples are read straight from this memory next.
    ASSERT_EQ(decoded->chunk.used, 2u * 88200u);
    // It is not silence: the arpeggio starts at once.
    const auto* samples = reinterpret_cast<const int16_t*>(decoded->chunk.data);
    int32_t loudest = 0;
    // The peak is taken over the first 4410 samples, a tenth of a second, so a silent lead-in of
    // that length would fail. The limit of 3000 is about a tenth of the 16-bit full scale.
    for (uint32_t i = 0; i < 4410; ++i) loudest = std::max(loudest, std::abs(int32_t(samples[i])));
    EXPECT_GT(loudest, 3000);
}

TEST_F(ZindleAudioData, TheSoundsPlayAsTheScreensPlayThem)
{
    // The confirm sound from its WAVE image, the jingle decoded as it plays.
    for (int32_t sound : {int32_t(Snd::menu_confirm), int32_t(Snd::mus_quasmidmedia)}) {
        SCOPED_TRACE(sound);
        const hvl::Value voice =
            hvl::CallBuiltin(gametest::Global(), gametest::Global(), HVL_FUNC("audio_play_sound"), sound, 0, false);
        EXPECT_GE(hvl::Num(voice), kVoiceIdBase);
        EXPECT_TRUE(hvl::Truthy(
            hvl::CallBuiltin(gametest::Global(), gametest::Global(), HVL_FUNC("audio_is_playing"), voice)));
    }
    // Three frames are far shorter than the two-second jingle, so it must still be playing
    // afterwards. The result is the number of frames run, and 3 means the loop did not end early.
    EXPECT_EQ(Harness_RunFrames(3), 3);
    // This asks by the sound's index, where the loop above asked by the voice id; both forms have
    // to work.
    EXPECT_TRUE(hvl::Truthy(hvl::CallBuiltin(gametest::Global(), gametest::Global(), HVL_FUNC("audio_is_playing"),
                                             int32_t(Snd::mus_quasmidmedia))));
}

TEST_F(ZindleAudioData, MomentsLandOnTheirStepsWithTheirFunctions)
{
    struct Moment {
        float step;
        const char* function;
    };
    struct Case {
        int32_t sequence;
        float length;
        int32_t loopmode;
        std::vector<Moment> moments;
    };
    // A moment may stand on the last step itself: scr_beginfun is at 180 in a sequence 180 long.
    // The beeps come 60 steps apart, except the last, which is at 179, one step before the end.
    // The two looping sequences have no moments, so their count must be zero.
    const Case cases[] = {
        {Seq::intro, 180, 0, {{10, "mom_playsound_mus_tovasidmedia"}, {170, "mom_nextroom"}}},
        {Seq::countdown,
         180,
         0,
         {{0, "seq_countdown_playbeep1_Moment"},
          {60, "seq_countdown_playbeep1_Moment"},
          {120, "seq_countdown_playbeep1_Moment"},
          {179, "seq_countdown_playbeep2_Moment"},
          {180, "scr_beginfun"}}},
        {Seq::title_to_menu, 40, 0, {{40, "seq_nextroom_Moment"}}},
        {Seq::menu_play, 40, 0, {{40, "seq_play_Moment"}}},
        {Seq::menu_extras, 40, 0, {{40, "seq_play_Moment"}}},
        {Seq::menu_settings, 40, 0, {{40, "seq_settings_Moment"}}},
        {Seq::title_logo, 120, 1, {}},
        {Seq::cursor, 60, 1, {}},
    };
    for (const Case& c : cases) {
        const CSequence* s = CSequenceManager::GetSequence(c.sequence);
        SCOPED_TRACE(s->name);
        EXPECT_EQ(s->length, c.length);
        EXPECT_EQ(s->loopmode, c.loopmode);
        // One step a game frame.
        EXPECT_EQ(s->playbackSpeed, 1.0f);
        EXPECT_EQ(s->playbackSpeedType, 1);
        const CKeyFrameStore* moments = s->momentKeyframes;
        // The loop below indexes the runtime's keys by the expected list, so a differing count
        // must end the test first.
        ASSERT_EQ(moments->keyCount, int32_t(c.moments.size()));
        for (size_t i = 0; i < c.moments.size(); ++i) {
            EXPECT_EQ(moments->keys[i]->frame, c.moments[i].step);
            // The cast is unchecked and holds only because these keyframes come from the moment
            // store, whose keys are moment events.
            const auto* key = static_cast<CMomentEventKey*>(moments->keys[i]->GetFirstKey());
            // Functions no compiled code answers yet keep their name for later.
            if (key->scriptName) {
                EXPECT_STREQ(key->scriptName, c.moments[i].function);
            }
        }
    }
    // The logos are sprite tracks.
    const CSequence* intro = CSequenceManager::GetSequence(Seq::intro);
    ASSERT_NE(intro->firstTrack, nullptr);
    EXPECT_EQ(intro->firstTrack->type, TRACK_GRAPHIC);
}

TEST_F(ZindleAudioData, TheRuntimesReadersAcceptTheSideFiles)
{
    for (const char* file : ZindleData::kSideFiles)
        EXPECT_TRUE(std::ifstream(m_folder / file).good()) << file;
    // These lines were printed while SetUp started the runtime, so nothing has to run here to
    // produce them.
    EXPECT_TRUE(m_console.Has("Zedir: 1 controller definitions found, of which 1 are active for this platform\n"))
        << m_console.Text();
    EXPECT_TRUE(m_console.Has("Zedir: 2 controller type definitions found\n"));
    EXPECT_TRUE(m_console.Has("Zedir: 2 controller blacklist definitions found\n"));
    IniFile ini;
    ASSERT_TRUE(ini.Load((m_folder / "options.ini").c_str()));
    // The reader hands values back as text, so the flag is compared with the word and the margin
    // with its digits.
    EXPECT_STREQ(ini.Find("DEFAULT", "OrientLandscape"), "True");
    EXPECT_STREQ(ini.Find("Windows", "SleepMargin"), "10");

    // A bare file name is enough because SetUp made the temporary folder the working directory.
    ASSERT_TRUE(VideoPlayer_Open("test.mp4")) << m_console.Text();
    EXPECT_EQ(VideoPlayer_GetWidth(), 320);
    EXPECT_EQ(VideoPlayer_GetHeight(), 180);
    EXPECT_NEAR(VideoPlayer_GetDuration(), 1000.0, 50.0);
    VideoPlayer_Close();
    // Reset follows Close so that no player state is carried into a later test.
    VideoPlayer_Reset();
}

// ---- broken sources ------------------------------------------------------------------------------

struct Broken {
    // Neither pointer owns its text: a string whose c_str() stands in a table must outlive that
    // table.
    const char* text;
    const char* error; // a part of the error
};

// The reader refuses the text with an error that holds `part`.
template <class Read>
void ExpectRefused(Read read, const std::string& text, const char* part)
{
    std::string error;
    EXPECT_FALSE(read(text, error)) << text;
    // Only a part is looked for, so a message may say more, such as a line number, without failing
    // the row.
    EXPECT_NE(error.find(part), std::string::npos) << text << " gave " << error;
}

TEST(ZindleAudioSources, BrokenSoundListsAreRefusedWithTheirLine)
{
    // The 16 characters form a valid line and the 300 blanks bring it to 316, so its length is the
    // only reason to refuse it.
    const std::string longLine = "sound 0 a 1 wav " + std::string(300, ' ');
    // Each of the 65 tones is valid by itself, running from 0 to 0.5 in a one-second sound, so
    // only their number can be refused.
    const std::string tooMany = [] {
        std::string t = "sound 0 a 1 wav\n";
        for (int i = 0; i < 65; ++i) t += "tone sine 0 0.5 440 440 0.5 0 0\n";
        return t;
    }();
    const Broken cases[] = {
        {"tone sine 0 1 440 440 0.5 0 0\n", "line 1: a tone before any sound"},
        {"# fine\nsound 0 snd 1\n", "line 2: a sound takes"},
        {"sound 0 snd 1 mp3\n", "neither wav nor ogg"},
        {"sound 0 snd nan wav\n", "seconds"},
        {"sound 0 snd 11 wav\n", "seconds"},
        {"sound 0.5 snd 1 wav\n", "a bad index"},
        {"sound 0 sn-d 1 wav\n", "a bad name"},
        {"sound 0 snd 1 wav\ntone saw 0 1 440 440 0.5 0 0\n", "line 2: the wave"},
        {"sound 0 snd 1 wav\ntone sine 0.5 0.6 440 440 0.5 0 0\n", "inside its sound"},
        {"sound 0 snd 1 wav\ntone sine 0 1 -1 440 0.5 0 0\n", "frequency"},
        {"sound 0 snd 1 wav\ntone sine 0 1 440 inf 0.5 0 0\n", "frequency"},
        {"sound 0 snd 1 wav\ntone sine 0 1 440 440 2 0 0\n", "level"},
        {"sound 0 snd 1 wav\ntone sine 0 1 440 440 0.5 0.6 0.6\n", "attack and release"},
        {"sound 0 snd 1 wav\ntone sine 0 1 440 440 0.5 0 0 extra\n", "a tone takes"},
        {"hello\n", "neither a sound nor a tone"},
        {longLine.c_str(), "longer than 256"},
        {tooMany.c_str(), "too many tones"},
    };
    for (const Broken& c : cases) ExpectRefused(ZindleAudio::ParseSoundList, c.text, c.error);
    // This text is also a single line far over 256 characters, so the expected error shows that
    // the total size is checked before the lines.
    ExpectRefused(ZindleAudio::ParseSoundList, std::string(ZindleAudio::kMaxSoundListBytes + 1, '#'), "longer than 64 KiB");
    std::string error;
    EXPECT_FALSE(ZindleAudio::ReadSoundList("/nonexistent/sounds.txt", error));
    // The whole message is compared here, as the path and the reason are all it may hold.
    EXPECT_EQ(error, "/nonexistent/sounds.txt: cannot be read");
}

TEST(ZindleAudioSources, BrokenSequencesAndParticleSystemsAreRefusedWithTheirReason)
{
    // Twenty nested arrays are valid JSON, so the refusal comes from the reader's own limit on
    // depth.
    const std::string deep = std::string(20, '[') + std::string(20, ']');
    // Well-formed JSON that is 12 characters over the limit, the length of the text around the
    // name.
    const std::string huge = "{\"name\": \"" + std::string(ZindleData::kMaxJsonBytes, 'a') + "\"}";
    // The rows run from text that is no JSON, through wrong shapes, to values out of range. 1e400
    // overflows a double and must be reported as out of range, not accepted as infinity. Step 11
    // lies past a length of 10. The misspelt "lenght" shows that unknown members are refused
    // rather than ignored, so a typing error in a source cannot go unnoticed.
    const Broken sequences[] = {
        {"", "not JSON"},
        {"{\"name\": \"s\", \"length\": 10", "not JSON"},
        {"{\"name\": \"s\", \"length\": 10} x", "text after the JSON value"},
        {"[1]", "not an object"},
        {deep.c_str(), "not JSON"},
        {huge.c_str(), "longer than 64 KiB"},
        {"{\"length\": 10}", "\"name\" is missing"},
        {"{\"name\": 5, \"length\": 10}", "\"name\" is not a string"},
        {"{\"name\": \"s\", \"length\": -1}", "\"length\" is not between"},
        {"{\"name\": \"s\", \"length\": 1e400}", "\"length\" is not between"},
        {"{\"name\": \"s\", \"length\": 10, \"lenght\": 1}", "\"lenght\" is not a member"},
        {"{\"name\": \"s\", \"length\": 10, \"loop\": 1}", "\"loop\" is not true or false"},
        {"{\"name\": \"s\", \"length\": 10, \"moments\": [{\"step\": 11, \"function\": \"f\"}]}", "\"step\" is not between"},
        {"{\"name\": \"s\", \"length\": 10, \"moments\": [{\"step\": 1.5, \"function\": \"f\"}]}", "not a whole number"},
        {"{\"name\": \"s\", \"length\": 10, \"moments\": [3]}", "not an object"},
        {"{\"name\": \"s\", \"length\": 10, \"moments\": {}}", "\"moments\" is not an array"},
        {"{\"name\": \"s\", \"length\": 10, \"tracks\": [{\"name\": \"t\", \"sprite\": \"spr_logo\"}]}",
         "a sprite the manifest lacks: spr_logo"},
        {"{\"name\": \"s\", \"length\": 10, \"tracks\": [{\"name\": \"t\", \"sprite\": \"spr_40\"}]}",
         "a sprite the manifest lacks: spr_40"},
    };
    for (const Broken& c : sequences) ExpectRefused(ZindleData::ParseSequence, c.text, c.error);
    // The members of one valid emitter, without the braces. The rows below are variations of it,
    // so it has to stay valid and keep the pieces of text they replace.
    const std::string fine = R"("mode": "burst", "number": 4, "shape": "disk", "colours": ["#FF0000", "#00FF00", "#0000FF"], "life": [10, 20])";
    // An emitter with one member changed (or added).
    const auto emitter = [&](const char* what, const char* to) {
        std::string e = fine;
        // Only the first match is replaced. If there is none, the new text is added as a further
        // member: "burst" becomes "drip" in place, while "alphas" is not in the base text and is
        // appended.
        const size_t at = e.find(what);
        if (at != std::string::npos) e.replace(at, std::strlen(what), to);
        else e += std::string(", ") + to;
        return R"({"name": "p", "emitters": [{)" + e + "}]}";
    };
    // The pairs own their strings because the helper returns temporaries, which a bare pointer as
    // in Broken would outlive. The nine empty emitters lack their members too, so the expected
    // "more than 8" shows that the number is checked before the contents.
    const std::pair<std::string, const char*> systems[] = {
        {R"({"name": "p"})", "\"emitters\" is missing"},
        {R"({"name": "p", "emitters": [1]})", "not an object"},
        {R"({"name": "p", "emitters": [{}, {}, {}, {}, {}, {}, {}, {}, {}]})", "more than 8"},
        {emitter("burst", "drip"), "\"mode\" is neither burst nor stream"},
        {emitter("disk", "blob"), "\"shape\" is not a particle shape"},
        {emitter("#00FF00", "green"), "\"#RRGGBB\""},
        {emitter("[10, 20]", "[20, 10]"), "\"life\" runs backwards"},
        {emitter("\"alphas\"", R"("alphas": [1, 2, 0])"), "\"alphas\" are not between"},
        {emitter("\"speed\"", R"("speed": [0, 1000])"), "emitters[0]: \"speed\""},
        {emitter("\"number\": 4", R"("number": 4, "colour": 1)"), "\"colour\" is not a member"},
    };
    for (const auto& [text, part] : systems) ExpectRefused(ZindleData::ParseParticleSystem, text, part);
    std::string error;
    // The unchanged text must be accepted; otherwise the rows above could be refused for something
    // other than their one change.
    const auto good = ZindleData::ParseParticleSystem(R"({"name": "p", "emitters": [{)" + fine + "}]}", error);
    ASSERT_TRUE(good) << error;
    // The source gives this emitter no name, so it takes the system's name and its own position:
    // "p" and 0 make "p_0".
    EXPECT_EQ(good->emitters[0].name, "p_0");
    // Pure red tells the byte orders apart: "#FF0000" must end up in the lowest byte, while
    // unswapped it would give 0xFFFF0000.
    EXPECT_EQ(good->emitters[0].colour[0], 0xFF0000FFu) << "0xBBGGRR with the alpha on top";
}

// Random damage to the game's own sources: each read gives a value or an error, never a crash.
TEST(ZindleAudioSources, DamagedSourcesGiveAValueOrAnError)
{
    const ZindleData::AudioSources from;
    struct Seed {
        std::string file;
        // The three parsers return different types, so each is wrapped to answer just whether it
        // gave a value.
        std::function<bool(const std::string&, std::string&)> read;
    };
    const Seed seeds[] = {
        {"/sounds.txt", [](const std::string& t, std::string& e) { return bool(ZindleAudio::ParseSoundList(t, e)); }},
        {"/sequences/seq_countdown.json",
         [](const std::string& t, std::string& e) { return bool(ZindleData::ParseSequence(t, e)); }},
        {"/particles/ps_death_blast.json",
         [](const std::string& t, std::string& e) { return bool(ZindleData::ParseParticleSystem(t, e)); }},
    };
    // The fixed seed makes a failure repeatable. The three sources share the generator, so
    // changing their order or the number of rounds changes the damage done to the later ones.
    std::mt19937 rng(74);
    for (const Seed& seed : seeds) {
        std::string error;
        const std::optional<std::string> text = ZindleAudio::ReadBoundedFile(from.dataDir + seed.file, 1 << 16, error);
        ASSERT_TRUE(text) << error;
        // The undamaged source has to be accepted first, or the rounds below would only exercise a
        // text that was already refused.
        ASSERT_TRUE(seed.read(*text, error)) << seed.file << ": " << error;
        for (int i = 0; i < 1500; ++i) {
            std::string damaged = *text;
            // One to four edits are made, ending early once the text is empty, since the remainder
            // by a size of zero below is undefined.
            for (int edits = 1 + int(rng() % 4); edits > 0 && !damaged.empty(); --edits) {
                const size_t at = rng() % damaged.size();
                // The position is always inside the text. The edits overwrite one byte with a
                // random one, erase up to 16 (erase stops at the end by itself), insert one of 13
                // characters that matter to the formats, or cut the rest off. A cut at 0 empties
                // the text.
                switch (rng() % 4) {
                case 0: damaged[at] = char(rng()); break;
                case 1: damaged.erase(at, 1 + rng() % 16); break;
                case 2: damaged.insert(at, 1, "[]{}\",:.-e0#\n"[rng() % 13]); break;
                default: damaged.resize(at); break;
                }
            }
            // Without this, a message left from an earlier round could hide a refusal that gives
            // no reason.
            error.clear();
            // Damage may still leave a valid text, so acceptance is fine; only a refusal without a
            // message fails.
            if (!seed.read(damaged, error)) {
                EXPECT_FALSE(error.empty()) << damaged;
            }
        }
    }
}

TEST(ZindleAudioSources, AMissingSourceStopsTheBuildWithItsPath)
{
    DataFile::Writer w;
    std::string error;
    // Every source is missing from this folder, so the error naming sounds.txt also shows that the
    // sound list is read first.
    EXPECT_FALSE(ZindleData::AddAudioChunks(w, {"/nonexistent/zindle", HV_ZINDLE_AUDIO_OUT}, error));
    EXPECT_EQ(error, "/nonexistent/zindle/sounds.txt: cannot be read");
}

} // namespace
