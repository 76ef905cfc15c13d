// scripts/input/__input_multiplayer_assignment_tick: the join source mode's
// frame: free players take newly used devices, players leave with the leave
// verb, and a join left too early returns to the previous source mode.
#include "zedir/library.h"

namespace
{

bool Connected(CInstance* self, CInstance* other, int32_t p)
{
    return hvl::Truthy(HVL_CALL_SCRIPT(input_player_connected, p));
}

// One drop-down pass: a connected player with a free slot just below it
// moves down into it (the two players exchange places). True when one moved.
bool DropDownPass(CInstance* self, CInstance* other, int32_t max)
{
    bool changed = false;
    for (int32_t p = 0; p + 1 < max; ++p) {
        if (Connected(self, other, p) || !Connected(self, other, p + 1)) continue;
        HVL_CALL_SCRIPT(input_player_swap, p, p + 1);
        changed = true;
    }
    return changed;
}

} // namespace

// function __input_multiplayer_assignment_tick() {
//     if ((_global.__join_leave_verb != undefined) && !variable_struct_exists(_global.__basic_verb_dict,
//     _global.__join_leave_verb)) __input_error("Multiplayer leave verb \"", ..., "\" doesn't exist\n...");
//     var _abort = false;
//     if (_global.__join_drop_down) { (the drop-down pass, repeated while it changes something) }
//     var _p = _global.__join_player_max; repeat(INPUT_MAX_PLAYERS - _global.__join_player_max) {
//     input_source_clear(_p); ++_p; }
//     var _p = 0; repeat(_global.__join_player_max) {
//         if (!input_player_connected(_p)) {
//             var _new_source = input_source_detect_new();
//             if (_new_source != undefined) {
//                 with (_global.__players[_p]) { __source_add(_new_source); __profile_set_auto(); __tick(); }
//                 if ((_global.__join_leave_verb != undefined) && input_check_pressed(_global.__join_leave_verb) &&
//                 (input_player_connected_count() < _global.__join_player_min) && (_global.__join_player_min > 1) &&
//                 (_global.__join_abort_callback != undefined)) {
//                     __input_trace("Assignment: Player ", _p, " aborted source assignment"); _abort = true;
//                 } else __input_trace("Assignment: Player ", _p, " joined");
//                 input_verb_consume(all, _p);
//             }
//         }
//         ++_p;
//     }
//     var _p = 0; repeat(_global.__join_player_max) {
//         if ((_global.__join_leave_verb != undefined) && input_check_pressed(_global.__join_leave_verb, _p)) {
//             __input_trace("Assignment: Player ", _p, " left"); input_source_clear(_p);
//         }
//         ++_p;
//     }
//     if (_abort && (_global.__join_abort_callback != undefined)) {
//         __input_trace("Assignment: Restoring source mode ", _global.__previous_source_mode);
//         input_source_mode_set(_global.__previous_source_mode);
//         _global.__previous_source_mode = _global.__source_mode;
//         (call the callback: a method, a script, or the illegal-value error)
//     }
//     return _abort;
// }
// A leave verb the game lacks is traced once and read as none (the verb is
// checked where it is set and where the join mode is entered); the drop-down
// pass runs at most INPUT_MAX_PLAYERS times a frame.
HVL_SCRIPT(__input_multiplayer_assignment_tick)
{
    ZEDIR_STATIC_GLOBAL(g);
    hvl::Value leaveVerb = hvl::GetOn(g, HVL_VAR("__join_leave_verb"));
    if (Zedir_LeaveVerbMissing(self, other, g, leaveVerb)) {
        if (!hvl::TruthyOn(g, HVL_VAR("__join_leave_verb_warned"))) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Multiplayer leave verb \""), leaveVerb,
                            HVL_STR("\" doesn't exist, players cannot leave"));
            hvl::SetOn(g, HVL_VAR("__join_leave_verb_warned"), true);
        }
        leaveVerb = hvl::Undefined();
    }
    bool abort = false;
    const int32_t max = hvl::Int(hvl::GetOn(g, HVL_VAR("__join_player_max")));
    if (hvl::TruthyOn(g, HVL_VAR("__join_drop_down")))
        for (int32_t pass = 0; pass < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++pass)
            if (!DropDownPass(self, other, max)) break;
    for (int32_t p = max; p < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++p)
        HVL_CALL_SCRIPT(input_source_clear, p);
    const bool hasLeave = !hvl::IsUndefined(leaveVerb);
    for (int32_t p = 0; p < max; ++p) {
        if (Connected(self, other, p)) continue;
        const hvl::Value source = HVL_CALL_SCRIPT(input_source_detect_new);
        if (hvl::IsUndefined(source)) continue;
        const hvl::Value player = zedir::PlayerAt(g, p);
        HVL_CALL_MEMBER(player, __source_add, source);
        HVL_CALL_MEMBER(player, __profile_set_auto);
        HVL_CALL_MEMBER(player, __tick);
        const hvl::Value minimum = hvl::GetOn(g, HVL_VAR("__join_player_min"));
        if (hasLeave && hvl::Truthy(HVL_CALL_SCRIPT(input_check_pressed, leaveVerb)) &&
            hvl::Lt(HVL_CALL_SCRIPT(input_player_connected_count), minimum) && hvl::Gt(minimum, 1) &&
            !hvl::IsUndefined(hvl::GetOn(g, HVL_VAR("__join_abort_callback")))) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Assignment: Player "), p, HVL_STR(" aborted source assignment"));
            abort = true;
        } else {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("Assignment: Player "), p, HVL_STR(" joined"));
        }
        HVL_CALL_SCRIPT(input_verb_consume, hvl::all, p);
    }
    for (int32_t p = 0; p < max && hasLeave; ++p) {
        if (!hvl::Truthy(HVL_CALL_SCRIPT(input_check_pressed, leaveVerb, p))) continue;
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Assignment: Player "), p, HVL_STR(" left"));
        HVL_CALL_SCRIPT(input_source_clear, p);
    }
    const hvl::Value callback = hvl::GetOn(g, HVL_VAR("__join_abort_callback"));
    if (abort && !hvl::IsUndefined(callback)) {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Assignment: Restoring source mode "),
                        hvl::GetOn(g, HVL_VAR("__previous_source_mode")));
        HVL_CALL_SCRIPT(input_source_mode_set, hvl::GetOn(g, HVL_VAR("__previous_source_mode")));
        hvl::SetOn(g, HVL_VAR("__previous_source_mode"), hvl::GetOn(g, HVL_VAR("__source_mode")));
        zedir::CallCallback(self, other, callback,
                            HVL_STR("Multiplayer abort callback set to an illegal value (typeof="));
    }
    return hvl::Return(result, abort);
}

ZEDIR_UNIT(__input_multiplayer_assignment_tick);
