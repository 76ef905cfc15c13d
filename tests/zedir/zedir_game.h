// The input library's test game: object 0 the library's controller, object 1
// a probe whose Step records, every frame, input_check, input_check_pressed
// and input_check_released of the probed verbs; every global-initialisation
// unit of the binary in GLOB. Run through the headless harness with the
// manual clock; keys, buttons and focus come from the headless backend.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/compiled.h"
#include "datafile/writer.h"
#include "platform/backend_headless.h"
#include "runner/harness.h"
#include "runner/runner_test_support.h"

namespace zedirtest
{

// One frame as the probe saw it: the library clock and, per verb, "HPR" with
// '-' for a check that answered false.
struct Frame {
    double clock = 0;
    std::map<std::string, std::string> verbs;
};
inline std::vector<Frame> g_frames;
// Run once by the probe's next Step (the game's own code doing something), then cleared.
inline std::function<void(CInstance*)> g_probeAction;
// The verbs the probe asks about.
inline std::vector<std::string> g_probed = {"up", "shoot", "charge", "blast", "action", "select"};

enum : int32_t { OBJ_CONTROLLER = 0, OBJ_PROBE = 1 };
constexpr int32_t kProbe = 100001;

// The test game declares the "Steamworks" extension when set (reset by each GameRun).
inline bool g_withSteamworks = false;

DataFile::Image BuildGame(bool controllerPlaced = false);

// The test extension standing in for Steamworks: its calls and constants as
// builtins under their names, answering fixed values (set before a start).
// A name in `missing` raises the runtime's error when called.
struct SteamStub {
    double appId = 1234;
    bool onDeck = false;
    bool overlay = false;
    std::string missing;
    // Steam Input: the handle of each device index (0 none), the type of each
    // handle, and the light colours set (handle, colour, flags).
    std::map<int, double> handleOfIndex;
    std::map<double, double> typeOfHandle;
    std::vector<std::array<double, 3>> ledColours;
    // The motion struct's six fields (pos_accel_x, _y, _z, rot_vel_x, _y, _z); motion off: no struct.
    bool motion = true;
    std::array<double, 6> motionFields{};
    // Adaptive-trigger commands sent (handle, the struct as text) and what the call answers.
    std::vector<std::pair<double, std::string>> triggerSends;
    bool triggerAnswer = true;
    // The floating text input's calls, one line each: "show <mode> <x> <y> <width> <height>" or "dismiss".
    std::vector<std::string> textInputCalls;
};
// Animation curves standing in for the runtime's (whose builtins are not
// registered yet): curve id to its channels, each channel the line a + b*x.
inline std::map<int, std::vector<std::pair<double, double>>> g_curves;
// A value as sorted text: structs "{name:value ...}", arrays "[...]", numbers as %g.
std::string Describe(const RValue& value);
inline SteamStub g_steam;
void RegisterSteamStub();
// The program's areas registered as the program registers them, and the stand-in Steam extension.
void RegisterAreas();

// The global object, as self of the library's calls from tests.
CInstance* GlobalSelf();
// The library's global state (through __input_global).
hvl::Value Global();
// A member of the global state.
hvl::Value Member(const char* name);

// A game run in a folder of its own; stopped at the end.
class GameRun
{
  public:
    GameRun();
    ~GameRun();
    bool Start(bool controllerPlaced = false);
    // Started on SDL's display (its pads real SDL devices); Backend() is then not available.
    bool StartOnDisplay();
    int32_t Frames(int32_t n) { return Harness_RunFrames(n); }
    void Stop();
    HeadlessBackend& Backend() { return Harness_Backend(); }
    void Key(uint32_t vk, bool down);
    void Button(int button, bool down);
    // A standard pad plugged into a slot, left to settle, and taken by player 0 with a press of A.
    void TakePad(int slot, const std::string& name);
    // The last frame the probe recorded.
    const Frame& Last() const { return g_frames.back(); }
    // The flags of a verb in the last frame.
    std::string Flags(const std::string& verb) const { return Last().verbs.at(verb); }
    const runner_test::ConsoleCapture& Console() const { return console; }
    std::string Path(const std::string& name) const { return dir / name; }

  private:
    runner_test::TempFolder dir;
    runner_test::ConsoleCapture console;
    bool started = false;
};

} // namespace zedirtest

namespace zedirtest
{

// A builtin called by name on the global object (as the game's code would).
hvl::Value Builtin(const char* name, std::initializer_list<double> args = {});
// The error a library call raises, or "" when it raises none.
std::string Raised(const std::function<void()>& call);
// Live instances of the controller object.
int32_t Controllers();
// The message of the error a call raises, without the runtime's closing
// "\n " ("Zedir 7.0.1:\n<text>" for the library's error), or "" when none.
std::string RaisedMessage(const std::function<void()>& call);
// How many times a piece occurs in a text (traces on the console).
size_t Count(const std::string& text, const std::string& piece);


// Builtins replaced by stand-ins for the length of a scope (recorders, fixed
// answers), the runtime's own put back at its end.
class BuiltinStandIns
{
  public:
    BuiltinStandIns() = default;
    BuiltinStandIns(const BuiltinStandIns&) = delete;
    BuiltinStandIns& operator=(const BuiltinStandIns&) = delete;
    ~BuiltinStandIns();
    void Replace(const char* name, BuiltinRoutine routine);

  private:
    std::vector<std::pair<const char*, BuiltinRoutine>> kept;
};

// Started with the keyboard taken by player 0 (hotswap on X, which no verb binds).
bool StartOnKeyboard(GameRun& run);
// A library script called on the global object.
template <class... A> hvl::Value Call(RValue& (*fn)(CInstance*, CInstance*, RValue&, int, RValue**), A&&... args)
{
    return hvl::Call(fn, GlobalSelf(), GlobalSelf(), std::forward<A>(args)...);
}
// A check's answer as text: bools "true"/"false", undefined "undefined", numbers %g.
std::string Answer(const RValue& value);

} // namespace zedirtest
