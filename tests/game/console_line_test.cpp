// The console's line analysis (words, the cursor's word, the command list)
// and the candidates offered for the second and third words.
#include "console_support.h"
#include "game/assets.h"

namespace {

using namespace gametest;

class ConsoleLine : public ConsoleGame {
protected:
    std::vector<std::string> Words() const
    {
        std::vector<std::string> words;
        const hvl::Value parts = Get(HVL_VAR("text_part"));
        for (int32_t i = 0; i < hvl::Length(parts); ++i) words.push_back(TextOf(hvl::Index(parts, i)));
        return words;
    }
    std::vector<int32_t> Ints(const VariableSlot& slot, int32_t count) const
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < count; ++i) out.push_back(hvl::Int(hvl::GetElement(m_console, slot, i)));
        return out;
    }
    // The rows of the current list, in order.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int32_t r = 0; r < Num(HVL_VAR("predict_count")); ++r)
            rows.push_back(TextOf(hvl::CallBuiltin(GlobalSelf(), GlobalSelf(), HVL_FUNC("string"),
                                                   hvl::GetElement(m_console, HVL_VAR("second_level_commands"), r))));
        return rows;
    }
    // The visible commands of the first-word list.
    std::vector<std::string> CommandRows() const
    {
        std::vector<std::string> rows;
        for (int32_t k = 0; k < 7; ++k)
            if (hvl::Truthy(hvl::GetElement(m_console, HVL_VAR("commands_visible"), k)))
                rows.push_back(TextOf(hvl::GetElement(m_console, HVL_VAR("commands"), k)));
        return rows;
    }
};

TEST_F(ConsoleLine, SeparatorsSplitTheLineIntoWords)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;
        std::vector<int32_t> ends;
    };
    const Case cases[] = {
        {"create obj", {"create", "obj"}, {6, 10}},
        {"create  obj", {"create", "obj"}, {6, 11}},
        {"create ", {"create", ""}, {6, 7}},
        {" create", {"create"}, {7}},
        {"", {""}, {0}},
        {"CREATE Obj", {"create", "Obj"}, {6, 10}},
        {"set player.x=5", {"set", "player", "x", "5"}, {3, 10, 12, 14}},
        {"a,b(c)d", {"a", "b", "c", "d"}, {1, 3, 5, 7}},
        {"game(", {"game", ""}, {4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Type(c.line);
        EXPECT_EQ(Words(), c.words);
        EXPECT_EQ(Ints(HVL_VAR("stage_text_running_length"), static_cast<int32_t>(c.ends.size())), c.ends);
        EXPECT_EQ(Num(HVL_VAR("stage_count")), c.words.size());
        EXPECT_FALSE(hvl::Truthy(Get(HVL_VAR("text_changed"))));
    }
}

TEST_F(ConsoleLine, TheCursorsWordChoosesTheList)
{
    Type("create obj");
    hvl::Set(m_console, HVL_VAR("cursor_at"), 7);
    hvl::Set(m_console, HVL_VAR("text_changed"), true);
    Frames(1);
    EXPECT_EQ(Num(HVL_VAR("cursor_at_stage")), 1);
    hvl::Set(m_console, HVL_VAR("cursor_at"), 6);
    hvl::Set(m_console, HVL_VAR("text_changed"), true);
    Frames(1);
    EXPECT_EQ(Num(HVL_VAR("cursor_at_stage")), 0);

    Type("cr");
    EXPECT_EQ(CommandRows(), std::vector<std::string>{"create"});
    EXPECT_EQ(Num(HVL_VAR("predict_count")), 1);
    Type("");
    EXPECT_EQ(Num(HVL_VAR("cursor_at_stage")), -1);
    EXPECT_EQ(Num(HVL_VAR("predict_count")), 7);
    EXPECT_EQ(CommandRows().size(), 7u);
    Type("crea obj");
    EXPECT_FALSE(hvl::Truthy(Get(HVL_VAR("good_first_stage"))));
    EXPECT_EQ(Num(HVL_VAR("command_to_run")), -1);
    EXPECT_EQ(Num(HVL_VAR("predict_count")), 0);
}

// A changed line keeps the argument focus on a listed row: from a focused
// candidate the list no longer shows, the first listed row from that index on
// takes the focus too (the old flag is left as it was).
TEST_F(ConsoleLine, TheFocusStaysOnAListedRowWhenTheLineChanges)
{
    Type("game ");
    hvl::SetElement(m_console, HVL_VAR("predictions_focused"), 0, true); // speed_set
    Type("game r"); // rows: resource_count, restart, room_restart, room_goto
    EXPECT_EQ(Ints(HVL_VAR("command_to_prediction"), 4), (std::vector<int32_t>{1, 3, 5, 6}));
    EXPECT_EQ(Ints(HVL_VAR("predictions_focused"), 4), (std::vector<int32_t>{1, 1, 0, 0}));
    // A focused candidate that is still listed keeps the focus alone.
    hvl::Set(m_console, HVL_VAR("predictions_focused"), hvl::NewArray(false, false, false, true));
    Type("game re"); // rows: resource_count, restart
    EXPECT_EQ(Ints(HVL_VAR("predictions_focused"), 4), (std::vector<int32_t>{0, 0, 0, 1}));
    // Nothing focused: the flags start again, one per candidate, all false.
    hvl::Set(m_console, HVL_VAR("predictions_focused"), hvl::NewArray(false));
    Type("game ro");
    EXPECT_EQ(hvl::Length(Get(HVL_VAR("predictions_focused"))), 10);
}

TEST_F(ConsoleLine, CandidatesForTheSecondAndThirdWords)
{
    CInstance* dummy = Make(zindle::Obj::obj_dummy);
    hvl::Set(dummy, HVL_VAR("hp"), 3);
    struct Case {
        const char* line;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"game ", {"speed_set", "resource_count", "instance_count", "restart", "fullscreen_toggle", "room_restart",
                   "room_goto", "debug_overlay", "texture_debug", "debug_event"}},
        {"game d", {"debug_overlay", "debug_event"}},
        {"console ", {"clear_screen", "delete_history", "version", "check_for_updates", "about"}},
        {"game speed_set 1", {"1", "15", "120"}},
        {"game debug_overlay ", {"true", "false"}},
        {"game room_goto rm_t", {"rm_title"}},
        {"game room_goto rm_lvl_1", {"rm_lvl_1_1", "rm_lvl_1_2", "rm_lvl_1_3"}},
        {"set obj_d", {"obj_dummy"}},        // objects that have instances now
        {"destroy obj_con", {"obj_console"}},
        {"create obj_zindle", {"obj_zindle", "obj_zindleblast", "obj_zindleshield"}}, // every object
        {"view obj_dummy h", {"hp", "hspeed"}},
        {"set obj_dummy image_x", {"image_xscale"}},
        {"set obj_nothing ", {""}},
        {"set obj_nothing x", {}},
        {"create obj_dummy 5", {"500"}},
        {"console version ", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Type(c.line);
        EXPECT_EQ(Rows(), c.rows);
    }
    // At most eleven rows: "create " offers every object (the game's 46 and
    // the runtime's internal one, which object_exists answers for), the first
    // eleven as rows.
    Type("create ");
    EXPECT_EQ(Num(HVL_VAR("predict_count")), 11);
    EXPECT_EQ(hvl::Length(Get(HVL_VAR("predictions"))), zindle::Obj::count + 1);
    EXPECT_FALSE(hvl::Truthy(hvl::GetElement(m_console, HVL_VAR("predictions_visible"), 11)));
    // A shorter list leaves the longer one's later candidates as they were, without rows.
    Type("game ");
    EXPECT_EQ(hvl::Length(Get(HVL_VAR("predictions"))), zindle::Obj::count + 1);
    EXPECT_EQ(TextOf(hvl::GetElement(m_console, HVL_VAR("predictions"), 9)), "debug_event");
    EXPECT_EQ(TextOf(hvl::GetElement(m_console, HVL_VAR("predictions"), 10)),
              std::string(zindle::kObjects[10].name));
    EXPECT_FALSE(hvl::Truthy(hvl::GetElement(m_console, HVL_VAR("predictions_visible"), 10)));
    // "script " offers script_get_name(i) while script_exists(i): the names
    // the resource builtins give those indices.
    Type("script ");
    const std::vector<std::string> scripts = Rows();
    for (size_t i = 0; i < scripts.size(); ++i)
        EXPECT_EQ(scripts[i], TextOf(Builtin(HVL_FUNC("script_get_name"), static_cast<int32_t>(i)))) << i;
}

} // namespace
