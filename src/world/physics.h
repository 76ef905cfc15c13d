// Physics as the world answers it until the physics subsystem lands: no
// instance has a body, and the phy_ builtin variables read undefined and
// refuse writes with the reports a body-less instance gets. The physics area
// replaces this file (bodies, and the phy_ variables bound to them); it lives
// in the world because it reads instances and the room's physics world.
#pragma once

class CInstance;

// Whether the instance has a physics body (never, until physics exists).
bool Physics_HasBody(const CInstance* inst);
// Binds the phy_ builtin variables (World_Install does).
void Physics_BindStandInVariables();
