// The sequence and curve managers: slot tables of sequences, sequence
// instances and animation curves, named by their slot numbers; the lookups by
// id and name; the objects a sequence places; preparation of the loaded
// sequences (event members and moment functions bound by name).
//
// Invariants:
// - A slot holds its object or null; an object's `index` is its slot. A new
//   object takes the lowest empty slot; capacities only grow (doubling from 1).
// - Every object in a table is kept alive by the object container; leaving a
//   table lets go of it.
// - Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "anim/anim_curve.h"
#include "anim/sequence_object.h"

// A slot table of objects kept alive while they are in it.
template <typename T> struct SequenceSlotTable {
    std::vector<T*> slots;
    int32_t count = 0;

    T* Get(int32_t index) const
    {
        return index >= 0 && index < static_cast<int32_t>(slots.size()) ? slots[static_cast<size_t>(index)]
                                                                        : nullptr;
    }
    bool Contains(const T* object) const;
    // Places a new object in the lowest empty slot and keeps it; its index is
    // the slot. -1, the object not kept, when no slot is empty after growth
    // (a count that says fewer objects than the slots hold).
    int32_t Place(T* object);
    // Makes a T and places it (its `index` the slot); none when Place finds no
    // slot: the new object, held by nothing, is the collector's to free.
    T* Create();
    // Places a new object in slot `at` (the table grows to hold it); an object
    // already there moves to the lowest other empty slot, whose number it
    // answers through `moved` (-1 when none moved).
    void PlaceAt(T* object, int32_t at, int32_t* moved);
    // Empties the object's slot (when it holds it) and lets go of it.
    bool Remove(T* object);
    // Lets go of every object; capacity and count become 0.
    void Clear();
};

namespace CSequenceManager
{
// A new object in the lowest empty slot (the tables grow first when full), or
// none when no slot is empty.
CSequence* CreateSequence();
CSequenceInstance* CreateInstance();
CSequence* GetSequence(int32_t index);
CSequenceInstance* GetInstance(int32_t index);
// The first sequence in slot order whose name equals the text (case-sensitive).
CSequence* FindSequenceByName(const char* name);
bool ContainsSequence(const CSequence* sequence);
// Takes a sequence out of its slot and lets go of it.
void DestroySequence(CSequence* sequence);
// Takes an instance out of its slot and lets go of it (nothing else).
void RemoveInstance(CSequenceInstance* instance);
// Releases what the instance owns (game instances, sounds and emitters,
// particle systems) and removes it; null is ignored (sequence_update).
void DestroyInstance(CSequenceInstance* instance);
int32_t SequenceCapacity();
int32_t SequenceCount();
// Lets go of every sequence, then every instance.
void Clear();
} // namespace CSequenceManager

namespace CAnimCurveManager
{
// As CSequenceManager::CreateSequence.
CAnimCurve* CreateCurve();
// A new curve in slot `at`: the ACRV chunk's entry i is always slot i, also
// when curves embedded in tracks read earlier took slots (they move).
CAnimCurve* CreateCurveAt(int32_t at);
CAnimCurve* GetCurve(int32_t index);
bool CurveExists(int32_t index);
bool Contains(const CAnimCurve* curve);
int32_t FindCurveByName(const char* name);
const char* GetCurveName(int32_t index);
void ListCurveIndices(std::vector<int32_t>& out);
// Takes a curve out of its slot and lets go of it (false when not listed).
bool RemoveCurve(CAnimCurve* curve);
int32_t CurveCount();
// The size of the slot table (emptied slots included).
int32_t CurveCapacity();
} // namespace CAnimCurveManager

// Lets go of every curve in the curve list (at shut-down).
void AnimCurve_FreeAll();

// CSequence::GetObjects (sequence_object.h) is defined here.

// ---- the asset lookups ----
bool Sequence_Exists(int32_t id);
int32_t Sequence_FindByName(const char* name);
const char* Sequence_GetName(int32_t id);
void Sequence_GetAllIds(std::vector<int32_t>& out);

// Binds every sequence's event members and its moments' "event" members to
// methods of the functions they name; a name that names no function leaves
// the member as it was and prints one console line. Answers true.
bool Sequence_Prepare();
// A sequence a sprite holds: its event and moment scripts are looked up at
// the prepare step, or at once when that has run. Forget drops one that goes
// before the prepare step.
void Sequence_AddSpriteSequence(CSequence* s);
void Sequence_ForgetSpriteSequence(CSequence* s);

// At program end (and before a new game's chunks): every table emptied; the
// sounds and particle systems of the instances still listed end at once.
void Sequence_Shutdown();
