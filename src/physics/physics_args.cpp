/*
 * Guards the way from script arguments into Box2D: the helpers that fetch a number, a world or a
 * body report a runtime error and return false or null on failure, so a builtin can stop there.
 */
#include "physics/physics_args.h"

#include <cmath>

#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "physics/physics_world.h"

const char* PhysArg_Builtin()
{
    return Builtin_GetName(g_pCurrentBuiltin);
}

bool PhysArg_Check(float value)
{
    // A NaN compares false with everything and would pass the range test below, so this test is
    // needed too.
    if (!std::isfinite(value)) {
        Runtime_ReportError("%s: argument is not a finite number", PhysArg_Builtin());
        return false;
    }
    if (std::fabs(value) > kPhysicsMaxMagnitude) {
        Runtime_ReportError("%s: argument is out of range", PhysArg_Builtin());
        return false;
    }
    return true;
}

// out is written even for a refused number, so callers must test the result before using it.
bool PhysArg_Float(const RValue* args, int i, float* out)
{
    *out = Arg_GetFloat(args, i);
    return PhysArg_Check(*out);
}

CPhysicsWorld* PhysArg_World(bool named)
{
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (!world) {
        if (named) Runtime_ReportError("%s() The current room does not have a physics world representation",
                                       PhysArg_Builtin());
        else Runtime_ReportError("The current room does not have a physics world representation");
    }
    return world;
}

CPhysicsObject* PhysArg_Self(CInstance* self)
{
    CPhysicsObject* po = Physics_ObjectOf(self);
    if (!po) Runtime_ReportError("The instance does not have an associated physics representation");
    return po;
}
