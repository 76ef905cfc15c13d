/*
 * Starts from the default service table, replaces the entries this area answers, installs the
 * result and hooks the script functions into their builtin family.
 */
#include "rollback/rollback.h"

#include "core/rollback_service.h"
#include "runner/startup.h"
#include "rollback/managed_mode.h"
#include "rollback/rollback_builtins.h"
#include "rollback/rollback_session.h"

void Rollback_Register()
{
    // A second call ends here, so the family callback is not added twice.
    if (RollbackService_IsInstalled()) return;
    RollbackService table = RollbackService_Defaults();
    table.referenceFrame = &Rollback_ReferenceFrame;
    table.currentFrame = &Rollback_CurrentFrame;
    table.forbidsCreation = &Rollback_ForbidsCreation;
    table.isManaged = &Rollback_IsManaged;
    table.writesForbidden = &Rollback_WritesForbidden;
    table.writeForbiddenReason = &Rollback_WriteForbiddenReason;
    table.stepFrame = &Rollback_StepFrame;
    RollbackService_Install(table);
    Runner_AddToBuiltinFamily("Multiplayer..", &Rollback_RegisterFunctions);
}
