/*
 * Keeps sequences, sequence instances and animation curves in three slot tables, where an object's
 * slot number is the id that the lookups take. A create call makes the object, puts it in a slot
 * and hands it to the object container; removing or clearing undoes both. After loading,
 * Sequence_Prepare turns the function names stored in sequences into method members, while
 * sequences held by sprites wait in a separate list until that step. Sequence_Shutdown has to end
 * the instances' sounds and particle systems before it empties the tables, because it finds the
 * instances through their slots.
 */
#include "anim/sequence_manager.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "anim/anim_curve_properties.h"
#include "anim/sequence_drive.h"
#include "anim/sequence_instance_properties.h"
#include "anim/sequence_key_properties.h"
#include "anim/sequence_keyframe_properties.h"
#include "anim/sequence_node_properties.h"
#include "anim/sequence_properties.h"
#include "anim/sequence_track_properties.h"
#include "core/builtin.h"
#include "core/gc.h"
#include "core/script_table.h"
#include "core/value.h"

// ---- slot tables ----

template <typename T> bool SequenceSlotTable<T>::Contains(const T* object) const
{
    // Empty slots hold null, so without the null test a null object would count as contained
    // whenever a slot is empty.
    return object && std::find(slots.begin(), slots.end(), object) != slots.end();
}

template <typename T> int32_t SequenceSlotTable<T>::Place(T* object)
{
    // Growth is decided by `count`, not by a scan. With 4 full slots and count 4 the table grows
    // to 8 and the object lands in slot 4; with slots {A, null, C} and count 2 nothing grows and
    // it lands in slot 1.
    if (count == static_cast<int32_t>(slots.size()))
        slots.resize(slots.empty() ? 1 : slots.size() * 2, nullptr);
    const auto empty = std::find(slots.begin(), slots.end(), nullptr);
    if (empty == slots.end()) return -1;
    const auto index = static_cast<int32_t>(empty - slots.begin());
    *empty = object;
    ++count;
    GCObjectContainer_Keep(object);
    return index;
}

template <typename T> T* SequenceSlotTable<T>::Create()
{
    auto* object = new T();
    const int32_t index = Place(object);
    if (index < 0) return nullptr;
    object->index = index;
    return object;
}

template <typename T> void SequenceSlotTable<T>::PlaceAt(T* object, int32_t at, int32_t* moved)
{
    *moved = -1;
    // Slots skipped by the growth stay null for later Place calls: `at` 5 on an empty table gives
    // 6 slots and a count of 1, and the next Place takes slot 0. `at` must not be negative.
    if (at >= static_cast<int32_t>(slots.size())) slots.resize(static_cast<size_t>(at) + 1, nullptr);
    T* occupant = slots[static_cast<size_t>(at)];
    slots[static_cast<size_t>(at)] = object;
    GCObjectContainer_Keep(object);
    ++count;
    if (!occupant) return;
    // The occupant stays kept and counted; it only changes slots.
    const auto empty = std::find(slots.begin(), slots.end(), nullptr);
    // The new object already sits at `at`, so this search cannot hand the same slot back. With
    // slots {A} and `at` 0 nothing is empty, so A is appended, giving {B, A} and `moved` 1. No
    // `index` is written here; the caller sets it for both objects.
    if (empty != slots.end()) {
        *empty = occupant;
        *moved = static_cast<int32_t>(empty - slots.begin());
    } else {
        *moved = static_cast<int32_t>(slots.size());
        slots.push_back(occupant);
    }
}

template <typename T> bool SequenceSlotTable<T>::Remove(T* object)
{
    // A null object must map to the end: searching for it would match an empty slot and lower
    // `count` for an object that was never there. A removed object keeps its old `index`, which
    // from then on no longer names it.
    const auto at = object ? std::find(slots.begin(), slots.end(), object) : slots.end();
    if (at == slots.end()) return false;
    *at = nullptr;
    --count;
    GCObjectContainer_Remove(object);
    return true;
}

template <typename T> void SequenceSlotTable<T>::Clear()
{
    for (T* object : slots)
        if (object) GCObjectContainer_Remove(object);
    // The size itself drops to 0, so the capacity functions answer 0 and the next Place starts
    // again from one slot.
    slots.clear();
    slots.shrink_to_fit();
    count = 0;
}

// The member templates are defined in this source file, so code elsewhere can link only against
// the types instantiated here. A table of another type needs its own line.
template struct SequenceSlotTable<CSequence>;
template struct SequenceSlotTable<CSequenceInstance>;
template struct SequenceSlotTable<CAnimCurve>;

namespace
{

SequenceSlotTable<CSequence> s_sequences;
SequenceSlotTable<CSequenceInstance> s_instances;
SequenceSlotTable<CAnimCurve> s_curves;

// The walk of CSequence::GetObjects: each sequence once.
struct ObjectsWalk {
    std::vector<int32_t> objects;
    std::vector<const CSequence*> visited;

    void Sequence(const CSequence* sequence)
    {
        // The sequence is marked before its tracks are walked, so one that contains itself,
        // directly or through others, ends the recursion here instead of looping forever. The
        // search is by pointer.
        if (std::find(visited.begin(), visited.end(), sequence) != visited.end()) return;
        visited.push_back(sequence);
        for (const CSequenceBaseTrack* t = sequence->firstTrack; t; t = t->next)
            Track(t);
    }
    void Track(const CSequenceBaseTrack* track)
    {
        if ((track->type == TRACK_INSTANCE || track->type == TRACK_SEQUENCE) && track->store) {
            const CKeyFrameStore* store = track->store;
            for (int32_t i = 0; i < store->keyCount; ++i) {
                const KeyChannelMap& channels = store->keys[i]->channels;
                // The channel map is walked by slot, so dead slots have to be skipped, and objects
                // are collected in slot order rather than channel order.
                for (int32_t slot = 0; slot < channels.Capacity(); ++slot) {
                    if (!channels.IsLive(slot)) continue;
                    const CTrackKeyBase* key = channels.ElementAt(slot).value;
                    // The track's type alone decides the cast, so the keys in its store must be of
                    // the matching kind. A sequence index that names no sequence is passed over.
                    if (track->type == TRACK_INSTANCE)
                        Object(static_cast<const CInstanceTrackKey*>(key)->objectIndex);
                    else if (const CSequence* nested = CSequenceManager::GetSequence(
                                 static_cast<const CSequenceTrackKey*>(key)->sequenceIndex))
                        Sequence(nested);
                }
            }
        }
        // Children are walked whatever the parent's type and even when it has no store, so
        // instance tracks nested under other kinds are found too.
        for (const CSequenceBaseTrack* c = track->firstChild; c; c = c->next)
            Track(c);
    }
    void Object(int32_t index)
    {
        if (index != -1 && std::find(objects.begin(), objects.end(), index) == objects.end())
            objects.push_back(index);
    }
};

// A method of the function with no bound self (the builtin `method`), or unset.
RValue MethodOf(int32_t functionId)
{
    RValue result;
    result.flags = 0;
    RValue_InitUndefined(&result);
    int methodBuiltin = -1;
    // Without the builtin the result stays undefined, which BindMember rejects by its kind, so the
    // member is left untouched.
    if (!Code_FunctionIdByName("method", &methodBuiltin)) return result;
    RValue args[2];
    args[0].flags = args[1].flags = 0;
    RValue_InitUndefined(&args[0]);
    RValue_InitReal(&args[1], functionId);
    RValue* argv[2] = {&args[0], &args[1]};
    VM_CallBuiltin(nullptr, nullptr, result, 2, methodBuiltin, argv);
    return result;
}

// Stores a method of the named function into the object's member; false when
// the name names no function.
bool BindMember(VVObjectBase* object, const char* member, int32_t functionId)
{
    RValue method = MethodOf(functionId);
    if (RValue_Kind(&method) != RV_OBJECT) {
        RValue_FreeIfRef(&method);
        return false;
    }
    Struct_StoreMember(object, object->FindOrCreateMemberByName(member), &method);
    RValue_FreeIfRef(&method);
    return true;
}

// A function an event member or moment key names: a builtin, an extension
// function or a script by its compiled name, or a script by the name its
// script file gives it ("mom_nextroom" for "hvl_Script_mom_nextroom").
bool FunctionIdOf(const char* name, int* id)
{
    if (Code_FunctionIdByName(name, id)) return true;
    *id = Script_FindByName(name);
    return *id >= 0;
}

} // namespace

// ---- sequences and instances ----

namespace CSequenceManager
{

CSequence* CreateSequence()
{
    return s_sequences.Create();
}

CSequenceInstance* CreateInstance()
{
    return s_instances.Create();
}

CSequence* GetSequence(int32_t index)
{
    return s_sequences.Get(index);
}
CSequenceInstance* GetInstance(int32_t index)
{
    return s_instances.Get(index);
}

CSequence* FindSequenceByName(const char* name)
{
    // Both sides need a null test before strcmp: the text asked for, and the name of each
    // sequence, which may be unset.
    if (!name) return nullptr;
    for (CSequence* s : s_sequences.slots)
        if (s && s->name && std::strcmp(s->name, name) == 0) return s;
    return nullptr;
}

bool ContainsSequence(const CSequence* sequence)
{
    return s_sequences.Contains(sequence);
}
void DestroySequence(CSequence* sequence)
{
    s_sequences.Remove(sequence);
}
void RemoveInstance(CSequenceInstance* instance)
{
    s_instances.Remove(instance);
}
int32_t SequenceCapacity()
{
    return static_cast<int32_t>(s_sequences.slots.size());
}
int32_t SequenceCount()
{
    return s_sequences.count;
}

void Clear()
{
    s_sequences.Clear();
    s_instances.Clear();
}

} // namespace CSequenceManager

// ---- curves ----

namespace CAnimCurveManager
{

CAnimCurve* CreateCurve()
{
    return s_curves.Create();
}

CAnimCurve* CreateCurveAt(int32_t at)
{
    auto* c = new CAnimCurve();
    int32_t moved = -1;
    s_curves.PlaceAt(c, at, &moved);
    c->index = at;
    // A curve pushed out of slot `at` still carries its old number. FindCurveByName answers
    // `index`, so leaving it stale would make a name lookup return the new curve's slot.
    if (moved >= 0) s_curves.Get(moved)->index = moved;
    return c;
}

CAnimCurve* GetCurve(int32_t index)
{
    return s_curves.Get(index);
}
bool CurveExists(int32_t index)
{
    return GetCurve(index) != nullptr;
}
bool Contains(const CAnimCurve* curve)
{
    return s_curves.Contains(curve);
}

int32_t FindCurveByName(const char* name)
{
    if (!name) return -1;
    for (const CAnimCurve* c : s_curves.slots)
        if (c && c->name && std::strcmp(c->name, name) == 0) return c->index;
    return -1;
}

const char* GetCurveName(int32_t index)
{
    const CAnimCurve* c = GetCurve(index);
    return c ? c->name : nullptr;
}

void ListCurveIndices(std::vector<int32_t>& out)
{
    // Slot numbers are appended in ascending order; what `out` already holds is kept.
    for (size_t i = 0; i < s_curves.slots.size(); ++i)
        if (s_curves.slots[i]) out.push_back(static_cast<int32_t>(i));
}

bool RemoveCurve(CAnimCurve* curve)
{
    return s_curves.Remove(curve);
}
int32_t CurveCount()
{
    return s_curves.count;
}
int32_t CurveCapacity()
{
    return static_cast<int32_t>(s_curves.slots.size());
}

} // namespace CAnimCurveManager

void AnimCurve_FreeAll()
{
    s_curves.Clear();
}

std::vector<int32_t> CSequence::GetObjects() const
{
    ObjectsWalk walk;
    walk.Sequence(this);
    // `objects` is a member of a local, which the language does not move on return by itself; the
    // explicit move avoids copying the list.
    return std::move(walk.objects);
}

// ---- the asset lookups ----

bool Sequence_Exists(int32_t id)
{
    return CSequenceManager::GetSequence(id) != nullptr;
}

int32_t Sequence_FindByName(const char* name)
{
    const CSequence* s = CSequenceManager::FindSequenceByName(name);
    return s ? s->index : -1;
}

const char* Sequence_GetName(int32_t id)
{
    const CSequence* s = CSequenceManager::GetSequence(id);
    return s ? s->name : nullptr;
}

void Sequence_GetAllIds(std::vector<int32_t>& out)
{
    for (const CSequence* s : s_sequences.slots)
        if (s) out.push_back(s->index);
}

namespace
{

// Sequences that sprites hold, loaded before the code was known: their
// event scripts are looked up at the prepare step with the table's.
std::vector<CSequence*> s_spriteSequencesWaiting;
bool s_sequencesPrepared = false;

// Looks up the sequence's event-script and moment-script names, fills
// `eventScripts` and binds the members.
void SequenceBindScripts(CSequence* s)
{
    for (const auto& [kind, function] : s->eventFunctionNames) {
        const char* member = Sequence_EventMemberName(kind);
        int id = -1;
        // A name that names no function leaves the member as it was, silently.
        if (!FunctionIdOf(function.c_str(), &id)) continue;
        // The id is recorded for any kind whose function is found, even when no member gets bound
        // below.
        s->eventScripts.Insert(kind, id);
        // Kinds past the event members (no such member) are kept unbound.
        if (member && kind < kSequenceEventMemberCount - 1) BindMember(s, member, id);
    }
    // Clearing the names makes the binding a one-time step: a second call for this sequence finds
    // no event names and rebinds nothing.
    s->eventFunctionNames.clear();
    const CKeyFrameStore* moments = s->momentKeyframes;
    for (int32_t i = 0; moments && i < moments->keyCount; ++i) {
        // Only the first key of each moment keyframe is considered, and its type is checked before
        // the cast.
        CTrackKeyBase* first = moments->keys[i]->GetFirstKey();
        auto* key = first && first->keyType == KEY_MOMENT_EVENT ? static_cast<CMomentEventKey*>(first) : nullptr;
        if (!key || !key->scriptName) continue;
        int id = -1;
        if (FunctionIdOf(key->scriptName, &id)) BindMember(key, "event", id);
        // The name is released whether or not it was found, and the null makes a later pass skip
        // this key.
        VM_Free(key->scriptName);
        key->scriptName = nullptr;
    }
}

} // namespace

bool Sequence_Prepare()
{
    for (CSequence* s : s_sequences.slots)
        if (s) SequenceBindScripts(s);
    for (CSequence* s : s_spriteSequencesWaiting) SequenceBindScripts(s);
    s_spriteSequencesWaiting.clear();
    s_sequencesPrepared = true;
    return true;
}

void Sequence_AddSpriteSequence(CSequence* s)
{
    if (s_sequencesPrepared) SequenceBindScripts(s);
    else s_spriteSequencesWaiting.push_back(s);
}

void Sequence_ForgetSpriteSequence(CSequence* s)
{
    // The waiting list keeps nothing alive. A sequence freed while still listed would leave a
    // dangling pointer for Sequence_Prepare to follow; erasing one that is not listed does
    // nothing.
    std::erase(s_spriteSequencesWaiting, s);
}

void Sequence_Shutdown()
{
    // The collector frees the instances later, when their particle system
    // and emitter ids may already name the next game's: end them now.
    for (CSequenceInstance* inst : s_instances.slots)
        if (inst) {
            Sequence_StopSounds(inst, true);
            Sequence_DestroyParticleSystems(inst);
        }
    CSequenceManager::Clear();
    s_spriteSequencesWaiting.clear();
    // With the flag down, sprite sequences added by the next load wait again until its own prepare
    // step, instead of being bound at once.
    s_sequencesPrepared = false;
    AnimCurve_FreeAll();
    SequenceTrack_ResetTable();
    SequenceStack_Free();
    SequenceProperties_Forget();
    AnimCurveProperties_Forget();
    SequenceTrackProperties_Forget();
    SequenceKeyframeProperties_Forget();
    SequenceKeyProperties_Forget();
    SequenceInstanceProperties_Forget();
    SequenceNodeProperties_Forget();
}
