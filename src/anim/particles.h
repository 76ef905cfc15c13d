// The particle subsystem's registration: the built-in image table, the
// particle service (frame update, pending depth moves, room end and start,
// the effects' clearing, systems of particle-system elements, the counts the
// reference checks read), the PSEM and PSYS readers with the shape overrides
// bound after the embedded images, the layer walk's particle hook and the
// particle builtins.
#pragma once

void Particles_Register();
// Everything the subsystem holds goes (shut-down, tests).
void Particle_Shutdown();
