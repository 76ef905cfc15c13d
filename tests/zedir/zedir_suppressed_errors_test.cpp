// While the runtime suppresses error reports (the debugger's watch
// expressions), the library's error comes back to the function that raised
// it: every function then returns at once, undefined, having changed nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/error.h"
#include "zedir/library.h"
#include "zedir/zedir.h"
#include "zedir_game.h"

namespace zedir_suppressed
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;
using zedirtest::Member;

// Gives a reference to the named variable slot, not a copy: State() takes the address of several
// of them to loop over the cursor's fields.
#define V(name) HVL_VAR(name)

hvl::Value S(const char* text)
{
    return hvl::String(text);
}
// Runs a library function with the global object as both self and other, and hands back whatever
// it returned, which is how the test sees undefined after a suppressed error.
template <class... A>
hvl::Value Call(ScriptFunction fn, A&&... args)
{
    return hvl::Call(fn, GlobalSelf(), GlobalSelf(), std::forward<A>(args)...);
}
// A string comes back as it is; any other kind is described between angle brackets. An export that
// yielded something other than text then still has a form that can be compared.
std::string Text(const hvl::Value& v)
{
    return hvl::KindOf(v) == RV_STRING ? RValue_GetText(v.Ptr()) : "<" + zedirtest::Describe(v) + ">";
}

// What a call that went on after its error would change: the saved
// configuration, player 0 itself and what it holds outside the saved record
// (sources, cursor, scan, trigger effects), and the join settings.
std::string State()
{
    const hvl::Value player = hvl::Index(Member("__players"), 0);
    std::string s = Text(Call(hvl_Script_input_system_export, true, true));
    // The player is compared by address as well as by content, so a call that put a new struct
    // with equal fields in its place would still show up as a change.
    s += "|player " + std::to_string(reinterpret_cast<uintptr_t>(player.obj));
    s += "|sources " + std::to_string(hvl::Length(hvl::GetOn(player, V("__source_array"))));
    const hvl::Value cursor = hvl::GetOn(player, V("__cursor"));
    for (const VariableSlot* m : {&V("__x"), &V("__y"), &V("__speed")})
        s += "|" + zedirtest::Describe(hvl::GetOn(cursor, *m));
    s += "|scan " + zedirtest::Describe(hvl::GetOn(player, V("__rebind_state")));
    s += "|join " + zedirtest::Describe(Member("__join_player_min")) + " " +
         zedirtest::Describe(Member("__join_player_max"));
    return s;
}

TEST(ZedirSuppressedErrors, EveryFunctionReturnsUndefinedRightAfterItsError)
{
    // The error flags are still at their normal setting here, so a failure during start-up is not
    // hidden by the suppression switched on further down.
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(3);
    // The binding and the keyboard source are made before errors are suppressed and are valid, so
    // the rows using them fail on the other argument, such as the player index.
    const hvl::Value binding = Call(hvl_Script_input_binding_key, S("W"));
    const hvl::Value keyboard = Member("__source_keyboard");
    const hvl::Value any = hvl::Value(hvl::all);
    // Each row breaks one rule of one function. The game has one player, so index 1 is too large.
    // The index -0.5 is the sharper case: cut to an integer it becomes 0, a valid player, so a
    // range check made after the conversion would let it through and no error would be pending.
    struct Row {
        const char* name;
        std::function<hvl::Value()> call;
    } rows[] = {
        {"player swap, second index too large", [] { return Call(hvl_Script_input_player_swap, 0, 1); }},
        {"player swap, first index negative", [] { return Call(hvl_Script_input_player_swap, -0.5, 0); }},
        {"player copy", [] { return Call(hvl_Script_input_player_copy, 1, 0); }},
        {"player copy, destination", [] { return Call(hvl_Script_input_player_copy, 0, -0.5); }},
        {"profile copy", [] { return Call(hvl_Script_input_profile_copy, 0, S("keyboard_and_mouse"), 1, S("x")); }},
        {"source set of every source", [&] { return Call(hvl_Script_input_source_set, any, 5); }},
        {"source set", [&] { return Call(hvl_Script_input_source_set, keyboard, -0.5); }},
        {"source add", [&] { return Call(hvl_Script_input_source_add, keyboard, -0.5); }},
        {"source share", [&] { return Call(hvl_Script_input_source_share, keyboard, hvl::NewArray(-0.5)); }},
        {"source set, not a source", [] { return Call(hvl_Script_input_source_set, 3, 0); }},
        {"join params, bad minimum", [] { return Call(hvl_Script_input_join_params_set, 0, 1, hvl::Undefined(), hvl::Undefined()); }},
        {"join params, maximum too large", [] { return Call(hvl_Script_input_join_params_set, 1, 9, hvl::Undefined(), hvl::Undefined()); }},
        {"binding set safe", [&] { return Call(hvl_Script_input_binding_set_safe, S("up"), binding, 1); }},
        {"binding set safe, alternate", [&] { return Call(hvl_Script_input_binding_set_safe, S("up"), binding, 0, 7); }},
        {"binding set, not a binding", [] { return Call(hvl_Script_input_binding_set, S("up"), 5); }},
        {"binding scan start", [] { return Call(hvl_Script_input_binding_scan_start, hvl::Undefined(), hvl::Undefined(), 1); }},
        {"binding scan start, no callback", [] { return Call(hvl_Script_input_binding_scan_start, hvl::Undefined(), hvl::Undefined(), 0); }},
        {"binding icon", [&] { return Call(hvl_Script_input_binding_get_icon, binding, 1); }},
        {"player gamepad", [] { return Call(hvl_Script_input_player_get_gamepad, 1); }},
        {"xy", [] { return Call(hvl_Script_input_xy, S("up"), S("up"), S("up"), S("up"), 1); }},
        {"xy, verb unknown", [] { return Call(hvl_Script_input_xy, S("nope"), S("up"), S("up"), S("up"), 0); }},
        {"combo charge", [] { return Call(hvl_Script_input_combo_get_charge, S("nope"), 1); }},
        {"combo charge, no such combo", [] { return Call(hvl_Script_input_combo_get_charge, S("nope"), 0); }},
        {"player connected", [] { return Call(hvl_Script_input_player_connected, 1); }},
        {"trigger effects", [] { return Call(hvl_Script___input_player_apply_trigger_effects, -0.5); }},
        {"motion data", [] { return Call(hvl_Script_input_motion_data_get, -0.5); }},
        {"cursor speed", [] { return Call(hvl_Script_input_cursor_speed_set, 5, -0.5); }},
        {"cursor speed, not a number", [] { return Call(hvl_Script_input_cursor_speed_set, S("fast"), 0); }},
        {"cursor set", [] { return Call(hvl_Script_input_cursor_set, 10, 10, -0.5); }},
        {"cursor x", [] { return Call(hvl_Script_input_cursor_x, -0.5); }},
        {"check", [] { return Call(hvl_Script_input_check, S("up"), -0.5); }},
        {"verb set", [] { return Call(hvl_Script_input_verb_set, S("up"), S("x"), 0); }},
        {"verb consume, verb unknown", [] { return Call(hvl_Script_input_verb_consume, S("nope"), 0); }},
    };
    // Taken while errors are still reported normally, since State() itself calls the library's
    // export; the snapshot after the rows is likewise taken once the flag is off again.
    const std::string before = State();
    g_bSuppressErrors = true;
    for (const Row& row : rows) {
        // The pending flag is cleared for each row. Left standing, the error of one row would
        // satisfy the check of the next even if that call raised nothing.
        g_bErrorPending = false;
        const hvl::Value answer = row.call();
        // Both checks are needed: the pending flag shows that the error was raised, and the
        // undefined answer shows that the function stopped there instead of carrying on to a
        // normal result.
        EXPECT_TRUE(g_bErrorPending) << row.name;
        EXPECT_TRUE(hvl::IsUndefined(answer)) << row.name << ": " << zedirtest::Describe(answer);
    }
    // In a verb array, an element that failed counts as false and the rest are examined.
    g_bErrorPending = false;
    // No key is held, so "up" reads false too and the answer for the array is false. Its kind is
    // checked as well, because here the result must be a real boolean, unlike the undefined that
    // the single calls above return.
    const hvl::Value some = Call(hvl_Script_input_check, hvl::NewArray(S("nope"), S("up")));
    EXPECT_TRUE(g_bErrorPending);
    EXPECT_EQ(hvl::KindOf(some), RV_BOOL);
    EXPECT_FALSE(hvl::Truthy(some));
    // Both flags are globals that outlive this test, so they are put back before it ends;
    // otherwise later tests in the same process would run with their errors suppressed.
    g_bSuppressErrors = false;
    g_bErrorPending = false;
    // One comparison covers all the rows. A mismatch says that some call changed something after
    // its error, but not which one; running fewer rows narrows it down.
    EXPECT_EQ(State(), before);
}

} // namespace zedir_suppressed
