// The game's particle bursts (hits, kills, pickups, the blast's launch, the
// enemies' trails) all go into one particle system of the run's, made when
// there is none. The objects' scripts make a system from the asset for every
// burst and keep no handle to it, so nothing would ever destroy those
// systems and they would pile up for as long as the game runs (the trails
// alone six a second for every enemy). The particles and their random draws
// are the same either way.
#include "game/level.h"

namespace zindle {

// if (!variable_global_exists("particle_bursts") || !part_system_exists(global.particle_bursts))
//     global.particle_bursts = part_system_create();
// part_particles_burst(global.particle_bursts, x, y, asset);
void Burst(CInstance* self, CInstance* other, int32_t asset, const hvl::Value& x, const hvl::Value& y)
{
    if (!hvl::Truthy(HVL_CALL(variable_global_exists, HVL_STR("particle_bursts"))) ||
        !hvl::Truthy(HVL_CALL(part_system_exists, hvl::GetGlobal(HVL_GLOBAL("particle_bursts")))))
        hvl::SetGlobal(HVL_GLOBAL("particle_bursts"), HVL_CALL(part_system_create));
    HVL_CALL(part_particles_burst, hvl::GetGlobal(HVL_GLOBAL("particle_bursts")), x, y, asset);
}

} // namespace zindle
