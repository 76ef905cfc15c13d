// The physics stand-in; see the header.
#include "world/physics.h"

#include <cstdint>

#include "core/builtin_variable.h"
#include "core/error.h"
#include "core/instance_service.h"
#include "core/object.h"
#include "core/value.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"

namespace {

// The instance that self is; null for a plain struct.
bool IsInstance(const CInstance* self) { return self && self->OBJECT_KIND == OBJKIND_INSTANCE; }

bool PhyGet(CInstance* self, int32_t, RValue* out)
{
    // No physics body exists until the physics subsystem does.
    if (!IsInstance(self)) return false;
    return Variable_OutUndefined(out);
}

bool PhySet(CInstance* self, int32_t, RValue*)
{
    if (!IsInstance(self)) return false;
    if (!Physics_HasBody(self)) {
        Runtime_ReportError(
            "Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
            Object_GetName(self->objectIndex));
        return false;
    }
    CRoom* room = Run_CurrentRoom();
    if (!room || !room->hasPhysicsWorld) {
        Runtime_ReportError("Can not set any physics properties as physics has not been in this room.");
        return false;
    }
    return true;
}

constexpr const char* kCollisionNames[] = {"phy_collision_x", "phy_collision_y", "phy_col_normal_x",
                                           "phy_col_normal_y"};
template <int N>
bool PhyCollision(CInstance* self, int32_t index, RValue* out)
{
    if (!IsInstance(self)) return false;
    if (index < 0 && index != ARRAY_INDEX_NONE) {
        Runtime_ReportError("Invalid index passed to %s %d", kCollisionNames[N], index);
        return false;
    }
    return Variable_OutUndefined(out);
}

} // namespace

bool Physics_HasBody(const CInstance*) { return false; }

void Physics_BindStandInVariables()
{
    static const char* const kSettable[] = {
        "phy_rotation",          "phy_position_x",        "phy_position_y", "phy_angular_velocity",
        "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x",    "phy_speed_y",
        "phy_angular_damping",   "phy_linear_damping",    "phy_bullet",     "phy_fixed_rotation",
        "phy_active"};
    for (const char* name : kSettable) Variable_BuiltIn_Bind(name, PhyGet, PhySet);
    static const char* const kReadOnly[] = {
        "phy_mass",    "phy_inertia",   "phy_com_x",      "phy_com_y",
        "phy_speed",   "phy_dynamic",   "phy_kinematic",  "phy_sleeping",
        "phy_position_xprevious", "phy_position_yprevious", "phy_collision_points"};
    for (const char* name : kReadOnly) Variable_BuiltIn_Bind(name, PhyGet, nullptr);
    Variable_BuiltIn_Bind("phy_collision_x", PhyCollision<0>, nullptr);
    Variable_BuiltIn_Bind("phy_collision_y", PhyCollision<1>, nullptr);
    Variable_BuiltIn_Bind("phy_col_normal_x", PhyCollision<2>, nullptr);
    Variable_BuiltIn_Bind("phy_col_normal_y", PhyCollision<3>, nullptr);
}
