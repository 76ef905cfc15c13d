/*
 * Reads, writes, defines and deletes named properties through hook functions found along the
 * prototype chain; the default hooks work on fixed slots and own members. A write first checks the
 * flags, then either runs a setter or passes on a value that already carries its final flags.
 * Absence travels as an unset value, distinct from undefined. Reads hand out bit copies, and the
 * write path relies on the flags word in them.
 */
#include "core/property.h"

#include <cstring>

#include "core/arguments_object.h"
#include "core/array_object.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/object.h"
#include "core/script_object.h"
#include "core/value.h"
#include "core/variable.h"

namespace {

// The position in this table is the set number, so the order must match PROPERTY_HOOKS_DEFAULT (0)
// and PROPERTY_HOOKS_ARGUMENTS (1). The second set differs only in how it reads an own property.
const PropertyHooks kHookSets[] = {
    {JS_DefaultGetOwnProperty, JS_DefaultDeleteProperty, JS_DefaultDefineOwnProperty},
    {JS_ArgumentsGetOwnProperty, JS_DefaultDeleteProperty, JS_DefaultDefineOwnProperty},
};
constexpr int32_t kHookSetCount = sizeof kHookSets / sizeof kHookSets[0];

// The first hook that `member` picks from the sets along the chain.
template <typename Hook>
Hook FindHook(VVObjectBase* object, Hook PropertyHooks::*member)
{
    int32_t steps = 0;
    // A set number outside the table moves the search on to the prototype. After 65536 objects the
    // walk stops and the default hook is the answer.
    for (VVObjectBase* o = object; o && steps < JS_MAX_CHAIN; o = o->prototype, ++steps) {
        const int32_t set = o->PropertyHookSet();
        if (set >= 0 && set < kHookSetCount && kHookSets[set].*member) return kHookSets[set].*member;
    }
    return kHookSets[PROPERTY_HOOKS_DEFAULT].*member;
}

// The own member of an id: fixed slot or member, null when absent.
RValue* OwnCell(VVObjectBase* object, int32_t id)
{
    if (RValue* slot = object->FixedSlot(id)) return slot;
    return object->FindOwnMember(id);
}

// Unset is not undefined: a property that holds undefined is present, and it ends a chain walk.
bool IsAbsent(const RValue* v) { return RValue_Kind(v) == RV_UNSET; }

// Overwrites without releasing, so it suits a fresh local or a borrowed copy but not a cell that
// owns a reference.
void InitUnset(RValue* v)
{
    v->flags = 0;
    RValue_InitUnset(v);
}

int Reject(bool throwOnReject) { return throwOnReject ? 2 : 0; }

bool HasClass(const VVObjectBase* object, const char* name)
{
    const char* c = object->ClassName();
    return c && std::strcmp(c, name) == 0;
}

// The setter's or getter's method object in an accessor's slot, or null.
CScriptRef* AccessorMethod(const RValue* accessor, int32_t slot)
{
    // Each level is checked before it is followed: the value must be an accessor, its hidden slot
    // of kind RV_ACCESSOR, and the object there a method. Failing at any level reads as having no
    // getter or setter.
    if (!JS_IsAccessor(accessor)) return nullptr;
    RValue* cell = accessor->obj->FindOwnMember(slot);
    if (!cell || RValue_Kind(cell) != RV_ACCESSOR || !cell->obj) return nullptr;
    return cell->obj->OBJECT_KIND == OBJKIND_METHOD ? static_cast<CScriptRef*>(cell->obj) : nullptr;
}

} // namespace

// ---- hooks ------------------------------------------------------------------------------------

GetOwnPropertyHook JS_FindGetOwnProperty(VVObjectBase* object) { return FindHook(object, &PropertyHooks::getOwnProperty); }
DeletePropertyHook JS_FindDeleteProperty(VVObjectBase* object) { return FindHook(object, &PropertyHooks::deleteProperty); }
DefineOwnPropertyHook JS_FindDefineOwnProperty(VVObjectBase* object)
{
    return FindHook(object, &PropertyHooks::defineOwnProperty);
}

void JS_DefaultGetOwnProperty(VVObjectBase* object, RValue* result, const char* name)
{
    // The unset answer is in place before the lookup, so a name without an id and a missing cell
    // both leave it. A found cell is copied with its flags word, which JS_CanPut and the define
    // hook test.
    InitUnset(result);
    const int32_t id = Code_Variable_FindAlloc(name);
    if (id < 0) return;
    if (RValue* cell = OwnCell(object, id)) *result = *cell;
}

int JS_DefaultDefineOwnProperty(VVObjectBase* object, const char* name, const RValue* d, bool throwOnReject)
{
    GCRootScope holder(object);
    RValue c;
    JS_GetOwnProperty(object, &c, name);
    const int32_t id = Code_Variable_FindAlloc(name);
    if (id < 0) return Reject(throwOnReject);
    const uint32_t ck = RValue_Kind(&c);
    // A member holding undefined takes this path like an absent one, as it does in JS_CanPut, so
    // only the extensible flag is asked.
    if (ck == RV_UNDEFINED || ck == RV_UNSET) {
        if (!(object->flags & OBJFLAG_EXTENSIBLE)) return Reject(throwOnReject);
        Struct_StoreMember(object, object->GetOrCreateSlot(id), d);
        return 1;
    }
    // Nothing to change: an unset descriptor, or one equal in both value and flags, succeeds even
    // on a read-only property.
    if (IsAbsent(d) || (JS_SameValue(d, &c) && d->flags == c.flags)) return 1;
    uint32_t flags = d->flags;
    const bool cConfigurable = (c.flags & RV_FLAG_CONFIGURABLE) != 0;
    if (!cConfigurable) {
        if (d->flags & RV_FLAG_CONFIGURABLE) return Reject(throwOnReject);
        if ((d->flags & RV_FLAG_ENUMERABLE) && !(c.flags & RV_FLAG_ENUMERABLE)) return Reject(throwOnReject);
    }
    const bool cAccessor = JS_IsAccessor(&c);
    const bool dAccessor = JS_IsAccessor(d);
    if (cAccessor != dAccessor) {
        if (!cConfigurable) return Reject(throwOnReject);
        constexpr uint32_t kKept = RV_FLAG_ENUMERABLE | RV_FLAG_CONFIGURABLE;
        // Enumerable and configurable survive a change between data and accessor only where both
        // sides have them; writable is taken from d. With d at 7 and the old cell at 6 the result
        // is 6: not enumerable, still configurable and writable.
        flags = (flags & ~kKept) | (flags & c.flags & kKept);
    } else if (cAccessor) {
        Runtime_ReportError("these are both accessors i guess??");
        return 1;
    } else if (!cConfigurable && !(c.flags & RV_FLAG_WRITABLE) &&
               ((d->flags & RV_FLAG_WRITABLE) || !JS_SameValue(d, &c))) {
        // A property that is neither configurable nor writable accepts no different value and
        // cannot become writable again.
        return Reject(throwOnReject);
    }
    RValue* cell = object->GetOrCreateSlot(id);
    Struct_StoreMember(object, cell, d);
    // Written after the store, so that the flags worked out above are the ones that stay.
    cell->flags = flags;
    return 1;
}

void JS_DefaultDeleteProperty(VVObjectBase* object, RValue* result, const char* name, bool strict)
{
    // The old value is released, so the caller must pass an initialised result. The answer starts
    // as true because an absent property counts as deleted.
    RValue_FreeIfRef(result);
    result->flags = 0;
    RValue_InitBool(result, 1);
    int64_t index;
    // Element names go to the backing object. The empty name is not an index here, so it is looked
    // up as a member.
    if ((HasClass(object, "Array") || HasClass(object, "Arguments")) && JS_NameIsIndex(name, false, &index)) {
        VVObjectBase* backing = JS_BackingObject(object);
        RValue* element = (backing && index < backing->FixedSlotCount()) ? backing->FixedSlot(int32_t(index)) : nullptr;
        // The element is emptied, not removed, so the backing object keeps its length and later
        // elements keep their index.
        if (element) RValue_SetUndefined(element);
        RValue_InitBool(result, element != nullptr);
        return;
    }
    const int32_t id = Code_VariableIdByName(name);
    RValue* cell = id >= 0 ? OwnCell(object, id) : nullptr;
    if (!cell || IsAbsent(cell)) return;
    if (!(cell->flags & RV_FLAG_CONFIGURABLE)) {
        RValue_InitBool(result, 0);
        if (strict) Runtime_ReportError("Trying to delete a non-configurable variable in a strict mode script.");
        return;
    }
    // The member keeps its place: released, then marked unset.
    RValue_SetUndefined(cell);
    RValue_InitUnset(cell);
}

// ---- access ---------------------------------------------------------------------------------

void JS_GetOwnProperty(VVObjectBase* object, RValue* result, const char* name)
{
    if (!object) {
        InitUnset(result);
        return;
    }
    JS_FindGetOwnProperty(object)(object, result, name);
}

void JS_GetProperty(VVObjectBase* object, RValue* result, const char* name)
{
    // A null object skips the loop and so reads as absent.
    InitUnset(result);
    int32_t steps = 0;
    for (VVObjectBase* o = object; o && steps < JS_MAX_CHAIN; o = o->prototype, ++steps) {
        JS_FindGetOwnProperty(o)(o, result, name);
        if (!IsAbsent(result)) return;
    }
}

namespace {
// Own property through the hook, else the prototypes'.
void FindAlongChain(VVObjectBase* object, RValue* result, const char* name)
{
    JS_GetOwnProperty(object, result, name);
    if (IsAbsent(result) && object->prototype) JS_GetProperty(object->prototype, result, name);
}
} // namespace

bool JS_HasProperty(VVObjectBase* object, const char* name)
{
    if (!object) return false;
    RValue found;
    FindAlongChain(object, &found, name);
    return !IsAbsent(&found);
}

bool JS_CanPut(VVObjectBase* object, const char* name)
{
    if (!object) return false;
    RValue own;
    JS_GetOwnProperty(object, &own, name);
    if (JS_IsAccessor(&own)) return AccessorMethod(&own, JS_SLOT_SETTER) != nullptr;
    const uint32_t k = RValue_Kind(&own);
    if (k != RV_UNSET && k != RV_UNDEFINED) return (own.flags & RV_FLAG_WRITABLE) != 0;
    if (object->prototype) {
        RValue inherited;
        JS_GetProperty(object->prototype, &inherited, name);
        // A read-only data property on a prototype blocks the write even though the object has no
        // such property itself. An inherited accessor is passed over here, and the extensible flag
        // decides.
        if (!IsAbsent(&inherited) && !JS_IsAccessor(&inherited)) return (inherited.flags & RV_FLAG_WRITABLE) != 0;
    }
    return (object->flags & OBJFLAG_EXTENSIBLE) != 0;
}

void JS_Put(VVObjectBase* object, const RValue* value, const char* name, bool throwOnReject)
{
    // This also turns away a null object, which the code below could not take.
    if (!JS_CanPut(object, name)) {
        if (throwOnReject) Runtime_ReportError("NoMessage");
        return;
    }
    RValue own;
    JS_GetOwnProperty(object, &own, name);
    RValue d = *value; // a borrowed copy carrying the flags to store
    if (IsAbsent(&own) || JS_IsAccessor(&own)) {
        RValue found;
        FindAlongChain(object, &found, name);
        if (JS_IsAccessor(&found)) {
            // The setter runs on the object written to, not on the prototype that holds the
            // accessor.
            JS_AccessorSet(object, value, &found);
            return;
        }
        d.flags = JS_FLAGS_ALL;
        JS_FindDefineOwnProperty(object)(object, name, &d, throwOnReject);
        return;
    }
    // An existing property hands on its own flags, so a plain write asks for no change to them.
    d.flags = own.flags;
    if (HasClass(object, "Array")) JS_ArrayPut(object, &d, name);
    else if (HasClass(object, "Arguments")) JS_ArgumentsPut(object, &d, name);
    else JS_FindDefineOwnProperty(object)(object, name, &d, throwOnReject);
}

int JS_DefineOwnProperty(VVObjectBase* object, const char* name, const RValue* d, bool throwOnReject)
{
    return JS_FindDefineOwnProperty(object)(object, name, d, throwOnReject);
}

bool JS_DeleteProperty(VVObjectBase* object, const char* name, bool strict)
{
    RValue result;
    // The delete hook releases whatever result holds, so it has to start as a valid value.
    result.flags = 0;
    RValue_InitUndefined(&result);
    JS_FindDeleteProperty(object)(object, &result, name, strict);
    return RValue_AsBool(&result);
}

// ---- accessors ------------------------------------------------------------------------------

bool JS_IsAccessor(const RValue* value)
{
    return RValue_Kind(value) == RV_OBJECT && value->obj && value->obj->OBJECT_KIND == OBJKIND_ACCESSOR;
}

void JS_AccessorGet(VVObjectBase* self, RValue* result, const RValue* accessor)
{
    // The accessor must be a different cell from the result, which is emptied before the getter is
    // looked up.
    RValue_SetUndefined(result);
    CScriptRef* getter = AccessorMethod(accessor, JS_SLOT_GETTER);
    if (!getter) return;
    auto* s = reinterpret_cast<CInstance*>(self);
    JS_CallMethodObject(s, s, *result, getter, 0, nullptr);
}

void JS_AccessorSet(VVObjectBase* self, const RValue* value, const RValue* accessor)
{
    CScriptRef* setter = AccessorMethod(accessor, JS_SLOT_SETTER);
    if (!setter) return;
    RValue discarded;
    discarded.flags = 0;
    RValue_InitUndefined(&discarded);
    struct Release {
        RValue* v;
        ~Release() { RValue_FreeIfRef(v); }
    } release{&discarded};
    RValue argument = *value; // builtins and compiled code take bit copies of their arguments
    auto* s = reinterpret_cast<CInstance*>(self);
    JS_CallMethodObject(s, s, discarded, setter, 1, &argument);
}

// ---- values and names -----------------------------------------------------------------------

bool JS_SameValue(const RValue* a, const RValue* b)
{
    const uint32_t k = RValue_Kind(a);
    if (k != RValue_Kind(b) || k > RV_REF) return false;
    switch (k) {
    case RV_NUMBER:
        return a->val == b->val;
    case RV_STRING:
        return std::strcmp(RValue_GetText(a), RValue_GetText(b)) == 0;
    case RV_UNDEFINED:
    case RV_NULL:
        return true;
    case RV_OBJECT:
        return a->obj == b->obj;
    default:
        // Equal kinds without a case above, such as two booleans, count as different, so a define
        // sees a change in them.
        return false;
    }
}

VVObjectBase* JS_BackingObject(VVObjectBase* object)
{
    RValue* cell = object ? object->FindOwnMember(JS_SLOT_1) : nullptr;
    return (cell && RValue_Kind(cell) == RV_OBJECT) ? cell->obj : nullptr;
}

VVObjectBase* JS_NewBackingObject(VVObjectBase* holder, int32_t slots)
{
    VVObjectBase* backing = VVObjectBase::Allocate(slots, RV_UNDEFINED, OBJKIND_STRUCT, true);
    for (int32_t i = 0; i < backing->FixedSlotCount(); ++i) RValue_InitUndefined(backing->FixedSlot(i));
    RValue value;
    value.flags = 0;
    RValue_InitObject(&value, backing);
    Struct_StoreMember(holder, holder->GetOrCreateSlot(JS_SLOT_1), &value);
    return backing;
}

bool JS_NameIsIndex(const char* name, bool emptyIsZero, int64_t* index)
{
    *index = 0;
    if (!name || !*name) return emptyIsZero && name;
    constexpr int64_t kCap = int64_t(1) << 53; // past any element index; atol would overflow
    for (const char* p = name; *p; ++p) {
        // A refusal can leave a partial number, so *index counts only when the answer is true:
        // "12a" stops with 12. Leading zeros pass, and "007" gives 7.
        if (*p < '0' || *p > '9') return false;
        if (*index < kCap) *index = *index * 10 + (*p - '0');
    }
    return true;
}
