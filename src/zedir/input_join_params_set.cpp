// scripts/input/input_join_params_set: the join source mode's player counts,
// leave verb, abort callback and drop-down flag, all stored or none.
#include "zedir/library.h"

bool Zedir_LeaveVerbMissing(CInstance* self, CInstance* other, const RValue& g, const RValue& verb)
{
    return !hvl::IsUndefined(verb) &&
           !hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__basic_verb_dict")), verb));
}

// The join tick's own test, made where the verb is named and where the join
// mode is entered, so that a game never runs the mode with a verb it lacks.
void Zedir_CheckLeaveVerb(CInstance* self, CInstance* other, const RValue& g, const RValue& verb)
{
    if (Zedir_LeaveVerbMissing(self, other, g, verb))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Multiplayer leave verb \""), verb,
                        HVL_STR("\" doesn't exist\n(You should call input_join_params_set() to set the leave verb)"));
}

// function input_join_params_set(_min, _max, _leave_verb, _abort_callback, _drop_down = true) {
//     if (argument_count < 4) __input_error("input_join_params_set() must be given at least 4 arguments");
//     if (_max < 1) { __input_error("Invalid maximum player count provided (", _max, ")"); return; }
//     if (_max > INPUT_MAX_PLAYERS) { __input_error("Maximum player count too large (", _max, " must not be greater
//     than ", INPUT_MAX_PLAYERS, ")\nIncrease INPUT_MAX_PLAYERS to support more players"); return; }
//     if (_min < 1) { __input_error("Invalid minimum player count provided (", _min, ")"); return; }
//     if (_min > _max) { __input_error("Minimum player count larger than maximum (", _min, " must be less than ",
//     _max, ")"); return; }
//     if (!is_string(_leave_verb) && (_leave_verb != undefined)) __input_error("Multiplayer leave verb must be a
//     string or <undefined>");
//     if (!is_method(_abort_callback) && !(is_numeric(_abort_callback) && script_exists(_abort_callback)) &&
//     (_abort_callback != undefined)) __input_error("Multiplayer abort callback must be a function, a script, or
//     <undefined>");
//     (stored)
// }
// The counts must be numbers, and a leave verb must name a basic verb.
HVL_SCRIPT_ARGS(input_join_params_set, _min, _max, _leave_verb, _abort_callback, _drop_down)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_drop_down)) hvl::Assign(_drop_down, hvl::ScalarValue(true));
    if (argument.Count() < 4)
        HVL_CALL_SCRIPT(__input_error, HVL_STR("input_join_params_set() must be given at least 4 arguments"));
    // A bad count ends the call before anything is stored; the checks after
    // the counts report and go on, as their script does.
    if (!zedir::IsNumberOrReport(self, other, _min, HVL_STR("Minimum player count")) ||
        !zedir::IsNumberOrReport(self, other, _max, HVL_STR("Maximum player count")))
        return result;
    if (hvl::Lt(_max, 1)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Invalid maximum player count provided ("), _max, HVL_STR(")"));
        return result;
    }
    if (hvl::Gt(_max, zedir::INPUT_MAX_PLAYERS)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Maximum player count too large ("), _max,
                        HVL_STR(" must not be greater than "), zedir::INPUT_MAX_PLAYERS,
                        HVL_STR(")\nIncrease INPUT_MAX_PLAYERS to support more players"));
        return result;
    }
    if (hvl::Lt(_min, 1)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Invalid minimum player count provided ("), _min, HVL_STR(")"));
        return result;
    }
    if (hvl::Gt(_min, _max)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Minimum player count larger than maximum ("), _min,
                        HVL_STR(" must be less than "), _max, HVL_STR(")"));
        return result;
    }
    if (!hvl::Truthy(HVL_CALL(is_string, _leave_verb)) && !hvl::IsUndefined(_leave_verb))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Multiplayer leave verb must be a string or <undefined>"));
    Zedir_CheckLeaveVerb(self, other, g, _leave_verb);
    if (!zedir::IsCallback(self, other, _abort_callback))
        HVL_CALL_SCRIPT(__input_error,
                        HVL_STR("Multiplayer abort callback must be a function, a script, or <undefined>"));
    hvl::SetOn(g, HVL_VAR("__join_player_min"), _min);
    hvl::SetOn(g, HVL_VAR("__join_player_max"), _max);
    hvl::SetOn(g, HVL_VAR("__join_leave_verb"), _leave_verb);
    hvl::SetOn(g, HVL_VAR("__join_abort_callback"), _abort_callback);
    hvl::SetOn(g, HVL_VAR("__join_drop_down"), _drop_down);
    hvl::SetOn(g, HVL_VAR("__join_leave_verb_warned"), false);
    return result;
}

ZEDIR_UNIT(input_join_params_set);
