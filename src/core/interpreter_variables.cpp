// The interpreter's variables: references decoded from an instruction and
// its popped parts, reads and stores by scope (locals, arguments, builtins,
// globals, statics, instances, a holder on the stack, keyed and outer
// arguments) with their error texts, element references (pushac, popaf)
// and the break family, which runs the array, owner-token and statics
// instructions.
//
// Sections:
// - references and their reads (PushVariable)
// - stores and deletes (PopVariable)
// - element references (pushac, popaf)
// - the break family (VM_DoBreak)
#include "core/interpreter_internal.h"

#include <cstdio>
#include <cstring>

#include "core/array.h"
#include "core/builtin_variable.h"
#include "core/compiled.h"
#include "core/error.h"
#include "core/error_object.h"
#include "core/gc.h"
#include "core/instance_service.h"
#include "core/object.h"
#include "core/rollback_service.h"
#include "core/value_text.h"
#include "core/variable.h"

namespace {

// ---- references and their reads ----------------------------------------------------------------

VariableSlot SlotOf(int32_t id) { return VariableSlot{Code_Variable_GetName(id), id}; }

// The unit's static struct, made and kept on first use.
VVObjectBase* StaticsOf(CCode* unit)
{
    if (!unit->statics) {
        RValue v;
        v.flags = 0;
        RValue_NewStruct(&v);
        GCObjectContainer_Keep(v.obj);
        unit->statics = v.obj;
        unit->staticsKept = true;
        RValue_FreeIfRef(&v);
    }
    return unit->statics;
}

// Where a variable reference points once its popped parts are read.
struct Target {
    int32_t scope;
    int32_t id;
    int32_t index;            // ARRAY_INDEX_NONE without one
    RValue* holder = nullptr; // the stack-top struct or instance value, or the keyed container
    RValue* key = nullptr;    // the key of a keyed access
    bool invalid = false;     // a scope popped from the stack that names no instance
    bool asArray = false;     // a local read makes its variable an array first
};

// Decodes a reference: pops its index and instance from the stack (left in
// place; the caller drops `popped` slots afterwards).
Target DecodeTarget(uint32_t word, uint32_t ref, RValue* sp, int32_t& popped, int32_t fixedScope)
{
    Target t;
    t.id = static_cast<int32_t>(ref & VM_REF_ID_MASK);
    t.index = ARRAY_INDEX_NONE;
    t.asArray = (ref & VM_REF_ARRAY) != 0;
    popped = 0;
    if (!(ref & VM_REF_NO_INDEX)) t.index = RValue_AsInt32(&sp[popped++]);
    if (fixedScope != 0) {
        t.scope = fixedScope;
    } else if (ref & VM_REF_INSTANCE_GIVEN) {
        t.scope = VM_Operand16(word);
        if (ref & VM_REF_INSTANCE_RELATIVE) t.scope += VARIABLE_ID_BASE;
        if (t.scope == VM_SCOPE_LOCAL_OR_SELF) t.scope = VARIABLE_TARGET_SELF;
        if (t.scope == VM_SCOPE_KEYED) t.key = &sp[popped++];
        if (t.scope == VM_SCOPE_STACKTOP || t.scope == VM_SCOPE_KEYED) t.holder = &sp[popped++];
    } else {
        t.scope = RValue_AsInt32(&sp[popped++]);
        // Only instance scopes come from the stack: the others address slots
        // (locals, arguments, builtins, a holder beneath) the verifier did not check.
        t.invalid = t.scope < 0 && t.scope != VARIABLE_TARGET_SELF && t.scope != VARIABLE_TARGET_OTHER &&
                    t.scope != VARIABLE_TARGET_ALL && t.scope != VARIABLE_TARGET_GLOBAL;
    }
    return t;
}

bool IsInstance(const CInstance* i)
{
    const auto* o = reinterpret_cast<const VVObjectBase*>(i);
    return o && o->OBJECT_KIND == OBJKIND_INSTANCE;
}

// The instance a variable access names, as messages show it.
const char* ScopeText(const Frame& f, const Target& t)
{
    switch (t.scope) {
    case VM_SCOPE_STACKTOP:
    case VM_SCOPE_KEYED:
        if (RValue_Kind(t.holder) == RV_OBJECT && t.holder->obj)
            return Variable_DescribeTarget(AsInstance(t.holder->obj), nullptr, VARIABLE_TARGET_SELF);
        return "<unknown_object>";
    case VARIABLE_TARGET_GLOBAL: return "global";
    case VM_SCOPE_BUILTIN: return "builtin";
    case VM_SCOPE_LOCAL: return "local";
    case VM_SCOPE_STATIC: return "static";
    case VM_SCOPE_ARGUMENT:
    case VM_SCOPE_OUTER_ARGUMENT: return "argument";
    default: return Variable_DescribeTarget(f.self, f.other, t.scope);
    }
}

// The scope as a number in messages: self as its object's index.
int32_t ShownScope(const Frame& f, int32_t scope)
{
    if (scope == VARIABLE_TARGET_SELF && IsInstance(f.self)) return InstanceService_Get().objectOf(f.self);
    return scope;
}

// The call `levels` up the caller chain of this run whose arguments an
// outer-argument access reads, or null (reported).
Frame* OuterFrame(Frame& f, const Target& t)
{
    const int32_t levels = (t.id >> 8) & 0xFF;
    Frame* outer = &f;
    for (int32_t i = 0; i < levels && outer; ++i) outer = outer->caller;
    if (!outer)
        VM_ReportBytecodeError("Unable to find any instance for argument scope '%d / %d'", t.id & 0xFF, levels);
    return outer;
}

// A keyed access on a struct or instance: the stack-top access of the member
// its key's text names (-1 with nothing to read when no such name exists and
// `create` is off); false (reported) for a key without a text.
bool KeyedMember(const Target& t, bool create, Target& member)
{
    switch (RValue_Kind(t.key)) {
    case RV_STRING:
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL: break;
    default: Runtime_ReportError("could not convert array-style access key to a string"); return false;
    }
    ValueText text(t.key);
    const char* name = RValue_Kind(t.key) == RV_STRING ? RValue_GetText(t.key) : text.Text();
    member = t;
    member.scope = VM_SCOPE_STACKTOP;
    member.key = nullptr;
    member.id = create ? Code_Variable_FindAlloc(name) : Code_VariableIdByName(name);
    return true;
}

// The object a stack-top holder names: null, with what is missing in `miss`
// and the id it gave in `shownId`, when there is none.
enum class HolderMiss { None, NoInstance, NoObject, Unset, Undefined };
VVObjectBase* HolderObject(const Frame& f, const RValue& holder, HolderMiss& miss, int32_t& shownId)
{
    miss = HolderMiss::None;
    shownId = 0;
    switch (RValue_Kind(&holder)) {
    case RV_OBJECT:
        if (holder.obj) return holder.obj;
        miss = HolderMiss::NoObject;
        return nullptr;
    case RV_NUMBER:
    case RV_STRING:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
    case RV_REF: {
        int64_t id = 0;
        if (RValue_Kind(&holder) == RV_REF) id = RValue_RefIndex(&holder);
        else if (RValue_Kind(&holder) == RV_STRING) Text_ParseInt64(TextOf(holder), &id);
        else if (RValue_Kind(&holder) == RV_INT32) id = holder.v32;
        else if (RValue_Kind(&holder) == RV_INT64) id = holder.v64;
        else id = RValue_TruncToInt64(holder.val);
        shownId = static_cast<int32_t>(id);
        // Self and other as they are (a struct too); ids through the instances.
        CInstance* i = shownId == VARIABLE_TARGET_SELF    ? f.self
                       : shownId == VARIABLE_TARGET_OTHER ? f.other
                                                          : InstanceService_Get().findFirstById(f.self, f.other, shownId);
        if (i) return reinterpret_cast<VVObjectBase*>(i);
        miss = HolderMiss::NoInstance;
        return nullptr;
    }
    case RV_UNSET: miss = HolderMiss::Unset; return nullptr;
    case RV_UNDEFINED: miss = HolderMiss::Undefined; return nullptr;
    default: // pointers are not followed: they may point anywhere
        shownId = static_cast<int32_t>(holder.v64);
        miss = HolderMiss::NoObject;
        return nullptr;
    }
}

// A stack-top holder that names nothing to read from or store into.
__attribute__((noinline)) void ReportHolder(const Target& t, HolderMiss miss, int32_t shownId)
{
    const char* name = Code_Variable_GetName(t.id);
    switch (miss) {
    case HolderMiss::NoInstance: VM_ReportBytecodeError("Unable to find instance for object index %d", shownId);
    case HolderMiss::NoObject: VM_ReportBytecodeError("Unable to get object for index %d\n", shownId);
    case HolderMiss::Unset:
        if (Quiet()) return;
        {
            char text[512];
            std::snprintf(text, sizeof text, "Variable %s.%s(%d, %d) cannot be resolved.", "unset", name, t.id, t.index);
            JS_ThrowReferenceError(text);
        }
    default:
        if (!Quiet())
            Runtime_ReportError("Variable %s.%s(%d, %d) cannot be resolved.", "undefined", name, t.id, t.index);
        return;
    }
}

// Reads a plain element or the whole of a local or argument cell.
void ReadCell(const Frame& f, RValue* cell, int32_t index, RValue* out)
{
    if (index == ARRAY_INDEX_NONE) {
        RValue_CopyConstruct(out, cell);
        return;
    }
    hvl::Value v = hvl::Index(*cell, index);
    *out = v.Detach();
    (void)f;
}

[[noreturn]] void ReportRead(const Frame& f, const Target& t, bool noInstance);

// A keyed read: an array at the key, else the member the key's text names
// (undefined when there is none, as a struct's member read by name).
__attribute__((noinline)) void ReadKeyed(Frame& f, const Target& t, RValue* out)
{
    if (RValue_Kind(t.holder) == RV_ARRAY) {
        hvl::Value v = hvl::Index(*t.holder, RValue_AsInt32(t.key));
        if (t.index != ARRAY_INDEX_NONE) v = hvl::Index(hvl::Value(v), t.index);
        *out = v.Detach();
        return;
    }
    Target member;
    SetUndef(out);
    if (!KeyedMember(t, false, member) || member.id < 0) return;
    HolderMiss miss;
    int32_t shownId;
    VVObjectBase* o = HolderObject(f, *t.holder, miss, shownId);
    if (!o) {
        ReportHolder(member, miss, shownId);
        return;
    }
    RValue_InitUnset(out);
    if (!Variable_GetFromObject(o, member.id, member.index, out, false, false) || RValue_Kind(out) == RV_UNSET) {
        if (Variable_IndexFailed()) ReportRead(f, member, false);
        RValue_FreeIfRef(out);
        SetUndef(out);
    }
}

// A read that failed, by its cause (out holds nothing of value).
[[noreturn]] void ReportRead(const Frame& f, const Target& t, bool noInstance)
{
    const char* name = Code_Variable_GetName(t.id);
    if (Variable_IndexFailed() || g_ArrayIndexError.set) {
        const int32_t length = g_ArrayIndexError.length;
        g_ArrayIndexError.set = 0;
        VM_ReportBytecodeError("Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", t.index,
                               length, ShownScope(f, t.scope), name, t.id, t.index);
    }
    if (noInstance)
        VM_ReportBytecodeError("Unable to find any instance for object index '%d' name '%s'", t.scope,
                               Object_GetName(t.scope));
    VM_ReportBytecodeError("Push :: Execution Error - Variable Get %d.%s(%d, %d)", ShownScope(f, t.scope), name, t.id,
                           t.index);
}

// Reads the variable into *out (which holds nothing): an unset value, and a
// read that fails, are reported; `op` is the push that reads (push.l, push.g
// and push.b give their own texts).
void ReadVariable(Frame& f, const Target& t, RValue* out, uint8_t op)
{
    out->flags = 0;
    RValue_InitUnset(out);
    const bool whole = t.index == ARRAY_INDEX_NONE;
    bool ok = true, noInstance = false;
    g_ArrayIndexError.set = 0;
    if (t.invalid) ReportRead(f, t, false);
    switch (t.scope) {
    case VM_SCOPE_LOCAL:
        if (t.asArray && RValue_Kind(&f.locals[t.id]) != RV_ARRAY) {
            RValue_FreeIfRef(&f.locals[t.id]);
            RValue_NewArray(&f.locals[t.id]);
        }
        ReadCell(f, &f.locals[t.id], t.index, out);
        break;
    case VM_SCOPE_ARGUMENT:
        if (t.id < f.argc) ReadCell(f, &f.args[t.id], t.index, out);
        else SetUndef(out); // beyond the arguments passed
        break;
    case VM_SCOPE_BUILTIN:
        if (op == VM_OP_PUSH_BUILTIN && t.id >= Variable_BuiltIn_Count())
            VM_ReportBytecodeError("DoPushBuiltin :: variable index is out of range %d max is %d", t.id,
                                   Variable_BuiltIn_Count());
        if (Global_IsFlagSet(t.id)) ok = Variable_GetGlobal(t.id, t.index, out, false, false);
        else if (t.id >= VARIABLE_ID_BASE) ok = Variable_GetFromObject(AsObject(f.self), t.id, t.index, out, false, false);
        else ok = Variable_GetBuiltIn(f.self, t.id, t.index, out) || RValue_Kind(out) != RV_UNSET;
        break;
    case VARIABLE_TARGET_GLOBAL:
        ok = Variable_GetGlobal(t.id, t.index, out, false, false);
        break;
    case VM_SCOPE_STATIC:
        ok = Variable_GetFromObject(StaticsOf(f.unit), t.id, t.index, out, false, false);
        break;
    case VARIABLE_TARGET_SELF:
    case VARIABLE_TARGET_OTHER: {
        auto* o = reinterpret_cast<VVObjectBase*>(t.scope == VARIABLE_TARGET_SELF ? f.self : f.other);
        if (RValue* cell = whole ? hvl::PlainMember(o, t.id) : nullptr) CopyValue(out, *cell);
        else ok = Variable_GetFromObject(o, t.id, t.index, out, false, false);
        break;
    }
    case VM_SCOPE_STACKTOP: {
        HolderMiss miss;
        int32_t shownId;
        VVObjectBase* o = HolderObject(f, *t.holder, miss, shownId);
        if (!o) {
            ReportHolder(t, miss, shownId);
            SetUndef(out); // quiet
            return;
        }
        if (RValue* cell = whole ? hvl::PlainMember(o, t.id) : nullptr) CopyValue(out, *cell);
        else ok = Variable_GetFromObject(o, t.id, t.index, out, false, false);
        break;
    }
    case VM_SCOPE_KEYED: ReadKeyed(f, t, out); return;
    case VM_SCOPE_OUTER_ARGUMENT:
        if (Frame* outer = OuterFrame(f, t); (t.id & 0xFF) < outer->argc)
            ReadCell(f, &outer->args[t.id & 0xFF], t.index, out);
        else
            SetUndef(out);
        break;
    case VM_SCOPE_UNREADABLE: break; // never set
    default:
        ok = Variable_GetOnInstanceOrObject(t.scope, t.id, t.index, out, false, false);
        noInstance = !ok && Variable_NoInstanceFound();
        break;
    }
    if (!ok && (RValue_Kind(out) != RV_UNSET || noInstance || Variable_IndexFailed() || g_ArrayIndexError.set)) {
        RValue_FreeIfRef(out);
        ReportRead(f, t, noInstance);
    }
    if (RValue_Kind(out) != RV_UNSET) return;
    const char* name = Code_Variable_GetName(t.id);
    if (op == VM_OP_PUSH_LOCAL) {
        char local[24];
        std::snprintf(local, sizeof local, "local%d", t.id);
        VM_ReportBytecodeError("local variable %s(%d) not set before reading it.", local, t.id);
    }
    if (op == VM_OP_PUSH_GLOBAL)
        VM_ReportBytecodeError("global variable name '%s' index (%d) not set before reading it.", name, t.id);
    VM_ReportBytecodeError("Variable %s.%s(%d, %d) not set before reading it.", ScopeText(f, t), name, t.id,
                           t.index);
}

// ---- stores and deletes ------------------------------------------------------------------------

bool OpenElement(RValue& container, int32_t index, RValue* out);
void StoreThroughElement(Frame& f, const RValue& ref, int32_t index, const RValue& value);
[[noreturn]] void ReportIndex(int32_t index, int32_t length);
void WriteVariable(Frame& f, const Target& t, const RValue& value);

void WriteKeyed(Frame& f, const Target& t, const RValue& value)
{
    const uint32_t k = RValue_Kind(t.holder);
    if (k == RV_ARRAY) {
        // In the container's own record: it is the array the code read, not a copy.
        const int32_t key = RValue_AsInt32(t.key);
        if (t.index != ARRAY_INDEX_NONE) {
            RValue ref;
            if (OpenElement(*t.holder, key, &ref)) StoreThroughElement(f, ref, t.index, value);
            return;
        }
        g_ArrayIndexError.set = 0;
        Array_SetElementInPlace(t.holder, &value, f.self, key);
        if (g_ArrayIndexError.set) {
            g_ArrayIndexError.set = 0;
            ReportIndex(key, g_ArrayIndexError.length);
        }
        return;
    }
    if (k != RV_OBJECT && k != RV_NUMBER && k != RV_INT32 && k != RV_INT64 && k != RV_BOOL && k != RV_REF &&
        k != RV_STRING) {
        if (!Quiet()) {
            ValueText holder(t.holder), key(t.key);
            Runtime_ReportError("Variable %s[%s](%d, %d) cannot be resolved.", holder.Text(), key.Text(), t.id, t.index);
        }
        return;
    }
    Target member;
    if (KeyedMember(t, true, member)) WriteVariable(f, member, value);
}

// The argument slot an outer-argument store lands in, or null (reported).
RValue* OuterArgument(Frame& f, const Target& t)
{
    Frame* outer = OuterFrame(f, t);
    if ((t.id & 0xFF) < outer->argc) return &outer->args[t.id & 0xFF];
    VM_ReportBytecodeError("Unable to find any instance for argument scope '%d / %d'", t.id & 0xFF, outer->argc);
}

// A store that failed, by its cause.
void ReportStore(const Frame& f, const Target& t)
{
    const char* name = Code_Variable_GetName(t.id);
    if (g_ArrayIndexError.set) {
        const int32_t length = g_ArrayIndexError.length;
        g_ArrayIndexError.set = 0;
        VM_ReportBytecodeError("Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", t.index,
                               length, ShownScope(f, t.scope), name, t.id, t.index);
    }
    if (RollbackService_Get().writesForbidden())
        VM_ReportBytecodeError("Pop :: Execution Error - Variable set failed %s. %s", name,
                               RollbackService_Get().writeForbiddenReason());
    VM_ReportBytecodeError("Pop :: Execution Error - Variable set failed %s - read only variable?", name);
}

void WriteVariable(Frame& f, const Target& t, const RValue& value)
{
    const VariableSlot slot = SlotOf(t.id);
    const bool whole = t.index == ARRAY_INDEX_NONE;
    if (t.invalid)
        VM_ReportBytecodeError("Pop :: Execution Error - Variable references invalid object (%d).%s", t.scope, slot.name);
    g_ArrayIndexError.set = 0;
    bool ok = true;
    switch (t.scope) {
    case VM_SCOPE_LOCAL:
        if (whole) RValue_Assign(&f.locals[t.id], &value);
        else hvl::SetIndex(f.locals[t.id], t.index, value);
        break;
    case VM_SCOPE_ARGUMENT:
        if (t.id >= f.argc)
            VM_ReportBytecodeError("Unable to find any instance for argument scope '%d / %d'", t.id, f.argc);
        if (whole) RValue_Assign(&f.args[t.id], &value);
        else hvl::SetIndex(f.args[t.id], t.index, value);
        break;
    case VM_SCOPE_BUILTIN: {
        if (Global_IsFlagSet(t.id)) {
            Variable_SetGlobal(t.id, t.index, &value);
            break;
        }
        if (t.id >= VARIABLE_ID_BASE) { // a name that is no global: self's
            ok = Variable_SetOnObject(AsObject(f.self), t.id, t.index, &value);
            break;
        }
        RValue copy;
        RValue_CopyConstruct(&copy, &value);
        struct Drop {
            RValue* v;
            ~Drop() { RValue_FreeIfRef(v); }
        } drop{&copy};
        Variable_SetBuiltIn(f.self, t.id, t.index, &copy); // reports a variable without a setter
        break;
    }
    case VARIABLE_TARGET_GLOBAL: Variable_SetGlobal(t.id, t.index, &value); break;
    case VM_SCOPE_STATIC: {
        VVObjectBase* statics = StaticsOf(f.unit);
        GCRootScope root(statics);
        ok = Variable_SetOnObject(statics, t.id, t.index, &value);
        break;
    }
    case VARIABLE_TARGET_SELF:
    case VARIABLE_TARGET_OTHER:
        ok = Variable_SetOnObject(reinterpret_cast<VVObjectBase*>(t.scope == VARIABLE_TARGET_SELF ? f.self : f.other),
                                  t.id, t.index, &value);
        break;
    case VM_SCOPE_STACKTOP: {
        const uint32_t k = RValue_Kind(t.holder);
        if (k == RV_OBJECT && t.holder->obj) {
            ok = Variable_SetOnObject(t.holder->obj, t.id, t.index, &value);
        } else if (k == RV_NUMBER || k == RV_INT32 || k == RV_INT64 || k == RV_BOOL || k == RV_REF || k == RV_STRING) {
            // Self or other, else every instance the id names (reported when none).
            HolderMiss miss;
            int32_t shownId;
            VVObjectBase* o = HolderObject(f, *t.holder, miss, shownId);
            if (o && (shownId == VARIABLE_TARGET_SELF || shownId == VARIABLE_TARGET_OTHER))
                ok = Variable_SetOnObject(o, t.id, t.index, &value);
            else
                ok = Variable_SetOnTargetId(shownId, t.id, t.index, &value);
        } else if (!Quiet()) {
            ValueText holder(t.holder);
            Runtime_ReportError("Variable %s.%s(%d, %d) cannot be resolved.", holder.Text(), slot.name, t.id, t.index);
        }
        break;
    }
    case VM_SCOPE_KEYED: WriteKeyed(f, t, value); break;
    case VM_SCOPE_OUTER_ARGUMENT: {
        RValue* arg = OuterArgument(f, t);
        if (whole) RValue_Assign(arg, &value);
        else hvl::SetIndex(*arg, t.index, value);
        break;
    }
    case VARIABLE_TARGET_NOONE:
        VM_ReportBytecodeError("Unable to find any instance for object index '%d' name '%s'", t.scope,
                               Object_GetName(t.scope));
    default:
        if (t.scope >= 0 || t.scope == VARIABLE_TARGET_ALL) ok = Variable_SetOnTargetId(t.scope, t.id, t.index, &value);
        else
            VM_ReportBytecodeError("Pop :: Execution Error - Variable references invalid object (%d).%s", t.scope,
                                   slot.name);
        break;
    }
    if (!ok || g_ArrayIndexError.set) ReportStore(f, t);
}

// delete: the variable a reference names goes; through a stack-top scope a
// member that does not exist is an error.
__attribute__((noinline)) void DeleteVariable(Frame& f, const Target& t)
{
    VVObjectBase* o = nullptr;
    Target member = t;
    switch (t.scope) {
    case VM_SCOPE_KEYED:
    case VM_SCOPE_STACKTOP: {
        HolderMiss miss;
        int32_t shownId;
        o = HolderObject(f, *t.holder, miss, shownId);
        if (o && t.scope == VM_SCOPE_KEYED && !KeyedMember(t, false, member)) return;
        if (!o || member.id < VARIABLE_BUILTIN_LIMIT || !o->RemoveMember(member.id))
            JS_ThrowReferenceError("Cannot find variable to delete");
        return;
    }
    case VARIABLE_TARGET_SELF: o = reinterpret_cast<VVObjectBase*>(f.self); break;
    case VARIABLE_TARGET_OTHER: o = reinterpret_cast<VVObjectBase*>(f.other); break;
    case VARIABLE_TARGET_GLOBAL: o = GC_GlobalObject(); break;
    case VM_SCOPE_STATIC: o = StaticsOf(f.unit); break;
    case VM_SCOPE_LOCAL: RValue_FreeIfRef(&f.locals[t.id]); RValue_InitUnset(&f.locals[t.id]); return;
    default: return;
    }
    if (o && t.id >= VARIABLE_BUILTIN_LIMIT) o->RemoveMember(t.id);
}

// Reads the variable an instruction names and pushes it in place of the
// index and instance it popped; answers the new stack top.
RValue* PushVariable(Frame& f, uint32_t word, const uint8_t* data, RValue* sp, int32_t fixedScope)
{
    uint32_t ref;
    std::memcpy(&ref, data, 4);
    // A plain own member of the struct on top (o.x): copied from its cell.
    const uint32_t whole = VM_REF_NO_INDEX | VM_REF_INSTANCE_GIVEN;
    if ((ref & (whole | VM_REF_INSTANCE_RELATIVE | VM_REF_ARRAY)) == whole && !fixedScope &&
        VM_Operand16(word) == VM_SCOPE_STACKTOP && RValue_Kind(sp) == RV_OBJECT)
        if (const RValue* cell = hvl::PlainMember(sp->obj, static_cast<int32_t>(ref & VM_REF_ID_MASK))) {
            CopyValue(sp, *cell); // an object value holds nothing to release
            return sp;
        }
    int32_t popped;
    const Target t = DecodeTarget(word, ref, sp, popped, fixedScope);
    RValue v;
    ReadVariable(f, t, &v, VM_Opcode(word));
    ReleaseSlots(sp, sp + popped);
    sp += popped;
    *--sp = v;
    return sp;
}

// The value a pop stores, by the form (type 1) and the value's type (type 2):
// integers become numbers where the form says so.
void StoredValue(uint32_t word, RValue* v)
{
    const uint32_t form = VM_Type1(word), type = VM_Type2(word);
    const bool toNumber = (type == VM_TYPE_INT32 && RValue_Kind(v) == RV_INT32) ||
                          (form == VM_TYPE_INT32 && type == VM_TYPE_INT64 && RValue_Kind(v) == RV_INT64);
    if (toNumber) RValue_InitReal(v, RValue_Kind(v) == RV_INT32 ? v->v32 : static_cast<double>(v->v64));
}

// pop: `.v` form the reference on top and the value beneath, `.i` form the
// value on top and the reference beneath; `.v.(8)` deletes.
__attribute__((noinline)) RValue* PopVariable(Frame& f, uint32_t word, const uint8_t* data, RValue* sp)
{
    const uint32_t form = VM_Type1(word), type = VM_Type2(word);
    if (form != VM_TYPE_VARIABLE && form != VM_TYPE_INT32)
        VM_ReportBytecodeError("Pop :: Execution Error - Instruction malformed");
    const bool deletes = form == VM_TYPE_VARIABLE && type == VM_POP_DELETE;
    if (!deletes && (type > VM_TYPE_STRING || type == VM_TYPE_FLOAT)) VM_ReportBytecodeError("Pop :: Execution Engine");
    uint32_t ref;
    std::memcpy(&ref, data, 4);
    int32_t popped;
    RValue* parts = form == VM_TYPE_INT32 ? sp + 1 : sp;
    const Target t = DecodeTarget(word, ref, parts, popped, 0);
    if (deletes) {
        DeleteVariable(f, t);
        ReleaseSlots(sp, sp + popped);
        return sp + popped;
    }
    RValue* value = form == VM_TYPE_INT32 ? sp : sp + popped;
    StoredValue(word, value);
    WriteVariable(f, t, *value);
    ReleaseSlots(sp, sp + popped + 1);
    return sp + popped + 1;
}

// ---- element references (pushac, popaf) -----------------------------------------------------

[[noreturn]] void ReportIndex(int32_t index, int32_t length)
{
    VM_ReportBytecodeError("Variable Index [%d] out of range [%d]", index, length);
}

void InitElementRef(RValue* v, ArrayRecord* record, int32_t index)
{
    v->arr = record;
    v->flags = static_cast<uint32_t>(index);
    v->kind = VM_KIND_ELEMENT;
}

// The cell an element reference names, looked up now: null (reported) when
// the array has since shrunk below it.
RValue* ElementCell(const RValue& ref)
{
    ArrayRecord* r = ref.arr;
    const int32_t index = static_cast<int32_t>(ref.flags);
    if (index >= r->length) {
        ReportIndex(index, r->length);
        return nullptr;
    }
    return &r->items[index];
}

// pushac: the array value (or the array an element reference names) gets
// element `index` as an array, growing to reach it; answers the reference to
// it, or false (reported).
bool OpenElement(RValue& container, int32_t index, RValue* out)
{
    RValue* cell = &container;
    if (IsElementRef(container) && !(cell = ElementCell(container))) return false;
    if (RValue_Kind(cell) != RV_ARRAY) {
        if (RValue_Kind(cell) == RV_UNDEFINED) ReportIndex(index, 0);
        else VM_ReportBytecodeError("variable is not an array");
        return false;
    }
    ArrayRecord* r = cell->arr;
    if (!r) {
        ReportIndex(index, 0);
        return false;
    }
    if (r->writeOwner == 0) r->writeOwner = g_CurrentArrayOwner;
    if (index < 0 || (index >= r->length && !Array_SetLengthWeighed(r, static_cast<int64_t>(index) + 1))) {
        ReportIndex(index, r->length);
        return false;
    }
    Array_MakeInnerArray(r, &r->items[index]);
    InitElementRef(out, r, index);
    return true;
}

// popaf: element[index] = value, through the reference's array.
void StoreThroughElement(Frame& f, const RValue& ref, int32_t index, const RValue& value)
{
    if (!IsElementRef(ref)) {
        VM_ReportBytecodeError("Array setup incorrect");
        return;
    }
    RValue* cell = ElementCell(ref);
    if (!cell) return;
    g_ArrayIndexError.set = 0;
    {
        GCRootScope holder(ref.arr->owner); // the cell's barrier holder
        Array_SetElement(cell, &value, f.self, index);
    }
    if (g_ArrayIndexError.set) {
        g_ArrayIndexError.set = 0;
        ReportIndex(index, g_ArrayIndexError.length);
    }
}

// ---- the break family --------------------------------------------------------------------------

// The 0xFF family (`break` with its subcode): array element access, the
// owner token, statics and the rest; breakpoints themselves live beside the
// code. Answers the new stack top.
RValue* VM_DoBreak(uint32_t word, RValue* sp, const uint8_t* data, Frame& f)
{
    switch (VM_Operand16(word)) {
    case VM_BREAK_CHKINDEX: {
        const int32_t index = RValue_AsInt32(sp);
        if (index < 0)
            VM_ReportBytecodeError("Array index must be positive");
        else if (index >= 32000)
            VM_ReportBytecodeError("Array index must be < %d", 32000);
        break;
    }
    case VM_BREAK_PUSHAF: { // the array beneath becomes its element at the index on top
        const int32_t index = RValue_AsInt32(sp);
        RValue* source = IsElementRef(sp[1]) ? ElementCell(sp[1]) : &sp[1];
        hvl::Value element;
        g_ArrayIndexError.set = 0;
        if (!Array_GetElement(&element, source, f.self, index, false, false)) {
            g_ArrayIndexError.set = 0;
            ReportIndex(index, g_ArrayIndexError.length);
        }
        ReleaseSlots(sp, sp + 2);
        *++sp = element.Detach();
        break;
    }
    case VM_BREAK_PUSHAC: {
        RValue ref;
        SetUndef(&ref);
        OpenElement(sp[1], RValue_AsInt32(sp), &ref);
        ReleaseSlots(sp, sp + 2);
        *++sp = ref;
        break;
    }
    case VM_BREAK_POPAF:
        StoreThroughElement(f, sp[1], RValue_AsInt32(sp), sp[2]);
        ReleaseSlots(sp, sp + 3);
        sp += 3;
        break;
    case VM_BREAK_SETOWNER:
        g_CurrentArrayOwner = RValue_AsInt64(sp);
        RValue_FreeIfRef(sp);
        ++sp;
        break;
    case VM_BREAK_ISSTATICOK:
        --sp;
        sp->flags = 0;
        RValue_InitBool(sp, !hvl::StaticsNeedInit(AsInstance(StaticsOf(f.unit))));
        break;
    case VM_BREAK_SETSTATIC:
        hvl::StaticsInitDone(AsInstance(StaticsOf(f.unit)));
        break;
    case VM_BREAK_SAVEAREF:
        f.savedOwner = g_CurrentArrayOwner;
        break;
    case VM_BREAK_RESTOREAREF:
        g_CurrentArrayOwner = f.savedOwner;
        f.savedOwner = 0;
        break;
    case VM_BREAK_PUSHREF: {
        uint32_t packed;
        std::memcpy(&packed, data, 4);
        --sp;
        sp->flags = 0;
        RValue_InitRef(sp, packed);
        break;
    }
    case VM_BREAK_ISNULLISH: {
        const uint32_t k = RValue_Kind(sp);
        const bool nullish = k == RV_UNDEFINED || (k == RV_PTR && !sp->ptr);
        --sp;
        sp->flags = 0;
        RValue_InitBool(sp, nullish);
        break;
    }
    case VM_BREAK_POINT:
        VM_BreakWordHit(f);
        break;
    default:
        VM_ReportBytecodeError("Unhandled break instruction %08x", static_cast<uint32_t>(VM_Operand16(word)));
    }
    return sp;
}

} // namespace

int32_t VM_ShownTarget(int32_t target)
{
    return s_topFrame ? ShownScope(*s_topFrame, target) : target;
}
