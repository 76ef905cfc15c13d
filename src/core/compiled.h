// The compiled-code kit: what every compiled HVL function (scripts, object
// events, room creation code, methods, constructors) is written with, so that
// one line of HVL is one or two lines of C++.
//
//   HVL_FUNCTION(hvl_Script_fib)
//   {
//       HVL_FRAME("hvl_Script_fib", 0);
//       hvl::Params<1> a(argc, args);
//       HVL_LINE(1);
//       if (hvl::Lt(a[0], 2)) return hvl::Return(result, a[0]);
//       HVL_LINE(2);
//       hvl::Value l = hvl::Call(hvl_Script_fib, self, other, hvl::Sub(a[0], 1));
//       ...
//   }
//   HVL_REGISTER(hvl_Script_fib, "hvl_Script_fib");
//
// Invariants:
// - Every compiled function has the ScriptFunction signature and links one
//   stack-trace frame for its whole body (HVL_FRAME), unlinked on every exit.
// - hvl::Value owns exactly one reference to its payload; everything a
//   compiled function holds lives in Values, so unwinding releases it.
// - Slots are one per distinct name in the whole program: HVL_VAR("x") in two
//   translation units names the same VariableSlot.
// - The compiled-function table is sorted by compiled name (byte order), so a
//   function's code index is its place in that order.
// - Script exceptions are C++ exceptions of type VVHVLException.
#pragma once

#include <cstdint>

#include "core/builtin.h"
#include "core/error.h"
#include "core/operators.h"
#include "core/script_call.h"
#include "core/script_frame.h"
#include "core/value.h"
#include "core/variable.h"

class VVObjectBase;
struct CompiledCodeDescriptor;

// The static struct becomes the new struct's prototype, the parent's the static struct's.
void VM_LinkConstructorStatics(CInstance* self, VVObjectBase* statics, VVObjectBase* parentStatics);

namespace hvl {

// The flags and kind words as one 64-bit head (flags low, kind high). The kit
// writes and reads them together, so a value written by one kit operation is
// read back by the next without waiting on two half-stores.
inline uint64_t Head(const RValue& v)
{
    uint64_t h;
    __builtin_memcpy(&h, &v.flags, sizeof h);
    return h;
}
inline void SetHead(RValue& v, uint64_t h) { __builtin_memcpy(&v.flags, &h, sizeof h); }
constexpr uint64_t HeadOf(uint32_t kind, uint32_t flags = 0) { return (static_cast<uint64_t>(kind) << 32) | flags; }
// Copies payload and head (no reference counting: the caller decides).
inline void CopyBits(RValue& dst, const RValue& src)
{
    dst.v64 = src.v64;
    SetHead(dst, Head(src));
}

// dst = src: plain payloads copy in place, anything holding a reference (or
// an undefined that may drop one) takes the runtime's assignment.
inline void Assign(RValue& dst, const RValue& src)
{
    const uint32_t sk = src.kind & RV_KIND_MASK;
    if (!RValue_KindHoldsRef(src.kind) && sk != RV_UNDEFINED && !RValue_KindHoldsRef(dst.kind)) {
        CopyBits(dst, src);
        return;
    }
    RValue_Assign(&dst, &src);
}

// ---- the signature and the frame --------------------------------------------------------------

#define HVL_FUNCTION(fn)                                                                                 \
    RValue& fn([[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, RValue& result, \
               [[maybe_unused]] int argc, [[maybe_unused]] RValue** args)

// Links the stack-trace frame and sets the result undefined; unlinks on every exit.
class Frame {
public:
    Frame(const char* name, int32_t line, RValue& result) : m_frame(name, line)
    {
        RValue_FreeIfRef(&result);
        result.v64 = 0;
        SetHead(result, HeadOf(RV_UNDEFINED));
    }
    void Line(int32_t line) { m_frame.line = line; }

private:
    ScriptStackFrame m_frame;
};

// Opens the function's frame: needs the signature's `result` in scope.
#define HVL_FRAME(name, firstLine) ::hvl::Frame hvl_frame_(name, firstLine, result)
// The source line about to run (from 0).
#define HVL_LINE(n) hvl_frame_.Line(n)

// ---- values -------------------------------------------------------------------------------------

// An owning RValue: copies add a reference, destruction releases it.
class Value {
public:
    Value() { Init(); }
    Value(double d)
    {
        v.val = d;
        SetHead(v, HeadOf(RV_NUMBER));
    }
    Value(int i)
    {
        v.val = i;
        SetHead(v, HeadOf(RV_NUMBER));
    }
    Value(const RValue& r) { RValue_CopyConstruct(&v, &r); }
    Value(const Value& o) { RValue_CopyConstruct(&v, &o.v); }
    Value(Value&& o) noexcept
    {
        Take(o); // the reference moves with the payload
    }
    ~Value() { RValue_FreeIfRef(&v); }
    Value& operator=(const Value& o)
    {
        Assign(v, o.v);
        return *this;
    }
    Value& operator=(const RValue& r)
    {
        Assign(v, r);
        return *this;
    }
    Value& operator=(Value&& o) noexcept
    {
        if (this != &o) {
            RValue_FreeIfRef(&v);
            Take(o);
        }
        return *this;
    }
    Value& operator=(double d)
    {
        RValue_AssignReal(&v, d);
        v.flags = 0;
        return *this;
    }

    operator RValue&() { return v; }
    operator const RValue&() const { return v; }
    RValue* Ptr() { return &v; }
    const RValue* Ptr() const { return &v; }
    uint32_t Kind() const { return v.kind & RV_KIND_MASK; }

    RValue v;

    // Field by field: the halves were written separately, and a whole-struct
    // copy would wait on them.
    void Take(Value& o)
    {
        CopyBits(v, o.v);
        o.Init();
    }

private:
    void Init()
    {
        v.v64 = 0;
        SetHead(v, HeadOf(RV_UNDEFINED));
    }
};

// A value of the given kind without payload (undefined).
inline Value Undefined() { return Value(); }
inline Value Bool(bool b)
{
    Value r;
    RValue_InitBool(&r.v, b);
    return r;
}
inline Value Object(VVObjectBase* o)
{
    Value r;
    RValue_InitObject(&r.v, o);
    return r;
}
// A new string value holding a copy of the text.
Value String(const char* text);

// A string literal: one static shared string per use site, never freed while the program runs.
#define HVL_STR(text) \
    (*([]() -> const RValue* { static const RValueConstString hvl_s_(text); return hvl_s_.Get(); }()))

// result := value; answers result (for `return x;`).
inline RValue& Return(RValue& result, const RValue& value)
{
    Assign(result, value);
    return result;
}
// result := a temporary's value, taking over its reference.
inline RValue& Return(RValue& result, Value&& value)
{
    RValue_FreeIfRef(&result);
    CopyBits(result, value.v);
    value.v.v64 = 0;
    SetHead(value.v, HeadOf(RV_UNDEFINED));
    return result;
}
inline RValue& Return(RValue& result, double d)
{
    RValue_FreeIfRef(&result);
    result.val = d;
    SetHead(result, HeadOf(RV_NUMBER));
    return result;
}

// ---- truthiness and comparison --------------------------------------------------------------------

inline bool Truthy(const RValue& v)
{
    const uint32_t k = v.kind & RV_KIND_MASK;
    if (k == RV_NUMBER || k == RV_BOOL) return v.val > 0.5;
    return RValue_AsBool(&v);
}

// 0 equal, -1 less, 1 greater or unequal, -2 incomparable; numbers within Math_Epsilon are equal.
inline int Compare(const RValue& a, const RValue& b, bool ordering)
{
    if ((a.kind & RV_KIND_MASK) == RV_NUMBER && (b.kind & RV_KIND_MASK) == RV_NUMBER) {
        const double d = a.val - b.val;
        if (d == d) { // not NaN
            if ((d < 0 ? -d : d) <= Math_Epsilon) return 0;
            return d < 0 ? -1 : 1;
        }
    }
    return RValue_Compare(&a, &b, Math_Epsilon, ordering);
}
inline int CompareNum(const RValue& a, double b, bool ordering)
{
    RValue r;
    r.val = b;
    SetHead(r, HeadOf(RV_NUMBER));
    return Compare(a, r, ordering);
}

inline bool Eq(const RValue& a, const RValue& b) { return Compare(a, b, false) == 0; }
inline bool Ne(const RValue& a, const RValue& b) { return Compare(a, b, false) != 0; }
inline bool Lt(const RValue& a, const RValue& b) { return Compare(a, b, true) == -1; }
inline bool Le(const RValue& a, const RValue& b)
{
    const int c = Compare(a, b, true);
    return c == -1 || c == 0;
}
inline bool Gt(const RValue& a, const RValue& b) { return Compare(a, b, true) == 1; }
inline bool Ge(const RValue& a, const RValue& b)
{
    const int c = Compare(a, b, true);
    return c == 1 || c == 0;
}
inline bool Eq(const RValue& a, double b) { return CompareNum(a, b, false) == 0; }
inline bool Ne(const RValue& a, double b) { return CompareNum(a, b, false) != 0; }
inline bool Lt(const RValue& a, double b) { return CompareNum(a, b, true) == -1; }
inline bool Le(const RValue& a, double b)
{
    const int c = CompareNum(a, b, true);
    return c == -1 || c == 0;
}
inline bool Gt(const RValue& a, double b) { return CompareNum(a, b, true) == 1; }
inline bool Ge(const RValue& a, double b)
{
    const int c = CompareNum(a, b, true);
    return c == 1 || c == 0;
}

// ---- arithmetic (numbers inline, everything else through the runtime's operators) --------------------

#define HVL_KIT_BINARY(Name, op, Runtime)                                                  \
    inline Value Name(const RValue& a, const RValue& b)                                    \
    {                                                                                      \
        Value r;                                                                           \
        if ((a.kind & RV_KIND_MASK) == RV_NUMBER && (b.kind & RV_KIND_MASK) == RV_NUMBER) { \
            r.v.val = a.val op b.val;                                                      \
            SetHead(r.v, HeadOf(RV_NUMBER));                                               \
            return r;                                                                      \
        }                                                                                  \
        Runtime(&r.v, &a, &b);                                                             \
        return r;                                                                          \
    }                                                                                      \
    inline Value Name(const RValue& a, double b)                                           \
    {                                                                                      \
        RValue rb;                                                                         \
        rb.val = b;                                                                        \
        SetHead(rb, HeadOf(RV_NUMBER));                                                    \
        return Name(a, rb);                                                                \
    }
// The runtime's binary forms write into an out value that holds nothing.
inline void RuntimeAdd(RValue* o, const RValue* a, const RValue* b) { RValue_Add(o, a, b); }
inline void RuntimeSub(RValue* o, const RValue* a, const RValue* b) { RValue_Sub(o, a, b); }
inline void RuntimeMul(RValue* o, const RValue* a, const RValue* b) { RValue_Mul(o, a, b); }
inline void RuntimeDiv(RValue* o, const RValue* a, const RValue* b) { RValue_Div(o, a, b); }
HVL_KIT_BINARY(Add, +, RuntimeAdd)
HVL_KIT_BINARY(Sub, -, RuntimeSub)
HVL_KIT_BINARY(Mul, *, RuntimeMul)
#undef HVL_KIT_BINARY
// Division goes through the runtime always: it reports division by zero.
inline Value Div(const RValue& a, const RValue& b)
{
    Value r;
    RuntimeDiv(&r.v, &a, &b);
    return r;
}

// ---- arguments ---------------------------------------------------------------------------------------

// The function's private copy of its arguments with N declared parameters;
// parameters not passed read undefined, extra arguments stay readable.
// Small packs live on the stack; larger ones use ArgPack.
template <int N>
class Args {
public:
    Args(int argc, RValue** args)
    {
        m_count = argc > N ? argc : N;
        if (m_count <= kInline) {
            m_base = m_inline;
            for (int i = 0; i < m_count; ++i) {
                if (i < argc && args && args[i]) {
                    CopyBits(m_inline[i], *args[i]);
                    if (RValue_KindHoldsRef(m_inline[i].kind)) RValue_CopyRefPayload(&m_inline[i], args[i]);
                } else {
                    m_inline[i].v64 = 0;
                    SetHead(m_inline[i], HeadOf(RV_UNDEFINED));
                }
            }
        } else {
            // The pack's values follow its pointers contiguously.
            ArgPack_Init(&m_pack, argc, N, args);
            m_base = m_pack.values[0];
        }
    }
    ~Args()
    {
        if (m_base == m_inline) {
            for (int i = 0; i < m_count; ++i) RValue_FreeIfRef(&m_inline[i]);
        } else {
            ArgPack_Free(&m_pack);
        }
    }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;

    RValue& operator[](int i) { return m_base[i]; }
    int Count() const { return m_count; }
    // `argument[i]` with a bounds check (undefined outside).
    Value Get(int i) { return (i >= 0 && i < m_count) ? Value(m_base[i]) : Value(); }

private:
    static constexpr int kInline = N > 4 ? N : 4;
    RValue m_inline[kInline];
    RValue* m_base;
    ArgPack m_pack;
    int m_count;
};

// The undefined value that parameters not passed read as.
extern const RValue g_Undefined;

// A read-only view of the parameters for bodies that never assign a parameter
// nor read `argument`: no copy, nothing to release. Missing ones read undefined.
template <int N>
class Params {
public:
    Params(int argc, RValue** args) : m_argc(args ? argc : 0), m_args(args) {}
    const RValue& operator[](int i) const { return (i < m_argc && m_args[i]) ? *m_args[i] : g_Undefined; }
    int Count() const { return m_argc > N ? m_argc : N; }

private:
    int m_argc;
    RValue** m_args;
};

// ---- slots: one per distinct name in the program -----------------------------------------------------

template <decltype(sizeof 0) N>
struct Name {
    char text[N];
    constexpr Name(const char (&s)[N])
    {
        for (decltype(sizeof 0) i = 0; i < N; ++i) text[i] = s[i];
    }
};

// Registration nodes: linked at static initialisation, no allocation.
struct VarNode {
    VariableSlot slot;
    VarNode* next;
};
struct FuncNode {
    FunctionSlot slot;
    FuncNode* next;
};
void RegisterVariableSlot(VarNode* node, bool global);
void RegisterFunctionSlot(FuncNode* node);

template <Name S>
struct VarHolder {
    VarNode node{{S.text, -1}, nullptr};
    VarHolder() { RegisterVariableSlot(&node, false); }
};
template <Name S>
struct GlobalHolder {
    VarNode node{{S.text, -1}, nullptr};
    GlobalHolder() { RegisterVariableSlot(&node, true); }
};
template <Name S>
struct FuncHolder {
    FuncNode node{{S.text, -1}, nullptr};
    FuncHolder() { RegisterFunctionSlot(&node); }
};
// Inline variable templates: the linker merges every use of one name into one object.
template <Name S>
inline VarHolder<S> g_var{};
template <Name S>
inline GlobalHolder<S> g_global{};
template <Name S>
inline FuncHolder<S> g_func{};

// The VariableSlot of an instance variable or struct member name.
#define HVL_VAR(name) (::hvl::g_var<name>.node.slot)
// The VariableSlot of a global variable (listed first, as globals).
#define HVL_GLOBAL(name) (::hvl::g_global<name>.node.slot)
// The FunctionSlot of a builtin, script or extension function name.
#define HVL_FUNC(name) (::hvl::g_func<name>.node.slot)

// ---- registration of compiled functions ------------------------------------------------------------------

// Adds a compiled function under its exact compiled name ("hvl_Script_...",
// "hvl_GlobalScript_...", "hvl_Object_<object>_<event>_<number>", "hvl_RoomCC_...").
class Registrar {
public:
    Registrar(const char* compiledName, ScriptFunction function, FunctionSlot* ownSlot);
    ScriptTableEntry entry;
    Registrar* next;
};
#define HVL_KIT_CAT2(a, b) a##b
#define HVL_KIT_CAT(a, b) HVL_KIT_CAT2(a, b)
// Registers `fn` with its compiled name and its own function slot (resolved by that name).
#define HVL_REGISTER(fn, compiledName) \
    static ::hvl::Registrar HVL_KIT_CAT(hvl_registrar_, __LINE__)(compiledName, fn, &HVL_FUNC(compiledName))
// The function id of a registered compiled function (its own slot; -1 until resolved).
#define HVL_FUNCTION_ID(compiledName) (HVL_FUNC(compiledName).id)

// The descriptor of every registered function and slot; built (and the table
// sorted) on the first call.
const CompiledCodeDescriptor* Descriptor();
// The code index of a compiled name, or -1.
int32_t CodeIndexOf(const char* compiledName);

// ---- variables and members -------------------------------------------------------------------------------

// Reads: self/other/a struct (object), an instance id or object index (target id), a global.
Value Get(CInstance* object, const VariableSlot& slot);
Value GetOn(const RValue& target, const VariableSlot& slot);
Value GetOnId(int32_t target, const VariableSlot& slot);
Value GetGlobal(const VariableSlot& slot);
// Writes.
void Set(CInstance* object, const VariableSlot& slot, const RValue& value);
void SetOn(const RValue& target, const VariableSlot& slot, const RValue& value);
void SetOnId(int32_t target, const VariableSlot& slot, const RValue& value);
void SetGlobal(const VariableSlot& slot, const RValue& value);
// Element i of an array member (object.member[i]) read and write.
Value GetElement(CInstance* object, const VariableSlot& slot, int32_t index);
void SetElement(CInstance* object, const VariableSlot& slot, int32_t index, const RValue& value);

// ---- arrays ---------------------------------------------------------------------------------------------

// a[i]: reports a bad index or a non-array.
Value Index(const RValue& array, int32_t index);
// a[i] = v: makes, copies or grows the array as the runtime's write path does.
void SetIndex(RValue& array, int32_t index, const RValue& value);

// ---- calls ----------------------------------------------------------------------------------------------

// Arguments of calls: values are passed by address, numbers become
// temporaries that live until the call returns.
inline const RValue& ArgRef(const RValue& r) { return r; }
inline const RValue& ArgRef(const Value& v) { return v.v; }
inline RValue ArgRef(double d)
{
    RValue r;
    r.val = d;
    SetHead(r, HeadOf(RV_NUMBER));
    return r;
}
inline RValue ArgRef(int i) { return ArgRef(static_cast<double>(i)); }

// Keeps self on the collector's root stack for a builtin call (the holder of
// a cell that the array write path may replace); the depth is restored on
// every exit, a throw included.
class RootScope {
public:
    explicit RootScope(CInstance* object);
    ~RootScope();
    RootScope(const RootScope&) = delete;
    RootScope& operator=(const RootScope&) = delete;

private:
    int32_t m_depth;
};

Value CallBuiltinV(CInstance* self, CInstance* other, const FunctionSlot& slot, int argc, RValue** argv);
Value CallMethodV(CInstance* self, CInstance* other, const RValue& method, int argc, RValue** argv);
Value NewV(CInstance* self, CInstance* other, const RValue& constructor, int argc, RValue** argv);

// The calls proper, over argument references.
template <class... R>
inline Value CallBuiltinR(CInstance* self, CInstance* other, const FunctionSlot& slot, const R&... a)
{
    if constexpr (sizeof...(R) == 0) {
        return CallBuiltinV(self, other, slot, 0, nullptr);
    } else {
        RValue* argv[] = {const_cast<RValue*>(&a)...};
        return CallBuiltinV(self, other, slot, static_cast<int>(sizeof...(R)), argv);
    }
}
template <class... R>
inline Value CallR(ScriptFunction fn, CInstance* self, CInstance* other, const R&... a)
{
    Value r;
    if constexpr (sizeof...(R) == 0) {
        fn(self, other, r.v, 0, nullptr);
    } else {
        RValue* argv[] = {const_cast<RValue*>(&a)...};
        fn(self, other, r.v, static_cast<int>(sizeof...(R)), argv);
    }
    return r;
}
template <class... R>
inline Value CallMethodR(CInstance* self, CInstance* other, const RValue& method, const R&... a)
{
    if constexpr (sizeof...(R) == 0) {
        return CallMethodV(self, other, method, 0, nullptr);
    } else {
        RValue* argv[] = {const_cast<RValue*>(&a)...};
        return CallMethodV(self, other, method, static_cast<int>(sizeof...(R)), argv);
    }
}
template <class... R>
inline Value NewR(CInstance* self, CInstance* other, const RValue& constructor, const R&... a)
{
    if constexpr (sizeof...(R) == 0) {
        return NewV(self, other, constructor, 0, nullptr);
    } else {
        RValue* argv[] = {const_cast<RValue*>(&a)...};
        return NewV(self, other, constructor, static_cast<int>(sizeof...(R)), argv);
    }
}

// A builtin through its resolved slot.
template <class... A>
inline Value CallBuiltin(CInstance* self, CInstance* other, const FunctionSlot& slot, A&&... a)
{
    return CallBuiltinR(self, other, slot, ArgRef(a)...);
}
// A direct call of a compiled script or function.
template <class... A>
inline Value Call(ScriptFunction fn, CInstance* self, CInstance* other, A&&... a)
{
    return CallR(fn, self, other, ArgRef(a)...);
}
// Calls a callable value (method, builtin index, script id).
template <class... A>
inline Value CallMethod(CInstance* self, CInstance* other, const RValue& method, A&&... a)
{
    return CallMethodR(self, other, method, ArgRef(a)...);
}
// `new C(args)`: the constructor as a method value or a script id.
template <class... A>
inline Value New(CInstance* self, CInstance* other, const RValue& constructor, A&&... a)
{
    return NewR(self, other, constructor, ArgRef(a)...);
}

// A method value of a registered compiled function, bound to self when given.
Value Method(const FunctionSlot& ownSlot, VVObjectBase* boundSelf);
// A struct literal: a new struct; then Set members on it.
Value NewStruct();

// ---- constructors -----------------------------------------------------------------------------------------

// A function's static struct, looked up once per function and run (the
// cache is dropped when the runtime forgets its statics).
struct StaticsCache {
    VVObjectBase* statics = nullptr;
    int32_t epoch = -1;
};
inline VVObjectBase* Statics(StaticsCache& cache, int32_t functionId)
{
    if (cache.epoch == VM_FunctionStaticsEpoch && cache.statics) return cache.statics;
    cache.statics = VM_GetFunctionStatics(functionId);
    cache.epoch = VM_FunctionStaticsEpoch;
    return cache.statics;
}

// Inside a constructor, after the frame: consumes the pending `new` and gives
// self the function's static struct.
#define HVL_CONSTRUCTOR(compiledName)                   \
    static ::hvl::StaticsCache hvl_statics_cache_;      \
    VVObjectBase* const hvl_statics_ = ::hvl::Statics(hvl_statics_cache_, HVL_FUNCTION_ID(compiledName)); \
    VM_ConstructorGuard(self, hvl_statics_)

// The same for a constructor with a parent: runs the parent constructor on self
// first (with the parent's arguments), links the static structs and names them.
#define HVL_CONSTRUCTOR_WITH_PARENT(compiledName, className, parentFn, parentCompiledName, ...)        \
    static ::hvl::StaticsCache hvl_statics_cache_;                                                     \
    static ::hvl::StaticsCache hvl_parent_statics_cache_;                                              \
    VVObjectBase* const hvl_statics_ = ::hvl::Statics(hvl_statics_cache_, HVL_FUNCTION_ID(compiledName)); \
    VM_BeginNew();                                                                                     \
    (void)::hvl::Call(parentFn, self, other __VA_OPT__(, ) __VA_ARGS__);                               \
    VM_LinkConstructorStatics(self, hvl_statics_,                                                      \
                              ::hvl::Statics(hvl_parent_statics_cache_, HVL_FUNCTION_ID(parentCompiledName))); \
    VM_SetConstructorName(hvl_statics_, className);                                                    \
    VM_SetConstructorName(reinterpret_cast<VVObjectBase*>(self), className);                           \
    VM_ConstructorGuard(self, hvl_statics_)

// ---- with -------------------------------------------------------------------------------------------------

// Runs a loop body once per target with self set to it; restores self and other
// on every exit (also break, return and unwinding).
class With {
public:
    With(CInstance*& self, CInstance*& other, const RValue& target) : m_self(self), m_other(other)
    {
        m_count = VM_WithBegin(&m_it, self, other, &target);
    }
    ~With() { VM_WithEnd(&m_it, m_self, m_other); }
    With(const With&) = delete;
    With& operator=(const With&) = delete;
    bool Next()
    {
        if (m_first) {
            m_first = false;
            return m_count > 0;
        }
        return VM_WithNext(&m_it, m_self);
    }

private:
    WithIterator m_it;
    CInstance*& m_self;
    CInstance*& m_other;
    int32_t m_count = 0;
    bool m_first = true;
};
#define HVL_WITH(target) for (::hvl::With hvl_with_(self, other, (target)); hvl_with_.Next();)

// ---- try / catch / finally -----------------------------------------------------------------------------------

// try { ... } catch (const VVHVLException& e) { hvl::Value ex = hvl::Caught(e); ... }
inline Value Caught(const VVHVLException& e) { return Value(e.Value()); }
// `throw value;` of a script.
[[noreturn]] void Throw(const RValue& value);

// try/finally: runs `body`, then `finally` on normal exit and when an
// exception passes (which then continues).
template <class Body, class Finally>
inline void TryFinally(Body&& body, Finally&& finally)
{
    try {
        body();
    } catch (...) {
        finally();
        throw;
    }
    finally();
}

} // namespace hvl
