// Zindle's screens and levels in a game started on the data file the
// builder writes, traced: each event of the front end's and the level's
// objects but the every-frame ones (Step, End Step, Draw, and the enemies'
// trail alarm and contacts with each other), each sound,
// sequence, room change, full-screen swap, video call and game end the
// game's code asks for, becomes a line "<frame> <what>",
// so a test compares what happened, frame by frame, with an expected file
// under tests/game/expected/.
//
// Sounds, sprite prefetches and text are traced, not played or drawn, so the
// traces say what the code asked for. The player has the keyboard and mouse
// from the start, unless the run plays back an input file as the program does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/compiled.h"
#include "runner/runner_test_support.h"

namespace zindletest
{

// How often `needle` occurs in `text`.
size_t Occurrences(const std::string& text, const std::string& needle);
// The vibration envelopes the input library holds for the first player.
int32_t VibrationEnvelopes();

class ZindleGame : public ::testing::Test
{
  protected:
    void TearDown() override { Stop(); }

    // Writes the data file and starts the game (in rm_init, whose start
    // already asks for the next room); the trace and the frame counter start
    // again. With `room`, the first frame leaves for that room instead.
    bool Start(int32_t room = -1);
    // Starts the game as the program plays back an input file (-playback),
    // with the program's side files beside the data file: the input library
    // takes the keyboard on its first press, as it does in the program. Frames then run on the playthrough's clock when a
    // playthrough::FrameDriver is installed.
    bool StartPlayback(const std::string& records);
    void Stop();
    // Whether the game still runs (game_end stops it at the end of its frame).
    static bool Running();
    // The save area of this run (valid once started).
    static std::string SavePath(const std::string& name);
    // Runs frames one at a time while the game runs; the frame counter counts
    // them (0 is the start). A room change and the game's end leave a line.
    void Frames(int32_t n);
    // A key or mouse button down before the next frame and up after it.
    void PressKey(uint32_t vk);
    // Keys down together before the next frame and up after it.
    void PressKeys(const std::vector<uint32_t>& vks);
    void PressButton(int button);
    // The room being run, by name.
    static std::string Room();
    // A variable of the first instance of an object.
    static hvl::Value Var(int32_t object, const char* name);
    static int32_t Count(int32_t object);
    // The lines traced so far, and since the last call of Take.
    static std::string Trace();
    static std::string Take();
    // A builtin called by name from the global object.
    template <class... A> static hvl::Value Builtin(const char* name, A&&... a)
    {
        return hvl::CallBuiltinNamed(Global(), Global(), name, static_cast<A&&>(a)...);
    }
    static CInstance* Global();
    // Compares the trace (or a text) with tests/game/expected/<name>.txt; a
    // mismatch writes the actual text beside the test's output.
    static void ExpectTrace(const std::string& name) { ExpectText(name, Trace()); }
    static void ExpectText(const std::string& name, const std::string& text);
    const runner_test::ConsoleCapture& Console() const { return m_console; }
    std::string GamePath(const std::string& name) const { return m_game / name; }

  private:
    bool StartGame(const std::string& arguments);

  protected:
    runner_test::TempFolder m_game;
    runner_test::ConsoleCapture m_console;
    bool m_started = false;
};

} // namespace zindletest
