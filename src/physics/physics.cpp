/*
 * Hooks physics into the runner. Registration hands the world code a set of function pointers for
 * stepping a world and for making, rebuilding and freeing bodies, then adds the script builtins
 * and variables, and asks std::atexit for a final teardown. Teardown frees the worlds first and
 * the fixture definitions after them.
 */
#include "physics/physics.h"

#include <cstdlib>

#include "physics/physics_body.h"
#include "physics/physics_builtins.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_variables.h"
#include "physics/physics_world.h"
#include "runner/startup.h"
#include "world/instance.h"
#include "world/physics_service.h"
#include "world/room.h"
#include "world/room_list.h"

namespace {

void WorldStep(int32_t fps, bool anyPath)
{
    CRoom* room = Room_Current();
    if (CPhysicsWorld* world = Physics_WorldOf(room, true)) world->Update(fps, anyPath, room);
}

void RebuildBody(CInstance* inst, CRoom* room)
{
    // Free first: binding adds to a body the instance still has and keeps its old type.
    PhysicsBody_Free(inst);
    PhysicsBody_CreateForObject(inst, room);
}

} // namespace

void Physics_Register()
{
    PhysicsService_Install(PhysicsService{
        .worldStep = &WorldStep,
        .freeBody = &PhysicsBody_Free,
        .rebuildBody = &RebuildBody,
        .createBody = &PhysicsBody_CreateForObject,
        .freeWorld = &Physics_FreeWorld,
        .copyWorld = &Physics_CopyWorld,
    });
    Runner_AddToBuiltinFamily("Physics..", &Physics_RegisterBuiltins);
    Physics_BindVariables();
    // Worlds left at exit go before the tables their teardown touches are destroyed.
    static const bool freedAtExit = std::atexit(&Physics_FreeAll) == 0;
    (void)freedAtExit;
}

void Physics_FreeAll()
{
    Physics_FreeAllWorlds();
    PhysicsFixture_FreeAll();
}
