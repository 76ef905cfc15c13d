#include "rollback/rollback.h"

#include "core/rollback_service.h"
#include "rollback/managed_mode.h"

void Rollback_Register()
{
    if (RollbackService_IsInstalled()) return;
    // The session's frames stay at their defaults (no session) until rollback
    // sessions land.
    RollbackService table = RollbackService_Defaults();
    table.forbidsCreation = &Rollback_ForbidsCreation;
    table.isManaged = &Rollback_IsManaged;
    table.writesForbidden = &Rollback_WritesForbidden;
    table.writeForbiddenReason = &Rollback_WriteForbiddenReason;
    RollbackService_Install(table);
}
