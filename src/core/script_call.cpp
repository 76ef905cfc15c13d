/*
 * Runs callable values, drives with loops, hands out static structs for functions and guards
 * constructors. A call takes a function id or a method object, settles self and other, then gives
 * compiled code the caller's pointer list, or builtins and the generic method call contiguous
 * copies. A with loop starts in VM_WithBegin, moves self in VM_WithNext and must finish in
 * VM_WithEnd, which frees the list and restores self and other. Static structs are made on first
 * request and stay in one table until VM_FreeFunctionStatics drops it.
 */
#include "core/script_call.h"

#include <cstdio>
#include <cstring>

#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/instance_service.h"
#include "core/interpreter.h"
#include "core/memory.h"
#include "core/method.h"
#include "core/script_frame.h"
#include "core/script_object.h"
#include "core/script_table.h"
#include "core/code_unit.h"
#include "core/value.h"
#include "core/event_context.h"
#include "core/variable.h"

// Chooses the other of a call to a bound method: the calling self when true, the caller's own
// other when false.
bool g_MethodCallPassesSelfAsOther = true;
// Counts each new whose constructor has not reached its guard yet. Two nested ones count 1, 2, 1,
// 0.
int32_t PendingNewCount = 0;
// Goes up when the statics table is dropped, so a statics pointer kept from an older number may
// name a forgotten struct.
int32_t VM_FunctionStaticsEpoch = 0;

// ---- argument pack ------------------------------------------------------------------------------

void ArgPack_Init(ArgPack* pack, int32_t argc, int32_t declared, RValue** args)
{
    if (argc < 0) argc = 0;
    // The pack covers the larger count, so each declared parameter has a value. With argc 1 and
    // declared 3 it holds the argument and two undefined values; with argc 3 and declared 1 it
    // keeps all three.
    const int32_t n = argc > declared ? argc : declared;
    pack->count = n;
    pack->values = nullptr;
    if (n <= 0) return;
    // One block: n pointers, then n values.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC_RAW(static_cast<uint64_t>(n) * (sizeof(RValue*) + sizeof(RValue))));
    auto** pointers = reinterpret_cast<RValue**>(block);
    auto* values = reinterpret_cast<RValue*>(block + sizeof(RValue*) * n);
    for (int32_t i = 0; i < n; ++i) {
        pointers[i] = &values[i];
        values[i].flags = 0;
        if (i < argc && args && args[i]) RValue_CopyConstruct(&values[i], args[i]);
        else RValue_InitUndefined(&values[i]);
    }
    pack->values = pointers;
}

void ArgPack_Free(ArgPack* pack)
{
    if (!pack->values) return;
    for (int32_t i = 0; i < pack->count; ++i) RValue_SetUndefined(pack->values[i]);
    // The pointer list starts the block made in ArgPack_Init, so this frees the values with it,
    // and they have to be released first. Clearing the fields makes a second call do nothing.
    MEM_FREE(pack->values);
    pack->values = nullptr;
    pack->count = 0;
}

void VM_CallCompiled(ScriptFunction function, CInstance* self, CInstance* other, RValue& result, int32_t argc,
                     RValue* args)
{
    // Compiled code takes a list of pointers. Up to 16 fit on the stack; a 17th argument moves the
    // list to the heap, and the destructor frees it even when the function throws.
    constexpr int32_t kOnStack = 16;
    RValue* onStack[kOnStack];
    struct Pointers {
        RValue** list;
        RValue** onStack;
        ~Pointers()
        {
            if (list != onStack) MEM_FREE(list);
        }
    } pointers{argc > kOnStack ? static_cast<RValue**>(MEM_ALLOC(sizeof(RValue*) * argc)) : onStack, onStack};
    // These point at the caller's own values, so a write through them reaches the caller's array.
    for (int32_t i = 0; i < argc; ++i) pointers.list[i] = &args[i];
    function(self, other, result, argc, pointers.list);
}

// ---- calling values -------------------------------------------------------------------------------

namespace {

// Frees the contiguous copies of a native or byte-code method call on every exit.
class ArgCopies {
public:
    ArgCopies(int32_t argc, RValue** args) : m_count(argc > 0 ? argc : 0)
    {
        if (m_count == 0) return;
        m_values = static_cast<RValue*>(MEM_ALLOC_RAW(sizeof(RValue) * m_count));
        for (int32_t i = 0; i < m_count; ++i) {
            m_values[i].flags = 0;
            if (args && args[i]) RValue_CopyConstruct(&m_values[i], args[i]);
            else RValue_InitUndefined(&m_values[i]);
        }
    }
    ~ArgCopies()
    {
        for (int32_t i = 0; i < m_count; ++i) RValue_FreeIfRef(&m_values[i]);
        if (m_values) MEM_FREE(m_values);
    }
    ArgCopies(const ArgCopies&) = delete;
    ArgCopies& operator=(const ArgCopies&) = delete;
    RValue* Values() const { return m_values; }

private:
    int32_t m_count;
    RValue* m_values = nullptr;
};

void ReportNotMethod() { Runtime_ReportError("argument is not a method, unable to call"); }

// A function id called as a value runs the function itself, as the method
// made for it would (unbound: the caller's self and other), but makes no
// object. False when the id names no callable function.
bool CallFunctionById(CInstance* self, CInstance* other, RValue& result, int32_t id, int32_t argc, RValue** args)
{
    // Ids from 0 up to the builtin count name builtins, and ids from FUNCTION_ID_SCRIPT_BASE name
    // scripts; one that falls in between fails.
    if (id >= 0 && id < Code_Function_Count()) {
        const BuiltinRoutine routine = Code_Function_Entry(id)->routine;
        if (!routine) return false;
        RValue_SetUndefined(&result);
        ArgCopies copies(argc, args);
        GCRootScope holder(reinterpret_cast<VVObjectBase*>(self));
        routine(result, self, other, argc, copies.Values());
        return true;
    }
    if (id < FUNCTION_ID_SCRIPT_BASE || !Script_Exists(id)) return false;
    CScript* script = Script_GetByIndex(id - FUNCTION_ID_SCRIPT_BASE);
    // A script without a compiled function answers false, and VM_CallMethodValue then tries to
    // make a method object for it.
    if (!script || !script->compiled || !script->compiled->func) return false;
    RValue_SetUndefined(&result);
    script->compiled->func(self, other, result, argc, args);
    return true;
}

} // namespace

RValue& VM_CallMethodValue(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue* callee,
                           RValue** args)
{
    // A refusal reports and returns with result as it came in; it is cleared only once something
    // callable is found.
    if (!callee) {
        ReportNotMethod();
        return result;
    }
    const uint32_t k = RValue_Kind(callee);
    RValue made;
    made.flags = 0;
    RValue_InitUndefined(&made);
    VVObjectBase* object = nullptr;
    if (k == RV_REF && RValue_RefTag(callee) != REFKIND_SCRIPT) {
        ReportNotMethod();
        return result;
    }
    if (k == RV_NUMBER || k == RV_INT32 || k == RV_INT64 || k == RV_BOOL || k == RV_REF) {
        const int32_t i = k == RV_REF ? RValue_RefIndex(callee) : RValue_AsInt32(callee);
        // The direct call comes first because it needs no object; only an id it cannot run gets a
        // method made for it.
        if (CallFunctionById(self, other, result, i, argc, args)) return result;
        if (!ScriptObject_MakeFunctionMethod(&made, i)) {
            Runtime_ReportError("attempting to call invalid function with script index %d", i);
            ReportNotMethod();
            return result;
        }
        object = made.obj;
    } else if (k == RV_OBJECT) {
        object = callee->obj;
    } else {
        ReportNotMethod();
        return result;
    }
    if (!object || object->OBJECT_KIND != OBJKIND_METHOD) {
        ReportNotMethod();
        return result;
    }
    // The made method lives on the root stack while it runs.
    GCRootScope root(RValue_Kind(&made) == RV_OBJECT ? made.obj : nullptr);

    RValue_SetUndefined(&result);
    auto* m = static_cast<CScriptRef*>(object);
    CInstance* callSelf = self;
    CInstance* callOther = other;
    // A bound method runs on its own self. Bound to B and called by A with other C, it gets self B
    // and other A, or other C when the switch is off. An unbound one keeps A and C.
    if (RValue_Kind(&m->boundSelf) == RV_OBJECT && m->boundSelf.obj) {
        callSelf = reinterpret_cast<CInstance*>(m->boundSelf.obj);
        callOther = g_MethodCallPassesSelfAsOther ? self : other;
    }
    // A compiled method gets the caller's pointers directly. The generic call below needs one
    // contiguous array, so it gets copies, released on return.
    if (m->compiledFunction) return m->compiledFunction(callSelf, callOther, result, argc, args);
    ArgCopies copies(argc, args);
    JS_CallMethodObject(callSelf, callOther, result, m, argc, copies.Values());
    return result;
}

// ---- with ------------------------------------------------------------------------------------------

namespace {

CInstance** NewWithArray(int32_t entries)
{
    return static_cast<CInstance**>(MEM_ALLOC(sizeof(CInstance*) * static_cast<uint64_t>(entries)));
}

// One target: the list is the sentinel alone.
int32_t WithOne(WithIterator* it, CInstance*& self, CInstance*& other, CInstance* target, CInstance* newOther)
{
    it->list = NewWithArray(1);
    it->cursor = it->list + 1;
    // Target and newOther arrive by value, so exchanging self and other, as id -2 does, still has
    // both old pointers after this assignment.
    other = newOther;
    self = target;
    return 1;
}

// The instances the world visits, gathered in visit order.
struct Gathered {
    // Instances are collected before the loop body runs, so what the body creates or destroys does
    // not change the visit list.
    CInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    ~Gathered() { MEM_FREE(items); }
    static void Add(CInstance* inst, void* context)
    {
        auto* g = static_cast<Gathered*>(context);
        // Capacity goes 16, 32, 64 and so on, the first time from a null block.
        if (g->count == g->capacity) {
            g->capacity = g->capacity ? g->capacity * 2 : 16;
            g->items = static_cast<CInstance**>(MEM_REALLOC(g->items, sizeof(CInstance*) * static_cast<uint64_t>(g->capacity)));
        }
        g->items[g->count++] = inst;
    }
};

// Gives the iterator a visit list of the gathered instances: slot 0 stays
// empty, the first n - 1 fill the rest, the last is self from now on.
int32_t WithMany(WithIterator* it, CInstance*& self, CInstance*& other, const Gathered& g)
{
    const int32_t n = g.count;
    if (n <= 0) return 0;
    // With a, b and c gathered, the list is empty, a, b; self is c and the cursor stands past the
    // end. VM_WithNext then yields b and a, so the visit runs backwards from the last one
    // gathered.
    it->list = NewWithArray(n);
    it->list[0] = nullptr;
    for (int32_t i = 0; i < n - 1; ++i) it->list[i + 1] = g.items[i];
    it->cursor = it->list + n;
    other = self;
    self = g.items[n - 1];
    return n;
}

} // namespace

int32_t VM_WithCollectObject(WithIterator* it, CInstance*& self, CInstance*& other, int32_t objectIndex)
{
    Gathered g;
    // The saved pair and the null list must be set already, as VM_WithBegin does, because
    // VM_WithEnd depends on them.
    InstanceService_Get().collectObjectForWith(objectIndex, &Gathered::Add, &g);
    return WithMany(it, self, other, g);
}

int32_t VM_WithBegin(WithIterator* it, CInstance*& self, CInstance*& other, const RValue* target)
{
    // Set before any early return, so VM_WithEnd restores the right pair whatever the answer. That
    // answer is the number of instances to visit, 0 for none, and -1 for an undefined target or
    // one of the ids -4, -5 and -7.
    it->savedSelf = self;
    it->savedOther = other;
    it->list = nullptr;
    it->cursor = nullptr;
    const uint32_t k = RValue_Kind(target);
    if (k == RV_UNDEFINED) return -1;
    if (k == RV_OBJECT) {
        if (!target->obj) return 0;
        return WithOne(it, self, other, reinterpret_cast<CInstance*>(target->obj), self);
    }
    if (k != RV_NUMBER && k != RV_STRING && k != RV_INT32 && k != RV_INT64 && k != RV_BOOL && k != RV_REF) {
        Runtime_ReportError("invalid with reference");
        return 0; // visits nothing when the report returns
    }
    const int32_t id = k == RV_REF ? RValue_RefIndex(target) : RValue_AsInt32(target);
    if (id == -1 || id == -6) return WithOne(it, self, other, self, self);
    if (id == -2) return WithOne(it, self, other, other, self);
    if (id == -3) {
        Gathered g;
        InstanceService_Get().visitActive(&Gathered::Add, &g);
        return WithMany(it, self, other, g);
    }
    if (id == -4 || id == -5 || id == -7) return -1;
    if (id < 0) return 0; // -8, -9 and any other negative id: nothing
    // Ids from 0 up to INSTANCE_FIRST_ID are object indexes and can visit many instances; from
    // there on an id names a single one.
    if (id < INSTANCE_FIRST_ID) return VM_WithCollectObject(it, self, other, id);
    CInstance* inst = InstanceService_Get().findById(id);
    if (!inst || !InstanceService_Get().isVisitable(inst)) return 0;
    return WithOne(it, self, other, inst, self);
}

bool VM_WithNext(WithIterator* it, CInstance*& self)
{
    if (!it->list) return false;
    // Only self moves; other keeps its value from the start of the loop. This test stops a further
    // call from stepping before the list.
    if (it->cursor <= it->list) return false;
    --it->cursor;
    CInstance* next = *it->cursor;
    if (!next) return false;
    self = next;
    return true;
}

void WithIterator_Free(WithIterator* it)
{
    if (it->list) MEM_FREE(it->list);
    it->list = nullptr;
    it->cursor = nullptr;
}

void VM_WithEnd(WithIterator* it, CInstance*& self, CInstance*& other)
{
    WithIterator_Free(it);
    self = it->savedSelf;
    other = it->savedOther;
}

// ---- statics -------------------------------------------------------------------------------------

namespace {

IntHashMap<VVObjectBase*>* s_functionStatics = nullptr;

// Inherits from the base prototype, as every static struct does: a struct made
// by `new` inherits from it in turn, so its text is its members (the functions'
// prototype would answer "function" for it).
VVObjectBase* NewStaticStruct()
{
    VVObjectBase* s = NewMethodStruct();
    s->SetClassName("[[Method]]");
    return s;
}

} // namespace

VVObjectBase* VM_GetFunctionStatics(int32_t functionId)
{
    if (functionId < FUNCTION_ID_SCRIPT_BASE) return nullptr;
    const int32_t index = functionId - FUNCTION_ID_SCRIPT_BASE;
    if (!s_functionStatics) s_functionStatics = new IntHashMap<VVObjectBase*>(8);
    // Later requests end here, so a function keeps getting the same struct until the table is
    // dropped.
    if (VVObjectBase** hit = s_functionStatics->Find(index)) return *hit;
    VVObjectBase* statics = nullptr;
    // The struct belongs to the script, else to the code unit with this index, and is made there
    // if missing. An index that matches neither gets a struct entered in this table alone.
    if (CScript* script = Script_GetByIndex(index)) {
        if (!script->statics) script->statics = NewStaticStruct();
        statics = script->statics;
    } else {
        for (int32_t i = 0; i < Code_UnitCount(); ++i) {
            CCode* unit = Code_GetByIndex(i);
            if (unit && unit->index == index) {
                if (!unit->statics) unit->statics = NewStaticStruct();
                statics = unit->statics;
                break;
            }
        }
    }
    if (!statics) statics = NewStaticStruct();
    s_functionStatics->Insert(index, statics);
    return statics;
}

void VM_FreeFunctionStatics()
{
    // The forgotten structs are no longer the runtime's own: the collector may take them.
    if (s_functionStatics) {
        s_functionStatics->ForEach([](int32_t, VVObjectBase* statics) { GCObjectContainer_Remove(statics); });
        for (int32_t i = 0; i < Code_UnitCount(); ++i)
            if (CCode* unit = Code_GetByIndex(i)) unit->statics = nullptr;
    }
    delete s_functionStatics;
    s_functionStatics = nullptr;
    ++VM_FunctionStaticsEpoch;
}

// ---- constructors ---------------------------------------------------------------------------------

void VM_BeginNew() { ++PendingNewCount; }

void VM_ConstructorGuard(CInstance* self, VVObjectBase* statics)
{
    // VM_BeginNew raised the count for each new, so falling below zero means the constructor was
    // entered without one.
    --PendingNewCount;
    if (PendingNewCount < 0)
        Runtime_ReportError("calling a constructor directly - constructors should only be called using new\n");
    auto* object = reinterpret_cast<VVObjectBase*>(self);
    if (!object) return;
    // The object reads its constructor's statics through its prototype. The link is a plain field
    // write, so the collector has to be told of it separately.
    object->prototype = statics;
    if (statics) GC_WriteBarrier(object, statics);
}

void VM_SetConstructorName(VVObjectBase* object, const char* name)
{
    // The first name stays: a later call finds the flag set and does nothing.
    if (!object || (object->flags & OBJFLAG_NAMED)) return;
    object->SetClassName(name);
    object->flags |= OBJFLAG_NAMED;
}

// ---- the reporting variable read -----------------------------------------------------------------

bool Variable_GetOrReport(int32_t target, int32_t id, int32_t index, RValue* out)
{
    if (Variable_GetOnInstanceOrObject(target, id, index, out, false, false)) return true;
    // These tests take no arguments and ask about the last read, so no other variable read may
    // come in between.
    if (Variable_IndexFailed())
        Runtime_ReportError("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", index, g_ArrayIndexError.length,
                            target, id, id, index);
    else if (Variable_NoInstanceFound())
        Runtime_ReportError("Unable to find any instance for object index '%d' name '%s'", target,
                            Object_GetName(target));
    else
        Runtime_ReportError("Variable Get %d (%d, %d)", VM_ShownTarget(target), id, index);
    return false;
}

// ---- debug_get_callstack -----------------------------------------------------------------------------

void F_DebugGetCallstack(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    int32_t max = argc > 0 ? Arg_GetInt32(args, 0) : 100;
    if (max < 0) max = 0;
    int32_t n = 0;
    // The frames are counted first because the array is sized before it is filled. Five frames
    // with a limit of 3 give 4 items, and the loop leaves the last as RValue_NewArray made it.
    for (ScriptStackFrame* f = *g_ppScriptStackHead; f; f = f->previous) ++n;
    const int32_t shown = n < max ? n : max;
    RValue array;
    array.flags = 0;
    RValue_InitUndefined(&array);
    RValue_NewArray(&array, shown + 1);
    ScriptStackFrame* f = *g_ppScriptStackHead;
    for (int32_t i = 0; i < shown; ++i, f = f->previous) {
        RValue* item = &array.arr->items[i];
        const char* name = f->name ? f->name : "";
        if (f->line < 0) {
            RValue_SetString(item, name);
            continue;
        }
        // Sixteen spare bytes hold the colon, up to ten digits and the closing zero. A stored line
        // of 4 prints as 5.
        const size_t len = std::strlen(name) + 16;
        char* text = static_cast<char*>(MEM_ALLOC_RAW(len));
        std::snprintf(text, len, "%s:%d", name, f->line + 1);
        RValue_SetString(item, text);
        MEM_FREE(text);
    }
    // The result takes its own hold on the array before the local one is let go.
    RValue_Assign(&result, &array);
    RValue_FreeIfRef(&array);
}

void ScriptCall_RegisterBuiltins()
{
    // Once per builtin table: a restart frees the table and registers again.
    int existing = -1;
    if (Code_FunctionIdByName("debug_get_callstack", &existing)) return;
    Code_Function_Add("debug_get_callstack", F_DebugGetCallstack, -1);
}
