// The input test game: three objects whose events write "type,subtype,id"
// to a trace, run through the headless harness.
//   io_keys (K1 at 0,0): Keyboard, Key Press and Key Release for 'A' (65),
//     Enter (13) and the any/no-key subtypes.
//   io_mouse (M1 at 0,0 and M2 at 200,150, 32 x 32): the left button's local
//     and global events, no button, enter, leave and the wheel.
//   io_gesture (G1 at 0,0, 32 x 32): tap, double tap, drag start, dragging,
//     drag end, pinch start, in, out and end, the global tap and the global
//     rotate start, rotating and rotate end.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "platform/backend_headless.h"
#include "runner/harness.h"
#include "runner/runner_test_support.h"
#include "support/virtual_display.h"

class CInstance;

namespace iotest {

enum : int32_t { OBJ_KEYS = 0, OBJ_MOUSE = 1, OBJ_GESTURE = 2 };
enum : int32_t { K1 = 100001, M1 = 100002, M2 = 100003, G1 = 100004 };
constexpr int32_t kSprite = 0;   // 32 x 32, origin at the top left
constexpr int32_t kWindowWidth = 320, kWindowHeight = 240;

inline std::vector<std::string> g_trace;
// Run after an event of that instance is traced: keyed by "type,subtype,id".
inline std::map<std::string, std::function<void(CInstance*)>> g_actions;

std::string Entry(int32_t type, int32_t subtype, int32_t id);
// The game with `rooms` rooms in order (the first holds the instances).
DataFile::Image BuildInputGame(int32_t rooms = 1);

// Entries of the trace that satisfy keep (all by default).
std::vector<std::string> TraceOf(int32_t type);

// A game run through the harness in a folder of its own; stopped at the end.
class GameRun {
public:
    GameRun();
    ~GameRun();
    bool Start(const std::string& extraArguments = "", int32_t rooms = 1);
    int32_t Frames(int32_t n) { return Harness_RunFrames(n); }
    void Stop();
    HeadlessBackend& Backend() { return Harness_Backend(); }
    void Post(const InputEvent& m) { Backend().Inject(m); }
    std::string Path(const std::string& name) const { return dir / name; }
    const runner_test::ConsoleCapture& Console() const { return console; }

private:
    runner_test::TempFolder dir;
    runner_test::ConsoleCapture console;
    bool started = false;
};

// The game on an Xvfb of the test's own (never the display the tests were
// started from: what the game sends the desktop would reach its session), in
// an SDL2 window; stopped, the server ended and DISPLAY put back at the end.
class DisplayGameRun {
public:
    DisplayGameRun() = default;
    DisplayGameRun(const DisplayGameRun&) = delete;
    DisplayGameRun& operator=(const DisplayGameRun&) = delete;
    ~DisplayGameRun();
    // Empty when the game runs in its window; otherwise why the test skips
    // (a game that fails to start in the window fails the test too).
    std::string Start();
    const runner_test::ConsoleCapture& Console() const { return console; }

private:
    test_support::SavedDisplay saved;
    test_support::VirtualDisplay xvfb;
    runner_test::TempFolder dir;
    runner_test::ConsoleCapture console;
    bool started = false;
};

// Calls a builtin by name with numbers and texts; answers its number (or the
// text through *text).
double Call(const char* name, std::initializer_list<double> args = {});
std::string CallText(const char* name, std::initializer_list<double> args = {});
double CallWithText(const char* name, const char* text);
// A number of a ds_map by its key (ds_map_find_value).
double MapNumber(int32_t map, const char* key);
// A builtin variable's number (-1 for a text) / text.
double Variable(const char* name);
std::string VariableText(const char* name);

} // namespace iotest
