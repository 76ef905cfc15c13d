// A raw pad through SDL's virtual joystick, the game on SDL's dummy video
// driver: the game's "sdl2.txt" maps it by its GUID, player 0 takes it with a
// face button, and the verbs read its buttons and its hat. Skipped where SDL
// cannot start.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/builtin.h"
#include "platform/backend.h"
#include "zedir/library.h"
#include "zedir_game.h"

namespace zedir_sdl_pad
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;

// The dummy driver's window never has the focus, which the library requires.
void Focused(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignReal(&result, 1);
}

bool Check(const char* verb)
{
    return hvl::Truthy(hvl::Call(hvl_Script_input_check, GlobalSelf(), GlobalSelf(), hvl::String(verb)));
}

TEST(ZedirSdlPad, VirtualJoystickMappedByTheDatabase)
{
    if (getenv("SDL_VIDEODRIVER") || getenv("SDL_AUDIODRIVER")) GTEST_SKIP() << "a driver is chosen outside";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The joystick is made before the game starts, so that its GUID can go into the database file.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1);
    ASSERT_GE(device, 0) << SDL_GetError();
    char guid[33] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), guid, sizeof guid);
    GameRun run;
    std::ofstream(run.Path("sdl2.txt")) << guid << ",SDL Virtual Pad,a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,"
                                        << "dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,platform:Linux,\n";
    const bool running = run.StartOnDisplay();
    if (std::string(Platform_Backend().Name()) != "sdl2") {
        run.Stop();
        SDL_JoystickDetachVirtual(device);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL_AUDIODRIVER");
        GTEST_SKIP() << "SDL could not start here";
    }
    ASSERT_TRUE(running);
    BuiltinRoutine kept = nullptr;
    for (int i = 0; i < Code_Function_Count() && !kept; ++i) {
        const char* name = nullptr;
        int argc = 0;
        BuiltinRoutine routine = nullptr;
        Code_Function_GetEntry(i, &name, &routine, &argc);
        if (name && std::string(name) == "window_has_focus") kept = routine;
    }
    Code_Function_Replace("window_has_focus", Focused);
    SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
    ASSERT_TRUE(j);
    auto set = [&](int button, int hat) {
        SDL_JoystickSetVirtualButton(j, 0, button);
        SDL_JoystickSetVirtualHat(j, 0, hat);
        SDL_JoystickUpdate();
        run.Frames(1);
    };
    run.Frames(20);
    EXPECT_TRUE(run.Console().Has("Zedir: Gamepad 4 discovered")) << run.Console().Text();
    const hvl::Value description = hvl::Call(hvl_Script_input_gamepad_get_description, GlobalSelf(), GlobalSelf(), 4);
    EXPECT_EQ(std::string(RValue_GetText(&description)), "SDL Virtual Pad");
    // A new pad is read once a quarter of a second has passed on the real clock.
    const hvl::Value pad = hvl::GetElement(hvl::AsInstance(zedirtest::Global()), HVL_VAR("__gamepads"), 4);
    for (int i = 0; i < 600 && hvl::Le(zedirtest::Member("__current_time"), hvl::GetOn(pad, HVL_VAR("__scan_start_time")));
         ++i)
        run.Frames(1);
    // Player 0 takes the pad with its "a" button; the verbs follow the button and the hat.
    set(1, SDL_HAT_CENTERED);
    set(1, SDL_HAT_CENTERED);
    EXPECT_TRUE(run.Console().Has("Zedir: Hotswapping on gamepad gamepad 4 \"SDL Virtual Pad\" button press")) << run.Console().Text();
    EXPECT_TRUE(Check("action"));
    set(0, SDL_HAT_LEFT);
    EXPECT_FALSE(Check("action"));
    EXPECT_TRUE(Check("left"));
    EXPECT_FALSE(Check("up"));
    set(0, SDL_HAT_RIGHTUP);
    EXPECT_TRUE(Check("right"));
    EXPECT_TRUE(Check("up"));
    EXPECT_FALSE(Check("left"));
    set(0, SDL_HAT_CENTERED);
    EXPECT_FALSE(Check("right"));
    if (kept) Code_Function_Replace("window_has_focus", kept);
    run.Stop();
    SDL_JoystickDetachVirtual(device);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
}

} // namespace zedir_sdl_pad
