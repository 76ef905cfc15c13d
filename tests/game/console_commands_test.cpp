// The console's interpreter: typed lines and what they post, whether they ran
// (recorded in the history and in "console.txt", the input emptied) and what
// they did to the game.
#include <functional>
#include <regex>

#include "console_support.h"
#include "game/assets.h"
#include "world/instance.h"

// function console_test_echo(...): the words it was given, joined by "|", and their count.
HVL_SCRIPT(console_test_echo)
{
    // Starting from an empty text makes Add join rather than sum: the words a and 2 give "a|2|".
    hvl::Value joined = HVL_STR("");
    for (int32_t i = 0; i < argument.Count(); ++i) joined = hvl::Add(hvl::Add(joined, argument.Get(i)), HVL_STR("|"));
    // The count is turned into text before it is joined, and no bar follows it. Without any words
    // the result is therefore just "0", and a and 2 give "a|2|2".
    return hvl::Return(result, hvl::Add(joined, HVL_CALL(string, argument.Count())));
}

// function console_test_quiet(): nothing to post.
HVL_SCRIPT(console_test_quiet) { return result; }

namespace {

using namespace gametest;
using zindle::Obj::obj_dummy;

// Each test starts with one obj_dummy, the object most of the typed lines act on. Lines go in
// through Run, and the results are read from the history, the input text, the saved file and the
// dummy itself.
class ConsoleCommands : public ConsoleGame {
protected:
    void SetUp() override
    {
        ConsoleGame::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // lines below would go on with no console.
        if (!m_console) return;
        m_dummy = Make(obj_dummy, 40, 60);
        // A number, a text and an array give the set and view commands one variable of each kind
        // to work on.
        hvl::Set(m_dummy, HVL_VAR("hp"), 10);
        hvl::Set(m_dummy, HVL_VAR("name"), HVL_STR("Ann"));
        hvl::Set(m_dummy, HVL_VAR("arr"), hvl::NewArray(1, 2, 3, 4));
    }
    // Looks the variable up by name at run time and converts it to a number. It goes through
    // m_dummy, so the pointer has to name a living instance, which is not so after a destroy
    // command until it is fetched again.
    double DummyNum(const char* name) const
    {
        return hvl::Num(hvl::CallBuiltin(GlobalSelf(), GlobalSelf(), HVL_FUNC("variable_instance_get"), m_dummy->id,
                                         hvl::String(name)));
    }
    // Returns the value unconverted, so that texts and arrays can be checked as well as numbers.
    hvl::Value Dummy(const VariableSlot& slot) const { return hvl::Get(m_dummy, slot); }

    CInstance* m_dummy = nullptr;
};

// A refused line. An empty message list means that the line is refused without a word, as happens
// with an unknown sub command of game or console.
struct Case {
    const char* line;
    std::vector<std::string> messages; // posted, oldest first
    bool ran;
};

// A refused line must leave no trace but its message: it is not recorded in the history or the
// file, it stays in the input, and it changes no instance.
TEST_F(ConsoleCommands, RefusalsPostOneLineAndKeepTheLine)
{
    // obj_hud is a real object without an instance here, so it gets other messages than
    // obj_nothing, which is no object at all. A trailing space does not count as a word: "set
    // obj_dummy hp " still lacks its value.
    const Case cases[] = {
        {"frobnicate", {"WARNING: The Console was asked to do something it doesnt know how to do"}, false},
        {"", {"WARNING: The Console was asked to do something it doesnt know how to do"}, false},
        {"create", {"We need to know what object we are maing"}, false},
        {"create obj_nothing", {"Object obj_nothing doesnt exist"}, false},
        {"create obj_dummy x 5", {"Please provide numbers for the position"}, false},
        {"create obj_dummy 5 y", {"Please provide numbers for the position"}, false},
        {"set", {"We need to know what object to edit"}, false},
        {"set obj_dummy", {"Please provide a variable to edit"}, false},
        {"set obj_dummy hp", {"We need to know what to change it to"}, false},
        {"set obj_dummy hp ", {"We need to know what to change it to"}, false},
        {"set obj_nothing hp 5", {"Unknown object"}, false},
        {"set obj_hud hp 5", {"Instance doesnt exist"}, false},
        {"destroy", {"We need to know what object to destroy"}, false},
        {"destroy obj_nothing", {"Unknown object"}, false},
        {"destroy obj_hud", {"Instance count was zero"}, false},
        {"view", {"We need to know what object for the variable"}, false},
        {"view obj_dummy", {"Please provide a variable to watch"}, false},
        {"view obj_dummy ", {"Please provide a variable to watch"}, false},
        {"view obj_nothing hp", {"Unknown object"}, false},
        {"view obj_hud hp", {"Instance doesnt exist"}, false},
        {"script", {"We need to know what script to run"}, false},
        {"script no_such_script", {"This script doesnt exist"}, false},
        {"game", {"Game must have sub commands"}, false},
        {"game frobnicate", {}, false},
        {"console", {"Console must have sub commands"}, false},
        {"console frobnicate", {}, false},
        {"game room_goto", {"Please provide a room to go to "}, false},
        {"game room_goto rm_nowhere", {"Room rm_nowhere doesnt exist"}, false},
        {"game speed_set", {"Please provide a speed"}, false},
        {"game speed_set x", {"Please provide a number for the speed"}, false},
    };
    // The file is compared with its state before the loop, so the check does not depend on what
    // the console's start left in it.
    const std::string file = SaveFile("console.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const int32_t before = static_cast<int32_t>(History().size());
        Run(c.line);
        EXPECT_EQ(MessagesSince(before), c.messages);
        EXPECT_EQ(Text(HVL_VAR("text")), c.line); // kept for correction
        // The history grows by the messages alone. Had the typed line been recorded too, it would
        // be one longer.
        EXPECT_EQ(static_cast<int32_t>(History().size()), before + static_cast<int32_t>(c.messages.size()));
    }
    EXPECT_EQ(SaveFile("console.txt"), file);
    EXPECT_EQ(Count(obj_dummy), 1);
    // The set lines above that name hp and were refused must leave the value that SetUp gave.
    EXPECT_EQ(DummyNum("hp"), 10);
    // No refused view line may leave a watch panel behind.
    EXPECT_EQ(hvl::Num(Get(HVL_VAR("view_active_count"))), 0);
}

// The lines run in order on one console and build on each other: the dummies made by the first
// lines are destroyed later, hp changes from line to line, and each view adds a panel. Moving,
// adding or removing a line can therefore change what later checks must expect.
TEST_F(ConsoleCommands, CommandsThatRunAreRecordedAndDoTheirWork)
{
    struct Effect {
        const char* line;
        std::vector<std::string> messages;
        // May be null where the posted messages already show the whole effect.
        std::function<void()> check;
    };
    // The game speed lines below change the speed of the running game, so the old value is kept
    // and put back at the end.
    const double speed = hvl::Num(Builtin(HVL_FUNC("game_get_speed"), 0));
    const Effect effects[] = {
        {"create obj_dummy", {}, [&] {
             // The dummy from SetUp plus the new one.
             EXPECT_EQ(Count(obj_dummy), 2);
         }},
        {"create obj_dummy 100 200", {}, [&] {
             EXPECT_EQ(Count(obj_dummy), 3);
             // The new dummy is looked up by its place. The one from SetUp is at (40, 60), so the
             // nearest to (100, 200) is the one just made, if the position was taken over.
             CInstance* made = Instance_FindById(hvl::Int(Builtin(HVL_FUNC("instance_nearest"), 100, 200, obj_dummy)));
             // Inside a lambda a failed ASSERT leaves only the lambda: it protects the reads
             // below, but the loop goes on with the next line.
             ASSERT_NE(made, nullptr);
             EXPECT_EQ(hvl::Num(hvl::Get(made, HVL_VAR("x"))), 100);
             EXPECT_EQ(hvl::Num(hvl::Get(made, HVL_VAR("y"))), 200);
             EXPECT_EQ(hvl::Num(hvl::Get(made, HVL_VAR("depth"))), -10000);
         }},
        {"create obj_dummy 1e2 -3", {}, [&] { // coordinates are whatever real converts
             CInstance* made = Instance_FindById(hvl::Int(Builtin(HVL_FUNC("instance_nearest"), 100, -3, obj_dummy)));
             ASSERT_NE(made, nullptr);
             EXPECT_EQ(hvl::Num(hvl::Get(made, HVL_VAR("x"))), 100);
             EXPECT_EQ(hvl::Num(hvl::Get(made, HVL_VAR("y"))), -3);
         }},
        {"destroy obj_dummy", {}, [&] { EXPECT_EQ(Count(obj_dummy), 0); }},
        {"create obj_dummy 10.5 20", {}, [&] {
             // The destroy line before this removed the dummy from SetUp, so m_dummy has to be
             // pointed at the new one before Dummy or DummyNum is used again.
             m_dummy = Instance_FindFirstById(nullptr, nullptr, obj_dummy);
             ASSERT_NE(m_dummy, nullptr);
             EXPECT_EQ(hvl::Num(Dummy(HVL_VAR("x"))), 10); // the point splits 10.5 into 10 and 5
             // The words after the object are then 10, 5 and 20; the first two make the position
             // and the 20 is not used for it.
             EXPECT_EQ(hvl::Num(Dummy(HVL_VAR("y"))), 5);
             // The new dummy did not go through SetUp, so it needs its own array for the "set
             // obj_dummy arr 9" and "view obj_dummy arr" lines below.
             hvl::Set(m_dummy, HVL_VAR("arr"), hvl::NewArray(1, 2, 3, 4));
         }},
        {"set obj_dummy hp 50", {}, [&] { EXPECT_EQ(DummyNum("hp"), 50); }},
        {"set obj_dummy hp 7.5", {}, [&] { EXPECT_EQ(DummyNum("hp"), 7.5); }},
        {"edit obj_dummy hp 007", {}, [&] { EXPECT_EQ(DummyNum("hp"), 7); }},
        {"set obj_dummy hp 25 ", {}, [&] { EXPECT_EQ(DummyNum("hp"), 25); }}, // "25." is 25
        {"set obj_dummy hp 7.x", {}, [&] { EXPECT_EQ(TextOf(Dummy(HVL_VAR("hp"))), "7.x"); }},
        {"set obj_dummy name Bob", {}, [&] { EXPECT_EQ(TextOf(Dummy(HVL_VAR("name"))), "Bob"); }},
        {"SET obj_dummy name Bob Ray", {}, [&] { EXPECT_EQ(TextOf(Dummy(HVL_VAR("name"))), "Bob Ray"); }},
        {"set obj_dummy arr 9", {}, [&] {
             // Setting an array variable writes the value into each element and keeps the length:
             // [1, 2, 3, 4] becomes [9, 9, 9, 9], not the single number 9.
             const hvl::Value arr = Dummy(HVL_VAR("arr"));
             ASSERT_EQ(hvl::Length(arr), 4);
             for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(hvl::Num(hvl::Index(arr, i)), 9);
         }},
        {"view obj_dummy hp", {"obj_dummy.hp = 7.x"}, [&] {
             // hp holds the text "7.x" from an earlier line, so this first panel, index 0, is of
             // the text type, 1.
             EXPECT_EQ(hvl::Num(hvl::GetElement(m_console, HVL_VAR("view_type"), 0)), 1);
         }},
        {"set obj_dummy hp 25", {}, nullptr},
        {"view obj_dummy hp", {"obj_dummy.hp = 25"}, [&] {
             // The same variable now holds a number, so the second panel is of type 0, the kind
             // with a graph. With a single value seen so far, the lowest and the highest are both
             // 25.
             EXPECT_EQ(hvl::Num(hvl::GetElement(m_console, HVL_VAR("view_type"), 1)), 0);
             EXPECT_EQ(hvl::Num(hvl::GetElement(m_console, HVL_VAR("view_min"), 1)), 25);
             EXPECT_EQ(hvl::Num(hvl::GetElement(m_console, HVL_VAR("view_max"), 1)), 25);
         }},
        {"view obj_dummy arr", {"obj_dummy.arr = [ 9,9,9,9 ]"}, [&] {
             EXPECT_EQ(hvl::Num(hvl::GetElement(m_console, HVL_VAR("view_type"), 2)), 1); // shown as text
             // The three view lines each opened a panel of their own, although two of them watch
             // the same variable.
             EXPECT_EQ(hvl::Num(Get(HVL_VAR("view_active_count"))), 3);
         }},
        {"script console_test_echo", {"0"}, nullptr},
        {"script console_test_echo a 2", {"a|2|2"}, nullptr},
        {"script console_test_echo 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20",
         {"1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|16"}, nullptr},
        {"script console_test_quiet", {}, nullptr},
        {"help",
         {"TYPE IN COMMANDS TO RUN THEM:", "create [obj]", "set [obj] [var to update] [new value]", "destroy [obj]",
          "view [obj] [var]", "script [scr name] [optional arguments]", "game room_goto [room]"},
         nullptr},
        {"/h", {"TYPE IN COMMANDS TO RUN THEM:", "create [obj]", "set [obj] [var to update] [new value]",
                "destroy [obj]", "view [obj] [var]", "script [scr name] [optional arguments]", "game room_goto [room]"},
         nullptr},
        {"game speed_set 30", {}, [&] { EXPECT_EQ(hvl::Num(Builtin(HVL_FUNC("game_get_speed"), 0)), 30); }},
        {"game speed_set 7.5", {}, [&] { EXPECT_EQ(hvl::Num(Builtin(HVL_FUNC("game_get_speed"), 0)), 7); }},
        // Any word real converts, not only digits.
        {"game speed_set 1e1", {}, [&] { EXPECT_EQ(hvl::Num(Builtin(HVL_FUNC("game_get_speed"), 0)), 10); }},
        {"game debug_overlay", {}, [&] { EXPECT_TRUE(hvl::Truthy(Builtin(HVL_FUNC("is_debug_overlay_open")))); }},
        {"game debug_overlay 0", {}, [&] { EXPECT_FALSE(hvl::Truthy(Builtin(HVL_FUNC("is_debug_overlay_open")))); }},
        {"game debug_overlay yes", {}, [&] { EXPECT_TRUE(hvl::Truthy(Builtin(HVL_FUNC("is_debug_overlay_open")))); }},
        // (The input library's controller fails its Begin Step while the overlay is open: no frame runs here.)
        {"game debug_overlay false", {}, [&] { EXPECT_FALSE(hvl::Truthy(Builtin(HVL_FUNC("is_debug_overlay_open")))); }},
        {"game texture_debug false", {}, nullptr},
        {"game debug_event", {}, nullptr},
        {"console version", {"Console version: 0.2.1"}, nullptr},
        {"console about", {"Developer console 0.2.1 for Zindle, part of the Holvane project"}, nullptr},
        {"console check_for_updates", {"No update page is set"}, nullptr},
    };
    // The lines run so far, newest first, to be compared with the whole file at the end.
    std::vector<std::string> typed;
    for (const Effect& e : effects) {
        SCOPED_TRACE(e.line);
        const int32_t before = static_cast<int32_t>(History().size());
        Run(e.line);
        // The typed line is in the history by now as well, so MessagesSince has to return only
        // what was posted in answer to it.
        EXPECT_EQ(MessagesSince(before), e.messages);
        EXPECT_EQ(Text(HVL_VAR("text")), "");
        EXPECT_EQ(Num(HVL_VAR("cursor_at")), 0);
        ASSERT_FALSE(History().empty());
        EXPECT_EQ(History()[0], e.line); // newer than its own messages
        // Kind 1 marks a typed line, as opposed to a posted message.
        EXPECT_EQ(HistoryKinds()[0], 1);
        // Inserted at the front because the file lists the newest command first.
        typed.insert(typed.begin(), e.line);
        if (e.check) e.check();
    }
    std::string file;
    // The file holds only the typed lines, not the messages. Repeated commands such as "view
    // obj_dummy hp" stay in it twice, and the trailing space of "set obj_dummy hp 25 " is kept.
    for (const std::string& line : typed) file += line + "\n";
    EXPECT_EQ(SaveFile("console.txt"), file);
    Builtin(HVL_FUNC("game_set_speed"), speed, 0);
}

TEST_F(ConsoleCommands, RoomGotoGoesToTheNamedRoom)
{
    Run("game room_goto rm_title");
    // room_goto only asks for the change, which happens once the current step is over, so frames
    // have to run before the room is read.
    Frames(2);
    EXPECT_EQ(hvl::Num(hvl::Get(GlobalSelf(), HVL_VAR("room"))), zindle::Room::rm_title);
    EXPECT_EQ(SaveFile("console.txt"), "game room_goto rm_title\n");
}

TEST_F(ConsoleCommands, ClearingTheHistoryLeavesTheClearingLine)
{
    Run("console version");
    Run("help");
    Run("console clear_screen");
    // The command empties the history first and is recorded afterwards, so it is the one line
    // left. The file is rewritten to match, which drops the earlier commands there too.
    EXPECT_EQ(History(), std::vector<std::string>{"console clear_screen"});
    EXPECT_EQ(SaveFile("console.txt"), "console clear_screen\n");
    // Gives delete_history something to remove besides the line left by clear_screen.
    Run("console version");
    Run("console delete_history");
    EXPECT_EQ(History(), std::vector<std::string>{"console delete_history"});
    EXPECT_EQ(SaveFile("console.txt"), "console delete_history\n");
}

TEST_F(ConsoleCommands, CountsListEveryObjectOnceSevenToALine)
{
    Run("game resource_count");
    const std::vector<std::string> history = History();
    // The command itself is at index 0 and its one message at index 1, which is read below.
    ASSERT_EQ(history.size(), 2u);
    // Read after the command has run, so this only agrees with the message as long as nothing is
    // created or destroyed in between.
    const int32_t instances = static_cast<int32_t>(hvl::Num(hvl::Get(GlobalSelf(), HVL_VAR("instance_count"))));
    // The numbers of lists and maps are left open, while the other counts are fixed: one surface,
    // and none of the remaining resources.
    const std::regex counts("Instances: " + std::to_string(instances) +
                            " Surfaces: 1 DS:  list: [0-9]+ map: [0-9]+ grid: 0 stack: 0 queue: 0 priority: 0 "
                            "Paths: 0 PARTICLES: total:0 systems:0 emitter:0 Audio Emitter: 0 buffer: 0");
    // regex_match has to cover the whole message, so extra text before or after the counts fails
    // too.
    EXPECT_TRUE(std::regex_match(history[1], counts)) << history[1];

    // Objects whose events need nothing of a room: the counts list each
    // object once, seven to a line.
    const auto listed = [this] {
        const int32_t before = static_cast<int32_t>(History().size());
        Run("game instance_count");
        return MessagesSince(before);
    };
    Make(zindle::Obj::obj_picture);
    Make(zindle::Obj::obj_picture);
    Make(zindle::Obj::obj_spawner);
    Make(zindle::Obj::obj_credits);
    const std::vector<std::string> lines = listed();
    ASSERT_GE(lines.size(), 1u);
    int32_t objects = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Each entry has the form "obj_picture=" and a number, so counting the equals signs counts
        // the entries.
        const auto n = static_cast<int32_t>(std::count(lines[i].begin(), lines[i].end(), '='));
        objects += n;
        // Every line but the last must be full. Nine objects, for example, make a line of 7 and
        // one of 2.
        if (i + 1 < lines.size()) EXPECT_EQ(n, 7) << lines[i];
        else EXPECT_LE(n, 7) << lines[i];
    }
    std::string all;
    // The lines are joined because an entry may stand in any of them.
    for (const std::string& line : lines) all += line;
    for (const char* entry : {"obj_console=", "obj_picture=", "obj_spawner=", "obj_credits="})
        EXPECT_NE(all.find(entry), std::string::npos) << entry;
    // A full last line is followed by an empty one.
    if (objects % 7 == 0) {
        // With 7 objects, for example, there are two lines: a full one and an empty one.
        EXPECT_EQ(lines.back(), "");
    }
}

} // namespace
