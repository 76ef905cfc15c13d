// The compiled-code kit: what every compiled HVL function (scripts, object
// events, room creation code, methods, constructors) is written with, so that
// one line of HVL is one or two lines of C++.
//
//   // function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
//   HVL_SCRIPT(fib, n)
//   {
//       if (hvl::Lt(n, 2)) return hvl::Return(result, n);
//       HVL_HERE;
//       hvl::Value l = HVL_CALL_SCRIPT(fib, hvl::Sub(n, 1));
//       ...
//   }
//
//   // x += dx * walk; if (keyboard_check_pressed(vk_space)) hp++;
//   hvl::AddTo(self, HVL_VAR("x"), hvl::Mul(dx, hvl::Get(self, HVL_VAR("walk"))));
//   if (hvl::Truthy(HVL_CALL(keyboard_check_pressed, hvl::vk_space))) hvl::Inc(self, HVL_VAR("hp"));
//
// One declaration names a function once: it declares the C++ function
// (hvl_Script_fib), registers it under its compiled name ("hvl_Script_fib"),
// opens the stack-trace frame, reads the parameters and, for constructors,
// installs the guard.
//
// Invariants:
// - Every compiled function has the ScriptFunction signature and links one
//   stack-trace frame for its whole body, unlinked on every exit.
// - hvl::Value is an RValue that owns exactly one reference to its payload;
//   everything a compiled function holds lives in Values, so unwinding
//   releases it. A const RValue& bound to a temporary Value keeps it alive.
// - Slots are one per distinct name in the whole program: HVL_VAR("x") in two
//   translation units names the same VariableSlot.
// - The compiled-function table is sorted by compiled name (byte order), so a
//   function's code index is its place in that order.
// - Script exceptions are C++ exceptions of type VVHVLException. A try
//   statement's sections are left only through its exits (HVL_RETURN, a
//   break or continue of the section, the end, a throw), so its finally runs.
// - Values in C++ locals are not roots: nothing collects while compiled code
//   runs (see "Loading" in docs/ARCHITECTURE.md).
//
// Sections (in namespace hvl):
// - the out-of-line paths
// - values
// - truthiness and comparison
// - arithmetic
// - conversions
// - arguments
// - slots: one per distinct name in the program (HVL_VAR, HVL_GLOBAL,
//   HVL_FUNC), with the kit's named constants (hvl::kit)
// - the frame
// - registration of compiled functions
// - one declaration per function (HVL_SCRIPT and the other forms)
// - the lower-level forms (generated code)
// - variables and members
// - compound assignments
// - arrays
// - calls
// - constructors and statics
// - with
// - throw and try / catch / finally (HVL_TRY)
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/builtin.h"
#include "core/error.h"
#include "core/object.h"
#include "core/operators.h"
#include "core/profiler_service.h"
#include "core/script_call.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "core/value.h"
#include "core/variable.h"
#include "core/compiled_constants.h"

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
// The kind word and the kind, read through the head.
inline uint32_t KindWord(const RValue& v) { return static_cast<uint32_t>(Head(v) >> 32); }
inline uint32_t KindOf(const RValue& v) { return KindWord(v) & RV_KIND_MASK; }
constexpr uint64_t HeadOf(uint32_t kind, uint32_t flags = 0) { return (static_cast<uint64_t>(kind) << 32) | flags; }
// The kit reads and writes payloads as 64-bit integers only, numbers through
// these two: a value kept in registers is live across the slow calls and
// their exception paths, where only general registers survive (no vector
// register does), so one payload type keeps it in one register.
inline double NumBits(const RValue& v) { return __builtin_bit_cast(double, v.v64); }
inline int64_t Bits(double d) { return __builtin_bit_cast(int64_t, d); }
// Copies payload and head (no reference counting: the caller decides).
inline void CopyBits(RValue& dst, const RValue& src)
{
    dst.v64 = src.v64;
    SetHead(dst, Head(src));
}
// A plain number value (no reference): a literal operand.
inline RValue NumberValue(double d)
{
    RValue r;
    r.v64 = Bits(d);
    SetHead(r, HeadOf(RV_NUMBER));
    return r;
}

// ---- the out-of-line paths ----------------------------------------------------------------------
// They take values and answer results by value (two registers each way),
// never the address of a kit value: a Value whose address stays inside its
// function is kept in registers, so the number paths of a loop never go
// through memory. The tests that lead to them are marked very unlikely, so
// that the number paths are laid out straight and the register allocator
// weighs the calls as rare.
#define HVL_KIT_LIKELY(c) __builtin_expect_with_probability(static_cast<bool>(c), 1, 0.9999)
#define HVL_KIT_UNLIKELY(c) __builtin_expect_with_probability(static_cast<bool>(c), 0, 0.9999)
// Kit operations on values are always inlined: an operation left out of line
// would take the value's address and pin it to memory.
#define HVL_KIT_INLINE __attribute__((always_inline))

// The out-of-line paths a loop's number path may call do not throw: an error
// raised in one is caught there and kept, and the inline caller raises it
// again at once (RaiseIfKept) from a block that leaves the loop. A call that
// may throw inside a loop keeps every value the unwinding releases in memory
// across it (only callee-saved registers survive a throw, and there are too
// few); a call that cannot lets the loop's numbers stay in registers. The
// error raised is the same exception object, at the same point, with nothing
// done in between.
extern constinit thread_local bool t_kitErrorKept;
[[noreturn]] void RaiseKept();
inline HVL_KIT_INLINE void RaiseIfKept()
{
    if (HVL_KIT_UNLIKELY(t_kitErrorKept)) RaiseKept();
}

// Drops the reference a string, array or object payload holds.
void ReleaseRef(RValue v) noexcept;
// The runtime's assignment dst = src on copies; answers the new destination.
// Not for a value assigned to itself.
RValue AssignSlow(RValue dst, RValue src);
// The runtime's comparison (see Compare); an error is kept.
int CompareSlow(RValue a, RValue b, bool ordering) noexcept;
// The runtime's binary operators: a fresh result holding its own reference;
// an error is kept.
RValue AddSlow(RValue a, RValue b) noexcept;
RValue SubSlow(RValue a, RValue b) noexcept;
RValue MulSlow(RValue a, RValue b) noexcept;
RValue DivSlow(RValue a, RValue b) noexcept;
// A kept-error slow path's result, raising its error if it kept one.
template <class T>
inline HVL_KIT_INLINE T Checked(T r)
{
    RaiseIfKept();
    return r;
}

// Adds a reference to a string, array or object payload.
void AddRef(RValue v) noexcept;

// Releases what v holds (a reference, if any); v's payload is left as it was.
// A number is named first: where an earlier test has found one, the
// compiler drops the release.
inline HVL_KIT_INLINE void Release(const RValue& v) noexcept
{
    const uint32_t k = KindWord(v);
    if (HVL_KIT_UNLIKELY((k & RV_KIND_MASK) != RV_NUMBER && RValue_KindHoldsRef(k))) ReleaseRef(v);
}

// dst = src: plain payloads copy in place, anything holding a reference (or
// an undefined that may drop one) takes the runtime's assignment.
inline HVL_KIT_INLINE void Assign(RValue& dst, const RValue& src)
{
    const uint32_t sk = KindWord(src);
    if (HVL_KIT_LIKELY(!RValue_KindHoldsRef(sk) && (sk & RV_KIND_MASK) != RV_UNDEFINED &&
                       !RValue_KindHoldsRef(KindWord(dst)))) {
        CopyBits(dst, src);
        return;
    }
    if (&dst != &src) dst = AssignSlow(dst, src);
}

// ---- values -------------------------------------------------------------------------------------

// An owning RValue: copies add a reference, destruction releases it. It is an
// RValue (not a wrapper that converts to one), so `const RValue& r = hvl::Get(...)`
// binds to the temporary itself and extends its life.
class Value : public RValue {
public:
    HVL_KIT_INLINE Value() { Init(); }
    HVL_KIT_INLINE Value(double d)
    {
        v64 = Bits(d);
        SetHead(*this, HeadOf(RV_NUMBER));
    }
    HVL_KIT_INLINE Value(int i)
    {
        v64 = Bits(i);
        SetHead(*this, HeadOf(RV_NUMBER));
    }
    HVL_KIT_INLINE Value(const RValue& r) { CopyFrom(r); }
    HVL_KIT_INLINE Value(const Value& o) : RValue() { CopyFrom(o); }
    HVL_KIT_INLINE Value(Value&& o) noexcept : RValue()
    {
        Take(o); // the reference moves with the payload
    }
    // Takes over the reference of r, a fresh result of an out-of-line path.
    // Also the copy of a value that holds no reference and no owned pointer.
    struct Adopt {};
    HVL_KIT_INLINE Value(Adopt, const RValue& r) { CopyBits(*this, r); }
    HVL_KIT_INLINE ~Value() { Release(*this); }
    HVL_KIT_INLINE Value& operator=(const Value& o)
    {
        Assign(*this, o);
        return *this;
    }
    HVL_KIT_INLINE Value& operator=(const RValue& r)
    {
        Assign(*this, r);
        return *this;
    }
    HVL_KIT_INLINE Value& operator=(Value&& o) noexcept
    {
        if (this != &o) {
            Release(*this);
            Take(o);
        }
        return *this;
    }
    HVL_KIT_INLINE Value& operator=(double d)
    {
        Release(*this);
        v64 = Bits(d);
        SetHead(*this, HeadOf(RV_NUMBER));
        return *this;
    }

    RValue* Ptr() { return this; }
    const RValue* Ptr() const { return this; }
    uint32_t Kind() const { return kind & RV_KIND_MASK; }

    // Hands over the payload and its reference; this becomes undefined.
    HVL_KIT_INLINE RValue Detach()
    {
        RValue r;
        CopyBits(r, *this);
        Init();
        return r;
    }

    // Takes over o's payload and reference; o becomes undefined. Field by
    // field: the halves were written separately, and a whole-struct copy
    // would wait on them.
    HVL_KIT_INLINE void Take(Value& o)
    {
        CopyBits(*this, o);
        o.Init();
    }

private:
    HVL_KIT_INLINE void Init()
    {
        v64 = 0;
        SetHead(*this, HeadOf(RV_UNDEFINED));
    }
    // A new value copied from r (this held nothing): an owned pointer stays
    // with its one owner, a reference is added.
    HVL_KIT_INLINE void CopyFrom(const RValue& r)
    {
        uint64_t h = Head(r);
        if (HVL_KIT_UNLIKELY(((h >> 32) & RV_KIND_MASK) == RV_PTR)) h &= ~static_cast<uint64_t>(RV_FLAG_OWNED);
        v64 = r.v64;
        SetHead(*this, h);
        if (HVL_KIT_UNLIKELY(RValue_KindHoldsRef(static_cast<uint32_t>(h >> 32)))) AddRef(r);
    }
};

inline HVL_KIT_INLINE Value Undefined() { return Value(); }
inline HVL_KIT_INLINE Value Bool(bool b)
{
    Value r;
    RValue_InitBool(&r, b);
    return r;
}
inline HVL_KIT_INLINE Value Object(VVObjectBase* o)
{
    Value r;
    RValue_InitObject(&r, o);
    return r;
}
// `self` / `other` as a value: the instance or struct as an object value.
inline HVL_KIT_INLINE Value Self(CInstance* self) { return Object(reinterpret_cast<VVObjectBase*>(self)); }
// The instance or struct an object value holds (null for other kinds).
inline HVL_KIT_INLINE CInstance* AsInstance(const RValue& v)
{
    return KindOf(v) == RV_OBJECT ? reinterpret_cast<CInstance*>(v.obj) : nullptr;
}
// A new string value holding a copy of the text.
Value String(const char* text);

// A string literal: one static shared string per use site, never freed while the program runs.
#define HVL_STR(text)                                                                                        \
    (*([]() -> const RValue* { static const RValueConstString hvl_s_(text); return hvl_s_.Get(); }()))

// result := value; answers result (for `return x;`).
inline HVL_KIT_INLINE RValue& Return(RValue& result, const RValue& value)
{
    Assign(result, value);
    return result;
}
// result := a temporary's value, taking over its reference.
inline HVL_KIT_INLINE RValue& Return(RValue& result, Value&& value)
{
    Release(result);
    CopyBits(result, value);
    value.v64 = 0;
    SetHead(value, HeadOf(RV_UNDEFINED));
    return result;
}
inline HVL_KIT_INLINE RValue& Return(RValue& result, double d)
{
    Release(result);
    result.v64 = Bits(d);
    SetHead(result, HeadOf(RV_NUMBER));
    return result;
}

// ---- truthiness and comparison --------------------------------------------------------------------

bool TruthySlow(RValue v);
inline HVL_KIT_INLINE bool Truthy(const RValue& v)
{
    const uint32_t k = KindOf(v);
    if (k == RV_NUMBER || k == RV_BOOL) return NumBits(v) > 0.5;
    return TruthySlow(v);
}
// `!v`.
inline HVL_KIT_INLINE bool Not(const RValue& v) { return !Truthy(v); }

// The comparisons. Two numbers whose difference d is not NaN compare by d
// against the runtime's epsilon, which is always positive (Math_SetEpsilon):
// equal within it, less below -epsilon, greater above it, one test each;
// every other pair takes the runtime's comparison (0 equal, -1 less, 1
// greater or unequal, -2 incomparable).
#define HVL_KIT_COMPARISON(Name, ordering, numberTest, runtimeTest)                                         \
    inline HVL_KIT_INLINE bool Name(const RValue& a, const RValue& b)                                        \
    {                                                                                                        \
        if (HVL_KIT_LIKELY(KindOf(a) == RV_NUMBER && KindOf(b) == RV_NUMBER)) {                              \
            const double d = NumBits(a) - NumBits(b), e = Math_Epsilon;                                      \
            if (HVL_KIT_LIKELY(d == d)) return numberTest;                                                   \
        }                                                                                                    \
        const int c = Checked(CompareSlow(a, b, ordering));                                                  \
        return runtimeTest;                                                                                  \
    }                                                                                                        \
    inline HVL_KIT_INLINE bool Name(const RValue& a, double b)                                               \
    {                                                                                                        \
        return Name(a, NumberValue(b));                                                                      \
    }
HVL_KIT_COMPARISON(Eq, false, (d < 0 ? -d : d) <= e, c == 0)
HVL_KIT_COMPARISON(Ne, false, (d < 0 ? -d : d) > e, c != 0)
HVL_KIT_COMPARISON(Lt, true, d < -e, c == -1)
HVL_KIT_COMPARISON(Le, true, d <= e, c == -1 || c == 0)
HVL_KIT_COMPARISON(Gt, true, d > e, c == 1)
HVL_KIT_COMPARISON(Ge, true, d >= -e, c == 1 || c == 0)
#undef HVL_KIT_COMPARISON

// ---- arithmetic (numbers inline, everything else through the runtime's operators) --------------------

#define HVL_KIT_BINARY(Name, op, Slow)                                                                       \
    inline HVL_KIT_INLINE Value Name(const RValue& a, const RValue& b)                                       \
    {                                                                                                        \
        if (HVL_KIT_LIKELY(KindOf(a) == RV_NUMBER && KindOf(b) == RV_NUMBER))                                \
            return Value(NumBits(a) op NumBits(b));                                                          \
        return Value(Value::Adopt{}, Checked(Slow(a, b)));                                                   \
    }                                                                                                        \
    inline HVL_KIT_INLINE Value Name(const RValue& a, double b)                                              \
    {                                                                                                        \
        return Name(a, NumberValue(b));                                                                      \
    }                                                                                                        \
    inline HVL_KIT_INLINE Value Name(double a, const RValue& b)                                              \
    {                                                                                                        \
        return Name(NumberValue(a), b);                                                                      \
    }
HVL_KIT_BINARY(Add, +, AddSlow)
HVL_KIT_BINARY(Sub, -, SubSlow)
HVL_KIT_BINARY(Mul, *, MulSlow)
#undef HVL_KIT_BINARY
// Division goes through the runtime always: it reports division by zero.
inline HVL_KIT_INLINE Value Div(const RValue& a, const RValue& b)
{
    return Value(Value::Adopt{}, Checked(DivSlow(a, b)));
}
inline HVL_KIT_INLINE Value Div(const RValue& a, double b) { return Div(a, Value(b)); }
inline HVL_KIT_INLINE Value Div(double a, const RValue& b) { return Div(Value(a), b); }

// ---- conversions --------------------------------------------------------------------------------------

double NumSlow(RValue v);
int32_t IntSlow(RValue v);
int32_t LengthSlow(RValue v);
// The value as a number, converted as the runtime's real arguments are
// (a string is parsed, an unset value reports).
inline HVL_KIT_INLINE double Num(const RValue& v)
{
    if (HVL_KIT_LIKELY(KindOf(v) == RV_NUMBER)) return NumBits(v);
    return NumSlow(v);
}
// The value as a 32-bit integer, converted as the runtime's integer
// arguments are (numbers truncate toward zero, out of range gives INT32_MIN).
inline HVL_KIT_INLINE int32_t Int(const RValue& v)
{
    if (HVL_KIT_LIKELY(KindOf(v) == RV_NUMBER)) {
        const double d = NumBits(v);
        if (HVL_KIT_LIKELY(d > -2147483649.0 && d < 2147483648.0)) return static_cast<int32_t>(d);
    }
    return IntSlow(v);
}
// `array_length(v)`: the length of an array, 0 for any other value.
inline int32_t Length(const RValue& v) { return LengthSlow(v); }
// `v == undefined`.
inline HVL_KIT_INLINE bool IsUndefined(const RValue& v) { return KindOf(v) == RV_UNDEFINED; }

// Plain numbers and bools where a value is expected: `hvl::Set(self, slot, 5)`,
// `hvl::Return(result, true)`. Restricted to these exact types, so a pointer
// never turns into a bool argument and a 64-bit integer (which a number
// would round) is converted where it is written.
template <class T>
inline constexpr bool kIsScalar = __is_same(T, int) || __is_same(T, double) || __is_same(T, bool) ||
                                  __is_same(T, float) || __is_same(T, unsigned) || __is_same(T, short) ||
                                  __is_enum(T);
template <class T>
concept Scalar = kIsScalar<std::remove_cvref_t<T>>;
// A plain value (no reference held) of a number or bool.
template <Scalar T>
inline HVL_KIT_INLINE RValue ScalarValue(T n)
{
    RValue r;
    if constexpr (__is_same(std::remove_cvref_t<T>, bool)) {
        r.v64 = Bits(n ? 1.0 : 0.0);
        SetHead(r, HeadOf(RV_BOOL));
    } else {
        r.v64 = Bits(static_cast<double>(n));
        SetHead(r, HeadOf(RV_NUMBER));
    }
    return r;
}
// Arguments of calls and stores: values are passed by address, numbers and
// bools become temporaries that live until the call returns.
inline const RValue& ArgRef(const RValue& r) { return r; }
template <Scalar T>
inline HVL_KIT_INLINE RValue ArgRef(T n)
{
    return ScalarValue(n);
}
template <Scalar T>
inline HVL_KIT_INLINE RValue& Return(RValue& result, T n)
{
    Release(result);
    CopyBits(result, ScalarValue(n));
    return result;
}

// ---- arguments ---------------------------------------------------------------------------------------

// The undefined value that parameters not passed read as.
extern const RValue g_Undefined;

// The function's private copy of its arguments with N declared parameters;
// parameters not passed read undefined, extra arguments stay readable.
// Small packs live on the stack; larger ones use ArgPack.
template <int N>
class Args {
public:
    Args(int argc, RValue** args) : m_passed(argc > 0 ? argc : 0)
    {
        m_count = argc > N ? argc : N;
        if (m_count <= kInline) {
            m_base = m_inline;
            for (int i = 0; i < m_count; ++i) {
                if (i < argc && args && args[i]) {
                    CopyBits(m_inline[i], *args[i]);
                    if (RValue_KindHoldsRef(m_inline[i].kind)) AddRef(m_inline[i]);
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
            for (int i = 0; i < m_count; ++i) Release(m_inline[i]);
        } else {
            ArgPack_Free(&m_pack);
        }
    }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;

    RValue& operator[](int i) { return m_base[i]; }
    // `argument_count`: the arguments passed.
    int Count() const { return m_passed; }
    // `argument[i]` with a bounds check (undefined outside).
    Value Get(int i) const { return (i >= 0 && i < m_count) ? Value(m_base[i]) : Value(); }

private:
    static constexpr int kInline = N > 4 ? N : 4;
    RValue m_inline[kInline];
    RValue* m_base;
    ArgPack m_pack;
    int m_passed;
    int m_count; // max(passed, declared)
};

// A read-only view of the parameters for bodies that never assign a parameter:
// no copy, nothing to release. Missing ones read undefined.
template <int N>
class Params {
public:
    Params(int argc, RValue** args) : m_argc(args ? argc : 0), m_args(args) {}
    const RValue& operator[](int i) const
    {
        return (i >= 0 && i < m_argc && m_args[i]) ? *m_args[i] : g_Undefined;
    }
    // `argument_count` (the arguments passed) and `argument[i]`.
    int Count() const { return m_argc; }
    Value Get(int i) const { return Value((*this)[i]); }

private:
    int m_argc;
    RValue** m_args;
};

// ---- slots: one per distinct name in the program -----------------------------------------------------

template <decltype(sizeof 0) N>
struct Name {
    char text[N];
    constexpr Name() : text{} {}
    constexpr Name(const char (&s)[N])
    {
        for (decltype(sizeof 0) i = 0; i < N; ++i) text[i] = s[i];
    }
    // Compiled names of scripts (the ones with a script id) begin with this.
    constexpr bool IsScriptName() const
    {
        constexpr char prefix[] = "hvl_Script_";
        if (N < sizeof prefix) return false;
        for (decltype(sizeof 0) i = 0; i + 1 < sizeof prefix; ++i)
            if (text[i] != prefix[i]) return false;
        return true;
    }
};

// An event's compiled name ends in its subtype's number, which the code
// writes by its constant's name: "hvl_Object_obj_zindle_KeyPress_" and
// vk_f5 make "hvl_Object_obj_zindle_KeyPress_116".
template <Name Prefix, int32_t Sub>
constexpr auto SubtypeName()
{
    static_assert(Sub >= 0, "an event's subtype is not negative");
    constexpr decltype(sizeof 0) digits = [] {
        decltype(sizeof 0) n = 1;
        for (int32_t v = Sub; v >= 10; v /= 10) ++n;
        return n;
    }();
    Name<sizeof Prefix.text + digits> out;
    for (decltype(sizeof 0) i = 0; i + 1 < sizeof Prefix.text; ++i) out.text[i] = Prefix.text[i];
    int32_t rest = Sub;
    for (decltype(sizeof 0) i = 0; i < digits; ++i, rest /= 10)
        out.text[sizeof Prefix.text - 1 + digits - 1 - i] = static_cast<char>('0' + rest % 10);
    return out;
}
template <Name Prefix, int32_t Sub>
inline constexpr auto kSubtypeName = SubtypeName<Prefix, Sub>();

namespace kit
{
// Whether a macro argument's text is a name (an identifier), not a number
// or a quoted string.
constexpr bool IsIdentifierText(const char* text) { return (text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z') || text[0] == '_'; }

// False for every type: a static_assert in a template that must not be used.
template <class>
inline constexpr bool kNever = false;

// HVL_CALL_EXTERN names the script as its script does, not as a string.
template <bool isName>
constexpr bool RequireScriptName()
{
    static_assert(isName, "HVL_CALL_EXTERN names the script as written in the script (input_check), not in quotes");
    return isName;
}

// The families each event's subtype comes from.
constexpr bool IsStepSubtype(int32_t v) { return v == ev_step_normal || v == ev_step_begin || v == ev_step_end; }
constexpr bool IsDrawSubtype(int32_t v)
{
    return v == ev_draw_normal || v == ev_gui || v == ev_draw_begin || v == ev_draw_end || v == ev_gui_begin ||
           v == ev_gui_end || v == ev_draw_pre || v == ev_draw_post;
}
constexpr bool IsKeySubtype(int32_t v) { return v >= vk_nokey && v <= 255; }
constexpr bool IsMouseSubtype(int32_t v) { return v >= ev_left_button && v <= ev_mouse_wheel_down; }
constexpr bool IsOtherSubtype(int32_t v) { return v >= ev_outside && v <= ev_async_audio_playback_ended; }
constexpr bool IsGestureSubtype(int32_t v) { return v >= ev_gesture_tap && v <= ev_global_gesture_rotate_end; }
constexpr bool IsAlarmSubtype(int32_t v) { return v >= 0 && v <= 11; }
// The subtype of the events that have one only (Create, Destroy, PreCreate, CleanUp).
inline constexpr int32_t kOnlySubtype = 0;

// A letter key's event ("Key Press - N") names the letter: its key code is
// the upper-case letter's code.
namespace letters
{
inline constexpr int32_t A = 'A', B = 'B', C = 'C', D = 'D', E = 'E', F = 'F', G = 'G', H = 'H', I = 'I';
inline constexpr int32_t J = 'J', K = 'K', L = 'L', M = 'M', N = 'N', O = 'O', P = 'P', Q = 'Q', R = 'R';
inline constexpr int32_t S = 'S', T = 'T', U = 'U', V = 'V', W = 'W', X = 'X', Y = 'Y', Z = 'Z';
} // namespace letters
// An alarm event ("Alarm 3") names its alarm: alarm3 is alarm[3]'s index.
namespace alarms
{
inline constexpr int32_t alarm0 = 0, alarm1 = 1, alarm2 = 2, alarm3 = 3, alarm4 = 4, alarm5 = 5;
inline constexpr int32_t alarm6 = 6, alarm7 = 7, alarm8 = 8, alarm9 = 9, alarm10 = 10, alarm11 = 11;
} // namespace alarms
// Where an event's subtype name is looked up: the constants, the letters and the alarms.
namespace subtypes
{
using namespace ::hvl;
using namespace ::hvl::kit::letters;
using namespace ::hvl::kit::alarms;
} // namespace subtypes
} // namespace kit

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
// The FunctionSlot of a builtin or extension function name (scripts: HVL_SCRIPT_SLOT).
#define HVL_FUNC(name) (::hvl::g_func<name>.node.slot)

// A compiled function's own slot: scripts have one (their id, resolved by
// name at load); events, global-initialisation and room code are reached by
// code index and have none.
template <Name S>
constexpr FunctionSlot* OwnSlot()
{
    if constexpr (S.IsScriptName()) return &g_func<S>.node.slot;
    else return nullptr;
}

// ---- the frame ---------------------------------------------------------------------------------

// Links the stack-trace frame and sets the result undefined; unlinks on every
// exit. Keeps the declaration's source line (for HVL_HERE) and the function's
// own slot (for its statics).
class Frame {
public:
    Frame(const char* name, int32_t firstLine, int32_t baseLine, const FunctionSlot* own, RValue& result)
        : m_frame(name, firstLine), m_base(baseLine), m_own(own),
          m_profile(1, own && own->id >= FUNCTION_ID_SCRIPT_BASE ? own->id - FUNCTION_ID_SCRIPT_BASE : -1)
    {
        Release(result);
        result.v64 = 0;
        SetHead(result, HeadOf(RV_UNDEFINED));
    }
    void Line(int32_t line) { m_frame.line = line; }
    // The line of a source position, counted from the declaration.
    void At(int32_t sourceLine) { m_frame.line = sourceLine - m_base; }
    int32_t OwnId() const { return m_own ? m_own->id : -1; }

private:
    ScriptStackFrame m_frame;
    int32_t m_base;
    const FunctionSlot* m_own;
    ProfilerScope m_profile; // scripts only while profiling
};

// The source line about to run, derived from where HVL_HERE stands (line 0 is
// the function's declaration). For hand-written code.
#define HVL_HERE hvl_frame_.At(__LINE__)
// The source line about to run, given (from 0). For generated code.
#define HVL_LINE(n) hvl_frame_.Line(n)

// ---- registration of compiled functions ------------------------------------------------------------------

// Adds a compiled function under its exact compiled name ("hvl_Script_...",
// "hvl_GlobalScript_...", "hvl_Object_<object>_<event>_<number>", "hvl_RoomCC_...").
class Registrar {
public:
    Registrar(const char* compiledName, ScriptFunction function, FunctionSlot* ownSlot,
              bool constructor = false);
    ScriptTableEntry entry;
    Registrar* next;
    bool constructor;
};
#define HVL_KIT_CAT2(a, b) a##b
#define HVL_KIT_CAT(a, b) HVL_KIT_CAT2(a, b)
// Registers an existing function under a compiled name; a script name gets its own slot.
#define HVL_REGISTER(fn, compiledName)                                                                       \
    static ::hvl::Registrar HVL_KIT_CAT(hvl_registrar_, __COUNTER__)(compiledName, fn,                       \
                                                                      ::hvl::OwnSlot<compiledName>())

// The descriptor of every registered function and slot; built (and the table
// sorted) on the first call.
const CompiledCodeDescriptor* Descriptor();
// The code index of a compiled name, or -1.
int32_t CodeIndexOf(const char* compiledName);
// Whether the function at a code index was declared a constructor (its
// script record carries the constructor bit in a data file).
bool IsConstructor(int32_t codeIndex);

// ---- one declaration per function --------------------------------------------------------------------
//
// HVL_SCRIPT(name, params...)          function name(params): parameters read in place
// HVL_SCRIPT_ARGS(name, params...)     the same with a private copy (parameters assignable)
// HVL_CONSTRUCTOR(name, params...)     function name(params) constructor
// HVL_CONSTRUCTOR_EXTENDS(name, parent, (parent arguments), params...)
//                                      function name(params) : parent(arguments) constructor
// HVL_EVENT(object, event[, subtype]) an object event ("hvl_Object_<object>_<event>_<number>")
// HVL_GLOBAL_SCRIPT(file)              global-initialisation code ("hvl_GlobalScript_<file>")
// HVL_CODE(symbol)                     any other code (room creation code, ...): the compiled
//                                      name is the symbol's spelling
//
// The body that follows sees self, other, result, the parameters by name
// (const RValue&, or RValue& with _ARGS) and `argument` (argument.Count(),
// argument.Get(i)). Each expands to the C++ function (hvl_Script_<name> for
// scripts), a body it calls inline and the registration.

// Counting and spelling out parameter lists (up to 16 parameters).
#define HVL_KIT_NARGS(...)                                                                                   \
    HVL_KIT_NARGS_(__VA_OPT__(__VA_ARGS__, ) 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define HVL_KIT_NARGS_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, N, ...) N
// ", T a, T b": the body's parameters.
#define HVL_KIT_PDECL(T, ...)                                                                                \
    __VA_OPT__(HVL_KIT_CAT(HVL_KIT_PDECL_, HVL_KIT_NARGS(__VA_ARGS__))(T, __VA_ARGS__))
#define HVL_KIT_PDECL_1(T, a) , [[maybe_unused]] T a
#define HVL_KIT_PDECL_2(T, a, ...) HVL_KIT_PDECL_1(T, a) HVL_KIT_PDECL_1(T, __VA_ARGS__)
#define HVL_KIT_PDECL_3(T, a, ...) HVL_KIT_PDECL_1(T, a) HVL_KIT_PDECL_2(T, __VA_ARGS__)
#define HVL_KIT_PDECL_4(T, a, ...) HVL_KIT_PDECL_1(T, a) HVL_KIT_PDECL_3(T, __VA_ARGS__)
#define HVL_KIT_PDECL_5(T, a, ...) HVL_KIT_PDECL_1(T, a) HVL_KIT_PDECL_4(T, __VA_ARGS__)
#define HVL_KIT_PDECL_6(T, a, ...) HVL_KIT_PDECL_1(T, a) HVL_KIT_PDECL_5(T, __VA_ARGS__)
#define HVL_KIT_PDECL_7(T, a, ...) HVL_KIT_PDECL_1(T, a) HVL_KIT_PDECL_6(T, __VA_ARGS__)
#define HVL_KIT_PDECL_8(T, a, ...) HVL_KIT_PDECL_1(T, a) HVL_KIT_PDECL_7(T, __VA_ARGS__)
#define HVL_KIT_PDECL_9(T, a, ...) HVL_KIT_PDECL_1(T, a) HVL_KIT_PDECL_8(T, __VA_ARGS__)
#define HVL_KIT_PDECL_10(T, a, ...) HVL_KIT_PDECL_1(T, a) HVL_KIT_PDECL_9(T, __VA_ARGS__)
#define HVL_KIT_PDECL_11(T, a, ...) HVL_KIT_PDECL_1(T, a) HVL_KIT_PDECL_10(T, __VA_ARGS__)
#define HVL_KIT_PDECL_12(T, a, ...) HVL_KIT_PDECL_1(T, a) HVL_KIT_PDECL_11(T, __VA_ARGS__)
#define HVL_KIT_PDECL_13(T, a, ...) HVL_KIT_PDECL_1(T, a) HVL_KIT_PDECL_12(T, __VA_ARGS__)
#define HVL_KIT_PDECL_14(T, a, ...) HVL_KIT_PDECL_1(T, a) HVL_KIT_PDECL_13(T, __VA_ARGS__)
#define HVL_KIT_PDECL_15(T, a, ...) HVL_KIT_PDECL_1(T, a) HVL_KIT_PDECL_14(T, __VA_ARGS__)
#define HVL_KIT_PDECL_16(T, a, ...) HVL_KIT_PDECL_1(T, a) HVL_KIT_PDECL_15(T, __VA_ARGS__)
// "T a = argument[0]; T b = argument[1];": the wrapper's names for the parameters.
#define HVL_KIT_PLOCAL(T, ...)                                                                               \
    __VA_OPT__(HVL_KIT_CAT(HVL_KIT_PLOCAL_, HVL_KIT_NARGS(__VA_ARGS__))(T, HVL_KIT_NARGS(__VA_ARGS__), __VA_ARGS__))
#define HVL_KIT_P1(T, i, a) [[maybe_unused]] T a = argument[i];
#define HVL_KIT_PLOCAL_1(T, n, a) HVL_KIT_P1(T, (n)-1, a)
#define HVL_KIT_PLOCAL_2(T, n, a, ...) HVL_KIT_P1(T, (n)-2, a) HVL_KIT_PLOCAL_1(T, n, __VA_ARGS__)
#define HVL_KIT_PLOCAL_3(T, n, a, ...) HVL_KIT_P1(T, (n)-3, a) HVL_KIT_PLOCAL_2(T, n, __VA_ARGS__)
#define HVL_KIT_PLOCAL_4(T, n, a, ...) HVL_KIT_P1(T, (n)-4, a) HVL_KIT_PLOCAL_3(T, n, __VA_ARGS__)
#define HVL_KIT_PLOCAL_5(T, n, a, ...) HVL_KIT_P1(T, (n)-5, a) HVL_KIT_PLOCAL_4(T, n, __VA_ARGS__)
#define HVL_KIT_PLOCAL_6(T, n, a, ...) HVL_KIT_P1(T, (n)-6, a) HVL_KIT_PLOCAL_5(T, n, __VA_ARGS__)
#define HVL_KIT_PLOCAL_7(T, n, a, ...) HVL_KIT_P1(T, (n)-7, a) HVL_KIT_PLOCAL_6(T, n, __VA_ARGS__)
#define HVL_KIT_PLOCAL_8(T, n, a, ...) HVL_KIT_P1(T, (n)-8, a) HVL_KIT_PLOCAL_7(T, n, __VA_ARGS__)
#define HVL_KIT_PLOCAL_9(T, n, a, ...) HVL_KIT_P1(T, (n)-9, a) HVL_KIT_PLOCAL_8(T, n, __VA_ARGS__)
#define HVL_KIT_PLOCAL_10(T, n, a, ...) HVL_KIT_P1(T, (n)-10, a) HVL_KIT_PLOCAL_9(T, n, __VA_ARGS__)
#define HVL_KIT_PLOCAL_11(T, n, a, ...) HVL_KIT_P1(T, (n)-11, a) HVL_KIT_PLOCAL_10(T, n, __VA_ARGS__)
#define HVL_KIT_PLOCAL_12(T, n, a, ...) HVL_KIT_P1(T, (n)-12, a) HVL_KIT_PLOCAL_11(T, n, __VA_ARGS__)
#define HVL_KIT_PLOCAL_13(T, n, a, ...) HVL_KIT_P1(T, (n)-13, a) HVL_KIT_PLOCAL_12(T, n, __VA_ARGS__)
#define HVL_KIT_PLOCAL_14(T, n, a, ...) HVL_KIT_P1(T, (n)-14, a) HVL_KIT_PLOCAL_13(T, n, __VA_ARGS__)
#define HVL_KIT_PLOCAL_15(T, n, a, ...) HVL_KIT_P1(T, (n)-15, a) HVL_KIT_PLOCAL_14(T, n, __VA_ARGS__)
#define HVL_KIT_PLOCAL_16(T, n, a, ...) HVL_KIT_P1(T, (n)-16, a) HVL_KIT_PLOCAL_15(T, n, __VA_ARGS__)
// "(x, y)" -> ", x, y".
#define HVL_KIT_COMMA_ARGS(...) __VA_OPT__(, ) __VA_ARGS__

// The body's parameters: what the wrapper hands over, then the named ones.
#define HVL_KIT_BODY_PARAMS(ParamsT, ParamT, ...)                                                            \
    [[maybe_unused]] CInstance *&self, [[maybe_unused]] CInstance *&other, [[maybe_unused]] RValue &result,  \
        [[maybe_unused]] ::hvl::Frame &hvl_frame_,                                                           \
        [[maybe_unused]] ParamsT &argument HVL_KIT_PDECL(ParamT, __VA_ARGS__)

// The function, its inline body and the registration. `prologue` runs after
// the frame and the parameters, before the body.
#define HVL_KIT_DEFINE(sym, compiledName, ctor, ParamsT, ParamT, prologue, ...)                              \
    static inline __attribute__((always_inline)) RValue& hvl_body_##sym(                                     \
        HVL_KIT_BODY_PARAMS(ParamsT, ParamT, __VA_ARGS__));                                                  \
    RValue& sym(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)                  \
    {                                                                                                        \
        ::hvl::Frame hvl_frame_(compiledName, 0, __LINE__, ::hvl::OwnSlot<compiledName>(), result);          \
        ParamsT argument(argc, args);                                                                        \
        HVL_KIT_PLOCAL(ParamT, __VA_ARGS__)                                                                  \
        prologue                                                                                             \
        return hvl_body_##sym(self, other, result, hvl_frame_, argument __VA_OPT__(, ) __VA_ARGS__);         \
    }                                                                                                        \
    static ::hvl::Registrar HVL_KIT_CAT(hvl_registrar_, __COUNTER__)(compiledName, sym,                      \
                                                                      ::hvl::OwnSlot<compiledName>(), ctor); \
    static inline RValue& hvl_body_##sym(HVL_KIT_BODY_PARAMS(ParamsT, ParamT, __VA_ARGS__))

#define HVL_KIT_VIEW(...) ::hvl::Params<HVL_KIT_NARGS(__VA_ARGS__)>
#define HVL_KIT_COPY(...) ::hvl::Args<HVL_KIT_NARGS(__VA_ARGS__)>

#define HVL_SCRIPT(name, ...)                                                                                \
    HVL_KIT_DEFINE(hvl_Script_##name, "hvl_Script_" #name, false, HVL_KIT_VIEW(__VA_ARGS__), const RValue&,  \
                   , __VA_ARGS__)
#define HVL_SCRIPT_ARGS(name, ...)                                                                           \
    HVL_KIT_DEFINE(hvl_Script_##name, "hvl_Script_" #name, false, HVL_KIT_COPY(__VA_ARGS__), RValue&, ,      \
                   __VA_ARGS__)
// An event: `HVL_EVENT(obj_zindle, KeyPress, vk_f5)`. Subtypes are written
// by name and checked against their event's family: step, mouse, other,
// draw, key and gesture events by their constants, an alarm as alarm0 to
// alarm11 and a collision by the other object's name. Create, Destroy,
// PreCreate and CleanUp have no subtype: `HVL_EVENT(obj_zindle, Create)`.
#define HVL_EVENT(object, event, ...) HVL_KIT_EVENT_##event(object, event __VA_OPT__(, ) __VA_ARGS__)
// The compiled name, "hvl_Object_<object>_<event>_<subtype's number>".
#define HVL_EVENT_NAME(object, event, ...) HVL_KIT_EVENT_NAME_##event(object, event __VA_OPT__(, ) __VA_ARGS__)

#define HVL_KIT_EVENT_AS(object, event, sub, compiledName)                                                   \
    HVL_KIT_DEFINE(hvl_Object_##object##_##event##_##sub, compiledName, false, ::hvl::Params<0>, const RValue&, )
#define HVL_KIT_EVENT_TEXT(object, event, sub) "hvl_Object_" #object "_" #event "_" #sub
#define HVL_KIT_EVENT_VALUE(object, event, sub) (::hvl::kSubtypeName<"hvl_Object_" #object "_" #event "_",   \
                                                                  ::hvl::kit::subtypes::sub>.text)
// The subtype is looked up among the constants (and the letters, for keys)
// in a namespace of its own, so that a number reaches the check, not a
// syntax error.
#define HVL_KIT_EVENT_CHECK(object, event, sub, fits, family)                                                \
    namespace hvl_kit_subtype_##object##_##event##_##sub                                                     \
    {                                                                                                        \
    using namespace ::hvl::kit::subtypes;                                                                    \
    static_assert(::hvl::kit::IsIdentifierText(#sub),                                                        \
                  "a " #event " event's subtype is written by its constant's name (" family "), not its number"); \
    inline constexpr ::int32_t value = sub;                                                                  \
    static_assert(::hvl::kit::fits(value), "a " #event " event's subtype is one of " family);                \
    }
#define HVL_KIT_EVENT_NAMED(object, event, sub, fits, family)                                                \
    HVL_KIT_EVENT_CHECK(object, event, sub, fits, family)                                                    \
    HVL_KIT_EVENT_AS(object, event, sub, HVL_KIT_EVENT_VALUE(object, event, sub))
// An alarm's function keeps its number in its name (hvl_Object_obj_Alarm_0),
// as the compiled name does.
#define HVL_KIT_EVENT_ALARM(object, event, sub)                                                              \
    HVL_KIT_EVENT_CHECK(object, event, sub, IsAlarmSubtype, "alarm0 to alarm11")                             \
    HVL_KIT_EVENT_ALARM_AS(object, event, HVL_KIT_ALARM_##sub)
#define HVL_KIT_EVENT_ALARM_AS(object, event, n) HVL_KIT_EVENT_INDEX(object, event, n)
#define HVL_KIT_ALARM_alarm0 0
#define HVL_KIT_ALARM_alarm1 1
#define HVL_KIT_ALARM_alarm2 2
#define HVL_KIT_ALARM_alarm3 3
#define HVL_KIT_ALARM_alarm4 4
#define HVL_KIT_ALARM_alarm5 5
#define HVL_KIT_ALARM_alarm6 6
#define HVL_KIT_ALARM_alarm7 7
#define HVL_KIT_ALARM_alarm8 8
#define HVL_KIT_ALARM_alarm9 9
#define HVL_KIT_ALARM_alarm10 10
#define HVL_KIT_ALARM_alarm11 11
#define HVL_KIT_EVENT_INDEX(object, event, n) HVL_KIT_EVENT_AS(object, event, n, HVL_KIT_EVENT_TEXT(object, event, n))
// An event with no subtype; its compiled name ends in its one subtype, 0.
#define HVL_KIT_EVENT_ONLY(object, event, ...)                                                               \
    __VA_OPT__(static_assert(false, "a " #event " event has no subtype: HVL_EVENT(object, " #event ")");)    \
    HVL_KIT_EVENT_INDEX(object, event, 0)

#define HVL_KIT_EVENT_Create HVL_KIT_EVENT_ONLY
#define HVL_KIT_EVENT_Destroy HVL_KIT_EVENT_ONLY
#define HVL_KIT_EVENT_PreCreate HVL_KIT_EVENT_ONLY
#define HVL_KIT_EVENT_CleanUp HVL_KIT_EVENT_ONLY
#define HVL_KIT_EVENT_Alarm HVL_KIT_EVENT_ALARM
#define HVL_KIT_EVENT_Collision HVL_KIT_EVENT_INDEX
#define HVL_KIT_EVENT_Step(o, e, s) HVL_KIT_EVENT_NAMED(o, e, s, IsStepSubtype, "ev_step_normal, ev_step_begin, ev_step_end")
#define HVL_KIT_EVENT_Draw(o, e, s) HVL_KIT_EVENT_NAMED(o, e, s, IsDrawSubtype, "the drawing constants ev_draw_normal, ev_gui, ...")
#define HVL_KIT_EVENT_Other(o, e, s) HVL_KIT_EVENT_NAMED(o, e, s, IsOtherSubtype, "the other events' constants ev_outside ... ev_user0 ...")
#define HVL_KIT_EVENT_Mouse(o, e, s) HVL_KIT_EVENT_NAMED(o, e, s, IsMouseSubtype, "the mouse events' constants ev_left_button ...")
#define HVL_KIT_EVENT_Gesture(o, e, s) HVL_KIT_EVENT_NAMED(o, e, s, IsGestureSubtype, "the gesture constants ev_gesture_tap ...")
#define HVL_KIT_EVENT_KeyPress(o, e, s) HVL_KIT_EVENT_NAMED(o, e, s, IsKeySubtype, "a key constant vk_... or a letter A to Z")
#define HVL_KIT_EVENT_KeyRelease(o, e, s) HVL_KIT_EVENT_NAMED(o, e, s, IsKeySubtype, "a key constant vk_... or a letter A to Z")
#define HVL_KIT_EVENT_Keyboard(o, e, s) HVL_KIT_EVENT_NAMED(o, e, s, IsKeySubtype, "a key constant vk_... or a letter A to Z")

#define HVL_KIT_EVENT_NAME_ONLY(object, event) HVL_KIT_EVENT_TEXT(object, event, 0)
#define HVL_KIT_EVENT_NAME_Create HVL_KIT_EVENT_NAME_ONLY
#define HVL_KIT_EVENT_NAME_Destroy HVL_KIT_EVENT_NAME_ONLY
#define HVL_KIT_EVENT_NAME_PreCreate HVL_KIT_EVENT_NAME_ONLY
#define HVL_KIT_EVENT_NAME_CleanUp HVL_KIT_EVENT_NAME_ONLY
#define HVL_KIT_EVENT_NAME_Alarm HVL_KIT_EVENT_VALUE
#define HVL_KIT_EVENT_NAME_Collision HVL_KIT_EVENT_TEXT
#define HVL_KIT_EVENT_NAME_Step HVL_KIT_EVENT_VALUE
#define HVL_KIT_EVENT_NAME_Draw HVL_KIT_EVENT_VALUE
#define HVL_KIT_EVENT_NAME_Other HVL_KIT_EVENT_VALUE
#define HVL_KIT_EVENT_NAME_Mouse HVL_KIT_EVENT_VALUE
#define HVL_KIT_EVENT_NAME_Gesture HVL_KIT_EVENT_VALUE
#define HVL_KIT_EVENT_NAME_KeyPress HVL_KIT_EVENT_VALUE
#define HVL_KIT_EVENT_NAME_KeyRelease HVL_KIT_EVENT_VALUE
#define HVL_KIT_EVENT_NAME_Keyboard HVL_KIT_EVENT_VALUE
#define HVL_GLOBAL_SCRIPT(file)                                                                              \
    HVL_KIT_DEFINE(hvl_GlobalScript_##file, "hvl_GlobalScript_" #file, false, ::hvl::Params<0>,              \
                   const RValue&, )
#define HVL_CODE(symbol) HVL_KIT_DEFINE(symbol, #symbol, false, ::hvl::Params<0>, const RValue&, )

// A function written as an expression (`static add = function(item) { ... }`
// in constructor Inventory): its compiled name is "hvl_Script_<owner>_<name>",
// the owner being the function or script unit it stands in and the name the
// variable or member it is assigned to (nested owners joined by `_`; one
// assigned to nothing is "<owner>_anon<n>", n counting those of the owner
// from 1 in source order). The data-file writer computes its code index
// from that name.
#define HVL_METHOD(owner, name, ...) HVL_SCRIPT(owner##_##name __VA_OPT__(, ) __VA_ARGS__)
// Its value as the script sees it: an unbound method (it runs on the struct it is read from).
#define HVL_METHOD_VALUE(owner, name) ::hvl::Method(HVL_SCRIPT_SLOT(owner##_##name), nullptr)
// `static name = function() {...}` of constructor owner: the method set in
// the static struct st under its own name (the name written once).
#define HVL_SET_METHOD(st, owner, name) ::hvl::Set((st), HVL_VAR(#name), HVL_METHOD_VALUE(owner, name))

// A declaration of a script defined elsewhere (headers, forward references).
#define HVL_DECLARE_SCRIPT(name) RValue& hvl_Script_##name(CInstance*, CInstance*, RValue&, int, RValue**)
// A script's own slot and id, checked against its C++ declaration: a
// misspelt name does not compile.
#define HVL_SCRIPT_SLOT(name) (static_cast<void>(&hvl_Script_##name), HVL_FUNC("hvl_Script_" #name))
#define HVL_SCRIPT_ID(name) (HVL_SCRIPT_SLOT(name).id)

// ---- the lower-level forms (generated code) ----------------------------------------------------------

// The signature alone.
#define HVL_FUNCTION(fn)                                                                                     \
    RValue& fn([[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, RValue& result,          \
               [[maybe_unused]] int argc, [[maybe_unused]] RValue** args)
// Opens the function's frame: needs the signature's `result` in scope.
#define HVL_FRAME(name, firstLine)                                                                           \
    ::hvl::Frame hvl_frame_(name, firstLine, __LINE__, ::hvl::OwnSlot<name>(), result)

// ---- variables and members -------------------------------------------------------------------------------

// Reads of self/other/a struct (Get, GetOn): a plain own member is copied
// inline from its cell; everything else (builtin variables, prototypes,
// properties, ids) takes the full path.
RValue GetSlow(VVObjectBase* object, const VariableSlot& slot);
RValue GetOnSlow(RValue target, const VariableSlot& slot);

// The cell of a plain own member, read and written in place; null when the
// runtime's full path must run (builtin variables, unset or inherited
// members, native properties).
inline __attribute__((always_inline)) RValue* PlainMember(VVObjectBase* object, int32_t id)
{
    if (!object || id < VARIABLE_BUILTIN_LIMIT) return nullptr;
    RValue* cell = object->FindOwnMember(id);
    if (!cell) return nullptr;
    const uint32_t k = KindOf(*cell);
    if (k == RV_NUMBER) return cell;
    if (k == RV_UNSET) return nullptr;
    if (k == RV_OBJECT && cell->obj && cell->obj->OBJECT_KIND == OBJKIND_PROPERTY) return nullptr;
    return cell;
}
// A copy of a member's cell: a number bit for bit (nothing to count).
inline HVL_KIT_INLINE Value CellCopy(const RValue& cell)
{
    if (HVL_KIT_LIKELY(KindOf(cell) == RV_NUMBER)) return Value(Value::Adopt{}, cell);
    return Value(cell);
}
inline HVL_KIT_INLINE Value Get(CInstance* object, const VariableSlot& slot)
{
    auto* o = reinterpret_cast<VVObjectBase*>(object);
    if (RValue* cell = PlainMember(o, slot.id)) return CellCopy(*cell);
    return Value(Value::Adopt{}, GetSlow(o, slot));
}
// A number in an own member's cell reached without a probe (the inline place
// or the member map's home element), or null.
inline HVL_KIT_INLINE const RValue* QuickNumberCell(VVObjectBase* object, int32_t id)
{
    const RValue* cell = nullptr;
    if (object->inlineId == id) {
        cell = &object->inlineCell;
    } else if (object->extra) {
        RValue** own = object->extra->members.FindAtHome(id);
        if (own) cell = *own;
    }
    return cell && KindOf(*cell) == RV_NUMBER ? cell : nullptr;
}
// A copy of a cell known to hold a number, bit for bit: its head with the
// kind bits cleared (zero already) tells the compiler so, and a loop summing
// such reads keeps its sum in a floating-point register.
inline HVL_KIT_INLINE Value NumberCellCopy(const RValue& cell)
{
    RValue r;
    r.v64 = cell.v64;
    SetHead(r, Head(cell) & ~(static_cast<uint64_t>(RV_KIND_MASK) << 32));
    return Value(Value::Adopt{}, r);
}
// Every read of a value's member but the quick number (probed members,
// other kinds, prototypes, properties, ids): out of line and returned by
// value, so a loop around the quick read keeps its numbers in registers;
// an error is kept.
__attribute__((cold, noinline)) RValue GetOnMiss(const RValue& target, const VariableSlot& slot) noexcept;
inline HVL_KIT_INLINE Value GetOn(const RValue& target, const VariableSlot& slot)
{
    if (HVL_KIT_LIKELY(KindOf(target) == RV_OBJECT && target.obj && slot.id >= VARIABLE_BUILTIN_LIMIT))
        if (const RValue* cell = QuickNumberCell(target.obj, slot.id); HVL_KIT_LIKELY(cell != nullptr))
            return NumberCellCopy(*cell);
    return Value(Value::Adopt{}, Checked(GetOnMiss(target, slot)));
}
// TruthyOn reads a member of a value; self's and other's are read with Get.
template <class T>
inline bool TruthyOn(T*, const VariableSlot&)
{
    static_assert(kit::kNever<T>, "TruthyOn reads a member of a struct or instance value: for self or other write hvl::Truthy(hvl::Get(self, slot))");
    return false;
}
// `if (s.flag)`: the member's truth, read from its cell without a copy
// where it is a plain own member, else through the full read.
inline HVL_KIT_INLINE bool TruthyOn(const RValue& target, const VariableSlot& slot)
{
    if (KindOf(target) == RV_OBJECT)
        if (const RValue* cell = PlainMember(target.obj, slot.id)) return Truthy(*cell);
    return Truthy(Value(Value::Adopt{}, GetOnSlow(target, slot)));
}
// `s[$ name]`, `variable_struct_get(s, name)`: a struct or instance value with
// a string name is read here, the name hashed once for the builtin-variable
// and member tables (an own plain member copied from its cell, every other
// member through the runtime's read: builtin variables, prototypes,
// properties; missing or unset, undefined); instance ids and names of other
// kinds call the builtin itself, with its conversions and reports.
Value StructGet(CInstance* self, CInstance* other, const RValue& target, const RValue& name);
// The other reads: an instance id or object index (target id), a global.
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
// object.member[i][j] = value: the member and its element i become arrays
// where they are not, both grow as needed, shared ones are copied first.
void SetElement(CInstance* object, const VariableSlot& slot, int32_t i, int32_t j, const RValue& value);
// Copy on write through members: a store through a member (SetElement, the
// element compound assignments) whose array another value shares outside the
// current array context copies it, as the runtime's write path does. A local
// hvl::Value copy of the member is such a value: read the array in place
// instead (hvl::Length(self, slot), hvl::GetElement) or drop the local before
// the store. The copies are counted here (and named on the debug console once
// in debug builds).
int64_t MemberArrayCopies();
// The writes with a number or bool: `hvl::Set(self, HVL_VAR("hp"), 100)`.
template <Scalar T>
inline void Set(CInstance* object, const VariableSlot& slot, T n)
{
    Set(object, slot, ScalarValue(n));
}
template <Scalar T>
inline void SetOn(const RValue& target, const VariableSlot& slot, T n)
{
    SetOn(target, slot, ScalarValue(n));
}
template <Scalar T>
inline void SetOnId(int32_t target, const VariableSlot& slot, T n)
{
    SetOnId(target, slot, ScalarValue(n));
}
template <Scalar T>
inline void SetGlobal(const VariableSlot& slot, T n)
{
    SetGlobal(slot, ScalarValue(n));
}
template <Scalar T>
inline void SetElement(CInstance* object, const VariableSlot& slot, int32_t index, T n)
{
    SetElement(object, slot, index, ScalarValue(n));
}
template <Scalar T>
inline void SetElement(CInstance* object, const VariableSlot& slot, int32_t i, int32_t j, T n)
{
    SetElement(object, slot, i, j, ScalarValue(n));
}
// The length of an array member, read in place (`array_length(self.items)`):
// no reference is taken, so a later store through the member is not a copy.
int32_t Length(CInstance* object, const VariableSlot& slot);

// ---- compound assignments: the slot named once ---------------------------------------------------
//
//   x += v          hvl::AddTo(self, HVL_VAR("x"), v)           (also other, a statics struct)
//   s.x -= v        hvl::SubFromOn(s, HVL_VAR("x"), v)          (a struct or instance value)
//   obj.x -= v      hvl::SubFromOnId(Obj::obj, HVL_VAR("x"), v) (an instance id or object index)
//   global.x *= v   hvl::MulByGlobal(HVL_GLOBAL("x"), v)
//   a[i] /= v       hvl::DivByElement(self, HVL_VAR("a"), i, v)
//   x++ / x--       hvl::Inc(self, HVL_VAR("x")), hvl::Dec(...); IncOn, IncGlobal, IncElement, ...
//
// Each reads the place once and writes it once, as the script's compound
// assignment does: number + number adds in place, anything else (strings,
// other kinds) goes through the runtime's operator and its reports. `x++`,
// `x--` and `+=` of a number constant take the runtime's increment and
// constant forms, so 32- and 64-bit integers stay integers.
enum class Compound : int32_t { Add, Sub, Mul, Div, Inc, Dec, AddInt, AddReal };
// The operation for a constant operand: `+=` of an integer or real constant.
template <class V>
inline constexpr Compound ConstantOp(Compound op)
{
    using T = std::remove_cvref_t<V>;
    if (op != Compound::Add) return op;
    if constexpr (__is_same(T, double) || __is_same(T, float)) return Compound::AddReal;
    else if constexpr (__is_same(T, int) || __is_same(T, short)) return Compound::AddInt;
    else return op;
}
void CompoundSlow(CInstance* object, const VariableSlot& slot, Compound op, RValue v);
void CompoundOn(const RValue& target, const VariableSlot& slot, Compound op, const RValue& v);
void CompoundGlobal(const VariableSlot& slot, Compound op, const RValue& v);
void CompoundOnId(int32_t target, const VariableSlot& slot, Compound op, const RValue& v);
void CompoundElement(CInstance* object, const VariableSlot& slot, int32_t index, Compound op, const RValue& v);

// A member of self/other: a number in a plain own member is updated in its cell.
inline HVL_KIT_INLINE void CompoundMember(CInstance* object, const VariableSlot& slot, Compound op,
                                          const RValue& v)
{
    if (RValue* cell = PlainMember(reinterpret_cast<VVObjectBase*>(object), slot.id)) {
        if (HVL_KIT_LIKELY(KindOf(*cell) == RV_NUMBER && KindOf(v) == RV_NUMBER && op != Compound::Div)) {
            const double a = NumBits(*cell), b = NumBits(v);
            const bool minus = op == Compound::Sub || op == Compound::Dec;
            cell->v64 = Bits(op == Compound::Mul ? a * b : minus ? a - b : a + b);
            return;
        }
    }
    CompoundSlow(object, slot, op, v);
}

#define HVL_KIT_COMPOUND(Name, op)                                                                           \
    inline HVL_KIT_INLINE void Name(CInstance* object, const VariableSlot& slot, const RValue& v)            \
    {                                                                                                        \
        CompoundMember(object, slot, op, v);                                                                 \
    }                                                                                                        \
    template <Scalar T>                                                                                      \
    inline HVL_KIT_INLINE void Name(CInstance* object, const VariableSlot& slot, T n)                        \
    {                                                                                                        \
        CompoundMember(object, slot, ConstantOp<T>(op), ScalarValue(n));                                     \
    }                                                                                                        \
    template <class V>                                                                                       \
    inline void Name##On(const RValue& target, const VariableSlot& slot, const V& v)                         \
    {                                                                                                        \
        CompoundOn(target, slot, ConstantOp<V>(op), ArgRef(v));                                              \
    }                                                                                                        \
    template <class V>                                                                                       \
    inline void Name##On(int32_t, const VariableSlot&, const V&)                                             \
    {                                                                                                        \
        static_assert(kit::kNever<V>, #Name "On takes a struct or instance value; an instance id or object index (all, Obj::obj) takes " #Name "OnId"); \
    }                                                                                                        \
    template <class V>                                                                                       \
    inline void Name##OnId(int32_t target, const VariableSlot& slot, const V& v)                             \
    {                                                                                                        \
        CompoundOnId(target, slot, ConstantOp<V>(op), ArgRef(v));                                            \
    }                                                                                                        \
    template <class V>                                                                                       \
    inline void Name##OnId(const RValue&, const VariableSlot&, const V&)                                     \
    {                                                                                                        \
        static_assert(kit::kNever<V>, #Name "OnId takes an instance id or object index; a struct or instance value takes " #Name "On"); \
    }                                                                                                        \
    template <class V>                                                                                       \
    inline void Name##Global(const VariableSlot& slot, const V& v)                                           \
    {                                                                                                        \
        CompoundGlobal(slot, ConstantOp<V>(op), ArgRef(v));                                                  \
    }                                                                                                        \
    template <class V>                                                                                       \
    inline void Name##Element(CInstance* object, const VariableSlot& slot, int32_t index, const V& v)        \
    {                                                                                                        \
        CompoundElement(object, slot, index, ConstantOp<V>(op), ArgRef(v));                                  \
    }
HVL_KIT_COMPOUND(AddTo, Compound::Add)
HVL_KIT_COMPOUND(SubFrom, Compound::Sub)
HVL_KIT_COMPOUND(MulBy, Compound::Mul)
HVL_KIT_COMPOUND(DivBy, Compound::Div)
#undef HVL_KIT_COMPOUND
// `x++`, `x--` as statements.
inline HVL_KIT_INLINE void Inc(CInstance* object, const VariableSlot& slot)
{
    CompoundMember(object, slot, Compound::Inc, ScalarValue(1.0));
}
inline HVL_KIT_INLINE void Dec(CInstance* object, const VariableSlot& slot)
{
    CompoundMember(object, slot, Compound::Dec, ScalarValue(1.0));
}
inline void IncOn(const RValue& target, const VariableSlot& slot) { CompoundOn(target, slot, Compound::Inc, ScalarValue(1.0)); }
inline void DecOn(const RValue& target, const VariableSlot& slot) { CompoundOn(target, slot, Compound::Dec, ScalarValue(1.0)); }
inline void IncOnId(int32_t target, const VariableSlot& slot) { CompoundOnId(target, slot, Compound::Inc, ScalarValue(1.0)); }
inline void DecOnId(int32_t target, const VariableSlot& slot) { CompoundOnId(target, slot, Compound::Dec, ScalarValue(1.0)); }
inline void IncGlobal(const VariableSlot& slot) { CompoundGlobal(slot, Compound::Inc, ScalarValue(1.0)); }
inline void DecGlobal(const VariableSlot& slot) { CompoundGlobal(slot, Compound::Dec, ScalarValue(1.0)); }
inline void IncElement(CInstance* object, const VariableSlot& slot, int32_t index)
{
    CompoundElement(object, slot, index, Compound::Inc, ScalarValue(1.0));
}
inline void DecElement(CInstance* object, const VariableSlot& slot, int32_t index)
{
    CompoundElement(object, slot, index, Compound::Dec, ScalarValue(1.0));
}

// ---- arrays ---------------------------------------------------------------------------------------------

// a[i]: reports a bad index or a non-array.
Value Index(const RValue& array, int32_t index);
// a[i] = v: makes, copies or grows the array as the runtime's write path does.
void SetIndex(RValue& array, int32_t index, const RValue& value);
// a[i][j] = v: the same for the outer array, then element i is made an array
// in place (or copied when shared) and written at j.
void SetIndex(RValue& array, int32_t i, int32_t j, const RValue& value);
template <Scalar T>
inline void SetIndex(RValue& array, int32_t index, T n)
{
    SetIndex(array, index, ScalarValue(n));
}
template <Scalar T>
inline void SetIndex(RValue& array, int32_t i, int32_t j, T n)
{
    SetIndex(array, i, j, ScalarValue(n));
}
// `[a, b, c]`: a new array holding the values in order (numbers and bools as such).
Value NewArrayV(int argc, const RValue* const* argv);
template <class... A>
inline Value NewArray(const A&... a)
{
    return [](const auto&... r) {
        if constexpr (sizeof...(A) == 0) {
            return NewArrayV(0, nullptr);
        } else {
            const RValue* argv[] = {&r...};
            return NewArrayV(static_cast<int>(sizeof...(A)), argv);
        }
    }(ArgRef(a)...);
}

// ---- calls ----------------------------------------------------------------------------------------------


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
// A builtin looked up by name when the call runs, for features a runtime may
// lack (a missing one must not stop the game from loading): reports
// "function <name> does not exist" as a script error when none answers.
Value CallBuiltinNamedV(CInstance* self, CInstance* other, const char* name, int argc, RValue** argv);
Value CallMethodV(CInstance* self, CInstance* other, const RValue& method, int argc, RValue** argv);
// CallMethodV's work into r (a fresh undefined value).
void CallMethodTo(RValue& r, CInstance* self, CInstance* other, const RValue& method, int argc, RValue** argv);
Value CallMemberV(CInstance* self, CInstance* other, const RValue& target, const VariableSlot& slot, int argc,
                  RValue** argv);
Value NewV(CInstance* self, CInstance* other, const RValue& constructor, int argc, RValue** argv);

// The pointer array of a call's arguments, built on the stack.
#define HVL_KIT_ARGV(call, ...)                                                                              \
    if constexpr (sizeof...(R) == 0) {                                                                       \
        return call(__VA_ARGS__ __VA_OPT__(, ) 0, nullptr);                                                  \
    } else {                                                                                                 \
        RValue* argv[] = {const_cast<RValue*>(&a)...};                                                       \
        return call(__VA_ARGS__ __VA_OPT__(, ) static_cast<int>(sizeof...(R)), argv);                        \
    }

// The calls proper, over argument references.
template <class... R>
inline Value CallBuiltinR(CInstance* self, CInstance* other, const FunctionSlot& slot, const R&... a)
{
    HVL_KIT_ARGV(CallBuiltinV, self, other, slot)
}
template <class... R>
inline Value CallBuiltinNamedR(CInstance* self, CInstance* other, const char* name, const R&... a)
{
    HVL_KIT_ARGV(CallBuiltinNamedV, self, other, name)
}
// A number naming a compiled script (the form a call of another unit's
// script takes) runs its function straight from the script table's call
// table, here at the call site; everything else goes out of line.
template <class... R>
inline Value CallMethodR(CInstance* self, CInstance* other, const RValue& method, const R&... a)
{
    Value r;
    RValue* argv[sizeof...(R) + 1] = {const_cast<RValue*>(&a)..., nullptr};
    constexpr int argc = static_cast<int>(sizeof...(R));
    RValue** args = argc ? argv : nullptr;
    const ScriptFunction fn = RValue_Kind(&method) == RV_NUMBER ? Script_CompiledOfNumber(method.val) : nullptr;
    if (fn) fn(self, other, r, argc, args);
    else CallMethodTo(r, self, other, method, argc, args);
    return r;
}
template <class... R>
inline Value CallMemberR(CInstance* self, CInstance* other, const RValue& target, const VariableSlot& slot,
                         const R&... a)
{
    HVL_KIT_ARGV(CallMemberV, self, other, target, slot)
}
template <class... R>
inline Value NewR(CInstance* self, CInstance* other, const RValue& constructor, const R&... a)
{
    HVL_KIT_ARGV(NewV, self, other, constructor)
}
template <class... R>
inline Value CallR(ScriptFunction fn, CInstance* self, CInstance* other, const R&... a)
{
    Value r;
    if constexpr (sizeof...(R) == 0) {
        fn(self, other, r, 0, nullptr);
    } else {
        RValue* argv[] = {const_cast<RValue*>(&a)...};
        fn(self, other, r, static_cast<int>(sizeof...(R)), argv);
    }
    return r;
}
#undef HVL_KIT_ARGV

// A builtin through its resolved slot.
template <class... A>
inline Value CallBuiltin(CInstance* self, CInstance* other, const FunctionSlot& slot, A&&... a)
{
    return CallBuiltinR(self, other, slot, ArgRef(a)...);
}
// A builtin call that also answers whether the builtin's work succeeded
// (Builtin_ReportFailure): `ok` is false when it reported a failure. For the
// builtins whose script result cannot tell (buffer_save).
template <class... A>
inline Value CallBuiltinChecked(CInstance* self, CInstance* other, bool& ok, const FunctionSlot& slot, A&&... a)
{
    Builtin_TakeFailure();
    Value r = CallBuiltinR(self, other, slot, ArgRef(a)...);
    ok = !Builtin_TakeFailure();
    return r;
}

// A builtin by name, looked up at the call (see CallBuiltinNamedV).
template <class... A>
inline Value CallBuiltinNamed(CInstance* self, CInstance* other, const char* name, A&&... a)
{
    return CallBuiltinNamedR(self, other, name, ArgRef(a)...);
}
// A direct call of a compiled script or function.
template <class... A>
inline Value Call(ScriptFunction fn, CInstance* self, CInstance* other, A&&... a)
{
    return CallR(fn, self, other, ArgRef(a)...);
}
// Calls a callable value (method, builtin index, script id): `f(args)` for a
// method held in a variable. A bound method runs on its bound self, an
// unbound one on the caller's self.
template <class... A>
inline Value CallMethod(CInstance* self, CInstance* other, const RValue& method, A&&... a)
{
    return CallMethodR(self, other, method, ArgRef(a)...);
}
// `target.member(args)`: reads the member and calls it; an unbound method runs
// on target (with the caller's self as other), a bound one on its bound self.
template <class... A>
inline Value CallMember(CInstance* self, CInstance* other, const RValue& target, const VariableSlot& slot,
                        A&&... a)
{
    return CallMemberR(self, other, target, slot, ArgRef(a)...);
}
// `new C(args)`: the constructor as a method value or a script id.
template <class... A>
inline Value New(CInstance* self, CInstance* other, const RValue& constructor, A&&... a)
{
    return NewR(self, other, constructor, ArgRef(a)...);
}
// `new name(args)` of a compiled constructor.
#define HVL_NEW(name, ...)                                                                                   \
    ::hvl::New(self, other, ::hvl::Value(HVL_SCRIPT_ID(name)) __VA_OPT__(, ) __VA_ARGS__)

// The short forms inside a body (self and other in scope): one script call is one C++ call.
//   keyboard_check(k)      HVL_CALL(keyboard_check, k)           a builtin, by its load-resolved slot
//   fib(n - 1)             HVL_CALL_SCRIPT(fib, hvl::Sub(n, 1))  a compiled script, called directly
//   bag.add("coin")        HVL_CALL_MEMBER(bag, add, HVL_STR("coin"))
//   f(x)                   HVL_CALL_VALUE(f, x)                  a method, builtin index or script id
#define HVL_CALL(name, ...) ::hvl::CallBuiltin(self, other, HVL_FUNC(#name) __VA_OPT__(, ) __VA_ARGS__)
// `name(args)` of a builtin, with ok set to whether its work succeeded.
#define HVL_CALL_CHECKED(ok, name, ...)                                                                      \
    ::hvl::CallBuiltinChecked(self, other, (ok), HVL_FUNC(#name) __VA_OPT__(, ) __VA_ARGS__)
#define HVL_CALL_SCRIPT(name, ...) ::hvl::Call(hvl_Script_##name, self, other __VA_OPT__(, ) __VA_ARGS__)
#define HVL_CALL_MEMBER(target, name, ...)                                                                   \
    ::hvl::CallMember(self, other, (target), HVL_VAR(#name) __VA_OPT__(, ) __VA_ARGS__)
#define HVL_CALL_VALUE(f, ...) ::hvl::CallMethod(self, other, (f) __VA_OPT__(, ) __VA_ARGS__)
// `name(args)` of a script of another unit that this code does not link (the
// game calling the input library): by the slot of its compiled name, which
// the load resolves and checks like every slot, and called as its script id.
#define HVL_CALL_EXTERN(name, ...)                                                                           \
    (static_cast<void>(::hvl::kit::RequireScriptName<::hvl::kit::IsIdentifierText(#name)>()),                \
     ::hvl::CallMethod(self, other, ::hvl::Value(HVL_FUNC("hvl_Script_" #name).id) __VA_OPT__(, ) __VA_ARGS__))
// `s[$ name]` (`variable_struct_get(s, name)`).
#define HVL_STRUCT_GET(target, name) ::hvl::StructGet(self, other, (target), (name))

// A method value of a registered compiled function, bound to self when given.
Value Method(const FunctionSlot& ownSlot, VVObjectBase* boundSelf);
// `{}`: a new empty struct.
Value NewStruct();
// `{x: 1, name: n}`: a new struct with its members set in the literal's order,
// hvl::NewStruct(HVL_VAR("x"), 1, HVL_VAR("name"), n).
inline void SetMembers(const RValue&) {}
template <class V, class... Rest>
inline void SetMembers(const RValue& s, const VariableSlot& slot, const V& v, const Rest&... rest)
{
    SetOn(s, slot, ArgRef(v));
    SetMembers(s, rest...);
}
template <class... P>
    requires(sizeof...(P) > 0)
inline Value NewStruct(const P&... members)
{
    static_assert(sizeof...(P) % 2 == 0, "hvl::NewStruct takes member slots and values in pairs: "
                                         "hvl::NewStruct(HVL_VAR(\"x\"), 1, HVL_VAR(\"y\"), 2)");
    Value s = NewStruct();
    SetMembers(s, members...);
    return s;
}

// ---- constructors and statics -----------------------------------------------------------------------------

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

// One constructor entry's share of the pending-`new` count: whatever happens
// inside (a direct call that reports, an error, a nested `new`), the count
// leaves the constructor as its own entry consumed it, never below 0.
class NewScope {
public:
    NewScope() : m_after(PendingNewCount > 0 ? PendingNewCount - 1 : 0) {}
    ~NewScope() { PendingNewCount = m_after; }
    NewScope(const NewScope&) = delete;
    NewScope& operator=(const NewScope&) = delete;

private:
    int32_t m_after;
};

// Runs a parent constructor on self as one announced `new` of its own.
template <class... A>
inline void CallParent(ScriptFunction parent, CInstance* self, CInstance* other, A&&... a)
{
    struct Announce {
        int32_t saved = PendingNewCount;
        Announce() { PendingNewCount = 1; }
        ~Announce() { PendingNewCount = saved; }
    } announce;
    (void)Call(parent, self, other, static_cast<A&&>(a)...);
}
// After the parent: the static structs are linked and both named after the
// constructor's compiled name (the name `new` and is_instanceof use).
void LinkParentStatics(CInstance* self, VVObjectBase* statics, VVObjectBase* parentStatics,
                       const char* className);

// Inside a constructor, before the body: consumes the pending `new` (a direct
// call reports) and gives self the function's static struct.
#define HVL_KIT_CONSTRUCTOR_ENTRY                                                                            \
    static ::hvl::StaticsCache hvl_statics_cache_;                                                           \
    VVObjectBase* const hvl_statics_ = ::hvl::Statics(hvl_statics_cache_, hvl_frame_.OwnId());               \
    ::hvl::NewScope hvl_new_;                                                                                \
    VM_ConstructorGuard(self, hvl_statics_);

#define HVL_CONSTRUCTOR(name, ...)                                                                           \
    HVL_KIT_DEFINE(hvl_Script_##name, "hvl_Script_" #name, true, HVL_KIT_COPY(__VA_ARGS__), RValue&,         \
                   HVL_KIT_CONSTRUCTOR_ENTRY, __VA_ARGS__)
#define HVL_CONSTRUCTOR_EXTENDS(name, parent, parentArgs, ...)                                               \
    HVL_KIT_DEFINE(hvl_Script_##name, "hvl_Script_" #name, true, HVL_KIT_COPY(__VA_ARGS__), RValue&,         \
                   HVL_KIT_CONSTRUCTOR_ENTRY static ::hvl::StaticsCache hvl_parent_cache_;                   \
                   ::hvl::CallParent(hvl_Script_##parent, self, other HVL_KIT_COMMA_ARGS parentArgs);        \
                   ::hvl::LinkParentStatics(self, hvl_statics_,                                              \
                                            ::hvl::Statics(hvl_parent_cache_, HVL_SCRIPT_ID(parent)),        \
                                            "hvl_Script_" #name);                                            \
                   , __VA_ARGS__)

// The function's static struct (`static` variables are its members) as `st`.
#define HVL_STATICS(st)                                                                                      \
    static ::hvl::StaticsCache hvl_own_statics_cache_;                                                       \
    CInstance* const st =                                                                                    \
        reinterpret_cast<CInstance*>(::hvl::Statics(hvl_own_statics_cache_, hvl_frame_.OwnId()))
// Whether the static struct still needs its one-time initialisation, and the mark that it had it.
bool StaticsNeedInit(CInstance* statics);
void StaticsInitDone(CInstance* statics);
// HVL_STATIC_INIT(st) { ... }: the block runs once per static struct, the
// first time the function gets there; a block that throws runs again next time.
#define HVL_STATIC_INIT(st)                                                                                  \
    if (::hvl::StaticsNeedInit(st))                                                                          \
        for (bool hvl_once_ = true; hvl_once_; hvl_once_ = false, ::hvl::StaticsInitDone(st))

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

// ---- throw and try / catch / finally ----------------------------------------------------------

// `throw value;` of a script.
[[noreturn]] void Throw(const RValue& value);
// The value of a caught exception (the exception struct of a runtime error, or the thrown value).
inline Value Caught(const VVHVLException& e) { return Value(e.Value()); }

// How a section of a try statement was left.
enum class Exit : int32_t { Normal, Return, Break, Continue, Rethrow };
enum TrySection : int32_t { kTryBody, kTryCatch, kTryFinally };

class TryState;
template <class>
inline constexpr bool kAlwaysFalse = false;
// The `result` that a try statement's sections see: not an RValue, so a
// plain `return ...(result...)` inside a section does not compile (it would
// skip the finally); HVL_RETURN is the way out.
class TryResult {
public:
    explicit TryResult(TryState& state) : m_state(state) {}
    RValue& Real();
    // `return result;` inside a section.
    template <class T>
    operator T&() const
    {
        static_assert(kAlwaysFalse<T>, "inside HVL_TRY / HVL_CATCH / HVL_FINALLY leave with HVL_RETURN(value), "
                                       "not return (it would skip the finally)");
        __builtin_unreachable();
    }

private:
    TryState& m_state;
};
template <class T>
RValue& Return(TryResult&, T&&)
{
    static_assert(kAlwaysFalse<T>, "inside HVL_TRY / HVL_CATCH / HVL_FINALLY leave with HVL_RETURN(value)");
    __builtin_unreachable();
}

// The state of one try statement: the exit code of the section that ran last
// and the exception it saved; while the finally runs, what it parked.
class TryState {
public:
    explicit TryState(RValue& result);
    explicit TryState(TryResult& outer) : TryState(outer.Real()) {}
    ~TryState();
    TryState(const TryState&) = delete;
    TryState& operator=(const TryState&) = delete;

    RValue& Result() { return m_result; }
    // Starts a section; false when it does not run (a catch without an exception).
    bool Open(TrySection section);
    // The section reached its end.
    void Done() { m_ended = true; }
    // The section's loop step: reached only by its end or by a `continue`.
    bool Continued()
    {
        if (!m_ended && m_exit == Exit::Normal) m_exit = Exit::Continue;
        m_ended = true;
        return false;
    }
    void Leave(Exit exit) { m_exit = exit; }
    // An exception left the section: it is kept (and the root stack put back).
    void Caught(const VVHVLException& e);
    // The caught exception's value, for the catch variable.
    Value TakeException();
    // After the last section: the statement's exit (the finally's own, or what it parked).
    Exit Finish();
    [[noreturn]] void Rethrow();

private:
    void CloseSection();
    void Keep(const VVHVLException& e);
    void Drop();

    RValue& m_result;
    Exit m_exit = Exit::Normal;
    Exit m_parkedExit = Exit::Normal;
    int32_t m_rootDepth;
    bool m_inSection = false;
    bool m_ended = false;
    bool m_finally = false;
    bool m_hasException = false;
    bool m_hasParked = false;
    alignas(VVHVLException) unsigned char m_exception[sizeof(VVHVLException)];
    alignas(VVHVLException) unsigned char m_parked[sizeof(VVHVLException)];
};
inline RValue& TryResult::Real() { return m_state.Result(); }

// Outside any try statement.
struct NoTry {
    template <class T = void>
    RValue& Result() const
    {
        static_assert(kAlwaysFalse<T>,
                      "HVL_RETURN is for try sections; elsewhere write return hvl::Return(result, v)");
        __builtin_unreachable();
    }
};
// A return that leaves a nested try statement goes on through the enclosing one.
struct ReturnSignal {};
inline RValue& ForwardReturn(const NoTry&, RValue& result) { return result; }
[[noreturn]] RValue& ForwardReturn(TryState& outer, RValue& result);
// A break or continue left a try statement closed with HVL_END_TRY (not in a loop).
void ExitWithoutLoop();

} // namespace hvl

// What the try statement macros see outside any try statement.
inline constexpr hvl::NoTry hvl_try_{};

// HVL_TRY { ... } HVL_CATCH(e) { ... } HVL_FINALLY { ... } HVL_END_TRY;
// (catch or finally may be left out). Sections leave through HVL_RETURN(v),
// break, continue (of the loop around the statement, which then ends with
// HVL_END_TRY_LOOP), their end or a throw; the finally runs on every one of
// them, and what it does itself (a return, break, continue or throw) wins.
#define HVL_KIT_TRY_CLOSE                                                                                    \
    catch (const VVHVLException& hvl_x_) { hvl_try_.Caught(hvl_x_); }                                        \
    catch (const ::hvl::ReturnSignal&) { hvl_try_.Leave(::hvl::Exit::Return); }                              \
    hvl_try_.Done();                                                                                         \
    hvl_leave_:                                                                                              \
    __attribute__((unused));                                                                                 \
    }
#define HVL_KIT_TRY_SECTION(section)                                                                         \
    for (bool hvl_run_ = hvl_try_.Open(section); hvl_run_; hvl_run_ = hvl_try_.Continued()) {                \
        __label__ hvl_leave_;
#define HVL_TRY                                                                                              \
    {                                                                                                        \
        auto& hvl_try_outer_ = hvl_try_;                                                                     \
        ::hvl::TryState hvl_try_(result);                                                                    \
        [[maybe_unused]] ::hvl::TryResult result(hvl_try_);                                                  \
        HVL_KIT_TRY_SECTION(::hvl::kTryBody) try
#define HVL_CATCH(e)                                                                                         \
    HVL_KIT_TRY_CLOSE                                                                                        \
    HVL_KIT_TRY_SECTION(::hvl::kTryCatch)[[maybe_unused]] ::hvl::Value e = hvl_try_.TakeException();         \
    try
#define HVL_FINALLY HVL_KIT_TRY_CLOSE HVL_KIT_TRY_SECTION(::hvl::kTryFinally) try
#define HVL_KIT_TRY_DISPATCH                                                                                 \
    const ::hvl::Exit hvl_exit_ = hvl_try_.Finish();                                                         \
    if (hvl_exit_ == ::hvl::Exit::Rethrow) hvl_try_.Rethrow();                                               \
    if (hvl_exit_ == ::hvl::Exit::Return) return ::hvl::ForwardReturn(hvl_try_outer_, hvl_try_.Result());
// Ends a try statement that is not inside a loop.
#define HVL_END_TRY                                                                                          \
    HVL_KIT_TRY_CLOSE                                                                                        \
    HVL_KIT_TRY_DISPATCH                                                                                     \
    if (hvl_exit_ != ::hvl::Exit::Normal) ::hvl::ExitWithoutLoop();                                          \
    }
// Ends a try statement inside a loop: a break or continue of a section goes on to the loop.
#define HVL_END_TRY_LOOP                                                                                     \
    HVL_KIT_TRY_CLOSE                                                                                        \
    HVL_KIT_TRY_DISPATCH                                                                                     \
    if (hvl_exit_ == ::hvl::Exit::Break) break;                                                              \
    if (hvl_exit_ == ::hvl::Exit::Continue) continue;                                                        \
    }
// `return value;` inside a try statement's section.
#define HVL_RETURN(value)                                                                                    \
    do {                                                                                                     \
        ::hvl::Return(hvl_try_.Result(), value);                                                             \
        hvl_try_.Leave(::hvl::Exit::Return);                                                                 \
        goto hvl_leave_;                                                                                     \
    } while (0)
