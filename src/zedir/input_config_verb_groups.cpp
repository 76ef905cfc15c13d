// scripts/input/__input_config_verb_groups: the game's verb groups.
#include "zedir/library.h"

// function __input_config_verb_groups() { return {}; }   (this game declares no verb groups)
HVL_SCRIPT(__input_config_verb_groups)
{
    return hvl::Return(result, hvl::NewStruct());
}

ZEDIR_UNIT(__input_config_verb_groups);
