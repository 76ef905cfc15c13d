// The audio front in a running game: a data file from the project's writer
// with SOND, AGRP and AUDO chunks and its group files, started through the
// headless harness with the audio library on the manual output device (the
// harness's manual clock is the library's clock), every asynchronous event
// captured with its map, and the builtins called by name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/value.h"
#include "support/async_record.h"
#include "support/values.h"

namespace sound_test {

using AsyncEvent = testsupport::AsyncRecord;

// A mono 16-bit WAVE image of frames samples of value at 48000 Hz.
std::vector<uint8_t> Wave(uint32_t frames, int16_t value);

class SoundGame : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the game (extra command-line arguments, e.g. "-noaudio").
    bool Start(const char* extra = "");
    // One frame tick; events delivered in it are added to events.
    void Frame(int32_t count = 1);
    // Renders frames of the output device (the mixing thread's work) and
    // answers them, interleaved.
    std::vector<float> Render(uint32_t frames);

    RValue Call(const char* name, std::vector<RValue> args);
    double Number(const char* name, std::vector<RValue> args);
    static RValue Num(double v) { return testsupport::Num(v); }
    static RValue Text(const char* text) { return testsupport::Text(text); }
    static RValue Undef() { return testsupport::Undef(); }
    // A new struct with number members (kept alive by the caller's value).
    static RValue Struct(const std::vector<std::pair<const char*, RValue>>& members);

    std::vector<const AsyncEvent*> EventsOf(int32_t code) const;
    bool ConsoleHas(const std::string& part) const { return console.find(part) != std::string::npos; }

public:
    std::string folder;
    std::string savedDirectory;
    std::string console;
    std::string lastError;
    std::vector<AsyncEvent> events;
    bool started = false;
};

} // namespace sound_test
