/*
 * Gives scripts access to members by name or by slot id on structs, instances and the global
 * object, and also handles static structs and deep copies. A typical handler pads its arguments,
 * turns the name into an id, picks a target with FirstTarget and hands both to a shared helper
 * such as GetMember, SetByName or RemoveByName. Handlers that find nothing to return leave result
 * as it came in. Copying runs in two passes over one Cloner: Clone builds the copies and records
 * them in maps, then Fixup uses those maps to re-bind copied methods. Var_RegisterBuiltins binds
 * several script names to the same handler, so a change to one handler reaches more than one
 * script function.
 */
#include "builtins/variable_builtins.h"

#include <cstring>

#include "builtins/argpad.h"
#include "builtins/array_builtins.h"
#include "builtins/callback.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/hash_map.h"
#include "world/instance.h"
#include "core/method.h"
#include "core/object.h"
#include "core/property.h"
#include "core/script_call.h"
#include "core/script_object.h"
#include "core/value.h"
#include "core/variable.h"

namespace {

// The whole-value marker of member access.
constexpr int32_t kWhole = ARRAY_INDEX_NONE;
// Deepest nesting variable_clone follows: beyond it values are shared, as when
// the requested depth runs out, so a long chain cannot exhaust the stack.
constexpr int32_t kMaxCloneDepth = 1024;
// Longest prototype chain walked; longer chains are treated as loops.
constexpr int32_t kMaxChain = 1 << 16;

void SetVarObject(RValue& result, VVObjectBase* object)
{
    // The old value is released before it is overwritten, so result must already be an initialised
    // value on entry; an uninitialised one would have garbage released.
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitObject(&result, object);
}

void SetVarBool(RValue& result, bool b) { RValue_AssignBool(&result, b ? 1 : 0); }

// One owned value, unset until written; released on every exit.
class Temp {
public:
    Temp()
    {
        m_value.flags = 0;
        RValue_InitUnset(&m_value);
    }
    ~Temp() { RValue_FreeIfRef(&m_value); }
    // Copying is forbidden because two holders of one value would both release it on destruction.
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;
    RValue* get() { return &m_value; }
    bool IsSet() const { return RValue_Kind(&m_value) != RV_UNSET; }

private:
    RValue m_value;
};

// ---- targets and ids ----------------------------------------------------------------------------

// A struct argument, else the first instance the iterator yields for the id.
VVObjectBase* FirstTarget(CInstance* self, CInstance* other, const RValue* args, int index)
{
    // Null comes back for a struct value without an object and when the iterator has nothing to
    // yield, so callers must test the result before using it.
    const RValue* v = &args[index];
    if (RValue_Kind(v) == RV_OBJECT) return v->obj;
    InstanceIterator it;
    InstanceIterator::Init(&it, Arg_GetInt32(args, index), self, other, false);
    return InstanceIterator::Current(&it);
}

// Builtin-variable index of the name, else its registered id; -1 when unknown.
int32_t Var_ResolveName(const char* name) { return Code_Variable_MemberId(name); }

// Whether a slot id a script handed back may name a member: any id but a
// negative one and the runtime's hidden slots (a property's accessors, an
// object's backing store, the statics marker).
bool ScriptSlotId(int32_t id) { return id >= 0 && !JS_IsHiddenSlot(id); }

// A member of the object itself (fixed slot or map), or null.
RValue* OwnCell(VVObjectBase* o, int32_t id)
{
    // The fixed slot wins over the map when both could answer for the id. The prototype is not
    // consulted here; HasMemberId does that walk itself.
    if (RValue* slot = o->FixedSlot(id)) return slot;
    return o->FindOwnMember(id);
}

// Instances: readable and set (builtin variables count); other objects: some
// object of the prototype chain holds a set value under the id.
bool HasMemberId(VVObjectBase* o, int32_t id)
{
    // Instances go through the general read so that builtin variables count as members. The value
    // lands in a Temp and is dropped; only whether it was set matters.
    if (o->OBJECT_KIND == OBJKIND_INSTANCE) {
        Temp out;
        return Variable_GetFromObject(o, id, kWhole, out.get(), false, false) && out.IsSet();
    }
    int32_t steps = 0;
    for (VVObjectBase* p = o; p && steps < kMaxChain; p = p->prototype, ++steps) {
        const RValue* cell = OwnCell(p, id);
        // An unset cell does not end the search: an object further up the chain may still hold a
        // set value under the same id.
        if (cell && RValue_Kind(cell) != RV_UNSET) return true;
    }
    return false;
}

// Exists on the struct, or on any live instance the target id yields.
bool TargetHas(CInstance* self, CInstance* other, const RValue* args, int32_t id)
{
    // A negative id is how the name lookup reports an unknown name, so it is answered with false
    // before a target is looked up.
    if (id < 0) return false;
    if (RValue_Kind(&args[0]) == RV_OBJECT) return args[0].obj && HasMemberId(args[0].obj, id);
    InstanceIterator it;
    InstanceIterator::Init(&it, Arg_GetInt32(args, 0), self, other, false);
    // One instance with the member is enough. With two live instances where only the second has
    // it, the answer is true, whereas GetMember is handed just the first one that FirstTarget
    // found.
    for (CInstance* inst; (inst = InstanceIterator::Current(&it)) != nullptr; InstanceIterator::Next(&it)) {
        // -5 yields the global object, which has no instance flags.
        if (inst->OBJECT_KIND == OBJKIND_INSTANCE && (inst->instanceFlags & INSTANCE_FLAGS_GONE)) continue;
        if (HasMemberId(inst, id)) return true;
    }
    return false;
}

// result := the member's value; undefined when missing or unset.
void GetMember(RValue& result, VVObjectBase* target, int32_t id)
{
    // Undefined is not written here: on a null target, a negative id or an unset member, result
    // keeps its entry value. Callers therefore rely on result arriving as undefined. Reading into
    // a Temp first keeps a failed read from disturbing it.
    if (!target || id < 0) return;
    Temp out;
    if (Variable_GetFromObject(target, id, kWhole, out.get(), false, false) && out.IsSet())
        RValue_Assign(&result, out.get());
}

void RemoveByName(VVObjectBase* target, const char* name)
{
    if (!target) return;
    // A name shared with a builtin variable resolves to the builtin's index first. If no member
    // was removed under that id, the second attempt uses the id registered for the name itself.
    if (target->RemoveMember(Var_ResolveName(name))) return;
    target->RemoveMember(Code_VariableIdByName(name));
}

// ---- set by name -----------------------------------------------------------------------------------

enum class SetMode { Plain, Pre, Post };

bool CheckSetName(const char* name, SetMode mode)
{
    // The second character is read only when the first is '@', so an empty name is not read past
    // its terminator. "@x" passes this test, while "@@x" is refused.
    if (name[0] == '@' && name[1] == '@') {
        Runtime_ReportError("illegal to use internal names (names that start with @@)");
        return false;
    }
    // Plain and Post share the message that starts with variable_struct_set, whichever script name
    // was called; Pre has the shorter text. Returning false makes the caller stop before it looks
    // up a target or allocates an id.
    if (name[0] == '\0') {
        Runtime_ReportError(mode == SetMode::Pre ? "illegal to use empty names"
                                                 : "variable_struct_set: illegal to use empty names");
        return false;
    }
    return true;
}

void SetByName(RValue* result, VVObjectBase* target, const char* name, const RValue* value, SetMode mode)
{
    // The result pointer may be null in Plain mode, because only Pre and Post write through it.
    if (!target) return;
    // Builtin names are tried first so that they keep their builtin index; a name is registered as
    // an ordinary variable only when that lookup fails.
    const int32_t builtin = Variable_BuiltIn_Find(name);
    const int32_t id = builtin >= 0 ? builtin : Code_Variable_FindAlloc(name);
    if (id < 0) return;
    if (mode == SetMode::Plain) {
        Variable_SetOnObject(target, id, kWhole, value);
        return;
    }
    // Ids below Variable_BuiltIn_Count belong to builtin variables. Those, and members of the
    // global object, are read and written through the general accessors below instead of through a
    // raw cell.
    if (target != GC_GlobalObject() && id >= Variable_BuiltIn_Count()) {
        // The member cell itself (a fixed slot when the id has one).
        RValue* cell = target->GetOrCreateSlot(id);
        // The old value has to be copied out before the store, which overwrites this same cell.
        if (mode == SetMode::Post) RValue_Assign(result, cell);
        Struct_StoreMember(target, cell, value);
    } else {
        // There is no cell to copy from on this path, so Post reads the old value into a Temp
        // before the store replaces it.
        if (mode == SetMode::Post) {
            Temp old;
            Variable_GetFromObject(target, id, kWhole, old.get(), false, false);
            RValue_Assign(result, old.get());
        }
        Variable_SetOnObject(target, id, kWhole, value);
    }
    // Pre hands back the value passed in, not a fresh read of the member. For a member holding 3
    // that is set to 5, Pre gives 5 and Post gives 3.
    if (mode == SetMode::Pre) RValue_Assign(result, value);
}

void SetBuiltin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args, SetMode mode)
{
    ArgPad<3> a(argc, args);
    const char* name = Arg_GetString(a.get(), 1);
    // The name is checked before FirstTarget runs, so a bad name is reported even when the target
    // does not exist.
    if (!CheckSetName(name, mode)) return;
    SetByName(&result, FirstTarget(self, other, a.get(), 0), name, &a.get()[2], mode);
}

// ---- builtins: globals ------------------------------------------------------------------------------

void F_VariableGlobalExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t id = Var_ResolveName(Arg_GetString(a.get(), 0));
    bool found = false;
    // A missing global object or an unknown name leaves found false. A global that exists but is
    // unset also counts as absent, through IsSet.
    if (id >= 0 && GC_GlobalObject()) {
        Temp out;
        found = Variable_GetFromObject(GC_GlobalObject(), id, kWhole, out.get(), false, false) && out.IsSet();
    }
    SetVarBool(result, found);
}

void F_VariableGlobalGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* name = Arg_GetString(a.get(), 0);
    // Names of builtin variables are not answered as globals: the handler returns with result
    // untouched. variable_global_set ignores the same names, while variable_global_exists has no
    // such filter.
    if (Variable_BuiltIn_Find(name) >= 0) return;
    GetMember(result, GC_GlobalObject(), Code_VariableIdByName(name));
}

void F_VariableGlobalSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* name = Arg_GetString(a.get(), 0);
    if (Variable_BuiltIn_Find(name) >= 0) return;
    // Setting may register a new name, unlike the lookup in variable_global_get. A negative id
    // means no slot was obtained, and nothing is stored.
    const int32_t id = Code_Variable_FindAlloc(name);
    if (id >= 0) Variable_SetGlobal(id, kWhole, &a.get()[1]);
}

// ---- builtins: members by name ------------------------------------------------------------------------

void F_Exists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    // The name is read first: a bad name argument reports before the target is looked at.
    const int32_t id = Var_ResolveName(Arg_GetString(a.get(), 1));
    SetVarBool(result, TargetHas(self, other, a.get(), id));
}

void F_Get(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* name = Arg_GetString(a.get(), 1);
    // An unknown name resolves to -1, which GetMember turns into no write, so a missing member and
    // a missing target look the same to the script.
    GetMember(result, FirstTarget(self, other, a.get(), 0), Var_ResolveName(name));
}

void F_Set(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    SetBuiltin(result, self, other, argc, args, SetMode::Plain);
}
void F_SetPre(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    SetBuiltin(result, self, other, argc, args, SetMode::Pre);
}
void F_SetPost(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    SetBuiltin(result, self, other, argc, args, SetMode::Post);
}

void F_GetNames(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    VVObjectBase* target = FirstTarget(self, other, a.get(), 0);
    // The array is made before the target is tested, so a missing target yields an empty array and
    // not undefined.
    ArrayRecord* record = ArrayBuiltins_NewResult(result);
    if (!target) return;
    int32_t added = 0;
    for (int32_t p = 0; p < target->MemberPositions(); ++p) {
        int32_t id;
        // Positions may be empty, so the position p and the output index added run apart. With
        // four positions, where 1 is empty and 2 has no name, positions 0 and 3 land at indices 0
        // and 1 and the final length is 2.
        if (!target->MemberAt(p, &id)) continue;
        const char* name = Code_Variable_GetName(id);
        // Ids without a name read "<unknown variable>" / "<unknown built-in variable>".
        if (std::strncmp(name, "<u", 2) == 0) continue;
        Temp text;
        RValue_InitString(text.get(), name);
        Array_SetElementInPlace(&result, text.get(), nullptr, added++);
    }
    Array_SetLength(record, added);
}

void F_NamesCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    VVObjectBase* target = FirstTarget(self, other, a.get(), 0);
    // -1 marks a missing target, which keeps it distinct from 0 for a target without members.
    const int32_t n = !target ? -1 : target->MemberCount();
    RValue_AssignReal(&result, n);
}

void F_Remove(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* name = Arg_GetString(a.get(), 1);
    RemoveByName(FirstTarget(self, other, a.get(), 0), name);
}

void F_VariableGetHash(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* name = Arg_GetString(a.get(), 0);
    // The one excluded name gives -1 and is not registered. ScriptSlotId rejects negative ids, so
    // passing that -1 to the from_hash functions does nothing, or gives false for the exists form.
    // Other names are registered on demand, so a script can take an id before a member with that
    // name exists.
    RValue_AssignReal(&result, std::strcmp(name, "@@Dispose@@") == 0 ? -1 : Code_Variable_FindAlloc(name));
}

// ---- builtins: members by slot id -----------------------------------------------------------------------

void F_ExistsFromHash(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const int32_t id = Arg_GetInt32(a.get(), 1);
    // The id is tested first, so a hidden or negative id gives false without a target being looked
    // up.
    SetVarBool(result, ScriptSlotId(id) && TargetHas(self, other, a.get(), id));
}

void F_GetFromHash(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const int32_t id = Arg_GetInt32(a.get(), 1);
    if (!ScriptSlotId(id)) return;
    GetMember(result, FirstTarget(self, other, a.get(), 0), id);
}

void F_SetFromHash(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    const int32_t id = Arg_GetInt32(a.get(), 1);
    // Any id a script holds is stored under, named or not.
    if (!ScriptSlotId(id)) return;
    // This is the same store as SetByName in Plain mode, but without the name checks, as only an
    // id is known. ScriptSlotId above takes their place by keeping hidden slots out of reach.
    if (VVObjectBase* target = FirstTarget(self, other, a.get(), 0))
        Variable_SetOnObject(target, id, kWhole, &a.get()[2]);
}

void F_RemoveFromHash(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const int32_t id = Arg_GetInt32(a.get(), 1);
    if (!ScriptSlotId(id)) return;
    // One removal is enough here: the id is exact, so the second attempt that RemoveByName makes
    // for builtin names has no counterpart.
    if (VVObjectBase* target = FirstTarget(self, other, a.get(), 0)) target->RemoveMember(id);
}

void F_StructForeach(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    if (a.get()[0].kind != RV_OBJECT) {
        Runtime_ReportError("struct_foreach :: argument 0 should be of type struct");
        return;
    }
    const RValue* callable = Arg_GetCallable(a.get(), 1);
    VVObjectBase* o = a.get()[0].obj;
    if (!callable || !o) return;
    // The map is read afresh at every step: the callback may add or remove members.
    for (int32_t p = 0; p < o->MemberPositions(); ++p) {
        int32_t id;
        if (!o->MemberAt(p, &id)) continue;
        // The pair is built anew for every member, so a value from the previous step cannot show
        // through when GetMember writes nothing.
        HeldValues<2> pair;
        RValue_SetString(&pair[0], Code_Variable_GetName(id));
        // Read as variable_struct_get reads: a property answers through its
        // getter, so no raw property object reaches the script.
        GetMember(pair[1], o, id);
        // The callback's return value is held only so that it gets released; it has no influence
        // on the loop.
        HeldValue ignored;
        JS_Call(self, other, *ignored.get(), callable, 2, pair.get());
    }
}

// ---- builtins: statics ---------------------------------------------------------------------------------

void F_StaticGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const RValue* v = a.get();
    VVObjectBase* statics;
    // Instances are kept out of this branch and fall to the one below, where the argument is read
    // as a number and taken as a function id, just like a plain number.
    if (RValue_Kind(v) == RV_OBJECT && v->obj && v->obj->OBJECT_KIND != OBJKIND_INSTANCE) {
        VVObjectBase* o = v->obj;
        // Methods made by `method` are named "method"; those the runtime makes
        // for compiled functions carry no class name. Function objects of
        // builtins ("Function") have no static struct: their prototype answers.
        const bool method = o->OBJECT_KIND == OBJKIND_METHOD && (!o->ClassName() || !std::strcmp(o->ClassName(), "method"));
        // The cast relies on the kind test inside method, which is evaluated first. Other objects,
        // plain structs included, answer with their prototype.
        statics = method ? static_cast<CScriptRef*>(o)->staticStruct : o->prototype;
    } else {
        statics = VM_GetFunctionStatics(Arg_GetInt32(v, 0));
    }
    // When no static struct is found, result stays as it came in.
    if (statics) SetVarObject(result, statics);
}

void F_StaticSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    VVObjectBase* target = Arg_GetStruct(a.get(), 0);
    if (!target) return;
    VVObjectBase* statics = Arg_GetStruct(a.get(), 1);
    if (!statics) return;
    // The walk starts at the new statics and looks for target further up, since linking would then
    // close a loop. If A's prototype is B, static_set(B, A) visits A, then B, and is refused;
    // static_set(A, A) is refused at the first step. The step limit ends the walk on a chain that
    // already loops.
    int32_t steps = 0;
    for (VVObjectBase* p = statics; p; p = p->prototype) {
        if (p == target || ++steps > kMaxChain) {
            Runtime_ReportError("static_set :: infinite loop detected, unable to set");
            return;
        }
    }
    target->prototype = statics;
    // The collector has to be told about the reference just stored, so this line must stay paired
    // with the assignment above.
    GC_WriteBarrier(target, statics);
}

// ---- variable_clone ------------------------------------------------------------------------------------

// The maps of one deep copy.
class Cloner {
public:
    explicit Cloner(int32_t depth) : m_values(depth > 8 ? depth : 8), m_objects(8), m_made(8), m_visited(8) {}

    // out (unset, holding nothing) := the copy of src.
    void Clone(const RValue* src, RValue* out, int32_t depth)
    {
        const uint32_t k = RValue_Kind(src);
        const void* key = k == RV_ARRAY ? static_cast<const void*>(src->arr)
                          : k == RV_OBJECT ? static_cast<const void*>(src->obj)
                                           : nullptr;
        // The lookup comes before the depth test, so a container already copied is reused even
        // when no depth is left. This also ends cycles: for a struct s whose member points to s,
        // the member finds the copy c in the map, and c ends up pointing to itself.
        if (key) {
            if (void** hit = m_values.Find(key)) {
                // This value only borrows the pointer, so it is not released here; RValue_Assign
                // is what gives out its own hold on the copy.
                RValue shared;
                shared.flags = 0;
                shared.kind = k;
                shared.ptr = *hit;
                RValue_Assign(out, &shared);
                return;
            }
        }
        // With no depth left, containers are shared with the source. Cloning [[1]] with depth 1
        // copies the outer array, then reaches the inner one with depth 0, so both outer arrays
        // hold the same inner array.
        if (depth < 1) {
            CopyPlain(src, out);
            return;
        }
        switch (k) {
        case RV_NUMBER:
        case RV_STRING:
        case RV_PTR:
        case RV_UNDEFINED:
        case RV_INT32:
        case RV_INT64:
        case RV_BOOL:
        case RV_REF:
            CopyPlain(src, out);
            return;
        case RV_UNSET:
            // Out stays unset after this report, and for a top-level value F_VariableClone then
            // leaves its result alone.
            Runtime_ReportError("variable_clone :: argument is unset");
            return;
        case RV_ARRAY:
            CloneArray(src, out, depth);
            return;
        case RV_OBJECT:
            CloneObject(src, out, depth);
            return;
        default: // vectors, accessors, null, iterators: no copy
            return;
        }
    }

    // Re-binds copied methods whose bound self was copied too.
    void Fixup(const RValue* v, int32_t depth)
    {
        // Depth 0 means nothing was copied at this level, so there is nothing to re-bind.
        if (depth <= 0) return;
        const uint32_t k = RValue_Kind(v);
        if (k == RV_ARRAY) {
            ArrayRecord* record = v->arr;
            if (!record) {
                Runtime_ReportError("Fixup_Scriptrefs: NULL array pointer");
                return;
            }
            // The holder object stands for the array in the visited map, whose keys are objects
            // and not array records.
            if (!Visit(record->owner)) return;
            for (int32_t i = record->length - 1; i >= 0; --i) Examine(&record->items[i], depth);
        } else if (k == RV_OBJECT) {
            VVObjectBase* o = v->obj;
            if (!o) {
                Runtime_ReportError("Fixup_Scriptrefs: NULL object pointer");
                return;
            }
            if (!Visit(o)) return;
            for (int32_t p = 0; p < o->MemberPositions(); ++p) {
                int32_t id;
                if (RValue* cell = o->MemberAt(p, &id)) Examine(cell, depth);
            }
        }
    }

private:
    // A copy of a value that is not copied deeply; an owned pointer stays with its owner.
    static void CopyPlain(const RValue* src, RValue* out)
    {
        RValue_Assign(out, src);
        if (RValue_Kind(out) == RV_PTR) out->flags &= ~RV_FLAG_OWNED;
    }

    void CloneArray(const RValue* src, RValue* out, int32_t depth)
    {
        ArrayRecord* source = src->arr;
        if (!source) {
            CopyPlain(src, out);
            return;
        }
        ArrayRecord* copy = ArrayBuiltins_NewResult(*out);
        // The copy is entered in the maps before its elements are cloned, so an array that
        // contains itself finds its own copy. The holders go into separate maps because Fixup
        // looks up objects, not records.
        m_values.Insert(source, copy);
        m_objects.Insert(source->owner, copy->owner);
        m_made.Insert(copy->owner, copy->owner);
        for (int32_t i = source->length - 1; i >= 0; --i) {
            Temp element;
            Clone(&source->items[i], element.get(), depth - 1);
            Array_SetElementInPlace(out, element.get(), nullptr, i);
        }
    }

    void CloneObject(const RValue* src, RValue* out, int32_t depth)
    {
        VVObjectBase* o = src->obj;
        if (!o) {
            Runtime_ReportError("variable_clone(): Trying to clone variable of object type but object pointer is null");
            return;
        }
        RValue made;
        made.flags = 0;
        switch (o->OBJECT_KIND) {
        case OBJKIND_STRUCT:
            RValue_NewStruct(&made);
            InitStructObject(made.obj);
            break;
        // An empty method is made first and then filled by CopyMethod, which copies the source's
        // binding as it stands; re-binding waits for Fixup.
        case OBJKIND_METHOD:
            VM_MakeMethod(&made, nullptr, nullptr);
            CopyMethod(static_cast<CScriptRef*>(o), static_cast<CScriptRef*>(made.obj));
            break;
        // Static structs are refused with a report and out stays unset. They are still shared by
        // copies, through the prototype and staticStruct pointers.
        case OBJKIND_PROTOTYPE:
            Runtime_ReportError("variable_clone(): Unable to clone a static structure");
            return;
        default:
            // Other kinds, instances among them, are shared with the source. They are not entered
            // in m_made, so Fixup does not treat them as copies.
            VM_DebugPrint(
                "variable_clone(): Trying to clone unsupported object type - object will only be shallow copied\n");
            RValue_Assign(out, src);
            return;
        }
        VVObjectBase* c = made.obj;
        // The prototype is shared, not cloned, so the copy inherits the same members and statics
        // as its source.
        c->prototype = o->prototype;
        if (c->prototype) GC_WriteBarrier(c, c->prototype);
        c->SetClassName(o->ClassName());
        // As with arrays, registration must come before the member loop, or a member leading back
        // to o would be cloned again until the depth ran out.
        m_values.Insert(o, c);
        m_objects.Insert(o, c);
        m_made.Insert(c, c);
        SetVarObject(*out, c);
        for (int32_t p = 0; p < o->MemberPositions(); ++p) {
            int32_t id;
            RValue* cell = o->MemberAt(p, &id);
            // Unset cells are skipped, so they are not created on the copy and do not trigger the
            // unset report in Clone.
            if (!cell || RValue_Kind(cell) == RV_UNSET) continue;
            Temp member;
            Clone(cell, member.get(), depth - 1);
            Variable_SetOnObject(c, id, kWhole, member.get());
        }
    }

    // Every field of the method; the copy keeps its own collector flag bits.
    static void CopyMethod(const CScriptRef* from, CScriptRef* to)
    {
        constexpr uint32_t kCopiedFlags = OBJFLAG_EXTENSIBLE | OBJFLAG_DISPOSED | OBJFLAG_CONSTRUCTOR | OBJFLAG_NAMED;
        to->script = from->script;
        to->nativeRoutine = from->nativeRoutine;
        to->compiledFunction = from->compiledFunction;
        RValue_Assign(&to->scope, &from->scope);
        GC_WriteBarrierValue(to, &to->scope);
        RValue_Assign(&to->boundSelf, &from->boundSelf);
        GC_WriteBarrierValue(to, &to->boundSelf);
        to->staticStruct = from->staticStruct;
        if (to->staticStruct) GC_WriteBarrier(to, to->staticStruct);
        to->hasInstanceHook = from->hasInstanceHook;
        to->constructHook = from->constructHook;
        to->name = from->name;
        // Bits inside the mask come from the source and the others stay with the copy. If the
        // source has OBJFLAG_NAMED and the copy does not, the copy gains it; a bit outside the
        // mask keeps the copy's value whatever the source has.
        to->flags = (to->flags & ~kCopiedFlags) | (from->flags & kCopiedFlags);
    }

    // False when the container was visited already.
    bool Visit(VVObjectBase* container)
    {
        // The container is marked before its contents are walked, so a cycle that leads back to it
        // stops here.
        if (m_visited.Contains(container)) return false;
        m_visited.Insert(container, container);
        return true;
    }

    void Examine(RValue* e, int32_t depth)
    {
        if (e->kind == RV_OBJECT && e->obj && e->obj->OBJECT_KIND == OBJKIND_METHOD) {
            auto* m = static_cast<CScriptRef*>(e->obj);
            m_visited.Insert(m, m);
            // Only copies made by this clone are re-bound: a method shared with
            // the source (depth exhausted) keeps its binding.
            if (!m_made.Contains(m) || RValue_Kind(&m->boundSelf) != RV_OBJECT || !m->boundSelf.obj) return;
            // Take a struct s with a method bound to s, copied as c: after Clone the method's copy
            // is still bound to s, and this lookup finds c and re-binds it. A self that was not
            // copied, such as an instance, is not in the map, so the binding stays.
            if (VVObjectBase** copy = m_objects.Find(m->boundSelf.obj)) {
                m->boundSelf.obj = *copy;
                GC_WriteBarrier(m, *copy);
            }
            return;
        }
        // The depth drops by one per level just as in Clone, so the walk does not go deeper than
        // the copying did.
        Fixup(e, depth - 1);
    }

    PointerKeyMap<void*> m_values; // source record or object -> its copy
    PointerHashMap m_objects;      // source object or array holder -> its copy
    PointerHashMap m_made;         // the copies this clone made
    // Filled only during Fixup: the containers it has walked and the methods it has examined.
    PointerHashMap m_visited;
};

// A copy of value in out whose structs and arrays are copied down to depth
// levels (shared below), cycles and repeats kept as in the source.
void Variable_CloneValue(RValue* value, RValue* out, int32_t depth)
{
    Cloner cloner(depth);
    cloner.Clone(value, out, depth);
    // Fixup must wait until Clone has finished. A method met early may be bound to a struct that
    // is copied later, and only the finished map holds that pair.
    cloner.Fixup(out, depth);
}

void F_VariableClone(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // The optional depth is read from the original args and only when argc confirms it, because
    // the padded copy covers one argument.
    int32_t depth = argc >= 2 ? Arg_GetInt32(args, 1) : 128;
    // Together the two limits keep depth between 0 and 1024: -3 becomes 0, which shares the value
    // as it is, and 5000 becomes 1024.
    if (depth < 1) depth = 0;
    if (depth > kMaxCloneDepth) depth = kMaxCloneDepth;
    Temp copy;
    Variable_CloneValue(a.get(), copy.get(), depth);
    // Cloning into a Temp means that a refused or failed copy leaves result unchanged.
    if (copy.IsSet()) RValue_Assign(&result, copy.get());
}

} // namespace

// ---- direct forms -------------------------------------------------------------------------------------

void Direct_variable_struct_set(CInstance* self, CInstance* other, const RValue* target, const char* name,
                                const RValue* value)
{
    if (!target || !name || !value) return;
    if (!CheckSetName(name, SetMode::Plain)) return;
    // The single target value serves as an argument list of length one, hence index 0. Null is
    // allowed for the result because Plain mode does not write it.
    SetByName(nullptr, FirstTarget(self, other, target, 0), name, value, SetMode::Plain);
}

void Direct_variable_struct_remove(CInstance* self, CInstance* other, const RValue* target, const char* name)
{
    if (!target || !name) return;
    // Removal skips CheckSetName, so an empty or "@@" name raises no report here and is simply
    // looked up.
    RemoveByName(FirstTarget(self, other, target, 0), name);
}

// ---- registration -------------------------------------------------------------------------------------

void Var_RegisterBuiltins()
{
    // The count is -1 and not a fixed number because this handler takes an optional second
    // argument and inspects argc itself.
    Code_Function_Add("variable_clone", F_VariableClone, -1);

    Code_Function_Add("variable_global_exists", F_VariableGlobalExists, 1);
    Code_Function_Add("variable_global_get", F_VariableGlobalGet, 1);
    Code_Function_Add("variable_instance_get_names", F_GetNames, 1);
    Code_Function_Add("variable_instance_names_count", F_NamesCount, 1);
    Code_Function_Add("variable_struct_get_names", F_GetNames, 1);
    Code_Function_Add("variable_struct_names_count", F_NamesCount, 1);
    Code_Function_Add("variable_get_hash", F_VariableGetHash, 1);
    Code_Function_Add("struct_get_names", F_GetNames, 1);
    Code_Function_Add("struct_names_count", F_NamesCount, 1);
    Code_Function_Add("static_get", F_StaticGet, 1);

    // From here on the calls are grouped by argument count, which has to agree with the ArgPad
    // size in the handler, since the handlers read that many arguments.
    Code_Function_Add("variable_global_set", F_VariableGlobalSet, 2);
    Code_Function_Add("variable_instance_exists", F_Exists, 2);
    Code_Function_Add("variable_instance_get", F_Get, 2);
    Code_Function_Add("variable_struct_exists", F_Exists, 2);
    Code_Function_Add("variable_struct_get", F_Get, 2);
    Code_Function_Add("variable_struct_remove", F_Remove, 2);
    Code_Function_Add("struct_exists", F_Exists, 2);
    Code_Function_Add("struct_exists_from_hash", F_ExistsFromHash, 2);
    Code_Function_Add("struct_get", F_Get, 2);
    Code_Function_Add("struct_get_from_hash", F_GetFromHash, 2);
    Code_Function_Add("struct_remove", F_Remove, 2);
    Code_Function_Add("struct_remove_from_hash", F_RemoveFromHash, 2);
    Code_Function_Add("struct_foreach", F_StructForeach, 2);
    Code_Function_Add("static_set", F_StaticSet, 2);

    Code_Function_Add("variable_instance_set", F_Set, 3);
    Code_Function_Add("variable_struct_set", F_Set, 3);
    Code_Function_Add("variable_struct_set_pre", F_SetPre, 3);
    Code_Function_Add("variable_struct_set_post", F_SetPost, 3);
    Code_Function_Add("struct_set", F_Set, 3);
    Code_Function_Add("struct_set_from_hash", F_SetFromHash, 3);
}
