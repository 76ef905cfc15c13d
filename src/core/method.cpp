/*
 * Builds the script values that wrap a callable, compiled or native, and the weak references
 * scripts read through a "ref" property. A new method object takes the shared prototype in its
 * constructor, then the factory fills in what it runs, its bound self and its static struct. Calls
 * come back through Method_CallSelf, which picks the self and hands over to the general call path.
 * A weak reference and its target know each other, so the link has to be undone on both sides when
 * either changes.
 */
#include "core/method.h"

#include <cstring>

#include "core/array.h"
#include "core/error.h"
#include "core/function_object.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/script_call.h"
#include "core/script_object.h"
#include "core/script_table.h"

namespace {

// Null until Method_GetPrototype first runs, and again after Method_ForgetPrototype.
VVObjectBase* s_methodPrototype = nullptr;

// As a method of the prototype it receives the function object itself as self, hence the cast back
// to an object.
void FunctionToStringRoutine(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    Function_ToString(&result, reinterpret_cast<VVObjectBase*>(self));
}

// Overwrites the value without releasing what it held, so the caller must pass one that owns
// nothing.
void MakeMethodValue(RValue* value, CScriptRef* m)
{
    value->flags = 0;
    value->kind = RV_OBJECT;
    value->obj = m;
}

} // namespace

// ---- methods --------------------------------------------------------------------------------------

CScriptRef::CScriptRef(int32_t n, uint32_t k) : VVObjectBase(n, k)
{
    scope.v64 = 0;
    scope.flags = 0;
    scope.kind = RV_UNSET;
    boundSelf = scope;
    Register(OBJKIND_METHOD);
    prototype = Method_GetPrototype();
    // The barrier reports the new reference to the collector; each object stored into a method
    // here is followed by one.
    GC_WriteBarrier(this, prototype);
}

CScriptRef::~CScriptRef()
{
    RValue_FreeIfRef(&scope);
    RValue_FreeIfRef(&boundSelf);
}

// A field added to hold a value or object must be reported here as well, or the collector will not
// learn of the reference through this method.
void CScriptRef::VisitReferences(GCVisitor& v)
{
    v.Value(&scope);
    v.Value(&boundSelf);
    v.Object(staticStruct);
    VVObjectBase::VisitReferences(v);
}

// Drops the members and the static struct; scope and boundSelf are released by the destructor.
void CScriptRef::Free(bool keepSmallMap)
{
    PreFree();
    FreeMembers(keepSmallMap, nullptr);
    staticStruct = nullptr;
}

// Unlike Free, does not run PreFree, and passes the collector's hand-off context on to
// FreeMembers.
void CScriptRef::FreeDeferred(bool keepSmallMap, GCHandOff* context)
{
    FreeMembers(keepSmallMap, context);
    staticStruct = nullptr;
}

VVObjectBase* Method_GetPrototype()
{
    if (s_methodPrototype) return s_methodPrototype;
    // Stored before its "toString" is made: that function's own prototype is this object.
    VVObjectBase* p = VVObjectBase::Allocate(g_InstanceVariableCount, RV_UNSET, OBJKIND_PROTOTYPE, false);
    p->SetClassName("[[Method]]");
    s_methodPrototype = p;
    GCObjectContainer_Keep(p);
    // A function object as the object layer makes them ("length" 0, no name).
    RValue fn;
    MakeMethodValue(&fn, JS_NewFunctionObject(FunctionToStringRoutine, 0, false));
    p->AddRValue("toString", &fn, RV_FLAG_CONFIGURABLE | RV_FLAG_WRITABLE);
    return p;
}

bool Method_IsPrototype(const VVObjectBase* object) { return object && object == s_methodPrototype; }

// Only clears the pointer: the next Method_GetPrototype builds a new prototype, and
// Method_IsPrototype no longer recognises the old one.
void Method_ForgetPrototype() { s_methodPrototype = nullptr; }

void VM_MakeMethod(RValue* value, ScriptFunction function, VVObjectBase* self)
{
    CScriptRef* m = new CScriptRef(g_InstanceVariableCount, RV_UNSET);
    // Without a self, boundSelf stays unset and Method_CallSelf uses the self of the call instead.
    if (self) {
        m->boundSelf.kind = RV_OBJECT;
        m->boundSelf.obj = self;
        GC_WriteBarrier(m, self);
    }
    m->compiledFunction = function;
    // The function's script record gives the constructor flag and the static
    // struct, the one the function's own statics and its constructor use; a
    // struct made here is named after the function.
    if (CScript* record = function ? VM_GetFunctionRecord(function) : nullptr) {
        if (record->IsConstructor()) m->flags |= OBJFLAG_CONSTRUCTOR;
        VVObjectBase* statics = record->statics;
        if (!statics) {
            statics = VM_GetFunctionStatics(FUNCTION_ID_SCRIPT_BASE + Script_IndexOf(record));
            // Named only when the struct returned is the one the record now holds, so a struct
            // from elsewhere keeps its name.
            if (statics == record->statics)
                statics->SetClassName(record->compiled ? record->compiled->name : record->name);
        }
        m->staticStruct = statics;
        GC_WriteBarrier(m, statics);
    }
    MakeMethodValue(value, m);
}

void VM_MakeNativeMethod(RValue* value, BuiltinRoutine routine, const char* name)
{
    CScriptRef* m = new CScriptRef(g_InstanceVariableCount, RV_UNSET);
    m->nativeRoutine = routine;
    m->SetClassName("Function");
    m->name = name;
    MakeMethodValue(value, m);
}

bool Method_IsCallable(const RValue* v)
{
    return RValue_Kind(v) == RV_OBJECT && v->obj && v->obj->OBJECT_KIND == OBJKIND_METHOD;
}

// Gives "function" for a null object, another kind of object, or a method with no name or an empty
// one.
void Function_ToString(RValue* result, VVObjectBase* function)
{
    const char* name = nullptr;
    if (function && function->OBJECT_KIND == OBJKIND_METHOD) name = static_cast<CScriptRef*>(function)->name;
    if (!name || !*name) {
        RValue_SetString(result, "function");
        return;
    }
    const size_t n = std::strlen(name);
    // Nine characters of "function " plus the terminator make the 10: for "abs", n is 3 and 13
    // bytes hold "function abs" and its zero, which the second copy brings along.
    char* text = static_cast<char*>(MEM_ALLOC_RAW(n + 10));
    std::memcpy(text, "function ", 9);
    std::memcpy(text + 9, name, n + 1);
    RValue_SetString(result, text);
    MEM_FREE(text);
}

// ---- weak references -------------------------------------------------------------------------------

// A weak reference is one block of the 128-byte pool.
static_assert(sizeof(CWeakRef) <= 128, "a weak reference must fit one 128-byte pool block");

CWeakRef::CWeakRef() : VVObjectBase(0, RV_UNSET)
{
    Register(OBJKIND_WEAKREF);
    InitStructObject(this);
    SetClassName("WeakRef");
    VVObjectBase* prop =
        VM_MakeNativeProperty(this, reinterpret_cast<void*>(&CWeakRef_GetRef), nullptr);
    // An object that is not extensible gets no "ref" property.
    if (flags & OBJFLAG_EXTENSIBLE) AddObject("ref", prop, 0);
}

CWeakRef::~CWeakRef()
{
    if (target) target->RemoveWeakRef(this);
    target = nullptr;
}

// Unregisters from the target before the members go; clearing the pointer keeps the destructor
// from unregistering a second time.
void CWeakRef::PreFree()
{
    if (target) target->RemoveWeakRef(this);
    target = nullptr;
    VVObjectBase::PreFree();
}

void CWeakRef::Free(bool keepSmallMap)
{
    PreFree();
    FreeMembers(keepSmallMap, nullptr);
}

void CWeakRef::FreeDeferred(bool keepSmallMap, GCHandOff* context) { FreeMembers(keepSmallMap, context); }

// Handles only the old side: it leaves the previous target's list but does not join the new one,
// so the caller must follow with AddWeakRef, as WeakRef_Create does. Setting the same target again
// keeps its registration.
void CWeakRef::SetTarget(VVObjectBase* object)
{
    if (target && target != object) target->RemoveWeakRef(this);
    target = object;
}

CWeakRef* WeakRef_Create(VVObjectBase* target)
{
    CWeakRef* w = new CWeakRef();
    if (target) {
        w->SetTarget(target);
        target->AddWeakRef(w);
    }
    return w;
}

void CWeakRef_GetRef(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // A read without an index arrives as ARRAY_INDEX_NONE; any other index is an error and leaves
    // result untouched.
    const int64_t index = argc > 0 ? args[0].v64 : ARRAY_INDEX_NONE;
    if (index != ARRAY_INDEX_NONE) {
        Runtime_ReportError("trying to index a property which is not an array");
        return;
    }
    auto* w = reinterpret_cast<VVObjectBase*>(self);
    VVObjectBase* target = (w && w->OBJECT_KIND == OBJKIND_WEAKREF) ? static_cast<CWeakRef*>(w)->target : nullptr;
    // The old content is released before being overwritten; a cleared target or a self of another
    // kind then reads as undefined.
    RValue_FreeIfRef(&result);
    result.flags = 0;
    if (target) RValue_InitObject(&result, target);
    else RValue_InitUndefined(&result);
}

// A value that is not callable leaves result undefined and raises no error here. A bound self wins
// over the caller's: a method bound to A and called from B runs with A as self and B as other,
// while an unbound one gets B for both.
void Method_CallSelf(VVObjectBase* self, RValue* result, const RValue* method, int argc, RValue* args)
{
    RValue_SetUndefined(result);
    if (!Method_IsCallable(method)) return;
    CScriptRef* m = static_cast<CScriptRef*>(method->obj);
    VVObjectBase* callSelf = (RValue_Kind(&m->boundSelf) == RV_OBJECT && m->boundSelf.obj) ? m->boundSelf.obj : self;
    // Native, compiled or byte code, as every method call runs it.
    JS_CallMethodObject(reinterpret_cast<CInstance*>(callSelf), reinterpret_cast<CInstance*>(self), *result, m, argc,
                        args);
}
