// The console's history: lines read back from "console.txt" at creation
// (bounded, damaged or huge files without harm), the file rewritten after each
// command, the history kept to its most recent lines.
#include "console_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/assets.h"

namespace {

using namespace gametest;

class ConsoleHistory : public ConsoleGame {};

TEST_F(ConsoleHistory, ReadBackAtCreationIsBounded)
{
    struct Case {
        std::string file;
        std::vector<std::string> lines;
    };
    std::string many;
    std::vector<std::string> first20;
    for (int i = 0; i < 25; ++i) {
        many += "line " + std::to_string(i) + "\n";
        if (i < 20) first20.push_back("line " + std::to_string(i));
    }
    const std::string longLine(100 * 1024, 'x');
    const Case cases[] = {
        {"a\na\nb\n", {"a", "b"}},
        {many, first20},
        {"a\nb\n\nc\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"", {}},
        {"no line end", {"no line end"}},
        {std::string("x\0y\n", 4) + "z\n", {"x", "z"}},
        {longLine + "\nshort\n", {longLine, "short"}},
        {std::string(2 << 20, 'q'), {"The history file is larger than 1 MiB and was not read back"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 40));
        WriteSaveFile("console.txt", c.file);
        Restart();
        EXPECT_EQ(History(), c.lines);
    }
}

TEST_F(ConsoleHistory, ASecondStartShowsTheFirstRunsCommands)
{
    Run("console version");
    Run("console version");
    Run("game instance_count");
    EXPECT_EQ(SaveFile("console.txt"), "game instance_count\nconsole version\nconsole version\n");
    Restart();
    EXPECT_EQ(History(), (std::vector<std::string>{"game instance_count", "console version"}));
    EXPECT_EQ(HistoryKinds(), (std::vector<int32_t>{1, 1}));
    Run("console about");
    EXPECT_EQ(SaveFile("console.txt"), "console about\ngame instance_count\nconsole version\n");
    // On disk each line ends as the runtime's text files end theirs, in CR LF.
    std::ifstream in(ZindleSaveArea() + "console.txt", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "console about\r\ngame instance_count\r\nconsole version\r\n");
}

// file_text_open_read failing as the runtime's does, with -1.
void FailToOpen(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_AssignReal(&result, -1); }

// A history file that is there but does not open: the console starts with an
// empty history instead of raising the read's error at its creation.
TEST_F(ConsoleHistory, AFileThatDoesNotOpenIsNotRead)
{
    WriteSaveFile("console.txt", "a\nb\n");
    CInstance* second = nullptr;
    {
        const ReplacedBuiltin failing("file_text_open_read", FailToOpen);
        second = Make(zindle::Obj::obj_console);
    }
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(hvl::Num(hvl::Get(second, HVL_VAR("history_text_count"))), 0);
}

// A history file that cannot be written (here a folder in its place) costs
// only the file: the command runs and is kept in the history, and no error
// is raised at the player.
TEST_F(ConsoleHistory, AnUnwritableFileLeavesTheCommandRun)
{
    const std::filesystem::path file = ZindleSaveArea() + "console.txt";
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    Run("console version");
    EXPECT_EQ(Text(HVL_VAR("text")), "");
    EXPECT_EQ(History(), (std::vector<std::string>{"console version", "Console version: 0.2.1"}));
    std::filesystem::remove(file);
}

TEST_F(ConsoleHistory, TheHistoryKeepsItsLatestLines)
{
    for (int i = 0; i < 110; ++i) Run("console version"); // a message and a command each
    const std::vector<std::string> history = History();
    ASSERT_EQ(history.size(), 200u);
    EXPECT_EQ(history[0], "console version");
    EXPECT_EQ(history[1], "Console version: 0.2.1");
    EXPECT_LE(hvl::Length(Get(HVL_VAR("history_text"))), 201);
    // The file holds the typed lines among them.
    std::string file;
    for (int i = 0; i < 100; ++i) file += "console version\n";
    EXPECT_EQ(SaveFile("console.txt"), file);
}

} // namespace
