/*
 * Implements the builtins that test, convert and describe script values, make and call methods,
 * and watch objects through weak references. A builtin answers through result; several return
 * without touching it, which stands for undefined. MakeScriptMethod builds methods over script
 * records, and F_Method keeps the unbound ones it makes from ids in a cache. That cache belongs to
 * one statics epoch and is dropped by Type_ForgetMethodCache or when the epoch changes. The
 * registration functions at the end enter the builtins in the function table, whose indices are
 * also valid function ids.
 */
#include "builtins/type.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "builtins/argpad.h"
#include "builtins/asset_service.h"
#include "builtins/ds_registry.h"
#include "builtins/file_service.h"
#include "builtins/runner_service.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/code_unit.h"
#include "core/debugger_service.h"
#include "core/error.h"
#include "core/function_object.h"
#include "core/gc.h"
#include "core/graphics_service.h"
#include "core/hash_map.h"
#include "core/instance_service.h"
#include "world/instance.h"
#include "world/particle_service.h"
#include "core/js_value.h"
#include "core/method.h"
#include "core/object.h"
#include "core/script_call.h"
#include "core/script_object.h"
#include "core/script_table.h"
#include "core/utf8.h"
#include "core/value.h"

namespace {

// The method cache and the statics epoch it belongs to.
IntHashMap<VVObjectBase*>* s_methodCache = nullptr;
// Has a meaning only while s_methodCache is not null; MethodCache sets the two together.
int32_t s_methodCacheEpoch = 0;

// Ids with this bit are refused before the script lookup; otherwise 16777216 would be read as
// place 16677216 of the script table. Small negative ids such as -2 have the bit set too and are
// refused with them.
constexpr int32_t kFunctionIdBit24 = 1 << 24;

// ---- small helpers -----------------------------------------------------------------------------

void SetObject(RValue& result, VVObjectBase* object)
{
    // The old value is released first, since overwriting it would lose the reference it holds.
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitObject(&result, object);
}

void SetBool(RValue& result, bool b) { RValue_AssignBool(&result, b ? 1 : 0); }

bool IsObjectOfKind(const RValue* v, int32_t kind)
{
    return RValue_Kind(v) == RV_OBJECT && v->obj && v->obj->OBJECT_KIND == kind;
}

// Reads a real with errors suppressed; the suppress and pending flags are
// restored afterwards, also when the read unwinds.
class QuietErrors {
public:
    // The old flags are saved rather than assumed to be false, so holders can nest and an error
    // that was pending before the read is still pending after it.
    QuietErrors() : m_suppress(g_bSuppressErrors), m_pending(g_bErrorPending) { g_bSuppressErrors = true; }
    ~QuietErrors()
    {
        g_bSuppressErrors = m_suppress;
        g_bErrorPending = m_pending;
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    bool m_suppress;
    bool m_pending;
};

double QuietReal(const RValue* args, int index)
{
    QuietErrors quiet;
    // The value is read while quiet is alive; the flags come back only when the function returns.
    return Arg_GetReal(args, index);
}

// The script record of a method: its byte-code script, else the record bound
// to its compiled function; null for native routines.
CScript* MethodRecord(const CScriptRef* m)
{
    if (m->script) return m->script;
    if (m->compiledFunction) return VM_GetFunctionRecord(m->compiledFunction);
    return nullptr;
}

// The script record a function id names (scripts from 100000, code indices below).
CScript* RecordOfId(int32_t id)
{
    // Id 100003 means place 3 of the script table, while id 42 is looked up as a code index.
    if (id >= FUNCTION_ID_SCRIPT_BASE) return Script_GetByIndex(id - FUNCTION_ID_SCRIPT_BASE);
    return Script_GetFunctionRecord(id);
}

// 100000 + the record's place in the script table, or -1.
int32_t ScriptIdOfRecord(const CScript* record)
{
    // The scan runs from the end, as in Method_GetFunctionIndex, so a record standing in two
    // places would give the higher id.
    for (int32_t i = Script_Count() - 1; i >= 0; --i)
        if (Script_GetByIndex(i) == record) return FUNCTION_ID_SCRIPT_BASE + i;
    return -1;
}

// The cache of this run's statics: a new script table empties it.
IntHashMap<VVObjectBase*>& MethodCache()
{
    // Cached methods point at static structs of their own epoch, so after a change the whole cache
    // goes, not single entries.
    if (s_methodCache && s_methodCacheEpoch != VM_FunctionStaticsEpoch) Type_ForgetMethodCache();
    if (!s_methodCache) {
        s_methodCache = new IntHashMap<VVObjectBase*>(8);
        s_methodCacheEpoch = VM_FunctionStaticsEpoch;
    }
    return *s_methodCache;
}

void CacheMethod(int32_t id, VVObjectBase* method)
{
    // The map holds bare pointers, so the method is also registered with the collector's
    // container. Type_ForgetMethodCache takes it out again, once for each entry. Insert only after
    // a failed lookup, as F_Method does; replacing an entry would leave the old method registered
    // with nothing left to remove it.
    MethodCache().Insert(id, method);
    GCObjectContainer_Keep(method);
}

void BindSelf(CScriptRef* m, VVObjectBase* self)
{
    // Without a self the method keeps the boundSelf it was created with. The write barrier follows
    // the store so that the collector learns of the new link from the method to its self.
    if (!self) return;
    RValue_FreeIfRef(&m->boundSelf);
    m->boundSelf.flags = 0;
    RValue_InitObject(&m->boundSelf, self);
    GC_WriteBarrier(m, self);
}

// A new method over a script record: name and function from the record, the
// record's static struct (made on first use and named after the function),
// the constructor flag and the bound self.
void MakeScriptMethod(RValue& result, CScript* record, VVObjectBase* self)
{
    RValue made;
    made.flags = 0;
    VM_MakeMethod(&made, nullptr, nullptr);
    auto* m = static_cast<CScriptRef*>(made.obj);
    m->SetClassName("method");
    m->name = record->name;
    // The method gets one target, its byte-code script or its compiled function. MethodRecord
    // reads them back in the same order when this method is later passed to method() itself.
    if (record->code) m->script = record;
    else if (record->compiled) m->compiledFunction = record->compiled->func;
    // Taken before the statics are looked up: record->statics is filled further down and could
    // then no longer show that this is the first use, when the struct gets its name.
    const bool fresh = record->statics == nullptr;
    const int32_t id = ScriptIdOfRecord(record);
    // A record outside the script table has no id to look up, so it offers only the struct it
    // already has; if that is null, the method gets no static struct.
    VVObjectBase* statics = id >= 0 ? VM_GetFunctionStatics(id) : record->statics;
    if (statics) {
        if (fresh) statics->SetClassName(record->name);
        // The record, its code and the method all point to the same struct, so methods made later
        // from this record share its static variables.
        if (!record->statics) record->statics = statics;
        if (record->code && !record->code->statics) record->code->statics = statics;
        m->staticStruct = statics;
        GC_WriteBarrier(m, statics);
    }
    if (record->IsConstructor()) m->flags |= OBJFLAG_CONSTRUCTOR;
    BindSelf(m, self);
    SetObject(result, m);
}

// The callable test of the script object layer: method objects, and numbers or
// script references naming a builtin or an existing script.
bool IsCallableValue(const RValue* v)
{
    int32_t id;
    switch (RValue_Kind(v)) {
    case RV_OBJECT:
        return v->obj && v->obj->OBJECT_KIND == OBJKIND_METHOD;
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
        // Numbers of these four kinds are read as function ids, a boolean included.
        id = RValue_AsInt32(v);
        break;
    case RV_REF:
        if (RValue_RefTag(v) != REFKIND_SCRIPT) return false;
        id = RValue_RefIndex(v);
        break;
    default:
        return false;
    }
    // With 3000 builtins, id 2999 is callable, 3000 is not, and 100000 is callable only if that
    // script exists. Ids between the two ranges name nothing.
    if (id >= 0 && id < Code_Function_Count()) return true;
    return id >= FUNCTION_ID_SCRIPT_BASE && Script_Exists(id);
}

// ---- kind tests ---------------------------------------------------------------------------------

template <uint32_t Kind>
void IsKind(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // Compares the stored kind exactly: an int32 value is not is_real, although is_numeric accepts
    // it.
    SetBool(result, a.get()[0].kind == Kind);
}

void F_IsNumeric(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const uint32_t k = RValue_Kind(a.get());
    // A reference counts as numeric here, so is_numeric and is_handle are both true for it.
    SetBool(result, k == RV_NUMBER || k == RV_INT32 || k == RV_INT64 || k == RV_BOOL || k == RV_REF);
}

void F_IsHandle(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    SetBool(result, RValue_Kind(a.get()) == RV_REF);
}

void F_IsStruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const RValue* v = a.get();
    // Everything held as an object except an instance counts, so methods and weak references are
    // structs for this test too.
    SetBool(result, v->kind == RV_OBJECT && v->obj && v->obj->OBJECT_KIND != OBJKIND_INSTANCE);
}

void F_IsMethod(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const RValue* v = a.get();
    // Only a method held as an object passes; a bare function id, which is_callable accepts, does
    // not.
    SetBool(result, v->kind == RV_OBJECT && Method_IsCallable(v));
}

void F_IsCallable(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    SetBool(result, IsCallableValue(a.get()));
}

void F_IsNan(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const RValue* v = a.get();
    bool nan;
    switch (v->kind) {
    case RV_STRING: {
        double d;
        // A string counts as NaN when it does not parse as a number, so "abc" gives true and "12"
        // gives false. A string without text counts as NaN too.
        nan = !v->str || !v->str->m_text || !Text_ParseReal(v->str->m_text, &d);
        break;
    }
    case RV_ARRAY:
    case RV_UNDEFINED:
    case RV_OBJECT:
        nan = true;
        break;
    default:
        // The remaining kinds are read as a real with errors suppressed, so that asking about an
        // odd value does not stop the script.
        nan = std::isnan(QuietReal(v, 0));
        break;
    }
    SetBool(result, nan);
}

void F_IsInfinity(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    SetBool(result, std::isinf(QuietReal(a.get(), 0)));
}

void F_Typeof(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (RValue_Kind(a.get()) == RV_UNSET) {
        Runtime_ReportError("typeof : argument is unset");
        return;
    }
    RValue_SetString(&result, RValue_KindName(a.get()));
}

// The name instanceof gives a struct: its prototype's class name, else its own.
const char* StructInstanceName(VVObjectBase* o)
{
    const char* name = o->prototype ? o->prototype->ClassName() : o->ClassName();
    if (!name) return o == GC_GlobalObject() ? "global" : "<unknown>";
    // The prefix has 10 characters and the skip takes one more, so "hvl_Script_Enemy" becomes
    // "Enemy". The length test keeps the skip from passing the terminator when the name is the
    // prefix alone. The next test needs the shortened name: "hvl_Script____struct___7" first
    // becomes "___struct___7" and then gives "struct".
    if (std::strncmp(name, "hvl_Script", 10) == 0 && std::strlen(name) >= 11) name += 11;
    if (std::strncmp(name, "___struct___", 12) == 0) return "struct";
    return name;
}

void F_Instanceof(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        Runtime_ReportError("too many arguments to instanceof");
        return;
    }
    const RValue* v = &args[0];
    // A value that is not an object raises no error here and leaves result as it was.
    if (RValue_Kind(v) != RV_OBJECT || !v->obj) return;
    switch (v->obj->OBJECT_KIND) {
    case OBJKIND_STRUCT:
        RValue_SetString(&result, StructInstanceName(v->obj));
        return;
    case OBJKIND_INSTANCE:
        RValue_SetString(&result, "instance");
        return;
    case OBJKIND_ACCESSOR:
        RValue_SetString(&result, "accessor");
        return;
    case OBJKIND_METHOD:
        RValue_SetString(&result, "function");
        return;
    case OBJKIND_WEAKREF:
        RValue_SetString(&result, "weakref");
        return;
    default:
        return;
    }
}

bool SameName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// The constructor's name for is_instanceof, or null when it names nothing.
const char* ConstructorName(const RValue* args, int index)
{
    const RValue* c = &args[index];
    if (RValue_Kind(c) == RV_OBJECT) {
        // An object must be a method with a script record to name a constructor; a method around a
        // native routine has no record and gives null. Other values are read as ids, where a
        // builtin index gives the builtin's own name.
        if (!IsObjectOfKind(c, OBJKIND_METHOD)) return nullptr;
        CScript* record = MethodRecord(static_cast<const CScriptRef*>(c->obj));
        return record ? record->name : nullptr;
    }
    const int32_t id = Arg_GetInt32(args, index);
    if (id == -1) return nullptr;
    if (id >= 0 && id < Code_Function_Count()) return Code_Function_Entry(id)->name;
    if (id & kFunctionIdBit24) return nullptr;
    CScript* record = RecordOfId(id);
    return record ? record->name : nullptr;
}

void F_IsInstanceof(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    // Set before the checks, so the early return below already answers false.
    SetBool(result, false);
    const char* name = ConstructorName(a.get(), 1);
    const RValue* v = a.get();
    if (!name || RValue_Kind(v) != RV_OBJECT || !v->obj) return;
    VVObjectBase* o = v->obj;
    bool match = false;
    switch (o->OBJECT_KIND) {
    case OBJKIND_STRUCT:
        // The walk starts at the prototype, not at the struct itself, and compares names rather
        // than objects. With prototypes named "Child" and then "Parent", both names match, the
        // second one on the second step.
        for (VVObjectBase* p = o->prototype; p && !match; p = p->prototype) match = SameName(p->ClassName(), name);
        break;
    case OBJKIND_INSTANCE: {
        // An instance matches only the name of its own object; parent objects are not looked at.
        const ObjectInfo* object = ObjectInfo_Find(static_cast<CInstance*>(o)->objectIndex);
        match = object && SameName(object->name, name);
        break;
    }
    case OBJKIND_METHOD:
        match = SameName(name, "function");
        break;
    case OBJKIND_ACCESSOR:
        match = SameName(name, "accessor");
        break;
    case OBJKIND_WEAKREF:
        match = SameName(name, "weakref");
        break;
    default:
        break;
    }
    SetBool(result, match);
}

// ---- conversions ---------------------------------------------------------------------------------

void F_Real(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const RValue* v = a.get();
    const double d = RValue_Kind(v) == RV_NUMBER ? v->val : RValue_AsReal(v);
    RValue_AssignReal(&result, d);
}

void F_Bool(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    SetBool(result, RValue_AsBool(a.get()));
}

void F_Int64(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignInt64(&result, RValue_AsInt64(a.get()));
}

void F_Ptr(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int64_t p = RValue_AsPtr(a.get());
    RValue_FreeIfRef(&result);
    result.flags = 0; // a plain pointer: releasing it never destroys the pointee
    result.kind = RV_PTR;
    result.v64 = p;
}

// A memory-manager text copy, freed on every exit.
class TextCopy {
public:
    explicit TextCopy(const char* text) : m_text(VM_StrDup(text)) {}
    ~TextCopy() { VM_Free(m_text); }
    TextCopy(const TextCopy&) = delete;
    TextCopy& operator=(const TextCopy&) = delete;
    char* get() const { return m_text; }

private:
    char* m_text;
};

void F_HandleParse(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* text = Arg_GetString(a.get(), 0);
    if (!text || std::strncmp(text, "ref ", 4) != 0) return;
    // The parse cuts the text by writing zeros into it, so it works on a copy and leaves the
    // argument's string alone. In "ref KIND 12 more" the first cut isolates KIND and the second
    // isolates 12.
    TextCopy copy(text);
    char* kindName = copy.get() + 4;
    char* space = std::strchr(kindName, ' ');
    if (!space) return;
    *space = '\0';
    const int32_t tag = static_cast<int32_t>(RefKind_FromName(kindName));
    char* indexText = space + 1;
    if (char* end = std::strchr(indexText, ' ')) *end = '\0';
    // strtoll gives 0 when no digits are found, so index text such as "x" is checked as index 0.
    const int32_t index = static_cast<int32_t>(std::strtoll(indexText, nullptr, 10));
    if (RefKind_IsValidIndex(tag, index)) RValue_InitRefTag(&result, static_cast<uint32_t>(tag), index);
}

void F_Chr(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const uint32_t c = static_cast<uint32_t>(Arg_GetInt32(a.get(), 0));
    // Room for the longest UTF-8 form, four bytes, and a terminator that is already there because
    // the buffer starts zeroed.
    char buf[5] = {};
    char* end = buf;
    UTF8_WriteChar(end, c);
    RValue_SetString(&result, buf);
}

void F_AnsiChar(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // Only the low byte counts: 321 gives 65, which is "A". Values from 128 to 255 yield a single
    // raw byte, not a UTF-8 sequence as chr writes; 0 and 256 yield an empty string.
    const char buf[2] = {static_cast<char>(Arg_GetInt32(a.get(), 0) & 0xFF), '\0'};
    RValue_SetString(&result, buf);
}

void F_Ord(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* text = Arg_GetString(a.get(), 0);
    RValue_AssignReal(&result, (!text || !*text) ? 0.0 : static_cast<double>(UTF8_PeekChar(text)));
}

// ---- methods --------------------------------------------------------------------------------------

} // namespace

// Settles the self first, then the function, which may be a method object, a builtin index or a
// script id. Unbound methods made from ids are cached, so asking again for the same id within an
// epoch gives the same object. A bound method is made anew each time because it carries its own
// self.
void F_Method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const RValue* selfArg = &a.get()[0];
    const RValue* fn = &a.get()[1];

    VVObjectBase* bound = nullptr;
    const uint32_t sk = RValue_Kind(selfArg);
    if (sk == RV_OBJECT) {
        bound = selfArg->obj;
    } else if (sk != RV_UNDEFINED) {
        const int32_t id = Arg_GetInt32(a.get(), 0);
        bound = Instance_FindFirstById(self, other, id);
        // Undefined and -16 both lead to an unbound method without an error; any other id that
        // finds no instance is reported and makes no method.
        if (!bound && id != -16) {
            Runtime_ReportError("Unable to find instance for id %d", id);
            return;
        }
    }

    if (RValue_Kind(fn) == RV_OBJECT) {
        if (!IsObjectOfKind(fn, OBJKIND_METHOD)) return;
        // An existing method is not rebound in place: a new one is made over its record, so other
        // holders of the old method keep their self. Without a script record there is nothing to
        // build on, and the value is handed back as it is.
        CScript* record = MethodRecord(static_cast<const CScriptRef*>(fn->obj));
        if (!record) {
            RValue_Assign(&result, fn);
            return;
        }
        MakeScriptMethod(result, record, bound);
        return;
    }

    const int32_t id = Arg_GetInt32(a.get(), 1);
    // The cached object is shared by all who ask for this id. Binding a self to it would change
    // the self for each of them, so calls with a self go around the cache.
    if (!bound) {
        if (VVObjectBase** hit = MethodCache().Find(id)) {
            SetObject(result, *hit);
            return;
        }
    }
    if (id == -1) return;
    if (id >= 0 && id < Code_Function_Count()) {
        // A function object of the builtin, its "length" the registered count.
        const BuiltinEntry* e = Code_Function_Entry(id);
        CScriptRef* made = JS_NewFunctionObject(e->routine, e->argc, false);
        if (bound) BindSelf(made, bound);
        else CacheMethod(id, made);
        SetObject(result, made);
        return;
    }
    if (id & kFunctionIdBit24) return;
    CScript* record = RecordOfId(id);
    // An id without a script record names no function: undefined, never an
    // object value without an object.
    if (!record) return;
    MakeScriptMethod(result, record, bound);
    // MakeScriptMethod has just stored the new method in result, so result.obj is the object to
    // cache.
    if (!bound) CacheMethod(id, result.obj);
}

namespace {

// Owned copies of the values a call passes, with pointers to them.
class CallArguments {
public:
    // For a count of 0 nothing is allocated, Pointers gives null and the loop in the destructor
    // does not run. Otherwise each slot starts as undefined, so Set and the destructor meet an
    // initialised value even if not all slots were filled.
    explicit CallArguments(int32_t count) : m_count(count)
    {
        if (count <= 0) return;
        m_values = static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * static_cast<size_t>(count)));
        m_pointers = static_cast<RValue**>(MEM_ALLOC(sizeof(RValue*) * static_cast<size_t>(count)));
        for (int32_t i = 0; i < count; ++i) {
            m_values[i].flags = 0;
            RValue_InitUndefined(&m_values[i]);
            m_pointers[i] = &m_values[i];
        }
    }
    ~CallArguments()
    {
        for (int32_t i = 0; i < m_count; ++i) RValue_FreeIfRef(&m_values[i]);
        MEM_FREE(m_values);
        MEM_FREE(m_pointers);
    }
    CallArguments(const CallArguments&) = delete;
    CallArguments& operator=(const CallArguments&) = delete;
    // Copies the value instead of pointing into the array, because the called method may change or
    // drop that array while its arguments are still in use.
    void Set(int32_t i, const RValue* v) { RValue_Assign(&m_values[i], v); }
    RValue** Pointers() const { return m_pointers; }

private:
    int32_t m_count;
    RValue* m_values = nullptr;
    RValue** m_pointers = nullptr;
};

void F_MethodCall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1) {
        Runtime_ReportError("method_call : wrong number of arguments");
        return;
    }
    ArrayRecord* array = nullptr;
    if (argc >= 2) {
        if (args[1].kind != RV_ARRAY) {
            Runtime_ReportError("method_call : argument 1 must be an array");
            return;
        }
        array = args[1].arr;
    }
    // The arithmetic below is done in 64 bits, so negating the smallest 32-bit count cannot
    // overflow.
    const int64_t length = array ? array->length : 0;
    int64_t offset = argc >= 3 ? Arg_GetInt32(args, 2) : 0;
    // A negative offset counts from the end: with 5 elements, -2 means position 3. An offset of -9
    // gives -4 and then starts at 0, and one of 8 stops at 5, just past the last element.
    if (offset < 0) offset += length;
    // Offsets before the first element start at it: the range stays inside the array.
    const int64_t start = offset < 0 ? 0 : (offset < length ? offset : length);
    // When left out, the count is the whole length, which the forward case below cuts to the
    // elements from start on.
    const int64_t count = argc >= 4 ? Arg_GetInt32(args, 3) : length;

    // The positions passed, in order; positions outside the array are not passed.
    int64_t first, step, n;
    if (count >= 0) {
        first = start;
        step = 1;
        // With 5 elements, a start of 3 and a count of 4, only 2 are left, so n is 2.
        n = count < length - start ? count : length - start;
    } else {
        step = -1;
        // A negative count walks towards the front. With start 2 and count -5, only positions 2, 1
        // and 0 exist, so n is 3.
        n = -count > start ? start + 1 : -count;
        first = start;
        if (first >= length) { // a backward run from past the end begins at the last element
            // The positions past the end use up part of the count. With 5 elements, start 5 and
            // count -3, position 5 is dropped, n becomes 2 and positions 4 and 3 are passed. For
            // an empty array this brings n to 0.
            n -= first - (length - 1);
            first = length - 1;
        }
    }
    if (n < 0) n = 0;
    CallArguments passed(static_cast<int32_t>(n));
    // Without an array the length is 0 and so is n, so the null pointer is not followed.
    for (int64_t i = 0; i < n; ++i) passed.Set(static_cast<int32_t>(i), &array->items[first + i * step]);
    VM_CallMethodValue(self, other, result, static_cast<int32_t>(n), &args[0], passed.Pointers());
}

void F_MethodGetIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const RValue* v = a.get();
    if (!JS_IsCallable(v)) return;
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitRefTag(&result, REFKIND_SCRIPT, Method_GetFunctionIndex(v->obj));
}

} // namespace

void F_MethodGetSelf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const RValue* v = a.get();
    if (!JS_IsCallable(v) || RValue_Kind(v) != RV_OBJECT) return;
    const RValue& bound = static_cast<const CScriptRef*>(v->obj)->boundSelf;
    // A method without a bound object answers undefined.
    if (RValue_Kind(&bound) != RV_OBJECT || !bound.obj) return;
    // An instance is answered as a reference holding its id, while any other object is answered as
    // itself.
    if (bound.obj->OBJECT_KIND == OBJKIND_INSTANCE) {
        RValue_FreeIfRef(&result);
        result.flags = 0;
        RValue_InitRefTag(&result, REFKIND_INSTANCE, static_cast<CInstance*>(bound.obj)->id);
        return;
    }
    SetObject(result, bound.obj);
}

namespace {

// ---- weak references --------------------------------------------------------------------------------

void F_WeakRefCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc != 1) {
        Runtime_ReportError("incorrect number of arguments to weak_ref_create");
        return;
    }
    // An object is taken directly; any other value is read as an instance id, and the first
    // instance found becomes the target.
    VVObjectBase* target = nullptr;
    if (RValue_Kind(&args[0]) == RV_OBJECT && args[0].obj) target = args[0].obj;
    else target = Instance_FindFirstById(self, other, Arg_GetInt32(args, 0));
    if (!target) {
        Runtime_ReportError("invalid argument passed to weak_ref_create");
        return;
    }
    SetObject(result, WeakRef_Create(target));
}

void F_WeakRefAlive(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        Runtime_ReportError("incorrect number of arguments to weak_ref_alive");
        return;
    }
    // A value that is not a weak reference leaves the answer undefined instead of false, so a
    // script can tell the two cases apart.
    if (!IsObjectOfKind(&args[0], OBJKIND_WEAKREF)) return;
    SetBool(result, static_cast<const CWeakRef*>(args[0].obj)->target != nullptr);
}

void F_WeakRefAnyAlive(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || argc > 3) {
        Runtime_ReportError("incorrect number of arguments to weak_ref_any_alive");
        return;
    }
    if (RValue_Kind(&args[0]) != RV_ARRAY) {
        Runtime_ReportError("first argument to weak_ref_any_alive is not an array");
        return;
    }
    const ArrayRecord* array = args[0].arr;
    if (!array || (array->length > 0 && !array->items)) {
        Runtime_ReportError("array passed to weak_ref_any_alive is invalid");
        return;
    }
    const int64_t length = array->length;
    const int64_t offset = argc >= 2 ? Arg_GetInt32(args, 1) : 0;
    const int64_t wanted = argc >= 3 ? Arg_GetInt32(args, 2) : length;
    // Unlike in method_call, a negative offset does not count from the end: the positions before 0
    // use up the count. With 5 elements, offset -2 and count 4, the elements 0 and 1 are checked.
    const int64_t start = offset > 0 ? offset : 0;
    if (start >= length) return;
    int64_t count = offset < 0 ? wanted + offset : wanted;
    // Cuts the range at the end of the array: with 5 elements, start 3 and count 4, two are
    // checked. A range left with no elements answers undefined, not false.
    if (start + count >= length) count = length - start;
    if (count <= 0) return;
    // The loop does not stop at the first living target, since a later element that is not a weak
    // reference still turns the whole answer into undefined.
    bool alive = false;
    for (int64_t i = start; i < start + count; ++i) {
        const RValue* e = &array->items[i];
        if (!IsObjectOfKind(e, OBJKIND_WEAKREF)) return; // anything else: undefined
        if (static_cast<const CWeakRef*>(e->obj)->target) alive = true;
    }
    SetBool(result, alive);
}

} // namespace

// ---- operations for other code --------------------------------------------------------------------

bool RefKind_IsValidIndex(int64_t tag64, int32_t index)
{
    const uint32_t tag = static_cast<uint32_t>(tag64);
    // The top byte of the tag picks the group, so 0x4000002 falls under 0x04. The full tag then
    // picks the table or service within the group.
    switch (tag >> 24) {
    case 0x01:
        return AssetService_Get().name(tag, index) != nullptr;
    case 0x02: {
        int32_t kind = 0;
        switch (tag) {
        case DS_TAG_MAP: kind = DS_KIND_MAP; break;
        case DS_TAG_LIST: kind = DS_KIND_LIST; break;
        case DS_TAG_STACK: kind = DS_KIND_STACK; break;
        case DS_TAG_QUEUE: kind = DS_KIND_QUEUE; break;
        case DS_TAG_GRID: kind = DS_KIND_GRID; break;
        case DS_TAG_PRIORITY: kind = DS_KIND_PRIORITY; break;
        default: return false;
        }
        // Taken before the table is fetched and held until the return, so that the length and the
        // slot are read from the same state of the table.
        DsLock lock;
        const DSSlotTable* t = DS_Table(kind);
        return t && index >= 0 && index < t->length && t->slots[index] != nullptr;
    }
    case 0x04:
    case 0x08:
        switch (tag) {
        case REFKIND_INSTANCE: return index < InstanceHandle_Count();
        case 0x4000002: return index < DebuggerService_Get().referenceCount();
        case REFKIND_PARTICLE_SYSTEM: return index < ParticleService_Get().systemCount();
        case REFKIND_PARTICLE_TYPE: return index < ParticleService_Get().typeCount();
        case REFKIND_BUFFER: return index < FileService_Get().bufferCount();
        case 0x8000002: return index < GraphicsService_Get().vertexBufferCount();
        // Format ids carry a high bit, so no count of formats can bound them.
        case 0x8000003: return GraphicsService_Get().vertexFormatIdGiven(index);
        case REFKIND_SURFACE: return index < GraphicsService_Get().surfaceCount();
        case REFKIND_TIME_SOURCE: return RunnerService_Get().timeSourceExists(index);
        default: return true;
        }
    default:
        return true;
    }
}

int32_t Method_GetFunctionIndex(const VVObjectBase* object)
{
    if (!object || object->OBJECT_KIND != OBJKIND_METHOD) return -1;
    const auto* m = static_cast<const CScriptRef*>(object);
    if (m->script || m->compiledFunction) {
        for (int32_t i = Script_Count() - 1; i >= 0; --i) {
            const CScript* s = Script_GetByIndex(i);
            if (!s) continue;
            // A byte-code record is compared by its own address. A compiled one is compared by its
            // function, because a compiled method stores only that and no record. Place 7 of the
            // table gives 100007.
            const bool same = s->code ? s == m->script
                                      : (m->compiledFunction && s->compiled && s->compiled->func == m->compiledFunction);
            if (same) return FUNCTION_ID_SCRIPT_BASE + i;
        }
        return -1;
    }
    if (!m->nativeRoutine) return -1;
    // A native routine is looked up among the builtins, so its index carries no script base. If
    // two builtins shared a routine, the later one would be given.
    for (int32_t i = Code_Function_Count() - 1; i >= 0; --i)
        if (Code_Function_Entry(i)->routine == m->nativeRoutine) return i;
    return -1;
}

void Type_ForgetMethodCache()
{
    if (!s_methodCache) return;
    // Undoes the registration made in CacheMethod. It has to run before the map is deleted,
    // because the map is the only list of these objects.
    s_methodCache->ForEach([](int32_t, VVObjectBase* o) { GCObjectContainer_Remove(o); });
    delete s_methodCache;
    s_methodCache = nullptr;
}

// ---- registration -----------------------------------------------------------------------------------

void Function_Type_RegisterReflection()
{
    // The last number is the argument count stored in the table entry; F_Method passes it on as
    // the "length" of a function object made for the builtin.
    Code_Function_Add("is_bool", IsKind<RV_BOOL>, 1);
    Code_Function_Add("is_real", IsKind<RV_NUMBER>, 1);
    Code_Function_Add("is_numeric", F_IsNumeric, 1);
    Code_Function_Add("is_string", IsKind<RV_STRING>, 1);
    Code_Function_Add("is_array", IsKind<RV_ARRAY>, 1);
    Code_Function_Add("is_undefined", IsKind<RV_UNDEFINED>, 1);
    Code_Function_Add("is_int32", IsKind<RV_INT32>, 1);
    Code_Function_Add("is_int64", IsKind<RV_INT64>, 1);
    Code_Function_Add("is_ptr", IsKind<RV_PTR>, 1);
    Code_Function_Add("is_struct", F_IsStruct, 1);
    Code_Function_Add("is_callable", F_IsCallable, 1);
    Code_Function_Add("is_handle", F_IsHandle, 1);
    Code_Function_Add("method", F_Method, 2);
    Code_Function_Add("method_get_index", F_MethodGetIndex, 1);
    Code_Function_Add("method_get_self", F_MethodGetSelf, 1);
    // The count -1 stands for a varying number of arguments, so F_MethodCall checks argc itself
    // before it reads args.
    Code_Function_Add("method_call", F_MethodCall, -1);
    Code_Function_Add("is_method", F_IsMethod, 1);
    Code_Function_Add("is_nan", F_IsNan, 1);
    Code_Function_Add("is_infinity", F_IsInfinity, 1);
    Code_Function_Add("typeof", F_Typeof, 1);
    Code_Function_Add("instanceof", F_Instanceof, 1);
    Code_Function_Add("is_instanceof", F_IsInstanceof, 2);
}

void Function_Type_RegisterRealBool()
{
    Code_Function_Add("real", F_Real, 1);
    Code_Function_Add("bool", F_Bool, 1);
}

void Function_Type_RegisterInt64PtrHandle()
{
    Code_Function_Add("int64", F_Int64, 1);
    Code_Function_Add("ptr", F_Ptr, 1);
    Code_Function_Add("handle_parse", F_HandleParse, 1);
}

void Function_Type_RegisterChars()
{
    Code_Function_Add("chr", F_Chr, 1);
    Code_Function_Add("ansi_char", F_AnsiChar, 1);
    Code_Function_Add("ord", F_Ord, 1);
}

void Function_Type_RegisterWeakRefs()
{
    Code_Function_Add("weak_ref_create", F_WeakRefCreate, 1);
    Code_Function_Add("weak_ref_alive", F_WeakRefAlive, 1);
    // Registered with -1 as method_call is, since the offset and the count may be left out;
    // F_WeakRefAnyAlive itself refuses fewer than one or more than three arguments.
    Code_Function_Add("weak_ref_any_alive", F_WeakRefAnyAlive, -1);
}
