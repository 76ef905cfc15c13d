#include "core/compiled.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <type_traits>

#include "core/array.h"
#include "core/builtin_variable.h"
#include "core/gc.h"
#include "core/operators.h"
#include "core/instance_service.h"
#include "core/member_id_cache.h"
#include "core/memory.h"
#include "core/method.h"
#include "core/object.h"
#include "core/property.h"
#include "core/script_object.h"
#include "core/script_table.h"
#include "platform/console.h"

namespace hvl {

const RValue g_Undefined = [] {
    RValue u;
    u.v64 = 0;
    u.flags = 0;
    u.kind = RV_UNDEFINED;
    return u;
}();

namespace {

// The registrations, linked by the static registrars (before main, so no
// allocation); the descriptor's arrays are made from them once.
struct Registry {
    VarNode* globals = nullptr;
    VarNode* variables = nullptr;
    FuncNode* functions = nullptr;
    Registrar* table = nullptr;
    int32_t globalCount = 0, variableCount = 0, functionCount = 0, tableCount = 0;
    CompiledCodeDescriptor descriptor;
    bool built = false;
};

Registry& TheRegistry()
{
    static Registry r;
    return r;
}

// Lists are linked newest first: reverse into registration order.
template <typename Node>
Node* Reversed(Node* head)
{
    Node* out = nullptr;
    while (head) {
        Node* next = head->next;
        head->next = out;
        out = head;
        head = next;
    }
    return out;
}

int CompareEntries(const void* a, const void* b)
{
    return std::strcmp(static_cast<const ScriptTableEntry*>(a)->name, static_cast<const ScriptTableEntry*>(b)->name);
}

// The internal builtins that the kit itself calls.
FunctionSlot& NewObjectSlot() { return HVL_FUNC("@@NewHVLObject@@"); }

} // namespace

void RegisterVariableSlot(VarNode* node, bool global)
{
    Registry& r = TheRegistry();
    VarNode*& head = global ? r.globals : r.variables;
    node->next = head;
    head = node;
    ++(global ? r.globalCount : r.variableCount);
    r.built = false;
}

void RegisterFunctionSlot(FuncNode* node)
{
    Registry& r = TheRegistry();
    node->next = r.functions;
    r.functions = node;
    ++r.functionCount;
    r.built = false;
}

Registrar::Registrar(const char* compiledName, ScriptFunction function, FunctionSlot* ownSlot, bool isConstructor)
    : entry{compiledName, function, ownSlot}, constructor(isConstructor)
{
    Registry& r = TheRegistry();
    next = r.table;
    r.table = this;
    ++r.tableCount;
    r.built = false;
}

const CompiledCodeDescriptor* Descriptor()
{
    Registry& r = TheRegistry();
    if (r.built) return &r.descriptor;
    CompiledCodeDescriptor& d = r.descriptor;
    // The arrays are the runtime's own tables for the whole run; a rebuild
    // (functions registered late) replaces them.
    if (d.functions) MEM_FREE(const_cast<ScriptTableEntry*>(d.functions));
    if (d.variableSlots) MEM_FREE(const_cast<VariableSlot**>(d.variableSlots));
    if (d.functionSlots) MEM_FREE(const_cast<FunctionSlot**>(d.functionSlots));

    auto* table = static_cast<ScriptTableEntry*>(MEM_ALLOC(sizeof(ScriptTableEntry) * (r.tableCount + 1)));
    int32_t n = 0;
    for (Registrar* e = r.table; e; e = e->next) table[n++] = e->entry;
    if (n > 1) std::qsort(table, static_cast<size_t>(n), sizeof(ScriptTableEntry), CompareEntries);
    // A compiled name registered twice is a fault of the compiled code: the first one stays.
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (kept > 0 && std::strcmp(table[kept - 1].name, table[i].name) == 0) continue;
        table[kept++] = table[i];
    }

    // Globals first, each list in registration order.
    r.globals = Reversed(r.globals);
    r.variables = Reversed(r.variables);
    r.functions = Reversed(r.functions);
    auto** vars = static_cast<VariableSlot**>(MEM_ALLOC(sizeof(VariableSlot*) * (r.globalCount + r.variableCount + 1)));
    int32_t v = 0;
    for (VarNode* g = r.globals; g; g = g->next) vars[v++] = &g->slot;
    for (VarNode* g = r.variables; g; g = g->next) vars[v++] = &g->slot;
    vars[v] = nullptr;
    auto** funcs = static_cast<FunctionSlot**>(MEM_ALLOC(sizeof(FunctionSlot*) * (r.functionCount + 1)));
    int32_t f = 0;
    for (FuncNode* g = r.functions; g; g = g->next) funcs[f++] = &g->slot;
    funcs[f] = nullptr;
    r.globals = Reversed(r.globals);
    r.variables = Reversed(r.variables);
    r.functions = Reversed(r.functions);

    d.functionCount = kept;
    d.globalCount = r.globalCount;
    d.instanceVariableCount = r.variableCount;
    d.variableSlots = vars;
    d.functionSlots = funcs;
    d.functions = table;
    d.stackHead = &ScriptStackHead;
    r.built = true;
    return &d;
}

int32_t CodeIndexOf(const char* compiledName)
{
    const CompiledCodeDescriptor* d = Descriptor();
    int32_t lo = 0, hi = d->functionCount - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const int c = std::strcmp(d->functions[mid].name, compiledName);
        if (c == 0) return mid;
        if (c < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}

bool IsConstructor(int32_t codeIndex)
{
    const CompiledCodeDescriptor* d = Descriptor();
    if (codeIndex < 0 || codeIndex >= d->functionCount) return false;
    for (Registrar* e = TheRegistry().table; e; e = e->next)
        if (e->constructor && std::strcmp(e->entry.name, d->functions[codeIndex].name) == 0) return true;
    return false;
}

// ---- values ------------------------------------------------------------------------------------

// The copies are the caller's values bit for bit: the caller keeps the
// originals alive for the call, and only the answered value is new.
void AddRef(RValue v) noexcept
{
    RValue copy;
    RValue_CopyRefPayload(&copy, &v);
}

void ReleaseRef(RValue v) noexcept { RValue_Free(&v); }

RValue AssignSlow(RValue dst, RValue src)
{
    RValue_Assign(&dst, &src);
    return dst;
}

bool TruthySlow(RValue v) { return RValue_AsBool(&v); }

constinit thread_local bool t_kitErrorKept = false;

namespace {

// The error a slow path caught, until its inline caller raises it again.
thread_local std::exception_ptr t_keptError;

// Runs a slow path's body; an error it raises is kept (see RaiseIfKept) and
// the answer is then an empty one the caller never reads.
template <class F>
auto Keeping(F body) noexcept -> decltype(body())
{
    try {
        return body();
    } catch (...) {
        t_keptError = std::current_exception();
        t_kitErrorKept = true;
        if constexpr (std::is_same_v<decltype(body()), RValue>) {
            RValue none;
            none.v64 = 0;
            SetHead(none, HeadOf(RV_UNDEFINED));
            return none;
        } else {
            return decltype(body()){};
        }
    }
}

// The runtime's binary form on copies. A failing operator reports before
// answering; the runtime releases its partial result.
template <RValue* (*Op)(RValue*, const RValue*, const RValue*)>
RValue KitBinarySlow(RValue a, RValue b) noexcept
{
    return Keeping([&] {
        RValue r;
        Op(&r, &a, &b);
        return r;
    });
}

} // namespace

void RaiseKept()
{
    t_kitErrorKept = false;
    std::exception_ptr e;
    e.swap(t_keptError);
    std::rethrow_exception(e);
}

int CompareSlow(RValue a, RValue b, bool ordering) noexcept
{
    return Keeping([&] { return RValue_Compare(&a, &b, Math_Epsilon, ordering); });
}

RValue AddSlow(RValue a, RValue b) noexcept { return KitBinarySlow<RValue_Add>(a, b); }
RValue SubSlow(RValue a, RValue b) noexcept { return KitBinarySlow<RValue_Sub>(a, b); }
RValue MulSlow(RValue a, RValue b) noexcept { return KitBinarySlow<RValue_Mul>(a, b); }
RValue DivSlow(RValue a, RValue b) noexcept { return KitBinarySlow<RValue_Div>(a, b); }

double NumSlow(RValue v) { return RValue_AsReal(&v); }
int32_t IntSlow(RValue v) { return RValue_AsInt32(&v); }
int32_t LengthSlow(RValue v) { return RValue_Kind(&v) == RV_ARRAY && v.arr ? v.arr->length : 0; }

Value String(const char* text)
{
    Value r;
    RValue_InitString(&r, text);
    return r;
}

// ---- variables and members ----------------------------------------------------------------------------


namespace {

// The cell of a plain data member that `object` inherits, found where the
// runtime's member read finds it (the object's own member when set, else the
// first prototype holding the id), or null when the read must take the
// general path: builtin ids, a member set on the object itself, an unset
// cell, property hooks other than the defaults in effect for an object read
// on the way (an object's own set, else the first set above it). The object's
// own plain members are PlainMember's; callers ask here after it.
__attribute__((noinline)) RValue* InheritedMember(VVObjectBase* object, int32_t id)
{
    if (id < VARIABLE_BUILTIN_LIMIT) return nullptr;
    RValue* found = nullptr;
    int32_t steps = 0;
    VVObjectBase* o = object;
    for (; o && steps < JS_MAX_CHAIN; o = o->prototype, ++steps) {
        const int32_t set = o->PropertyHookSet();
        if (set > 0) return nullptr;
        // Above the holder only the first set matters: it is the holder's.
        if (found) {
            if (set == 0) return found;
            continue;
        }
        RValue* cell = o->FixedSlot(id);
        if (!cell) cell = o->FindOwnMember(id);
        if (!cell || (o == object && KindOf(*cell) == RV_UNSET)) continue;
        if (o == object || KindOf(*cell) == RV_UNSET) return nullptr;
        if (set == 0) return cell;
        found = cell;
    }
    return o ? nullptr : found;
}

// The cell of a member that `object` inherits from its prototype, found as
// InheritedMember finds it, for the common shape alone: the object has no
// hook set of its own but the defaults, no fixed slots and no own member of
// the id (its own lookup already missed), and its prototype holds the member
// itself. Then only the hook set in effect at the
// holder is left to find. Anything else answers InheritedMember's answer.
inline __attribute__((always_inline)) RValue* PrototypeMember(VVObjectBase* object, int32_t id)
{
    VVObjectBase* holder = object->prototype;
    if (HVL_KIT_LIKELY(holder && object->PropertyHookSet() <= 0 && !(object->extra && object->extra->fixedSlots))) {
        RValue* cell = holder->FixedSlot(id);
        if (!cell) {
            if (holder->inlineId == id) cell = &holder->inlineCell;
            else if (holder->extra)
                if (RValue** own = holder->extra->members.FindHomeFirst(id)) cell = *own;
        }
        if (HVL_KIT_LIKELY(cell != nullptr)) {
            if (KindOf(*cell) == RV_UNSET) return nullptr;
            // The set in effect is the holder's, else the first one above it, the defaults when none.
            if (holder->flags & OBJFLAG_HOOKED) return holder->PropertyHookSet() == 0 ? cell : nullptr;
            int32_t steps = 2;
            for (VVObjectBase* p = holder->prototype; p; p = p->prototype, ++steps) {
                if (steps >= JS_MAX_CHAIN) return nullptr;
                if (p->flags & OBJFLAG_HOOKED) return p->PropertyHookSet() == 0 ? cell : nullptr;
            }
            return cell;
        }
    }
    return InheritedMember(object, id);
}

// The compiled function of a cell holding a method over one, else null.
inline ScriptFunction CompiledMethodIn(const RValue* cell)
{
    if (!cell || (cell->kind & RV_KIND_MASK) != RV_OBJECT || !cell->obj || cell->obj->OBJECT_KIND != OBJKIND_METHOD)
        return nullptr;
    return static_cast<CScriptRef*>(cell->obj)->compiledFunction;
}

// The member's cell for a call from the cell: the own plain member, else one
// found on the prototype chain; null when the general read must run.
inline __attribute__((always_inline)) RValue* CallableMember(VVObjectBase* object, int32_t id)
{
    if (id < VARIABLE_BUILTIN_LIMIT) return nullptr;
    RValue* own = nullptr;
    if (object->inlineId == id) own = &object->inlineCell;
    else if (object->extra)
        if (RValue** found = object->extra->members.FindHomeFirst(id)) own = *found;
    if (HVL_KIT_LIKELY(own == nullptr)) return PrototypeMember(object, id);
    // An own cell that PlainMember would not answer (unset, a property) is InheritedMember's to judge.
    const uint32_t k = KindOf(*own);
    if (k == RV_UNSET || (k == RV_OBJECT && own->obj && own->obj->OBJECT_KIND == OBJKIND_PROPERTY))
        return InheritedMember(object, id);
    return own;
}

// The cell a read of a member that PlainMember did not answer finds on the
// prototype chain (a class's static: its methods, its `__global`), holding a
// plain value; null when the runtime's read must run (see CallableMember,
// and a property, whose getter it calls). An array read this way takes the
// current write owner when it has none, as the runtime's read does.
inline __attribute__((always_inline)) RValue* PrototypeValue(VVObjectBase* object, int32_t id)
{
    RValue* cell = CallableMember(object, id);
    if (!cell) return nullptr;
    const uint32_t k = KindOf(*cell);
    if (k == RV_OBJECT && cell->obj && cell->obj->OBJECT_KIND == OBJKIND_PROPERTY) return nullptr;
    if (k == RV_ARRAY && cell->arr && g_ArrayCopyOnWrite && cell->arr->writeOwner == 0)
        cell->arr->writeOwner = g_CurrentArrayOwner;
    return cell;
}

} // namespace

RValue GetSlow(VVObjectBase* object, const VariableSlot& slot)
{
    // A member found on the prototype chain is copied from its cell.
    if (object)
        if (RValue* cell = PrototypeValue(object, slot.id)) return CellCopy(*cell).Detach();
    Value r;
    // A builtin variable of the whole game (current_time, infinity, keyboard_key)
    // reads the same from any self: a struct's method and global code included.
    if (slot.id >= Variable_BuiltIn_InstanceCount() && slot.id < VARIABLE_BUILTIN_LIMIT)
        Variable_GetBuiltIn(reinterpret_cast<CInstance*>(object), slot.id, ARRAY_INDEX_NONE, &r);
    else if (object)
        Variable_GetFromObject(object, slot.id, ARRAY_INDEX_NONE, &r, false, false);
    return r.Detach();
}

RValue GetOnMiss(const RValue& target, const VariableSlot& slot) noexcept
{
    return Keeping([&] {
        if (KindOf(target) == RV_OBJECT)
            if (RValue* cell = PlainMember(target.obj, slot.id)) return CellCopy(*cell).Detach();
        return GetOnSlow(target, slot);
    });
}

RValue GetOnSlow(RValue target, const VariableSlot& slot)
{
    if (KindOf(target) == RV_OBJECT && target.obj)
        if (RValue* cell = PrototypeValue(target.obj, slot.id)) return CellCopy(*cell).Detach();
    Value r;
    Variable_GetOnTarget(&target, slot.id, ARRAY_INDEX_NONE, &r, false, false);
    return r.Detach();
}

Value StructGet(CInstance* self, CInstance* other, const RValue& target, const RValue& name)
{
    if (KindOf(target) != RV_OBJECT || KindOf(name) != RV_STRING) {
        RValue* argv[] = {const_cast<RValue*>(&target), const_cast<RValue*>(&name)};
        return CallBuiltinNamedV(self, other, "variable_struct_get", 2, argv);
    }
    Value r;
    VVObjectBase* o = target.obj;
    const int32_t id = o ? MemberIdCache_Find(name.str) : -1;
    if (id < 0) return r;
    if (RValue* cell = PlainMember(o, id)) return CellCopy(*cell);
    RValue out;
    out.flags = 0;
    RValue_InitUnset(&out);
    // As the builtin: a member read as unset stays undefined.
    if (Variable_GetFromObject(o, id, ARRAY_INDEX_NONE, &out, false, false) && KindOf(out) != RV_UNSET)
        return Value(Value::Adopt{}, out);
    RValue_FreeIfRef(&out);
    return r;
}

Value GetOnId(int32_t target, const VariableSlot& slot)
{
    Value r;
    Variable_GetOnTargetId(target, slot.id, ARRAY_INDEX_NONE, &r, false, false);
    return r;
}

Value GetGlobal(const VariableSlot& slot)
{
    Value r;
    Variable_GetGlobal(slot.id, ARRAY_INDEX_NONE, &r, false, false);
    return r;
}

namespace {
// A number or bool stored over a number, bool or undefined: the store is the
// value's bits and flags (as RValue_Assign leaves them), with nothing to
// release and nothing for the write barrier, which traces objects and arrays.
inline __attribute__((always_inline)) bool StoredAsBits(RValue* cell, const RValue& value)
{
    const uint32_t v = KindOf(value), c = KindOf(*cell);
    if ((v != RV_NUMBER && v != RV_BOOL) || (c != RV_NUMBER && c != RV_BOOL && c != RV_UNDEFINED)) return false;
    cell->v64 = value.v64;
    cell->flags = value.flags;
    cell->kind = value.kind;
    return true;
}
} // namespace

void Set(CInstance* object, const VariableSlot& slot, const RValue& value)
{
    auto* o = reinterpret_cast<VVObjectBase*>(object);
    if (RValue* cell = PlainMember(o, slot.id)) {
        if (!StoredAsBits(cell, value)) Struct_StoreMember(o, cell, &value);
        return;
    }
    if (o) Variable_SetOnObject(o, slot.id, ARRAY_INDEX_NONE, &value);
}

void SetOn(const RValue& target, const VariableSlot& slot, const RValue& value)
{
    // A plain own member of a struct is stored in its cell, as Set stores
    // one of self; instances (whose writes rollback may forbid) and every
    // other target take the runtime's path.
    if (KindOf(target) == RV_OBJECT && target.obj && target.obj->OBJECT_KIND != OBJKIND_INSTANCE)
        if (RValue* cell = PlainMember(target.obj, slot.id)) {
            if (!StoredAsBits(cell, value)) Struct_StoreMember(target.obj, cell, &value);
            return;
        }
    Variable_SetOnTarget(&target, slot.id, ARRAY_INDEX_NONE, &value);
}

void SetOnId(int32_t target, const VariableSlot& slot, const RValue& value)
{
    Variable_SetOnTargetId(target, slot.id, ARRAY_INDEX_NONE, &value);
}

void SetGlobal(const VariableSlot& slot, const RValue& value) { Variable_SetGlobal(slot.id, ARRAY_INDEX_NONE, &value); }

Value GetElement(CInstance* object, const VariableSlot& slot, int32_t index)
{
    auto* o = reinterpret_cast<VVObjectBase*>(object);
    Value r;
    // An element in range of a plain own array member is read here, as the
    // shared read path reads it (the record's write owner taken when it has
    // none, a property element through its getter).
    if (RValue* cell = PlainMember(o, slot.id)) {
        ArrayRecord* record = KindOf(*cell) == RV_ARRAY ? cell->arr : nullptr;
        if (record && index >= 0 && index < record->length) {
            if (record->writeOwner == 0) record->writeOwner = g_CurrentArrayOwner;
            const RValue& e = record->items[index];
            if (KindOf(e) == RV_OBJECT && e.obj && e.obj->OBJECT_KIND == OBJKIND_PROPERTY) {
                Array_ReadElement(&r, &record->items[index], object, index);
                g_ArrayWriteHolder = nullptr;
                return r;
            }
            g_ArrayWriteHolder = nullptr;
            return CellCopy(e); // a copy made in place, no assignment over r
        }
    }
    // An element of a builtin variable of the whole game (view_visible[0],
    // view_camera[0]) reads the same from any self, as the variable itself does.
    if (slot.id >= Variable_BuiltIn_InstanceCount() && slot.id < VARIABLE_BUILTIN_LIMIT) {
        Variable_GetBuiltIn(object, slot.id, index, &r);
        return r;
    }
    // The shared read path leaves a bad index pending; compiled code reports it as a local read does.
    if (o && !Variable_GetFromObject(o, slot.id, index, &r, false, false) && Variable_IndexFailed()) {
        g_ArrayIndexError.set = 0;
        Runtime_ReportError("index out of bounds request %d maximum size is %d", index, g_ArrayIndexError.length);
    }
    return r;
}

namespace {
int64_t s_memberArrayCopies = 0;

// A store through a member is about to copy the member's array (copy on
// write): another holder shares it outside the current array context. In
// compiled code that holder is often a local hvl::Value copy of the member
// the script would not have kept; the case is counted and, in debug builds,
// named once on the debug console.
void NoteMemberArrayCopy(VVObjectBase* o, const VariableSlot& slot)
{
    RValue* cell = PlainMember(o, slot.id);
    if (!cell || RValue_Kind(cell) != RV_ARRAY || !cell->arr) return;
    const ArrayRecord* r = cell->arr;
    if (!g_ArrayCopyOnWrite || r->refCount <= 1 || r->writeOwner == g_CurrentArrayOwner) return;
    ++s_memberArrayCopies;
#ifndef NDEBUG
    static bool named = false;
    if (!named) {
        named = true;
        g_DebugConsole.Output("compiled code: a store through member \"%s\" copies its array, which another value "
                              "shares (a local hvl::Value of the member? read it in place with hvl::Length / "
                              "hvl::GetElement)\n",
                              slot.name ? slot.name : "");
    }
#endif
}
} // namespace

int64_t MemberArrayCopies() { return s_memberArrayCopies; }

void SetElement(CInstance* object, const VariableSlot& slot, int32_t index, const RValue& value)
{
    auto* o = reinterpret_cast<VVObjectBase*>(object);
    if (!o) return;
    NoteMemberArrayCopy(o, slot);
    // The shared write path drops a negative index silently; compiled code reports it.
    if (index < 0) {
        Runtime_ReportError("index out of range: negative array index %d", index);
        return;
    }
    Variable_SetOnObject(o, slot.id, index, &value);
}

int32_t Length(CInstance* object, const VariableSlot& slot)
{
    if (RValue* cell = PlainMember(reinterpret_cast<VVObjectBase*>(object), slot.id)) return LengthSlow(*cell);
    return LengthSlow(Get(object, slot));
}

// ---- compound assignments -------------------------------------------------------------------------

namespace {
Value Apply(Compound op, const RValue& a, const RValue& b)
{
    Value r;
    switch (op) {
    case Compound::Add: return Add(a, b);
    case Compound::Sub: return Sub(a, b);
    case Compound::Mul: return Mul(a, b);
    case Compound::Div: break;
    case Compound::Inc:
        r = Value(a);
        RValue_Increment(&r);
        return r;
    case Compound::Dec:
        r = Value(a);
        RValue_Decrement(&r);
        return r;
    case Compound::AddInt:
        r = Value(a);
        RValue_AddAssignInt(&r, static_cast<int32_t>(b.val));
        return r;
    case Compound::AddReal:
        r = Value(a);
        RValue_AddAssignReal(&r, b.val);
        return r;
    }
    return Div(a, b);
}
} // namespace

void CompoundSlow(CInstance* object, const VariableSlot& slot, Compound op, RValue v)
{
    Set(object, slot, Apply(op, Get(object, slot), v));
}

void CompoundOn(const RValue& target, const VariableSlot& slot, Compound op, const RValue& v)
{
    SetOn(target, slot, Apply(op, GetOn(target, slot), v));
}

void CompoundGlobal(const VariableSlot& slot, Compound op, const RValue& v)
{
    SetGlobal(slot, Apply(op, GetGlobal(slot), v));
}

void CompoundOnId(int32_t target, const VariableSlot& slot, Compound op, const RValue& v)
{
    SetOnId(target, slot, Apply(op, GetOnId(target, slot), v));
}

void CompoundElement(CInstance* object, const VariableSlot& slot, int32_t index, Compound op, const RValue& v)
{
    SetElement(object, slot, index, Apply(op, GetElement(object, slot, index), v));
}

// ---- arrays ---------------------------------------------------------------------------------------

Value NewArrayV(int argc, const RValue* const* argv)
{
    // As an array literal: made with no write owner, elements in order.
    ArrayOwnerScope owner(0);
    Value r;
    RValue_NewArray(&r, argc);
    for (int i = 0; i < argc; ++i) RValue_Assign(&r.arr->items[i], argv[i]);
    if (argc > 0) GC_WriteBarrierBulk(r.arr->owner);
    return r;
}

Value Index(const RValue& array, int32_t index)
{
    Value r;
    RValue* e = RValue_ArrayElementRef(const_cast<RValue*>(&array), index);
    if (e && e != &array) RValue_CopyConstruct(&r, e);
    return r;
}

void SetIndex(RValue& array, int32_t index, const RValue& value)
{
    // The source may live in the array being grown: keep a copy first.
    Value keep(value);
    RValue* e = RValue_GetWritableArray(&array, index);
    if (!e) return;
    RValue_Assign(e, &keep);
    // The element's holder; a refused write went into a discard cell instead.
    if (RValue_Kind(&array) == RV_ARRAY && array.arr && e >= array.arr->items && e < array.arr->items + array.arr->length)
        GC_WriteBarrierValue(array.arr->owner, e);
}

namespace {

// cell[i][j] = value, for a cell whose holder (the object it lives in; none
// for a local) is on top of the root stack. The value must not live in the
// arrays being grown.
void StoreTwoIndices(RValue* cell, int32_t i, int32_t j, const RValue& value)
{
    RValue* row = RValue_GetWritableArray(cell, i);
    ArrayRecord* outer = RValue_Kind(cell) == RV_ARRAY ? cell->arr : nullptr;
    // A refused write answered a discard cell: nothing to do.
    if (!outer || row < outer->items || row >= outer->items + outer->length) return;
    // An inner array made or copied in place lands in the outer array's item block.
    GCRootScope holder(outer->owner);
    RValue* e = RValue_GetWritableArray(row, j);
    ArrayRecord* inner = RValue_Kind(row) == RV_ARRAY ? row->arr : nullptr;
    if (!inner || e < inner->items || e >= inner->items + inner->length) return;
    RValue_Assign(e, &value);
    GC_WriteBarrierValue(inner->owner, e);
}

} // namespace

void SetIndex(RValue& array, int32_t i, int32_t j, const RValue& value)
{
    Value keep(value);
    StoreTwoIndices(&array, i, j, keep);
}

void SetElement(CInstance* object, const VariableSlot& slot, int32_t i, int32_t j, const RValue& value)
{
    auto* o = reinterpret_cast<VVObjectBase*>(object);
    if (!o) return;
    Value keep(value);
    RValue* cell = nullptr;
    if (slot.id >= VARIABLE_BUILTIN_LIMIT) {
        cell = o->FindOwnMember(slot.id);
        if (!cell || RValue_Kind(cell) == RV_UNSET) {
            // As a one-index write: a member the object lacks becomes its own,
            // unless a prototype holds a property for it.
            bool property = false;
            for (VVObjectBase* p = o->prototype; p && !property; p = p->prototype) {
                RValue* inherited = p->FindOwnMember(slot.id);
                property = inherited && Array_IsPropertyValue(inherited);
            }
            cell = property ? nullptr : o->GetOrCreateSlot(slot.id);
        } else if (Array_IsPropertyValue(cell)) {
            cell = nullptr;
        }
    }
    if (cell) {
        NoteMemberArrayCopy(o, slot);
        GCRootScope holder(o);
        StoreTwoIndices(cell, i, j, keep);
        return;
    }
    // Builtin variables and properties: element i is read, written at j and stored back.
    Value row = GetElement(object, slot, i);
    SetIndex(row, j, keep);
    SetElement(object, slot, i, row);
}

// ---- calls ----------------------------------------------------------------------------------------

RootScope::RootScope(CInstance* object) : m_depth(GC_RootDepth())
{
    if (object) GC_PushRoot(reinterpret_cast<VVObjectBase*>(object));
}

RootScope::~RootScope() { GC_RestoreRootDepth(m_depth); }

Value CallBuiltinV(CInstance* self, CInstance* other, const FunctionSlot& slot, int argc, RValue** argv)
{
    Value r;
    RootScope holder(self);
    VM_CallBuiltin(self, other, r, argc, slot, argv);
    return r;
}

Value CallBuiltinNamedV(CInstance* self, CInstance* other, const char* name, int argc, RValue** argv)
{
    Value r;
    int id = -1;
    if (!Code_FunctionIdByName(name, &id)) {
        Runtime_ReportError("function %s does not exist", name);
        return r;
    }
    RootScope holder(self);
    if (id >= FUNCTION_ID_EXTENSION_BASE) VM_CallExtension(self, other, r, argc, id, argv);
    else if (id < FUNCTION_ID_SCRIPT_BASE) VM_CallBuiltin(self, other, r, argc, id, argv);
    else Runtime_ReportError("function %s does not exist", name); // a script, not a builtin
    return r;
}

namespace {

// The compiled function a script id names (a number or a script reference),
// or null: builtin ids, other kinds and scripts without compiled code take
// the runtime's path. One load from the script table's call table.
inline __attribute__((always_inline)) ScriptFunction CompiledScriptOfId(const RValue& method)
{
    const uint32_t k = RValue_Kind(&method);
    if (k == RV_NUMBER) return Script_CompiledOfNumber(method.val);
    if (k == RV_REF && RValue_RefTag(&method) == REFKIND_SCRIPT) return Script_CompiledOfId(RValue_RefIndex(&method));
    return nullptr;
}

// A call of anything but a method over a compiled function: a script id of a
// compiled script runs directly, unbound, as the runtime's path runs it;
// everything else takes that path. Out of line, so that the method path
// stays a bare call.
__attribute__((noinline)) void CallValueSlow(CInstance* self, CInstance* other, RValue& r, const RValue& method,
                                             int argc, RValue** argv)
{
    if (ScriptFunction fn = CompiledScriptOfId(method)) {
        fn(self, other, r, argc, argv);
        return;
    }
    VM_CallMethodValue(self, other, r, argc, const_cast<RValue*>(&method), argv);
}

} // namespace

Value CallMethodV(CInstance* self, CInstance* other, const RValue& method, int argc, RValue** argv)
{
    Value r;
    CallMethodTo(r, self, other, method, argc, argv);
    return r;
}

void CallMethodTo(RValue& r, CInstance* self, CInstance* other, const RValue& method, int argc, RValue** argv)
{
    // The common case, a method over a compiled function, calls it directly
    // with the same self and other the general path would choose.
    if ((method.kind & RV_KIND_MASK) == RV_OBJECT && method.obj && method.obj->OBJECT_KIND == OBJKIND_METHOD) {
        auto* m = static_cast<CScriptRef*>(method.obj);
        if (m->compiledFunction) {
            CInstance* callSelf = self;
            CInstance* callOther = other;
            if ((m->boundSelf.kind & RV_KIND_MASK) == RV_OBJECT && m->boundSelf.obj) {
                callSelf = reinterpret_cast<CInstance*>(m->boundSelf.obj);
                callOther = g_MethodCallPassesSelfAsOther ? self : other;
            }
            m->compiledFunction(callSelf, callOther, r, argc, argv);
            return;
        }
    }
    CallValueSlow(self, other, r, method, argc, argv);
}

namespace {

// The general member call: reads the member, then calls what it holds.
__attribute__((noinline)) void CallMemberSlow(Value& r, CInstance* self, CInstance* other, const RValue& target,
                                              const VariableSlot& slot, int argc, RValue** argv)
{
    Value method = GetOn(target, slot);
    // The object the member was read from: a struct or instance value, or an id.
    CInstance* receiver = nullptr;
    const uint32_t k = RValue_Kind(&target);
    if (k == RV_OBJECT) receiver = reinterpret_cast<CInstance*>(target.obj);
    else if (k == RV_NUMBER || k == RV_INT32 || k == RV_INT64 || k == RV_BOOL || k == RV_REF)
        receiver = Instance_FindFirstById(self, other, RValue_AsInt32(&target));
    const bool bound = RValue_Kind(&method) == RV_OBJECT && method.obj && method.obj->OBJECT_KIND == OBJKIND_METHOD &&
                       RValue_Kind(&static_cast<CScriptRef*>(method.obj)->boundSelf) == RV_OBJECT &&
                       static_cast<CScriptRef*>(method.obj)->boundSelf.obj;
    // A bound method chooses its own self; an unbound one runs on the receiver,
    // called from the caller's self.
    if (bound || !receiver || receiver == self) r = CallMethodV(self, other, method, argc, argv);
    else r = CallMethodV(receiver, self, method, argc, argv);
}

} // namespace

Value CallMemberV(CInstance* self, CInstance* other, const RValue& target, const VariableSlot& slot, int argc,
                  RValue** argv)
{
    Value r; // the one result object of every path, built in the caller's place
    // The common cases, a member of a struct or instance holding a method over
    // a compiled function, own or found on a prototype (a constructor's static
    // method), are called straight from the member's cell.
    if ((target.kind & RV_KIND_MASK) == RV_OBJECT && target.obj) {
        RValue* cell = CallableMember(target.obj, slot.id);
        if (ScriptFunction fn = CompiledMethodIn(cell)) {
            auto* m = static_cast<CScriptRef*>(cell->obj);
            CInstance* callSelf = reinterpret_cast<CInstance*>(target.obj);
            CInstance* callOther = self;
            if (HVL_KIT_LIKELY((m->boundSelf.kind & RV_KIND_MASK) != RV_OBJECT || !m->boundSelf.obj)) {
                if (callSelf == self) callOther = other;
            } else {
                callSelf = reinterpret_cast<CInstance*>(m->boundSelf.obj);
                callOther = g_MethodCallPassesSelfAsOther ? self : other;
            }
            fn(callSelf, callOther, r, argc, argv);
            return r;
        }
    }
    CallMemberSlow(r, self, other, target, slot, argc, argv);
    return r;
}

Value NewV(CInstance* self, CInstance* other, const RValue& constructor, int argc, RValue** argv)
{
    // The constructor goes first, then its arguments.
    RValue* local[17];
    RValue** all = local;
    if (argc + 1 > 17) all = static_cast<RValue**>(MEM_ALLOC(sizeof(RValue*) * static_cast<uint64_t>(argc + 1)));
    struct FreeAll {
        RValue** all;
        RValue** local;
        ~FreeAll()
        {
            if (all != local) MEM_FREE(all);
        }
    } freeAll{all, local};
    all[0] = const_cast<RValue*>(&constructor);
    for (int i = 0; i < argc; ++i) all[i + 1] = argv[i];
    return CallBuiltinV(self, other, NewObjectSlot(), argc + 1, all);
}

Value Method(const FunctionSlot& ownSlot, VVObjectBase* boundSelf)
{
    Value r;
    if (!ScriptObject_MakeFunctionMethod(&r, ownSlot.id)) {
        Runtime_ReportError("attempting to call invalid function with script index %d", ownSlot.id);
        return r;
    }
    auto* m = static_cast<CScriptRef*>(r.obj);
    if (boundSelf) {
        m->boundSelf.flags = 0;
        RValue_InitObject(&m->boundSelf, boundSelf);
        GC_WriteBarrier(m, boundSelf);
    }
    return r;
}

Value NewStruct()
{
    Value r;
    RValue_NewStruct(&r);
    return r;
}

// ---- constructors and statics ------------------------------------------------------------------------

void LinkParentStatics(CInstance* self, VVObjectBase* statics, VVObjectBase* parentStatics, const char* className)
{
    VM_LinkConstructorStatics(self, statics, parentStatics);
    VM_SetConstructorName(statics, className);
    VM_SetConstructorName(reinterpret_cast<VVObjectBase*>(self), className);
}

namespace {
// The member a static struct carries once its function's static variables are set up.
constexpr int32_t kStaticsReadyId = 99999;
} // namespace

bool StaticsNeedInit(CInstance* statics)
{
    auto* s = reinterpret_cast<VVObjectBase*>(statics);
    if (!s) return false;
    RValue* ready = s->FindOwnMember(kStaticsReadyId);
    return !ready || RValue_Kind(ready) == RV_UNSET;
}

void StaticsInitDone(CInstance* statics)
{
    if (auto* s = reinterpret_cast<VVObjectBase*>(statics)) s->SetSlotReal(kStaticsReadyId, 1.0);
}

// ---- throw and try statements ---------------------------------------------------------------------

void Throw(const RValue& value) { throw VVHVLException(value); }

TryState::TryState(RValue& result) : m_result(result), m_rootDepth(GC_RootDepth()) {}

TryState::~TryState()
{
    Drop();
    if (m_hasParked) std::launder(reinterpret_cast<VVHVLException*>(m_parked))->~VVHVLException();
}

void TryState::Keep(const VVHVLException& e)
{
    Drop();
    ::new (static_cast<void*>(m_exception)) VVHVLException(e);
    m_hasException = true;
}

void TryState::Drop()
{
    if (!m_hasException) return;
    std::launder(reinterpret_cast<VVHVLException*>(m_exception))->~VVHVLException();
    m_hasException = false;
}

void TryState::CloseSection()
{
    // A section left neither by its end nor by an exit code was left by `break`.
    if (m_inSection && !m_ended && m_exit == Exit::Normal) m_exit = Exit::Break;
    m_inSection = false;
}

bool TryState::Open(TrySection section)
{
    CloseSection();
    bool run = true;
    if (section == kTryCatch) {
        run = m_exit == Exit::Rethrow;
        if (run) m_exit = Exit::Normal;
    } else if (section == kTryFinally) {
        // What the statement was doing waits until the finally has run.
        m_finally = true;
        m_parkedExit = m_exit;
        m_exit = Exit::Normal;
        if (m_hasException) {
            ::new (static_cast<void*>(m_parked)) VVHVLException(*std::launder(reinterpret_cast<VVHVLException*>(m_exception)));
            m_hasParked = true;
            Drop();
        }
    }
    m_inSection = run;
    m_ended = false;
    return run;
}

void TryState::Caught(const VVHVLException& e)
{
    // What the unwound code pushed is gone with it.
    GC_RestoreRootDepth(m_rootDepth);
    Keep(e);
    m_exit = Exit::Rethrow;
}

Value TryState::TakeException()
{
    if (!m_hasException) return Value();
    Value v = hvl::Caught(*std::launder(reinterpret_cast<VVHVLException*>(m_exception)));
    Drop();
    return v;
}

Exit TryState::Finish()
{
    CloseSection();
    if (m_finally) {
        // A finally that ended normally lets the parked exit go on; its own exit wins otherwise.
        if (m_exit == Exit::Normal && m_hasParked) {
            Keep(*std::launder(reinterpret_cast<VVHVLException*>(m_parked)));
        }
        if (m_exit == Exit::Normal) m_exit = m_parkedExit;
        if (m_hasParked) {
            std::launder(reinterpret_cast<VVHVLException*>(m_parked))->~VVHVLException();
            m_hasParked = false;
        }
        m_finally = false;
    }
    return m_exit;
}

void TryState::Rethrow()
{
    if (!m_hasException) throw VVHVLException(g_Undefined);
    VVHVLException e(*std::launder(reinterpret_cast<VVHVLException*>(m_exception)));
    Drop();
    throw e;
}

RValue& ForwardReturn(TryState&, RValue&) { throw ReturnSignal{}; }

void ExitWithoutLoop()
{
    Runtime_ReportError("break or continue leaves a try statement that is not inside a loop "
                        "(inside a loop a try statement ends with HVL_END_TRY_LOOP)");
}

} // namespace hvl
