/*
 * Makes script objects and arrays, calls method values, runs `new`, and registers the builtins
 * compiled code uses for these and for operators such as typeof and instanceof. JS_Call settles
 * which self and other a method gets, then JS_CallMethodObject picks the native, compiled or
 * bytecode body. The literal and `new` builtin creates the struct first, turns its constructor
 * argument into a method, links the prototype and runs the constructor with the struct as self.
 * Shared state is PendingNewCount, the script frame chain that names the running function, and the
 * global object, which keeps methods made for scripts.
 */
#include "core/script_object.h"

#include <algorithm>
#include <cstring>

#include "core/array.h"
#include "core/builtin.h"
#include "core/bytecode.h"
#include "core/code_unit.h"
#include "core/error.h"
#include "core/error_object.h"
#include "core/gc.h"
#include "core/instance_service.h"
#include "core/interpreter.h"
#include "core/memory.h"
#include "core/method.h"
#include "core/profiler_service.h"
#include "core/property.h"
#include "core/script_call.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "core/value.h"
#include "core/value_text.h"
#include "platform/console.h"

namespace {

// Releases what result held, so result must already be an initialised value. A null object is
// accepted: F_NullObject passes one.
void SetObjectResult(RValue& result, VVObjectBase* object)
{
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitObject(&result, object);
}

} // namespace

// Result must be initialised by the caller; the callers here set it to undefined first. The
// prototype starts as the shared base struct, which `new` later replaces with the constructor's
// statics.
void JS_NewObject(RValue* result)
{
    VVObjectBase* base = Struct_BasePrototype();
    RValue_NewStruct(result);
    VVObjectBase* o = result->obj;
    o->SetClassName("Object");
    o->SetPropertyHookSet(PROPERTY_HOOKS_DEFAULT);
    o->prototype = base;
    // Setting the prototype stores an object reference by hand, so the collector has to be told
    // about it.
    GC_WriteBarrier(o, base);
}

namespace {

// A method over a bytecode script: its unit runs on copies of the arguments,
// as many as the method's "length" when that is more, the rest undefined.
void CallBytecodeMethod(CInstance* self, CInstance* other, RValue& result, CScriptRef* method, CCode* unit,
                        int32_t argc, RValue* args)
{
    // A "length" that is missing or not numeric counts as 0, so the call then gets exactly the
    // arguments passed.
    const RValue* length = method->FindMemberByName("length");
    const uint32_t k = length ? RValue_Kind(length) : RV_UNSET;
    const int64_t declared = (k == RV_NUMBER || k == RV_INT32 || k == RV_INT64) ? RValue_AsInt64(length) : 0;
    const int32_t n = argc > 0 ? argc : 0;
    // With length 3 and one argument, count is 3: slot 0 is a copy and slots 1 and 2 are
    // undefined. With length 2 and five arguments all five are copied. Padding stops at 65535
    // slots, so a script that sets a huge "length" cannot ask for a block of that size.
    const int32_t count = declared > n ? static_cast<int32_t>(std::min<int64_t>(declared, 0xFFFF)) : n;
    // Frees the copies and their block on every exit, also when the script throws.
    struct Copies {
        RValue* v;
        int32_t count;
        ~Copies()
        {
            for (int32_t i = 0; i < count; ++i) RValue_FreeIfRef(&v[i]);
            if (v) MEM_FREE(v);
        }
    } copies{count ? static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * static_cast<uint64_t>(count))) : nullptr, 0};
    // The struct's own count is the loop variable and grows after a slot is filled. If a copy
    // throws, the destructor therefore releases the finished slots and leaves the uninitialised
    // one alone.
    for (; copies.count < count; ++copies.count) {
        RValue* v = &copies.v[copies.count];
        v->flags = 0;
        if (copies.count < n) RValue_CopyConstruct(v, &args[copies.count]);
        else RValue_InitUndefined(v);
    }
    const ProfilerScope profile(PROFILE_SCRIPT, unit->index);
    VM_ExecCode(unit, self, other, &result, count, copies.v);
}

} // namespace

// Tries the native routine, then the compiled function, then bytecode. A null method, or one with
// no body, does nothing and leaves result as it was. The bound self is not looked at here: callers
// such as JS_Call must already have chosen self and other.
int JS_CallMethodObject(CInstance* self, CInstance* other, RValue& result, CScriptRef* method, int32_t argc,
                        RValue* args)
{
    if (!method) return 0;
    // Roots self for the whole call, because the method body may allocate and set off a
    // collection.
    GCRootScope holder(reinterpret_cast<VVObjectBase*>(self));
    if (method->nativeRoutine) {
        method->nativeRoutine(result, self, other, argc, args);
    } else if (method->compiledFunction) {
        VM_CallCompiled(method->compiledFunction, self, other, result, argc, args);
    } else if (CScript* script = method->script; script && script->code && script->code->code) {
        CallBytecodeMethod(self, other, result, method, script->code, argc, args);
    }
    // Script exceptions travel as C++ exceptions: no status is left behind.
    return 0;
}

// Returns 1, with result untouched, when the value is not callable, and 0 after a call.
int JS_Call(CInstance* self, CInstance* other, RValue& result, const RValue* method, int32_t argc, RValue* args)
{
    if (!Method_IsCallable(method)) return 1;
    auto* m = static_cast<CScriptRef*>(method->obj);
    // A bound method runs on its bound object, and the caller's self becomes other. Called from A
    // with other C, a method bound to B sees self B and other A; an unbound one sees A and C.
    if (RValue_Kind(&m->boundSelf) == RV_OBJECT && m->boundSelf.obj)
        return JS_CallMethodObject(reinterpret_cast<CInstance*>(m->boundSelf.obj), self, result, m, argc, args);
    return JS_CallMethodObject(self, other, result, m, argc, args);
}

// Builds the chain from object to statics to parent statics. A null parentStatics clears the link,
// so statics without a parent end the chain. Either of the first two may be null and is then
// skipped.
void VM_LinkConstructorStatics(CInstance* self, VVObjectBase* statics, VVObjectBase* parentStatics)
{
    auto* object = reinterpret_cast<VVObjectBase*>(self);
    if (object) object->prototype = statics;
    if (statics) statics->prototype = parentStatics;
}

// Returns false for an id that is neither a builtin nor an existing script, before value is
// touched.
bool ScriptObject_MakeFunctionMethod(RValue* value, int32_t id)
{
    // Ids share one number space: builtins run from 0 to the table count, scripts start at
    // FUNCTION_ID_SCRIPT_BASE.
    const bool builtin = id >= 0 && id < Code_Function_Count();
    if (!builtin && (id < FUNCTION_ID_SCRIPT_BASE || !Script_Exists(id))) return false;
    // The builtin `method` makes it, with no bound self, when the builtin
    // library has registered it: the same method object `method` gives.
    if (const int32_t method = Code_Function_FindBuiltin("method"); method >= 0) {
        // Stands for the script call method(undefined, id). Neither argument holds a reference, so
        // nothing has to be released afterwards.
        RValue call[2];
        call[0].flags = call[1].flags = 0;
        RValue_InitUndefined(&call[0]);
        RValue_InitReal(&call[1], id);
        RValue* args[2] = {&call[0], &call[1]};
        VM_CallBuiltin(nullptr, nullptr, *value, 2, method, args);
        // The builtin gives no status, so success is read from what it left in value.
        return Method_IsCallable(value);
    }
    // From here on the method is built by hand, for when `method` is not registered.
    if (builtin) {
        const BuiltinEntry* e = Code_Function_Entry(id);
        VM_MakeNativeMethod(value, e->routine, e->name);
        return true;
    }
    if (id < FUNCTION_ID_SCRIPT_BASE || !Script_Exists(id)) return false;
    CScript* script = Script_GetByIndex(id - FUNCTION_ID_SCRIPT_BASE);
    // Without a compiled function there is nothing to bind, and value stays as the caller passed
    // it.
    if (!script->compiled || !script->compiled->func) return false;
    VM_MakeMethod(value, script->compiled->func, nullptr);
    auto* m = static_cast<CScriptRef*>(value->obj);
    // The compiled name lives as long as the program; the record may not.
    m->name = script->compiled->name;
    // F_NewHVLObject refuses a method that lacks this flag.
    if (script->IsConstructor()) m->flags |= OBJFLAG_CONSTRUCTOR;
    // `new` gives constructed structs this struct as prototype, the same one
    // the constructor's guard installs.
    m->staticStruct = VM_GetFunctionStatics(id);
    GC_WriteBarrier(m, m->staticStruct);
    return true;
}

// ---- internal builtins ------------------------------------------------------------------------------

namespace {

// struct literal and `new`: args[0] the constructor, the rest its arguments.
void F_NewHVLObject(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The struct goes into result before anything else happens. An empty literal is thereby
    // complete, and if an error report further down returns, result still holds a plain struct.
    RValue object;
    object.flags = 0;
    RValue_InitUndefined(&object);
    JS_NewObject(&object);
    RValue_Assign(&result, &object);
    RValue_FreeIfRef(&object);
    if (argc < 1) return;
    VVObjectBase* made = result.obj;

    RValue ctor;
    ctor.flags = 0;
    // Works on a copy, since a script id is replaced by a method below and the caller's argument
    // must stay as it is. Release drops the copy on every exit, including a throw.
    RValue_CopyConstruct(&ctor, &args[0]);
    struct Release {
        RValue* v;
        ~Release() { RValue_FreeIfRef(v); }
    } releaseCtor{&ctor};

    const uint32_t k = RValue_Kind(&ctor);
    if (k == RV_UNSET) JS_ThrowReferenceError("Trying to find a constructor which does not exist");
    // A number or ref at or above the script base names a script and is resolved to a method. A
    // smaller number passes through unchanged and fails the callable check below.
    if ((k == RV_NUMBER || k == RV_INT32 || k == RV_INT64 || k == RV_REF) &&
        (k == RV_REF ? RValue_RefIndex(&ctor) : RValue_AsInt32(&ctor)) >= FUNCTION_ID_SCRIPT_BASE) {
        const int32_t id = k == RV_REF ? RValue_RefIndex(&ctor) : RValue_AsInt32(&ctor);
        const char* name = Script_GetName(id); // without the compiled-name prefix
        VVObjectBase* global = GC_GlobalObject();
        // The global object serves as the cache: the first `new` of a script stores its method
        // under the script's name and later ones find it there. Whatever else sits under that name
        // is taken as the constructor too, so it still has to pass the checks below.
        RValue* member = global ? global->FindMemberByName(name) : nullptr;
        if (member && RValue_Kind(member) != RV_UNSET) {
            RValue_Assign(&ctor, member);
        } else {
            RValue method;
            method.flags = 0;
            RValue_InitUndefined(&method);
            if (ScriptObject_MakeFunctionMethod(&method, id)) {
                if (global) global->AddRValue(name, &method);
                RValue_Assign(&ctor, &method);
            }
            RValue_FreeIfRef(&method);
        }
    }
    // Also catches an id for which no method could be made, as ctor then still holds the number.
    if (!Method_IsCallable(&ctor)) {
        Runtime_ReportError("Trying to construct something that isn't a function");
        return;
    }
    auto* m = static_cast<CScriptRef*>(ctor.obj);
    if (!(m->flags & OBJFLAG_CONSTRUCTOR)) {
        Runtime_ReportError("target function for 'new' must be a constructor");
        return;
    }
    // Replaces the base prototype from JS_NewObject and must precede the constructor call, so the
    // body sees its statics. A null static struct leaves the object without a prototype.
    made->prototype = m->staticStruct;
    if (m->staticStruct) GC_WriteBarrier(made, m->staticStruct);
    // The constructor can run any script, including code that collects, so the new struct is
    // rooted until it returns.
    GCRootScope holder(made);
    // The constructor's other is the method's bound self if there is one, else the self that
    // executed `new`.
    CInstance* callOther = (RValue_Kind(&m->boundSelf) == RV_OBJECT && m->boundSelf.obj)
                               ? reinterpret_cast<CInstance*>(m->boundSelf.obj)
                               : self;
    // Found by function, never through a kept record pointer: methods outlive script tables.
    CScript* script = m->compiledFunction ? VM_GetFunctionRecord(m->compiledFunction) : nullptr;
    if (script && script->compiled) {
        // The name goes on the statics as well as on the struct.
        made->SetClassName(script->compiled->name);
        if (made->prototype) made->prototype->SetClassName(script->compiled->name);
    }
    // Announces exactly one constructor entry and puts the former count back on every exit, also
    // by exception. A `new` nested inside a constructor saves what the outer one left, sets 1 for
    // itself and restores that value.
    struct PendingScope {
        int32_t saved;
        PendingScope() : saved(PendingNewCount) { PendingNewCount = 1; }
        ~PendingScope() { PendingNewCount = saved; }
    } pending;
    // Whatever the constructor returns is released, since `new` answers the struct already in
    // result.
    RValue discarded;
    discarded.flags = 0;
    RValue_InitUndefined(&discarded);
    struct ReleaseDiscarded {
        RValue* v;
        ~ReleaseDiscarded() { RValue_FreeIfRef(v); }
    } releaseDiscarded{&discarded};
    CInstance* newSelf = reinterpret_cast<CInstance*>(made);
    // args[0] is the constructor itself: with argc 3 it receives two arguments, args[1] and
    // args[2].
    const int32_t n = argc - 1;
    if (m->compiledFunction) {
        VM_CallCompiled(m->compiledFunction, newSelf, callOther, discarded, n, args + 1);
    } else {
        JS_CallMethodObject(newSelf, callOther, discarded, m, n, args + 1);
    }
}

// Array literal: elements written last to first, no write owner meanwhile.
void F_NewHVLArray(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ArrayOwnerScope owner(0);
    GCRootScope holder(reinterpret_cast<VVObjectBase*>(self));
    RValue array;
    array.flags = 0;
    RValue_InitUndefined(&array);
    RValue_NewArray(&array, argc);
    for (int i = argc - 1; i >= 0; --i) RValue_Assign(&array.arr->items[i], &args[i]);
    // One bulk barrier after the loop stands for all the element writes.
    GC_WriteBarrierBulk(array.arr->owner);
    RValue_Assign(&result, &array);
    RValue_FreeIfRef(&array);
}

void F_This(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    SetObjectResult(result, reinterpret_cast<VVObjectBase*>(self));
}
void F_Other(RValue& result, CInstance*, CInstance* other, int, RValue*)
{
    SetObjectResult(result, reinterpret_cast<VVObjectBase*>(other));
}
void F_Global(RValue& result, CInstance*, CInstance*, int, RValue*) { SetObjectResult(result, GC_GlobalObject()); }
// Writes the null value field by field, clearing the whole payload. F_NullObject instead stores a
// null object pointer.
void F_Null(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_FreeIfRef(&result);
    result.flags = 0;
    result.kind = RV_NULL;
    result.v64 = 0;
}
void F_NullObject(RValue& result, CInstance*, CInstance*, int, RValue*) { SetObjectResult(result, nullptr); }

// Without an argument the id defaults to -4.
void F_GetInstance(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const int32_t id = argc > 0 ? RValue_AsInt32(&args[0]) : -4;
    SetObjectResult(result, reinterpret_cast<VVObjectBase*>(Instance_FindFirstById(self, other, id)));
}

// Follows JavaScript's names: null is "object" and a callable method is "function". Integers,
// 64-bit ones and refs included, are all "number", and a missing argument or an unset value is
// "undefined".
void F_Typeof(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* name = "undefined";
    if (argc > 0) {
        switch (RValue_Kind(&args[0])) {
        case RV_NUMBER:
        case RV_INT32:
        case RV_INT64:
        case RV_REF:
            name = "number";
            break;
        case RV_STRING:
            name = "string";
            break;
        case RV_UNDEFINED:
        case RV_UNSET:
            name = "undefined";
            break;
        case RV_OBJECT:
            name = Method_IsCallable(&args[0]) ? "function" : "object";
            break;
        case RV_NULL:
            name = "object";
            break;
        case RV_BOOL:
            name = "boolean";
            break;
        default:
            name = "[[unknown]]";
            break;
        }
    }
    RValue_SetString(&result, name);
}

// Builtins receive bit copies of the caller's values: releasing the copy here
// would release the caller's reference a second time. The caller's own
// variable is what becomes undefined (the kit writes `x = undefined`).
void F_Delete(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_SetUndefined(&result); }

// Leaves by C++ exception, so result is not written and the scopes on the way out run their
// destructors. Without an argument the thrown value is undefined.
void F_Throw(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue undefined{};
    undefined.kind = RV_UNDEFINED;
    throw VVHVLException(argc > 0 ? args[0] : undefined);
}

// The static struct of the compiled function now running (the innermost frame).
VVObjectBase* RunningStatics()
{
    // Reads through the pointer because the head may have been redirected to the compiled code's
    // own. The answer is null when no frame is linked or the innermost frame's name is not a
    // script's, as with a builtin's frame.
    ScriptStackFrame* f = *g_ppScriptStackHead;
    if (!f || !f->name) return nullptr;
    const int index = Script_FindIndex(f->name);
    return index < 0 ? nullptr : VM_GetFunctionStatics(FUNCTION_ID_SCRIPT_BASE + index);
}

// Static inheritance: the running function's statics take the statics of the
// script named by id (or index) as prototype.
void F_CopyStatic(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetUndefined(&result);
    VVObjectBase* own = RunningStatics();
    if (!own || argc < 1) return;
    int32_t id = RValue_AsInt32(&args[0]);
    // Accepts both forms: index 7 becomes FUNCTION_ID_SCRIPT_BASE + 7, while a full id is left as
    // it is.
    if (id < FUNCTION_ID_SCRIPT_BASE) id += FUNCTION_ID_SCRIPT_BASE;
    VVObjectBase* parent = VM_GetFunctionStatics(id);
    // A parent without statics clears the prototype, and then no barrier is needed.
    own->prototype = parent;
    if (parent) GC_WriteBarrier(own, parent);
}

// Self takes the running function's statics as prototype.
void F_SetStatic(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    RValue_SetUndefined(&result);
    VVObjectBase* statics = RunningStatics();
    auto* object = reinterpret_cast<VVObjectBase*>(self);
    // Without a self or running statics the call has no effect beyond an undefined result.
    if (!object || !statics) return;
    object->prototype = statics;
    GC_WriteBarrier(object, statics);
}

void F_Print(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc > 0) {
        ValueText text(&args[0]);
        // The text is passed as an argument, not as the format, so percent signs in script strings
        // print literally.
        g_DebugConsole.Output("%s", text.Text());
    }
    RValue_SetUndefined(&result);
}

// Registered under four names. Values of any kind are turned to text first; result is left alone.
void F_Fail(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        Runtime_ReportErrorText("");
        return;
    }
    ValueText text(&args[0]);
    Runtime_ReportErrorText(text.Text());
}

// Sets the game's handler of uncaught exceptions; answers the previous one.
void F_ExceptionUnhandledHandler(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Error_ExceptionUnhandledHandler(result, argc, args);
}

// Object literal of name/value pairs; a trailing name without a value is ignored.
void F_NewObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue object;
    object.flags = 0;
    RValue_InitUndefined(&object);
    JS_NewObject(&object);
    VVObjectBase* o = object.obj;
    GCRootScope holder(o);
    // With argc 5 the pairs are (0,1) and (2,3), and args[4] is dropped. A repeated name finds its
    // existing cell, so the later value wins.
    for (int i = 0; i + 1 < argc; i += 2) {
        RValue* cell = o->FindOrCreateMemberByName(RValue_GetText(&args[i]));
        if (!cell) continue;
        Struct_StoreMember(o, cell, &args[i + 1]);
        // Marks the member as an ordinary one: enumerable, configurable and writable.
        cell->flags = RV_FLAG_ENUMERABLE | RV_FLAG_CONFIGURABLE | RV_FLAG_WRITABLE;
    }
    RValue_Assign(&result, &object);
    RValue_FreeIfRef(&object);
}

// `new` through a function object's construct hook.
void F_New(RValue& result, CInstance*, CInstance* other, int argc, RValue* args)
{
    // Unlike F_NewHVLObject this creates nothing itself: the hook receives result and the
    // remaining arguments. After a reported error result is unchanged.
    if (argc < 1) return;
    const uint32_t k = RValue_Kind(&args[0]);
    if (k == RV_UNSET) JS_ThrowReferenceError("Trying to find a constructor which does not exist");
    if (k != RV_OBJECT) {
        Runtime_ReportError("Trying to construct something which isn't an object");
        return;
    }
    VVObjectBase* target = args[0].obj;
    // The kind test must come before the cast to CScriptRef, which is valid for method objects
    // alone.
    if (!target || target->OBJECT_KIND != OBJKIND_METHOD) {
        Runtime_ReportError("Trying to construct something that isn't a function");
        return;
    }
    auto* function = static_cast<CScriptRef*>(target);
    if (!function->constructHook) {
        Runtime_ReportError("Trying to construct something that does not have a constructor");
        return;
    }
    // Keeps the function alive while its hook runs.
    GCRootScope holder(function);
    function->constructHook(&result, function, other, argc - 1, args + 1);
}

// `left instanceof right` as (right, left), through the has-instance hook.
void F_Instanceof(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Stands in for a missing operand, so that it raises the same reference error as an unset one.
    // With both missing, the left side is reported.
    RValue unset;
    unset.flags = 0;
    RValue_InitUnset(&unset);
    const RValue* right = argc > 0 ? &args[0] : &unset;
    const RValue* left = argc > 1 ? &args[1] : &unset;
    if (RValue_Kind(left) == RV_UNSET) JS_ThrowReferenceError("lhs of instanceof does not exist");
    if (RValue_Kind(right) == RV_UNSET) JS_ThrowReferenceError("rhs of instanceof does not exist");
    RValue_FreeIfRef(&result);
    result.flags = 0;
    // False is stored before the checks, so an error report that returns leaves a proper boolean
    // behind.
    RValue_InitBool(&result, 0);
    if (RValue_Kind(right) != RV_OBJECT || !right->obj) {
        Runtime_ReportError("Trying to look for instances of something which isn't an object");
        return;
    }
    if (right->obj->OBJECT_KIND != OBJKIND_METHOD) {
        Runtime_ReportError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    auto* function = static_cast<CScriptRef*>(right->obj);
    if (!function->hasInstanceHook) {
        Runtime_ReportError("Trying to find instances of something which isn't a function (1)");
        return;
    }
    // The hook answers 1 for an instance and 2 when the left value is not an object; other answers
    // count as false.
    const int answer = function->hasInstanceHook(function, left);
    if (answer == 2) {
        Runtime_ReportError("Left-hand side of instanceof is not an object");
        return;
    }
    RValue_InitBool(&result, answer == 1);
}

// An accessor object: the second argument the getter, the first the setter.
void F_NewProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    VVObjectBase* accessor = VVObjectBase::Allocate(0, RV_UNSET, OBJKIND_ACCESSOR, false);
    GCRootScope holder(accessor);
    const struct {
        int32_t slot;
        int argument;
    } parts[] = {{JS_SLOT_GETTER, 1}, {JS_SLOT_SETTER, 0}};
    for (const auto& part : parts) {
        // A part that is missing or not an object gets no slot at all. With argc 1 only the setter
        // can be present.
        if (part.argument >= argc || RValue_Kind(&args[part.argument]) != RV_OBJECT || !args[part.argument].obj) continue;
        RValue* cell = accessor->GetOrCreateSlot(part.slot);
        cell->flags = 0;
        // The cell is filled by hand with the object pointer under kind RV_ACCESSOR, hence the
        // explicit barrier after it.
        cell->kind = RV_ACCESSOR;
        cell->obj = args[part.argument].obj;
        GC_WriteBarrier(accessor, cell->obj);
    }
    SetObjectResult(result, accessor);
}

} // namespace

void JS_RegisterInternalBuiltins()
{
    // Once per builtin table: a restart frees the table and registers again.
    int existing = -1;
    // The first name added marks the whole set as present; the id found is not used.
    if (Code_FunctionIdByName("@@NewHVLObject@@", &existing)) return;
    // In this order: compiled code calls them by table index.
    Code_Function_Add("@@NewHVLObject@@", F_NewHVLObject, 0, true);
    Code_Function_Add("@@NewHVLArray@@", F_NewHVLArray, 0, true);
    Code_Function_Add("@@This@@", F_This, 0, true);
    Code_Function_Add("@@Global@@", F_Global, 0, true);
    // These two registration calls sit among the entries on purpose: moving them, or inserting a
    // builtin earlier in the list, shifts the table index of what follows.
    VM_RegisterTryHooks();
    Code_Function_Add("@@throw@@", F_Throw, 1, true);
    VM_RegisterTryFinishers();
    Code_Function_Add("$PRINT", F_Print, 1, true);
    Code_Function_Add("$FAIL", F_Fail, 1, true);
    Code_Function_Add("$ERROR", F_Fail, 1, true);
    Code_Function_Add("ERROR", F_Fail, 1, true);
    Code_Function_Add("testFailed", F_Fail, 1, true);
    Code_Function_Add("@@typeof@@", F_Typeof, 1, true);
    Code_Function_Add("@@new@@", F_New, 1, true);
    Code_Function_Add("@@delete@@", F_Delete, 1, true);
    Code_Function_Add("exception_unhandled_handler", F_ExceptionUnhandledHandler, 1, true);
    Code_Function_Add("@@instanceof@@", F_Instanceof, 2, true);
    Code_Function_Add("@@Null@@", F_Null, 0, true);
    Code_Function_Add("@@NullObject@@", F_NullObject, 0, true);
    Code_Function_Add("@@Other@@", F_Other, 0, true);
    Code_Function_Add("@@GetInstance@@", F_GetInstance, 1, true);
    // Same routine as @@Global@@, under a second name with its own table index.
    Code_Function_Add("@@GlobalScope@@", F_Global, 0, true);
    Code_Function_Add("@@NewObject@@", F_NewObject, 0, true);
    Code_Function_Add("@@NewProperty@@", F_NewProperty, 0, true);
    Code_Function_Add("@@CopyStatic@@", F_CopyStatic, 1, true);
    Code_Function_Add("@@SetStatic@@", F_SetStatic, 1, true);
}
