/*
 * Keeps the game-wide managed switch and a nested write lock in one file-local record; the lock
 * forbids writes only while the switch is on.
 */
#include "rollback/managed_mode.h"

#include "runner/instance_commands.h"
#include "world/collision_tree.h"
#include "world/instance.h"

namespace
{

struct ManagedMode {
    bool gameManaged = false;
    int32_t lockDepth = 0;
    const char* reason = "No error";
};
ManagedMode s_managed;

} // namespace

void Rollback_SetGameManaged(bool managed)
{
    s_managed.gameManaged = managed;
}
bool Rollback_IsGameManaged()
{
    return s_managed.gameManaged;
}

void Rollback_ManageGame(bool managed)
{
    Rollback_SetGameManaged(managed);
    if (managed)
        Rollback_SetManagedMode();
    else
        Rollback_ClearManagedMode();
}

bool Rollback_IsManaged(const CInstance* inst)
{
    return inst && s_managed.gameManaged && (inst->instanceFlags & INSTANCE_FLAG_MANAGED);
}

void Rollback_LockWrites(const char* reason)
{
    ++s_managed.lockDepth;
    // Only the pointer is kept, so the text must outlive its use here.
    s_managed.reason = reason ? reason : "No error";
}

void Rollback_UnlockWrites()
{
    // Locks nest: two locks and one unlock leave depth 1, still forbidding. A surplus unlock stays
    // at 0, so the next lock still counts.
    if (s_managed.lockDepth > 0) --s_managed.lockDepth;
}

bool Rollback_WritesForbidden()
{
    return s_managed.gameManaged && s_managed.lockDepth > 0;
}
const char* Rollback_WriteForbiddenReason()
{
    return s_managed.reason;
}

bool Rollback_ForbidsCreation(const char** status)
{
    // Written even when creation is allowed, so go by the return value.
    if (status) *status = s_managed.reason;
    return Rollback_WritesForbidden();
}

void Rollback_ResetManaged()
{
    s_managed = ManagedMode{};
    // This mask lives outside the record, so the assignment above leaves its managed bit
    // untouched.
    g_CollisionTreeExclusionMask &= ~INSTANCE_FLAG_MANAGED;
}
