// The settings holder: a table of save-area fixtures -> the holder's three
// values after its first Step (volumes clamped to [0, 1], a volume that is
// not a finite number and a flag that is neither a boolean nor a number as
// the defaults), the load messages, and no file written; the effects volume
// as the gain of the screens' sounds; one holder however often the title is
// entered.
#include <filesystem>
#include <string>

#include "game/assets.h"
#include "game/vault.h"
#include "runner/runner_test_support.h"
#include "zindle_game.h"

namespace
{

using namespace zindle;
using zindletest::Occurrences;
using zindletest::ZindleGame;

constexpr const char* kSound = "settings_sound.vault";
constexpr const char* kGameplay = "settings_gameplay.vault";

class ZindleSettings : public ZindleGame
{
  protected:
    static void ClearSettings()
    {
        std::filesystem::create_directories(SavePath(""));
        for (const char* name : {kSound, kGameplay}) {
            std::filesystem::remove(SavePath(name));
            std::filesystem::remove(SavePath(std::string(name) + ".bad"));
        }
    }
    // Both saves and the holder back at the defaults, no file in the save
    // area, and the settings screen entered afresh (two frames in).
    void EnterSettingsAtTheDefaults()
    {
        CInstance* self = Global();
        CInstance* other = self;
        const hvl::Value sound = HVL_CALL_SCRIPT(vault_get, hvl::GetGlobal(HVL_GLOBAL("fun_settings_sound")));
        const hvl::Value gameplay = HVL_CALL_SCRIPT(vault_get, hvl::GetGlobal(HVL_GLOBAL("fun_settings_gameplay")));
        HVL_CALL_MEMBER(sound, set, HVL_STR("volume_music"), 0.7);
        HVL_CALL_MEMBER(sound, set, HVL_STR("volume_sfx"), 0.8);
        HVL_CALL_MEMBER(gameplay, set, HVL_STR("vibrations"), true);
        ClearSettings();
        Builtin("room_goto", Room::rm_settings);
        Frames(2);
    }
    // A shot in the level: the bullet's Create plays its sound and starts its vibration.
    void Shoot()
    {
        Take();
        Builtin("instance_create_layer", 320, 320, hvl::String("Bullet"), Obj::obj_bullet);
        EXPECT_EQ(Occurrences(Take(), "audio_play_sound 13 "), 1u);
    }
};

// A plain Vault file: the 64-byte header region and the JSON text.
std::string VaultFile(const std::string& json)
{
    return std::string("VAULT\0"
                       "1.4.0\0",
                       12) +
           char(0) + std::string(51, '\0') + json;
}


struct SettingsCase {
    const char* name;
    const char* sound;    // the file's JSON, nullptr: no file
    const char* gameplay; // the same
    double music, sfx;
    bool vibrations;
    size_t loadErrors; // "error loading file" lines
};

const SettingsCase kCases[] = {
    {"no files", nullptr, nullptr, 0.7, 0.8, true, 0},
    {"volume_sfx only", R"({"volume_sfx":0.3})", nullptr, 0.7, 0.3, true, 0},
    {"vibrations false", nullptr, R"({"vibrations":false})", 0.7, 0.8, false, 0},
    {"volumes 1000 and -5", R"({"volume_music":1000,"volume_sfx":-5})", nullptr, 1, 0, true, 0},
    {"a volume past every number", R"({"volume_music":1e999,"volume_sfx":0.5})", nullptr, 0.7, 0.5, true, 0},
    {"vibrations as a number", nullptr, R"({"vibrations":0})", 0.7, 0.8, false, 0},
    {"vibrations as text", nullptr, R"({"vibrations":"off"})", 0.7, 0.8, true, 0},
    {"a damaged file", "not json at all", nullptr, 0.7, 0.8, true, 1},
};

TEST_F(ZindleSettings, TheHolderCopiesTheSavesClamped)
{
    for (const SettingsCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Start()) << Console().Text();
        const size_t consoleBefore = Console().Text().size();
        ClearSettings();
        if (c.sound) runner_test::WriteFile(SavePath(kSound), VaultFile(c.sound));
        if (c.gameplay) runner_test::WriteFile(SavePath(kGameplay), VaultFile(c.gameplay));
        // Frame 1 carries out the room change the start asked for (no Step
        // runs while it is pending); the holder's first Step is in frame 2.
        Frames(2);
        EXPECT_DOUBLE_EQ(hvl::Num(Var(Obj::obj_settings, "settings_vol_music")), c.music);
        EXPECT_DOUBLE_EQ(hvl::Num(Var(Obj::obj_settings, "settings_vol_sfx")), c.sfx);
        const hvl::Value vibrations = Var(Obj::obj_settings, "settings_game_vib");
        EXPECT_EQ(vibrations.Kind(), RV_BOOL);
        EXPECT_EQ(hvl::Truthy(vibrations), c.vibrations);
        Frames(3);
        EXPECT_EQ(Occurrences(Console().Text().substr(consoleBefore), "error loading file"), c.loadErrors);
        // Reading the settings writes nothing: a file that does not load is set aside whole.
        if (!c.sound) {
            EXPECT_FALSE(std::filesystem::exists(SavePath(kSound)));
        } else {
            const std::string kept = std::filesystem::exists(SavePath(kSound))
                                         ? runner_test::ReadFile(SavePath(kSound))
                                         : runner_test::ReadFile(SavePath(std::string(kSound) + ".bad"));
            EXPECT_EQ(kept, VaultFile(c.sound));
        }
        if (!c.gameplay) {
            EXPECT_FALSE(std::filesystem::exists(SavePath(kGameplay)));
        }
        Stop();
    }
}

// Every effect of the screens plays at the effects volume, the clamped one.
TEST_F(ZindleSettings, TheEffectsVolumeIsTheGain)
{
    ASSERT_TRUE(Start(Room::rm_title)) << Console().Text();
    ClearSettings();
    runner_test::WriteFile(SavePath(kSound), VaultFile(R"({"volume_sfx":1000})"));
    Frames(2);
    PressKey(hvl::vk_enter);
    EXPECT_NE(Trace().find("audio_play_sound 21 0 false 1\n"), std::string::npos) << Trace();
    ClearSettings();
}

// A level entered straight after the start (a harness, a debug jump): no Step
// has run, yet the holder has the defaults, and the countdown's first beep,
// which comes before the holder's first Step, plays at the default volume.
TEST_F(ZindleSettings, ALevelEnteredAtOnceBeepsAtTheDefaultVolume)
{
    ASSERT_TRUE(Start(Room::rm_lvl_test)) << Console().Text();
    EXPECT_DOUBLE_EQ(hvl::Num(Var(Obj::obj_settings, "settings_vol_music")), 0.7);
    EXPECT_DOUBLE_EQ(hvl::Num(Var(Obj::obj_settings, "settings_vol_sfx")), 0.8);
    EXPECT_TRUE(hvl::Truthy(Var(Obj::obj_settings, "settings_game_vib")));
    Frames(3);
    EXPECT_EQ(Room(), "rm_lvl_test");
    EXPECT_EQ(Occurrences(Trace(), "audio_play_sound 2 0 false 0.8\n"), 1u) << Trace();
}

// The holder made in the start room lives on; the title makes none while it does.
TEST_F(ZindleSettings, OneHolderAfterReturningToTheTitle)
{
    ASSERT_TRUE(Start(Room::rm_title)) << Console().Text();
    Frames(2);
    EXPECT_EQ(Count(Obj::obj_settings), 1);
    Builtin("room_goto", Room::rm_menu_home);
    Frames(2);
    Builtin("room_goto", Room::rm_title);
    Frames(2);
    EXPECT_EQ(Room(), "rm_title");
    EXPECT_EQ(Count(Obj::obj_settings), 1);
    // Without one, the title makes it.
    Builtin("instance_destroy", Obj::obj_settings);
    Builtin("room_goto", Room::rm_menu_home);
    Frames(2);
    Builtin("room_goto", Room::rm_title);
    Frames(2);
    EXPECT_EQ(Count(Obj::obj_settings), 1);
}

} // namespace

namespace
{

// The verbs' keys: left A, right D, up W, down S.
constexpr uint32_t kLeft = 'A', kRight = 'D', kUp = 'W', kDown = 'S';

// The settings screen: presses from the defaults (each step's keys pressed
// together, a free frame after each) -> the holder's values, the files'
// text after their 64-byte header, the number of writes and the sounds.
struct PressCase {
    const char* name;
    std::vector<std::vector<uint32_t>> steps;
    double music, sfx;
    bool vibrations;
    const char* soundFile;    // the JSON after the header; nullptr: never written
    const char* gameplayFile; // the same
    size_t writes;            // "saved file to: " lines
    size_t moves, confirms;   // sounds 22 (the cursor's too) and 21
    const char* room;
};

const PressCase kPressCases[] = {
    {"music up three times", {{kRight}, {kUp}, {kUp}, {kUp}}, 0.9999999999999999, 0.8, true,
     R"({"volume_sfx":0.80000000000000004,"volume_music":0.99999999999999989})", nullptr, 3, 4, 0, "rm_settings"},
    {"music up four times", {{kRight}, {kUp}, {kUp}, {kUp}, {kUp}}, 1, 0.8, true,
     R"({"volume_sfx":0.80000000000000004,"volume_music":1.0})", nullptr, 4, 5, 0, "rm_settings"},
    {"sfx down nine times",
     {{kRight}, {kRight}, {kDown}, {kDown}, {kDown}, {kDown}, {kDown}, {kDown}, {kDown}, {kDown}, {kDown}},
     0.7, 0, true, R"({"volume_sfx":0.0,"volume_music":0.69999999999999996})", nullptr, 9, 11, 0, "rm_settings"},
    {"vibrations up", {{kRight}, {kRight}, {kRight}, {kUp}}, 0.7, 0.8, false, nullptr, R"({"vibrations":false})",
     1, 4, 0, "rm_settings"},
    {"vibrations up, then down", {{kRight}, {kRight}, {kRight}, {kUp}, {kDown}}, 0.7, 0.8, true, nullptr,
     R"({"vibrations":true})", 2, 5, 0, "rm_settings"},
    {"music up and down in one step", {{kRight}, {kUp, kDown}}, 0.7 + 0.1 - 0.1, 0.8, true,
     R"({"volume_sfx":0.80000000000000004,"volume_music":0.69999999999999996})", nullptr, 2, 3, 0, "rm_settings"},
    {"vibrations up and down in one step", {{kRight}, {kRight}, {kRight}, {kUp, kDown}}, 0.7, 0.8, true, nullptr,
     R"({"vibrations":true})", 2, 5, 0, "rm_settings"},
    {"up and down on the back row", {{kUp}, {kDown}, {kUp, kDown}}, 0.7, 0.8, true, nullptr, nullptr, 0, 0, 0,
     "rm_settings"},
    {"Enter on a value row", {{kRight}, {hvl::vk_enter}}, 0.7, 0.8, true, nullptr, nullptr, 0, 1, 0,
     "rm_settings"},
    {"Enter on the back row", {{hvl::vk_enter}}, 0.7, 0.8, true, nullptr, nullptr, 0, 0, 1, "rm_menu_home"},
};

std::string AfterHeader(const std::string& path)
{
    const std::string bytes = runner_test::ReadFile(path);
    return bytes.size() < 64 ? "(" + std::to_string(bytes.size()) + " bytes)" : bytes.substr(64);
}

// The gain of the last sound in a trace.
double LastGain(const std::string& trace)
{
    const size_t line = trace.rfind("audio_play_sound ");
    const size_t end = trace.find('\n', line);
    const size_t gain = trace.rfind(' ', end);
    return line == std::string::npos ? -1 : std::stod(trace.substr(gain + 1, end - gain - 1));
}

// The rows' and the cursor's instance code runs before their Create: the
// cursor's Create already knows it is the settings cursor and reads the
// music volume, and each row is its own row from its first Step.
TEST_F(ZindleSettings, TheInstanceCodeRunsBeforeCreate)
{
    ASSERT_TRUE(Start(Room::rm_settings)) << Console().Text();
    EnterSettingsAtTheDefaults();
    EXPECT_EQ(hvl::Num(Var(Obj::obj_button_highlighted_mainmenu, "settings_get")),
              hvl::Num(Var(Obj::obj_settings, "settings_vol_music")));
    EXPECT_EQ(hvl::Num(Var(Obj::obj_button_highlighted_mainmenu, "max_highlight")), 3);
    const hvl::Value rows = Builtin("instance_number", Obj::obj_settings_button);
    EXPECT_EQ(hvl::Num(rows), 4);
    ClearSettings();
}

TEST_F(ZindleSettings, TheSettingsScreensPresses)
{
    ASSERT_TRUE(Start(Room::rm_settings)) << Console().Text();
    for (const PressCase& c : kPressCases) {
        SCOPED_TRACE(c.name);
        EnterSettingsAtTheDefaults();
        Take();
        const size_t consoleBefore = Console().Text().size();
        for (const std::vector<uint32_t>& keys : c.steps) {
            PressKeys(keys);
            Frames(1);
        }
        const std::string trace = Take();
        EXPECT_EQ(Room(), c.room) << trace;
        if (Room() == "rm_settings") {
            EXPECT_EQ(hvl::Num(Var(Obj::obj_settings, "settings_vol_music")), c.music);
            EXPECT_EQ(hvl::Num(Var(Obj::obj_settings, "settings_vol_sfx")), c.sfx);
            EXPECT_EQ(hvl::Truthy(Var(Obj::obj_settings, "settings_game_vib")), c.vibrations);
        }
        EXPECT_EQ(std::filesystem::exists(SavePath(kSound)), c.soundFile != nullptr);
        if (c.soundFile) {
            EXPECT_EQ(AfterHeader(SavePath(kSound)), c.soundFile);
        }
        EXPECT_EQ(std::filesystem::exists(SavePath(kGameplay)), c.gameplayFile != nullptr);
        if (c.gameplayFile) {
            EXPECT_EQ(AfterHeader(SavePath(kGameplay)), c.gameplayFile);
        }
        EXPECT_EQ(Occurrences(Console().Text().substr(consoleBefore), "saved file to: "), c.writes);
        EXPECT_EQ(Occurrences(trace, "audio_play_sound 22 "), c.moves) << trace;
        EXPECT_EQ(Occurrences(trace, "audio_play_sound 21 "), c.confirms) << trace;
        // Each sound plays at the effects volume its press left.
        if (c.moves > 0) {
            EXPECT_EQ(LastGain(trace), hvl::Num(Var(Obj::obj_settings, "settings_vol_sfx")));
        }
    }
    ClearSettings();
}

} // namespace

namespace
{

// A write that fails (the file's name taken by a folder) leaves the change in
// the holder for the run, reports it, and the screen goes on answering.
TEST_F(ZindleSettings, AFailedWriteKeepsTheChangeAndTheScreenGoesOn)
{
    ASSERT_TRUE(Start(Room::rm_settings)) << Console().Text();
    ClearSettings();
    std::filesystem::create_directories(SavePath(kSound));
    Frames(2);
    const size_t consoleBefore = Console().Text().size();
    for (uint32_t key : {kRight, kUp, kUp}) {
        PressKey(key);
        Frames(1);
    }
    EXPECT_EQ(hvl::Num(Var(Obj::obj_settings, "settings_vol_music")), 0.8999999999999999);
    EXPECT_EQ(Occurrences(Console().Text().substr(consoleBefore), "error saving file"), 2u);
    EXPECT_EQ(Occurrences(Trace(), "audio_play_sound 22 "), 3u) << Trace();
    EXPECT_TRUE(std::filesystem::is_directory(SavePath(kSound)));
    Stop();
    std::filesystem::remove_all(SavePath(kSound));
}

// One run changes the three settings on the screen; the next start in the
// same save area has them from the holder's first Step, and with vibration
// off a shot in a level starts no vibration in the input library.
TEST_F(ZindleSettings, SettingsChangedOnTheScreenHoldAtTheNextStart)
{
    ASSERT_TRUE(Start(Room::rm_lvl_test)) << Console().Text();
    ClearSettings();
    Frames(2);
    const int32_t before = zindletest::VibrationEnvelopes();
    Shoot();
    EXPECT_EQ(zindletest::VibrationEnvelopes(), before + 1);

    ASSERT_TRUE(Start(Room::rm_settings)) << Console().Text();
    Frames(2);
    for (uint32_t key : {kRight, kUp, kRight, kDown, kRight, kUp}) {
        PressKey(key);
        Frames(1);
    }
    Stop();

    ASSERT_TRUE(Start(Room::rm_lvl_test)) << Console().Text();
    Frames(2);
    EXPECT_EQ(hvl::Num(Var(Obj::obj_settings, "settings_vol_music")), 0.7 + 0.1);
    EXPECT_EQ(hvl::Num(Var(Obj::obj_settings, "settings_vol_sfx")), 0.8 - 0.1);
    EXPECT_FALSE(hvl::Truthy(Var(Obj::obj_settings, "settings_game_vib")));
    const int32_t off = zindletest::VibrationEnvelopes();
    Shoot();
    EXPECT_EQ(zindletest::VibrationEnvelopes(), off);
    Stop();
    ClearSettings();
}

// The cursor in the settings room: the highlighted row's name and value at
// the top right, the value following a change from the next step.
TEST_F(ZindleSettings, TheCursorLabelsTheHighlightedRow)
{
    ASSERT_TRUE(Start(Room::rm_settings)) << Console().Text();
    ClearSettings();
    Frames(2);
    Take();
    for (uint32_t key : {kRight, kUp, kRight, kDown, kRight, kUp, kLeft, kLeft, kLeft}) {
        PressKey(key);
        Frames(1);
    }
    ExpectText("settings_labels", Take());
    Stop();
    ClearSettings();
}

} // namespace
