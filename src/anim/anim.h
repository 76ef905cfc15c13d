// The sequences area's registration: the ACRV and SEQN chunk readers in the
// chunk pass, Sequence_Prepare among the game's preparation steps, and the
// sequence service.
#pragma once

void Anim_Register();
