// The "Trace" key of options.ini's [DEFAULT] section: with a nonzero value
// each byte-code run is named on the debug console, as under -trace.
#include <gtest/gtest.h>

#include <string>

#include "core/interpreter.h"
#include "core/value.h"
#include "datafile/options.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "runner/game_options.h"
#include "runner/ini_file.h"
#include "support/bytecode_asm.h"

namespace bytecode_trace_option {

std::string s_printed;
// Appends, because one line may reach the callback in several pieces.
void KeepPrinted(const char* text) { s_printed += text; }

TEST(BytecodeTraceOption, ANonzeroTraceKeyNamesEachRun)
{
    // Reading the options writes to the global command line settings, so they are copied here and
    // put back at the end.
    const CommandLineSettings saved = g_CommandLine;
    g_ConsoleSettings.outputCallback = KeepPrinted;
    bcasm::Asm a;
    // The smallest program that runs to an end: push 1 and return.
    a.PushD(1).Ret();
    auto unit = a.Unit(0, 0, "bc_ini_traced");
    for (const std::string value : {"0", "1"}) {
        // Cleared on each pass so that only the key just read can turn tracing on.
        g_CommandLine.trace = false;
        const std::string text = DataFile::OptionsIni_Text({{"DEFAULT", {{"Trace", value}}}});
        IniFile ini;
        ini.Parse(text.data(), static_cast<uint32_t>(text.size()));
        Options_ReadIni(&ini);
        // Emptied after the options are read, so that only output from the run itself is compared.
        s_printed.clear();
        RValue result{};
        RValue_InitUndefined(&result);
        VM_ExecCode(unit.get(), nullptr, nullptr, &result, 0, nullptr);
        EXPECT_EQ(s_printed, value == "1" ? "script = bc_ini_traced\n" : "") << "Trace=" << value;
    }
    // The callback is removed so that later tests do not write into s_printed.
    g_ConsoleSettings.outputCallback = nullptr;
    g_CommandLine = saved;
    Options_Reset();
}

} // namespace bytecode_trace_option
