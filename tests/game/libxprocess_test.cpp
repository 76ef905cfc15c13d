// The child-process functions as the game calls them: through the process
// library of the game data's package, which the runtime provides itself.
#include <chrono>
#include <string>
#include <thread>

#include "game_support.h"

HVL_DECLARE_SCRIPT(libxprocess_init);
HVL_DECLARE_SCRIPT(execute_shell);
HVL_DECLARE_SCRIPT(execute_program);
HVL_DECLARE_SCRIPT(file_text_enable_stddesc);
HVL_DECLARE_SCRIPT(file_text_open_write_stdin);
HVL_DECLARE_SCRIPT(file_text_write_string_stdin);
HVL_DECLARE_SCRIPT(file_text_close_stdin);
HVL_DECLARE_SCRIPT(file_text_open_read_stdout);
HVL_DECLARE_SCRIPT(file_text_read_string_stdout);
HVL_DECLARE_SCRIPT(file_text_close_stdout);

namespace {

using ChildProcesses = gametest::VaultGame;

TEST_F(ChildProcesses, AChildEchoesWhatTheStreamFunctionsWrite)
{
    Run(hvl_Script_libxprocess_init);
    // Redirection off: the open functions answer -1.
    EXPECT_TRUE(hvl::Eq(Run(hvl_Script_file_text_open_write_stdin, 5), -1));
    Run(hvl_Script_file_text_enable_stddesc, true);
    const hvl::Value pid = Run(hvl_Script_execute_shell, HVL_STR("/bin/cat"), HVL_STR(""));
    ASSERT_TRUE(hvl::Gt(pid, 0));
    const hvl::Value in = Run(hvl_Script_file_text_open_write_stdin, pid);
    EXPECT_TRUE(hvl::Eq(in, pid));
    EXPECT_TRUE(hvl::Eq(hvl::GetGlobal(HVL_GLOBAL("fd_stdin")), 0));
    EXPECT_TRUE(hvl::Eq(hvl::Index(hvl::GetGlobal(HVL_GLOBAL("pid_stdin")), 0), pid));
    EXPECT_TRUE(hvl::Eq(Run(hvl_Script_file_text_write_string_stdin, in, HVL_STR("ping\n")), 5));
    Run(hvl_Script_file_text_close_stdin, in);
    const hvl::Value out = Run(hvl_Script_file_text_open_read_stdout, pid);
    std::string echoed;
    for (int i = 0; i < 5000 && echoed.size() < 5; ++i) {
        echoed += Text(Run(hvl_Script_file_text_read_string_stdout, out));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(echoed, "ping\n");
    EXPECT_TRUE(hvl::Eq(Run(hvl_Script_file_text_close_stdout, out), 1));
    // The program path was quoted and passed on in self's variables.
    EXPECT_EQ(Text(hvl::Get(gametest::Global(), HVL_VAR("prog"))), "\"/bin/cat\"");
    // A second opening takes the next entry; the first stays.
    EXPECT_TRUE(hvl::Eq(Run(hvl_Script_file_text_open_write_stdin, 77), 77));
    EXPECT_TRUE(hvl::Eq(hvl::GetGlobal(HVL_GLOBAL("fd_stdin")), 1));
    EXPECT_TRUE(hvl::Eq(hvl::Index(hvl::GetGlobal(HVL_GLOBAL("pid_stdin")), 0), pid));
    EXPECT_TRUE(hvl::Eq(hvl::Index(hvl::GetGlobal(HVL_GLOBAL("pid_stdin")), 1), 77));
    EXPECT_TRUE(hvl::Eq(hvl::GetGlobal(HVL_GLOBAL("fd_stdout")), 0));
}

// The command line execute_shell builds, as self's prog and arg show it:
// backslashes doubled, quotes escaped, the command interpreter (its file name
// in any case) given "/c ", the program in double quotes.
TEST_F(ChildProcesses, ExecuteShellQuotesTheProgramAndNamesTheInterpreter)
{
    Run(hvl_Script_libxprocess_init);
    const struct {
        const char* prog;
        const char* arg;
        const char* quoted;
        const char* passed;
    } cases[] = {
        {"cmd", "true", R"("cmd.exe")", "/c true"},
        {R"(C:\Windows\CmD.ExE)", "true", R"("cmd.exe")", "/c true"},
        {R"(C:\no\such.exe)", "a b", R"("C:\\no\\such.exe")", "a b"},
        {R"(/no/such "x")", "", R"("/no/such \"x\"")", ""},
        {"/no/cmd.exe.old", "z", R"("/no/cmd.exe.old")", "z"},
    };
    for (const auto& c : cases) {
        Run(hvl_Script_execute_shell, hvl::String(c.prog), hvl::String(c.arg));
        EXPECT_EQ(Text(hvl::Get(gametest::Global(), HVL_VAR("prog"))), c.quoted) << c.prog;
        EXPECT_EQ(Text(hvl::Get(gametest::Global(), HVL_VAR("arg"))), c.passed) << c.prog;
    }
}

TEST_F(ChildProcesses, ExecuteProgramWaitsUntilTheProgramHasEnded)
{
    Run(hvl_Script_libxprocess_init);
    const hvl::Value pid = Run(hvl_Script_execute_program, HVL_STR("/bin/sh"), HVL_STR("-c \"sleep 0.05\""), true);
    ASSERT_TRUE(hvl::Gt(pid, 0));
    EXPECT_TRUE(hvl::Truthy(Builtin(HVL_FUNC("CompletionStatusFromExecutedProcess"), pid)));
    // A program that cannot start answers -1 at once, also when waiting.
    EXPECT_TRUE(hvl::Eq(Run(hvl_Script_execute_program, HVL_STR("/no/such/program"), HVL_STR(""), true), -1));
    // The command interpreter runs the shell: its output lands where the shell puts it.
    const std::string target = m_game / "shell.txt";
    Run(hvl_Script_execute_program, HVL_STR("CMD.EXE"), hvl::String(("echo shell > " + target).c_str()), true);
    EXPECT_EQ(runner_test::ReadFile(target), "shell\n");
}

} // namespace
