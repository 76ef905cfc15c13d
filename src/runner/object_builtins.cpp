// The object builtins of the resource family: existence, name, sprite,
// mask, parent, flags and physics of an object, object_is_ancestor, and the
// setters of sprite, mask and the solid, visible and persistent flags.
//
// Invariant: no setter here changes a parent, so the forest the loader
// checked stays one; the ancestor walk also stops after as many steps as
// there are objects.
#include "core/arg.h"
#include "core/instance_service.h"
#include "core/value.h"
#include "runner/asset_registry.h"
#include "runner/object_table.h"
#include "runner/resource_groups.h"

namespace {

// The object argument i, read against the object count; null when not found.
CObject* ObjectArg(RValue* args, int i)
{
    // An index below the count can still give null: OBJT_Load leaves a hole where a record offset
    // is 0. The count also takes in the internal object added after linking.
    return Object_FindByIndex(Arg_GetRef(args, i, REFKIND_OBJECT, Object_Count(), nullptr, false));
}

void F_ObjectExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Object_Exists has the final say: -1, an index past the table and a hole in it all give
    // false.
    const int32_t index = argc > 0 ? Arg_GetRef(args, 0, REFKIND_OBJECT, 0, nullptr, true, true) : -1;
    RValue_AssignBool(&result, Object_Exists(index));
}

void F_ObjectGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetString(&result, Object_GetName(argc > 0 ? Arg_GetRef(args, 0, REFKIND_OBJECT, 0, nullptr, true) : -1));
}

// The member pointer lets sprite and mask share one body. A missing object gives -1, which a
// caller can't tell from a stored -1.
template <int32_t CObject::*Field>
void F_ObjectGetIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CObject* o = argc > 0 ? ObjectArg(args, 0) : nullptr;
    RValue_AssignReal(&result, o ? o->*Field : -1);
}

// Gives a real 1 or 0, unlike object_exists, which gives a bool; a missing object reads as 0.
template <uint32_t Flag>
void F_ObjectGetFlag(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CObject* o = argc > 0 ? ObjectArg(args, 0) : nullptr;
    RValue_AssignReal(&result, o && (o->m_Flags & Flag) ? 1 : 0);
}

void F_ObjectGetParent(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CObject* o = argc > 0 ? ObjectArg(args, 0) : nullptr;
    // What result held is released before the reference is written over it. The index is the
    // stored m_ParentIndex, not the linked m_pParent, so it comes back even if it names no object.
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, REFKIND_OBJECT, o ? o->m_ParentIndex : -1);
}

void F_ObjectGetPhysics(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const CObject* o = argc > 0 ? ObjectArg(args, 0) : nullptr;
    RValue_AssignReal(&result, o && o->m_PhysicsEnabled ? 1 : 0);
}

void F_ObjectIsAncestor(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set first, so that every early way out leaves 0 as the answer.
    RValue_AssignReal(&result, 0);
    if (argc < 2) return;
    const CObject* o = ObjectArg(args, 0);
    const int32_t ancestor = Arg_GetRef(args, 1, REFKIND_OBJECT, Object_Count(), nullptr, false);
    // The walk compares parents from the first pass, so an object is not its own ancestor. With
    // object 7 under 4 and 4 under 2, asking for 2 compares 4, moves to object 4, then matches 2
    // and gives 1. At a root with parent -1 the lookup gives null and ends the loop.
    for (int32_t steps = Object_Count(); o && steps >= 0; --steps) {
        if (o->m_ParentIndex == ancestor) return RValue_AssignReal(&result, 1);
        o = Object_FindByIndex(o->m_ParentIndex);
    }
}

// The value is stored as given, with no check that such a sprite or mask exists. The core record
// holds its own copy of these fields, so without the sync its readers would keep seeing the old
// index.
template <int32_t CObject::*Field>
void F_ObjectSetIndex(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    CObject* o = ObjectArg(args, 0);
    // Converted before the null check, so a missing object does not skip the conversion.
    const int32_t value = Arg_GetInt32(args, 1);
    if (!o) return;
    o->*Field = value;
    Object_SyncCoreRecord(o);
}

template <uint32_t Flag>
void F_ObjectSetFlag(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    CObject* o = ObjectArg(args, 0);
    const bool on = Arg_GetBool(args, 1);
    if (!o) return;
    // Changes the bits of Flag alone, since the same word holds linking state such as
    // OBJECT_COLLISIONS_BUILT. With a Flag of 4, flags of 13 become 9 when off and 13 again when
    // on.
    o->m_Flags = on ? o->m_Flags | Flag : o->m_Flags & ~Flag;
    Object_SyncCoreRecord(o);
}

// The functions also test argc themselves: with too few arguments the getters act as for a missing
// object and the setters do nothing.
constexpr BuiltinEntry kObjectRows[] = {
    {"object_exists", F_ObjectExists, 1},
    {"object_get_name", F_ObjectGetName, 1},
    {"object_get_sprite", F_ObjectGetIndex<&CObject::m_SpriteIndex>, 1},
    {"object_get_solid", F_ObjectGetFlag<OBJECT_SOLID>, 1},
    {"object_get_visible", F_ObjectGetFlag<OBJECT_VISIBLE>, 1},
    {"object_get_persistent", F_ObjectGetFlag<OBJECT_PERSISTENT>, 1},
    {"object_get_mask", F_ObjectGetIndex<&CObject::m_MaskIndex>, 1},
    {"object_get_parent", F_ObjectGetParent, 1},
    {"object_get_physics", F_ObjectGetPhysics, 1},
    {"object_is_ancestor", F_ObjectIsAncestor, 2},
    {"object_set_sprite", F_ObjectSetIndex<&CObject::m_SpriteIndex>, 2},
    {"object_set_solid", F_ObjectSetFlag<OBJECT_SOLID>, 2},
    {"object_set_visible", F_ObjectSetFlag<OBJECT_VISIBLE>, 2},
    {"object_set_persistent", F_ObjectSetFlag<OBJECT_PERSISTENT>, 2},
    {"object_set_mask", F_ObjectSetIndex<&CObject::m_MaskIndex>, 2},
};

} // namespace

// The span views a static array, so it stays valid after the call.
std::span<const BuiltinEntry> ObjectBuiltins_Rows() { return kObjectRows; }
