// A player object written with the compiled-code kit, run as a game: a data
// file made by the project's writer, keys pressed through the headless
// backend. (Here, not in the core's tests: it needs the runner, the input
// layer and the platform backend.)
#include <gtest/gtest.h>

#include "core/compiled.h"
#include "datafile/code.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/rooms.h"
#include "io/gamepad.h"
#include "io_game.h"
#include "platform/input_event.h"
#include "runner/event.h"
#include "world/instance.h"

// ---- scr_inventory ---------------------------------------------------------------------------
// function Inventory(size) constructor {
//     items = [];
//     for (var i = 0; i < size; i++) items[i] = undefined;
//     static add = function(item) {
//         for (var i = 0; i < array_length(items); i++) {
//             if (items[i] == undefined) { items[i] = item; return i; }
//         }
//         throw "inventory full";
//     }
// }
HVL_METHOD(Inventory, add, item)
{
    for (int32_t i = 0; i < hvl::Length(self, HVL_VAR("items")); ++i) {
        if (hvl::IsUndefined(hvl::GetElement(self, HVL_VAR("items"), i))) {
            hvl::SetElement(self, HVL_VAR("items"), i, item);
            return hvl::Return(result, i);
        }
    }
    hvl::Throw(HVL_STR("inventory full"));
}
HVL_CONSTRUCTOR(Inventory, size)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("add"), HVL_METHOD_VALUE(Inventory, add));
    }
    hvl::Set(self, HVL_VAR("items"), hvl::NewArray());
    for (int32_t i = 0; i < hvl::Int(size); ++i)
        hvl::SetElement(self, HVL_VAR("items"), i, hvl::Undefined());
    return result;
}

// ---- scr_player ------------------------------------------------------------------------------
// function player_hit(amount) { hp -= amount; return hp; }
HVL_SCRIPT(player_hit, amount)
{
    hvl::SubFrom(self, HVL_VAR("hp"), amount);
    return hvl::Return(result, hvl::Get(self, HVL_VAR("hp")));
}

// ---- obj_player ------------------------------------------------------------------------------
// Create:
//     walk = 4;
//     hp = 10;
//     steps = 0;
//     full = 0;
//     bag = new Inventory(2);
//     on_hit = player_hit;
//     enemies = [];
//     for (var i = 0; i < 3; i++) enemies[i] = { x: i * 32, hp: 3 };
HVL_EVENT(obj_player, Create)
{
    hvl::Set(self, HVL_VAR("walk"), 4);
    hvl::Set(self, HVL_VAR("hp"), 10);
    hvl::Set(self, HVL_VAR("steps"), 0);
    hvl::Set(self, HVL_VAR("full"), 0);
    hvl::Set(self, HVL_VAR("bag"), HVL_NEW(Inventory, 2));
    hvl::Set(self, HVL_VAR("on_hit"), HVL_SCRIPT_ID(player_hit));
    hvl::Set(self, HVL_VAR("enemies"), hvl::NewArray());
    for (int32_t i = 0; i < 3; ++i)
        hvl::SetElement(self, HVL_VAR("enemies"), i, hvl::NewStruct(HVL_VAR("x"), i * 32, HVL_VAR("hp"), 3));
    return result;
}

// Step:
//     var dx = keyboard_check(vk_right) - keyboard_check(vk_left);
//     var dy = keyboard_check(vk_down) - keyboard_check(vk_up);
//     x += dx * walk;
//     y += dy * walk;
//     if (keyboard_check_pressed(vk_space)) {
//         try { bag.add("coin"); }
//         catch (e) { full++; last_error = e; }
//         finally { steps++; }
//     }
//     if (keyboard_check_pressed(vk_enter)) on_hit(enemies[0].hp);
HVL_EVENT(obj_player, Step, ev_step_normal)
{
    hvl::Value dx = hvl::Sub(HVL_CALL(keyboard_check, hvl::vk_right), HVL_CALL(keyboard_check, hvl::vk_left));
    hvl::Value dy = hvl::Sub(HVL_CALL(keyboard_check, hvl::vk_down), HVL_CALL(keyboard_check, hvl::vk_up));
    hvl::AddTo(self, HVL_VAR("x"), hvl::Mul(dx, hvl::Get(self, HVL_VAR("walk"))));
    hvl::AddTo(self, HVL_VAR("y"), hvl::Mul(dy, hvl::Get(self, HVL_VAR("walk"))));
    if (hvl::Truthy(HVL_CALL(keyboard_check_pressed, hvl::vk_space))) {
        // clang-format off: one C++ line per script line
        HVL_TRY { HVL_CALL_MEMBER(hvl::Get(self, HVL_VAR("bag")), add, HVL_STR("coin")); }
        HVL_CATCH(e) { hvl::Inc(self, HVL_VAR("full")); hvl::Set(self, HVL_VAR("last_error"), e); }
        HVL_FINALLY { hvl::Inc(self, HVL_VAR("steps")); }
        HVL_END_TRY;
        // clang-format on
    }
    if (hvl::Truthy(HVL_CALL(keyboard_check_pressed, hvl::vk_enter)))
        HVL_CALL_VALUE(hvl::Get(self, HVL_VAR("on_hit")),
                       hvl::GetOn(hvl::GetElement(self, HVL_VAR("enemies"), 0), HVL_VAR("hp")));
    return result;
}

namespace
{

constexpr int32_t kPlayer = 100001;

DataFile::Image BuildPlayerGame()
{
    using namespace DataFile;
    auto code = [](const char* name) { return hvl::CodeIndexOf(name); };
    Writer w;
    Gen8Desc header;
    header.roomOrder = {0};
    header.windowWidth = 320;
    header.windowHeight = 240;
    AddGen8(w, header);
    AddScpt(w,
            {ScriptDesc{"hvl_Script_Inventory", static_cast<uint32_t>(code("hvl_Script_Inventory")), true},
             ScriptDesc{"hvl_Script_Inventory_add", static_cast<uint32_t>(code("hvl_Script_Inventory_add"))},
             ScriptDesc{"hvl_Script_player_hit", static_cast<uint32_t>(code("hvl_Script_player_hit"))}});
    ObjectDesc player;
    player.name = "obj_player";
    player.events = {{EVENT_CREATE, 0, code("hvl_Object_obj_player_Create_0")},
                     {EVENT_STEP, EVENT_STEP_NORMAL, code("hvl_Object_obj_player_Step_0")}};
    AddObjt(w, {player});
    RoomDesc room;
    room.name = "rm_play";
    room.width = 320;
    room.height = 240;
    RoomInstanceDesc p{};
    p.object = 0;
    p.id = kPlayer;
    p.x = 100;
    p.y = 100;
    room.instances = {p};
    AddRoom(w, {room});
    return w.Build();
}

// One key stroke: down for a frame, then up for a frame.
void Stroke(iotest::GameRun& run, uint32_t key)
{
    run.Post(InputEvent_Key(true, key, false));
    run.Frames(1);
    run.Post(InputEvent_Key(false, key, false));
    run.Frames(1);
}

double Num(CInstance* self, const VariableSlot& slot)
{
    return hvl::Num(hvl::Get(self, slot));
}

TEST(CompiledPlayer, KeysMoveItTheBagThrowsWhenFullAndTheStoredScriptRuns)
{
    iotest::GameRun run;
    ASSERT_TRUE(BuildPlayerGame().Save(run.Path("player.win")));
    ASSERT_TRUE(Harness_Start(run.Path("player.win").c_str()));
    run.Frames(1);
    CInstance* self = Instance_FindById(kPlayer);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(Num(self, HVL_VAR("x")), 100);

    // Right held for three frames, then up for two: four pixels a frame.
    run.Post(InputEvent_Key(true, VK_RIGHT, false));
    run.Frames(3);
    run.Post(InputEvent_Key(false, VK_RIGHT, false));
    run.Post(InputEvent_Key(true, VK_UP, false));
    run.Frames(2);
    run.Post(InputEvent_Key(false, VK_UP, false));
    run.Frames(1);
    EXPECT_EQ(Num(self, HVL_VAR("x")), 112);
    EXPECT_EQ(Num(self, HVL_VAR("y")), 92);

    // Three coins into a bag of two: the third throws, the finally runs each time.
    for (int i = 0; i < 3; ++i)
        Stroke(run, VK_SPACE);
    EXPECT_EQ(Num(self, HVL_VAR("steps")), 3);
    EXPECT_EQ(Num(self, HVL_VAR("full")), 1);
    hvl::Value error = hvl::Get(self, HVL_VAR("last_error"));
    EXPECT_STREQ(RValue_GetText(&error), "inventory full");

    // Enter calls the stored script id on the player with the first enemy's hp.
    Stroke(run, VK_RETURN);
    EXPECT_EQ(Num(self, HVL_VAR("hp")), 7);
    Stroke(run, VK_RETURN);
    EXPECT_EQ(Num(self, HVL_VAR("hp")), 4);
    hvl::Value enemy = hvl::GetElement(self, HVL_VAR("enemies"), 2);
    EXPECT_EQ(hvl::Num(hvl::GetOn(enemy, HVL_VAR("x"))), 64);
    run.Stop();
}

// The kit's constants are the runtime's own numbers.
TEST(CompiledPlayer, ConstantsAreTheRuntimesOwn)
{
    const std::pair<int32_t, int64_t> pairs[] = {
        {hvl::vk_backspace, VK_BACK},
        {hvl::vk_tab, VK_TAB},
        {hvl::vk_enter, VK_RETURN},
        {hvl::vk_shift, VK_SHIFT},
        {hvl::vk_control, VK_CONTROL},
        {hvl::vk_alt, VK_MENU},
        {hvl::vk_pause, VK_PAUSE},
        {hvl::vk_escape, VK_ESCAPE},
        {hvl::vk_space, VK_SPACE},
        {hvl::vk_pageup, VK_PRIOR},
        {hvl::vk_pagedown, VK_NEXT},
        {hvl::vk_end, VK_END},
        {hvl::vk_home, VK_HOME},
        {hvl::vk_left, VK_LEFT},
        {hvl::vk_up, VK_UP},
        {hvl::vk_right, VK_RIGHT},
        {hvl::vk_down, VK_DOWN},
        {hvl::vk_printscreen, VK_SNAPSHOT},
        {hvl::vk_insert, VK_INSERT},
        {hvl::vk_delete, VK_DELETE},
        {hvl::vk_numpad0, VK_NUMPAD0},
        {hvl::vk_multiply, VK_MULTIPLY},
        {hvl::vk_add, VK_ADD},
        {hvl::vk_subtract, VK_SUBTRACT},
        {hvl::vk_decimal, VK_DECIMAL},
        {hvl::vk_divide, VK_DIVIDE},
        {hvl::vk_f1, VK_F1},
        {hvl::vk_lshift, VK_LSHIFT},
        {hvl::vk_rshift, VK_RSHIFT},
        {hvl::vk_lcontrol, VK_LCONTROL},
        {hvl::vk_rcontrol, VK_RCONTROL},
        {hvl::vk_lalt, VK_LMENU},
        {hvl::vk_ralt, VK_RMENU},
        {hvl::gp_face1, GP_FACE1},
        {hvl::gp_shoulderlb, GP_SHOULDERLB},
        {hvl::gp_padr, GP_PADR},
        {hvl::gp_axislh, GP_AXISLH},
        {hvl::gp_axislv, GP_AXISLV},
        {hvl::gp_axisrh, GP_AXISRH},
        {hvl::gp_axisrv, GP_AXISRV},
        {hvl::gp_guide, GP_GUIDE},
        {hvl::ev_create, EVENT_CREATE},
        {hvl::ev_destroy, EVENT_DESTROY},
        {hvl::ev_alarm, EVENT_ALARM},
        {hvl::ev_step, EVENT_STEP},
        {hvl::ev_collision, EVENT_COLLISION},
        {hvl::ev_keyboard, EVENT_KEYBOARD},
        {hvl::ev_mouse, EVENT_MOUSE},
        {hvl::ev_other, EVENT_OTHER},
        {hvl::ev_draw, EVENT_DRAW},
        {hvl::ev_keypress, EVENT_KEYPRESS},
        {hvl::ev_keyrelease, EVENT_KEYRELEASE},
        {hvl::ev_cleanup, EVENT_CLEANUP},
        {hvl::ev_gesture, EVENT_GESTURE},
        {hvl::ev_pre_create, EVENT_PRECREATE},
        {hvl::ev_step_begin, EVENT_STEP_BEGIN},
        {hvl::ev_step_end, EVENT_STEP_END},
        {hvl::ev_game_end, EVENT_OTHER_GAME_END},
        {hvl::ev_room_start, EVENT_OTHER_ROOM_START},
        {hvl::ev_no_more_health, EVENT_OTHER_NO_MORE_HEALTH},
    };
    for (const auto& [kit, runtime] : pairs)
        EXPECT_EQ(kit, runtime);
}

} // namespace
