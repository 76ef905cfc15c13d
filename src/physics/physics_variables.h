// The phy_ builtin variables: an instance's body (position, rotation,
// velocities, damping, flags, mass) and, inside a Collision event, the
// current contact's points and normals.
#pragma once

// Binds every phy_ variable (Physics_Register does).
void Physics_BindVariables();
