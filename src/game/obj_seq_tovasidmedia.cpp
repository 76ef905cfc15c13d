// objects/obj_seq_tovasidmedia: the intro logo. Its sequence's moment keys
// play the jingle and leave for the next room.
#include "game/front_end.h"

// layer_sequence_create("Sequence", 320, 160, seq_intro);
HVL_EVENT(obj_seq_tovasidmedia, Create)
{
    HVL_CALL(layer_sequence_create, HVL_STR("Sequence"), 320, 160, zindle::Seq::intro);
    return result;
}
