// The game area's tests: the program's areas registered as src/main.cpp
// registers them, and a game whose data file (made by the project's writer)
// lists every compiled script of this executable and runs the Vault units'
// global parts at start, run through the headless harness.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/compiled.h"
#include "runner/runner_test_support.h"

namespace gametest {

// The save area every run of this executable uses (the runtime keeps the
// first one it was given): "<folder>/Game/".
std::string SaveArea();
// The path of a file in the save area.
inline std::string SavePath(const std::string& name) { return SaveArea() + name; }
// Writes the data file into folder and starts the game on it; false when it did not start.
bool StartGame(const std::string& folder);
// The global object as the self of calls made from tests.
CInstance* Global();

// A started game with an empty save area and the console captured; stopped
// at the end.
class VaultGame : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh program start on the same data file and save area.
    void Restart();

    // A script called on the global object.
    template <class... A>
    static hvl::Value Run(ScriptFunction fn, A&&... a)
    {
        return hvl::Call(fn, Global(), Global(), static_cast<A&&>(a)...);
    }
    // `new C(args)` of a compiled constructor's script id.
    template <class... A>
    static hvl::Value New(int32_t constructorId, A&&... a)
    {
        return hvl::New(Global(), Global(), hvl::Value(constructorId), static_cast<A&&>(a)...);
    }
    // The text of what a call threw (a report's message or the thrown value), "" when nothing.
    template <class F>
    static std::string ThrownBy(F&& f)
    {
        try {
            f();
        } catch (const VVHVLException& e) {
            return e.IsReport() ? e.Message() : Text(e.Value());
        }
        return "";
    }
    // A method of a struct called as `target.name(args)` from the global object.
    template <class... A>
    static hvl::Value Method(const RValue& target, const VariableSlot& name, A&&... a)
    {
        return hvl::CallMember(Global(), Global(), target, name, static_cast<A&&>(a)...);
    }
    // A builtin by name.
    template <class... A>
    static hvl::Value Builtin(const FunctionSlot& slot, A&&... a)
    {
        return hvl::CallBuiltin(Global(), Global(), slot, static_cast<A&&>(a)...);
    }
    static std::string Text(const RValue& v);

    runner_test::TempFolder m_game;
    runner_test::ConsoleCapture m_console;
    bool m_started = false;
};

} // namespace gametest
