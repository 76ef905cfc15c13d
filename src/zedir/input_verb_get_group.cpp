// scripts/input/input_verb_get_group: the group of a basic verb, or undefined.
#include "zedir/library.h"

// function input_verb_get_group(_verb) {
//     __INPUT_VERIFY_BASIC_VERB_NAME
//     return _global.__verb_to_group_dict[$ _verb];
// }
HVL_SCRIPT(input_verb_get_group, _verb)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (!zedir::BasicVerbCheck(self, other, g, _verb)) return result;
    return hvl::Return(result, HVL_STRUCT_GET(hvl::GetOn(g, HVL_VAR("__verb_to_group_dict")), _verb));
}

ZEDIR_UNIT(input_verb_get_group);
