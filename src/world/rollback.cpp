// The rollback stand-in; see the header.
#include "world/rollback.h"

#include "core/hash_map.h"
#include "world/instance.h"

namespace {

struct RollbackStandIn {
    IntHashMap<int32_t>* managedObjects = nullptr;
    bool writesForbidden = false;
    const char* forbidReason = "No error";
};
RollbackStandIn s_rollback;

} // namespace

bool Rollback_IsManaged(const CInstance* inst)
{
    return inst && s_rollback.managedObjects && s_rollback.managedObjects->Find(inst->objectIndex);
}
bool Rollback_WritesForbidden() { return s_rollback.writesForbidden; }
const char* Rollback_WriteForbiddenReason() { return s_rollback.forbidReason; }

void Rollback_StandInSetManagedObject(int32_t objectIndex, bool managed)
{
    if (!s_rollback.managedObjects) s_rollback.managedObjects = new IntHashMap<int32_t>(8);
    if (managed) s_rollback.managedObjects->Insert(objectIndex, 1);
    else s_rollback.managedObjects->Delete(objectIndex);
}

void Rollback_StandInForbidWrites(bool forbid, const char* reason)
{
    s_rollback.writesForbidden = forbid;
    s_rollback.forbidReason = reason ? reason : "No error";
}

void Rollback_StandInReset()
{
    delete s_rollback.managedObjects;
    s_rollback = RollbackStandIn{};
}
