// Rollback sessions as the world reads them: which instances are managed
// (their objects are marked) and whether writes are locked. A stand-in until
// the rollback subsystem (networking and rollback sessions) lands and replaces
// these routines; it lives in the world because the collision trees and the
// instance access ask it.
//
// Invariant: main thread only.
#pragma once

#include <cstdint>

class CInstance;

// Whether instances of marked objects are managed, and the write lock.
bool Rollback_IsManaged(const CInstance* inst);
bool Rollback_WritesForbidden();
const char* Rollback_WriteForbiddenReason();
void Rollback_StandInSetManagedObject(int32_t objectIndex, bool managed);
void Rollback_StandInForbidWrites(bool forbid, const char* reason);
// Forgets the marked objects and unlocks writes.
void Rollback_StandInReset();
