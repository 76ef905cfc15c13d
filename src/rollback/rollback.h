// The rollback area's place in the program: it installs RollbackService (the
// managed instances and their write lock; the session's frames wait for the
// session) at start-up.
#pragma once

// Installs the rollback service. Idempotent.
void Rollback_Register();
