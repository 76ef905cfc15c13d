// scripts/input/__input_class_chord_definition: one chord, shared by every
// player: its name, the time its verbs have to go down in, and the verbs.
#include "zedir/complex_verb.h"

// function __input_class_chord_definition(_name, _max_time_between_presses, _verb_array) constructor {
//     __name = _name; __max_time_between_presses = _max_time_between_presses; __verb_array = _verb_array;
// }
// input_chord_create checks what it hands over; the definition keeps it as given.
HVL_CONSTRUCTOR(__input_class_chord_definition, _name, _max_time_between_presses, _verb_array)
{
    hvl::Set(self, HVL_VAR("__name"), _name);
    hvl::Set(self, HVL_VAR("__max_time_between_presses"), _max_time_between_presses);
    hvl::Set(self, HVL_VAR("__verb_array"), _verb_array);
    return result;
}

ZEDIR_UNIT(__input_class_chord_definition);
