// The developer console's tests: the game's own data file started headless
// with an empty save area, one console instance (made by the test when the
// first room has none), and ways to type a line, run the interpreter and read
// the console's variables.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builtin.h"
#include "core/compiled.h"
#include "platform/backend_headless.h"
#include "runner/runner_test_support.h"

namespace gametest {

// A builtin answered by another routine while this lives; the builtin's own afterwards.
class ReplacedBuiltin {
public:
    ReplacedBuiltin(const char* name, BuiltinRoutine routine);
    ~ReplacedBuiltin();
    ReplacedBuiltin(const ReplacedBuiltin&) = delete;
    ReplacedBuiltin& operator=(const ReplacedBuiltin&) = delete;

private:
    const char* m_name;
    BuiltinRoutine m_own;
};

class ConsoleGame : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh start on the same data file and save area, with a new console.
    void Restart();

    // A variable of the console.
    hvl::Value Get(const VariableSlot& slot) const { return hvl::Get(m_console, slot); }
    double Num(const VariableSlot& slot) const { return hvl::Num(Get(slot)); }
    std::string Text(const VariableSlot& slot) const { return TextOf(Get(slot)); }
    static std::string TextOf(const RValue& v);
    // The history lines, newest first, with their kinds.
    std::vector<std::string> History() const;
    std::vector<int32_t> HistoryKinds() const;
    // The message lines (kind 2) posted since the history held `before` lines, oldest first.
    std::vector<std::string> MessagesSince(int32_t before) const;
    // Replaces the input line (cursor at its end) and lets the console's Step analyse it.
    void Type(const std::string& line);
    // Types the line and runs the interpreter on it, as Enter does.
    void Run(const std::string& line);
    // Runs frames.
    void Frames(int32_t n);
    // A builtin called on the global object.
    template <class... A>
    static hvl::Value Builtin(const FunctionSlot& slot, A&&... a)
    {
        return hvl::CallBuiltin(GlobalSelf(), GlobalSelf(), slot, static_cast<A&&>(a)...);
    }
    static CInstance* GlobalSelf();
    // A new instance of the object at (x, y); its instance.
    static CInstance* Make(int32_t object, double x = 0, double y = 0);
    static int32_t Count(int32_t object);
    // A message through the headless backend, handled at once, as the ones
    // that arrive while the frame loop waits for the next frame.
    void Post(const InputEvent& m);
    void KeyDown(uint32_t vk);
    void KeyUp(uint32_t vk);
    // Down for a frame (with the character it types, if any), then up for a frame.
    void Stroke(uint32_t vk, char typed = 0);
    // Opens the console (F1 released) and runs the slide to its end.
    void Open();
    // The save area (the first game started keeps it), and a file in it ("" when missing; line ends as line feeds).
    static std::string ZindleSaveArea();
    static std::string SaveFile(const std::string& name);
    static void WriteSaveFile(const std::string& name, const std::string& bytes);

    runner_test::TempFolder m_game;
    CInstance* m_console = nullptr;
    bool m_started = false;

private:
    void StartAndMakeConsole();
};

} // namespace gametest
