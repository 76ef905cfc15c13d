/*
 * Builds a tiny game on disk for each test and runs it with its outputs caught. SetUp writes the
 * data file and two group files into a new temporary folder, makes that the working directory and
 * installs the hooks; a test then calls Start before it runs frames, renders sound or calls
 * builtins. Async events and console text reach the current fixture through s_current, which the
 * hooks check for null. TearDown stops the game, takes the hooks out and deletes the folder.
 */
#include "sound_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "audio/al_records.h"
#include "audio/output_device.h"
#include "audio/vval.h"
#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/property.h"
#include "core/script_object.h"
#include "datafile/audio_group_file.h"
#include "datafile/sounds.h"
#include "datafile/wave.h"
#include "datafile/writer.h"
#include "files/files.h"
#include "platform/console.h"
#include "runner/game_state.h"
#include "runner/harness.h"
#include "runner/startup.h"
#include "sound/sound.h"
#include "support/builtin_routine.h"
#include "world/sequence_service.h"
#include "world/world.h"

namespace sound_test {

namespace {

SoundGame* s_current = nullptr;

// The test framework runs this once before the first test and owns the object, so the
// registrations are shared by all fixtures rather than repeated by each.
class SoundEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        World_Install();
        Runner_Register();
        Files_Register();
        Sound_Register();
    }
};
::testing::Environment* const g_soundEnvironment = ::testing::AddGlobalTestEnvironment(new SoundEnvironment);

// Takes the place of the service's event call, so events are recorded here for the tests to
// inspect.
void CaptureEvent(int32_t, int32_t code)
{
    if (!s_current) return;
    AsyncEvent e;
    testsupport::AsyncRecord_Read(code, &e); // an event without a map is kept too
    s_current->events.push_back(std::move(e));
}

void CaptureConsole(const char* text)
{
    if (s_current) s_current->console += text;
}

// The smallest game with the audio chunks: a header whose room order names
// room 0, one empty room, four sounds (0 in the default group with its audio
// in the data file, 1 in group 1, 2 an empty slot, 3 in group 2) and three groups.
DataFile::Image BuildGame()
{
    DataFile::Writer w;
    DataFile::Chunk& gen8 = w.Add("GEN8");
    gen8.Zeros(44);
    gen8.U32(1); // room order: one room
    gen8.U32(0);
    DataFile::Chunk& room = w.Add("ROOM");
    room.U32(1);
    // The room list stores offsets. A zero is written first and its position kept, then it is
    // pointed at the place where the room's own bytes begin.
    const uint32_t entry = room.U32(0).offset;
    room.SetRef(entry, room.Here());
    room.Zeros(56);
    DataFile::SoundDesc a{.name = "snd_a", .kind = 101, .group = 0, .indexInGroup = 0, .duration = 0.1f};
    DataFile::SoundDesc b{.name = "snd_b", .kind = 101, .group = 1, .indexInGroup = 0, .duration = 0.1f};
    DataFile::SoundDesc c{.name = "snd_c", .kind = 101, .group = 2, .indexInGroup = 0, .duration = 0.1f};
    // The empty entry keeps its index, so snd_c is sound 3 and not sound 2.
    DataFile::AddSond(w, {a, b, std::nullopt, c});
    DataFile::AddAgrp(w, {DataFile::OptText("audiogroup_default"), DataFile::OptText("audiogroup1"),
                          DataFile::OptText("audiogroup2")});
    // Only the default group's audio goes into the data file; the other groups have files of their
    // own.
    DataFile::AddAudo(w, {Wave(4800, 1000)});
    return w.Build();
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    // A failed check leaves only this helper, and the caller carries on.
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

} // namespace

std::vector<uint8_t> Wave(uint32_t frames, int16_t value)
{
    DataFile::WaveDesc d;
    // Two bytes for each frame, so 4800 frames take 9600 bytes. Every frame has the same value,
    // which gives a steady level to measure.
    d.samples.resize(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i) std::memcpy(d.samples.data() + 2 * i, &value, 2);
    return DataFile::WaveImage(d);
}

void SoundGame::SetUp()
{
    char pattern[] = "/tmp/hv_sound_test_XXXXXX";
    // The X's are replaced in place, which is why the pattern is a writable array and not a
    // pointer to a literal.
    folder = mkdtemp(pattern);
    s_current = this;
    ASSERT_TRUE(BuildGame().Save(folder + "/game.win"));
    WriteBytes(folder + "/audiogroup1.dat", DataFile::AudioGroupFileImage({Wave(4800, 2000)}));
    // Group 2's file claims far more entries than it holds.
    std::vector<uint8_t> hostile = DataFile::AudioGroupFileImage({Wave(4800, 3000)});
    // The count at byte 16 is overwritten with 2147483647 although the file holds a single entry,
    // so a loader cannot take the count at its word.
    const uint32_t count = 0x7FFFFFFF;
    std::memcpy(hostile.data() + 16, &count, 4);
    WriteBytes(folder + "/audiogroup2.dat", hostile);
    // Group files are looked for in the game's folder: the working directory.
    savedDirectory = std::filesystem::current_path().string();
    std::filesystem::current_path(folder);
    OutputDevice_Choose(OutputDeviceKind::Manual, AL_FORMAT_STEREO_FLOAT32, 48000);
    VVAL_SetDecoderThreads(false);
    SequenceService changed = SequenceService_Get();
    changed.performEventAll = CaptureEvent;
    SequenceService_ReplaceForTest(changed);
    g_ConsoleSettings.outputCallback = CaptureConsole;
    g_ConsoleSettings.stdoutOff = true;
}

void SoundGame::TearDown()
{
    // The game is stopped before the device choice, the hooks and the folder it uses are taken
    // away.
    if (started) Harness_Stop();
    started = false;
    OutputDevice_Choose(OutputDeviceKind::System);
    VVAL_SetDecoderThreads(true);
    SequenceService_Reset();
    g_ConsoleSettings.outputCallback = nullptr;
    g_ConsoleSettings.stdoutOff = false;
    s_current = nullptr;
    std::error_code ec;
    // The error-code forms do not throw for file system errors, so a failed clean-up does not
    // break the test.
    std::filesystem::current_path(savedDirectory, ec);
    std::filesystem::remove_all(folder, ec);
}

bool SoundGame::Start(const char* extra)
{
    started = Harness_Start((folder + "/game.win").c_str(), extra);
    return started;
}

void SoundGame::Frame(int32_t count) { Harness_RunFrames(count); }

std::vector<float> SoundGame::Render(uint32_t frames)
{
    // The device comes from the current context, so audio must be running. Without a device the
    // check fails and the block is empty. The block is interleaved: 2400 stereo frames make 4800
    // floats.
    ALCdevice_struct* device = ALCcontext_GetDevice(GetCurrentContext());
    EXPECT_NE(device, nullptr);
    if (!device) return {};
    std::vector<float> block(size_t(frames) * device->channels);
    ManualDevice_Render(device, block.data(), frames);
    return block;
}

RValue SoundGame::Call(const char* name, std::vector<RValue> args)
{
    return testsupport::CallBuiltinByName(name, std::move(args), &lastError);
}

double SoundGame::Number(const char* name, std::vector<RValue> args)
{
    RValue r = Call(name, std::move(args));
    const uint32_t kind = RValue_Kind(&r);
    // Undefined becomes -99, so a test can tell it from answers such as -1 or 0. References give
    // their index. The number is taken before the value is released below.
    const double answer = kind == RV_UNDEFINED ? -99 : kind == RV_REF ? RValue_RefIndex(&r) : RValue_AsReal(&r);
    RValue_FreeIfRef(&r);
    return answer;
}

RValue SoundGame::Struct(const std::vector<std::pair<const char*, RValue>>& members)
{
    RValue s;
    s.flags = 0;
    JS_NewObject(&s);
    for (const auto& [name, value] : members) JS_Put(s.obj, &value, name, false);
    return s;
}

std::vector<const AsyncEvent*> SoundGame::EventsOf(int32_t code) const
{
    // The pointers lead into the stored events, so fetch them again after running more frames.
    std::vector<const AsyncEvent*> out;
    for (const AsyncEvent& e : events)
        if (e.code == code) out.push_back(&e);
    return out;
}

} // namespace sound_test
