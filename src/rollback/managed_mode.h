// Rollback-managed instances and their write lock: while a rollback game
// exists, the instances of managed objects (flag 0x200000) belong to it, and
// while the lock is held (the draw event, before the game starts) they are
// read-only; writes, creations and destructions are refused with the reason.
// The core, the world and the runner ask through RollbackService.
//
// Invariant: main thread only; the lock nests (each Lock has its Unlock).
#pragma once

class CInstance;

// Whether a rollback game exists (its instances are then managed).
void Rollback_SetGameManaged(bool managed);
bool Rollback_IsGameManaged();
// Creating or joining a game (true) and leaving or ending it (false): the
// flag above, then the runtime's managed mode, whose collision trees leave
// managed instances out while a game exists (queries walk them instead).
void Rollback_ManageGame(bool managed);
// A managed instance while a rollback game exists.
bool Rollback_IsManaged(const CInstance* inst);
// Takes the write lock with a reason (kept by pointer) / gives it back.
void Rollback_LockWrites(const char* reason);
void Rollback_UnlockWrites();
bool Rollback_WritesForbidden();
// The reason of the last lock ("No error" before any).
const char* Rollback_WriteForbiddenReason();
// Whether a managed instance may not be made now, with the reason.
bool Rollback_ForbidsCreation(const char** status);
// No game, no lock (tests, game end).
void Rollback_ResetManaged();
