// The phy_ builtin variables: an instance's body (position, rotation,
// velocities, damping, flags, mass) and, inside a Collision event, the
// current contact's points and normals.
//
// Invariants:
// - A read makes no world and no body: without them a phy_ variable reads
//   undefined.
// - Only the variables before phy_mass are written; phy_mass and those after
//   it, and the contact variables, are read-only.
#pragma once

// Binds every phy_ variable (Physics_Register does).
void Physics_BindVariables();
