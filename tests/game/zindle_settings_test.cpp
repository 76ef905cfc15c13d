// The settings holder: a table of save-area fixtures -> the holder's three
// values after its first Step (volumes clamped to [0, 1], a volume that is
// not a finite number and a flag that is neither a boolean nor a number as
// the defaults), the load messages, and no file written; the effects volume
// as the gain of the screens' sounds; one holder however often the title is
// entered.
#include <filesystem>
#include <string>

#include "game/assets.h"
#include "runner/runner_test_support.h"
#include "zindle_game.h"

namespace
{

using namespace zindle;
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
};

// A plain Vault file: the 64-byte header region and the JSON text.
std::string VaultFile(const std::string& json)
{
    return std::string("VAULT\0"
                       "1.4.0\0",
                       12) +
           char(0) + std::string(51, '\0') + json;
}

size_t Occurrences(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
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
        // Reading the settings writes nothing.
        if (!c.sound) {
            EXPECT_FALSE(std::filesystem::exists(SavePath(kSound)));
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
