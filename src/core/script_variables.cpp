// The core's builtin variables; see the header.
#include "core/script_variables.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "core/array.h"
#include "core/builtin_variable.h"
#include "core/code_unit.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/value.h"

namespace {

// ---- arguments -----------------------------------------------------------------------------------

constexpr const char* kNotProvided = "illegal access of argument, argument is not provided to script";

// Reading a missing argument gives undefined without an error, unlike the setter and unlike
// argument[index]. With two arguments passed, argument1 reads the second and argument2 is
// undefined.
template <int N>
bool GetArgumentN(CInstance* self, int32_t index, RValue* out)
{
    if (VMArgumentCount <= N || !VMArguments) return Variable_OutUndefined(out);
    return Array_GetElement(out, &VMArguments[N], self, index, false, false);
}

template <int N>
bool SetArgumentN(CInstance* self, int32_t index, RValue* value)
{
    // Only the caller's values exist: nothing is written past them.
    if (VMArgumentCount <= N || !VMArguments) {
        // The caller's array ends at VMArgumentCount, so a script cannot create an extra argument
        // by assigning to it.
        Runtime_ReportError(kNotProvided);
        return false;
    }
    Array_SetElement(&VMArguments[N], value, self, index);
    return true;
}

// Here index picks the argument itself, whereas in GetArgumentN it is handed on as an element
// index within one argument. With three arguments, 0 to 2 are valid; -1 and 3 report an error.
bool GetArgument(CInstance*, int32_t index, RValue* out)
{
    if (index < 0 || index >= VMArgumentCount || !VMArguments) {
        Runtime_ReportError(kNotProvided);
        return false;
    }
    RValue_Assign(out, &VMArguments[index]);
    return true;
}

bool SetArgument(CInstance*, int32_t index, RValue* value)
{
    if (index < 0 || index >= VMArgumentCount || !VMArguments) {
        Runtime_ReportError(kNotProvided);
        return false;
    }
    // Writes into the current argument array itself, so later reads through argument or argumentN
    // see the new value.
    RValue_Assign(&VMArguments[index], value);
    return true;
}

// The binding table takes plain function pointers, so each argument number needs its own instance
// of the getter and setter. kNames must have a name for each number in the sequence: 16 names for
// 0 to 15.
template <int... N>
void BindArguments(std::integer_sequence<int, N...>)
{
    static const char* const kNames[] = {"argument0", "argument1", "argument2",  "argument3",  "argument4",  "argument5",
                                         "argument6", "argument7", "argument8",  "argument9",  "argument10", "argument11",
                                         "argument12", "argument13", "argument14", "argument15"};
    (Variable_BuiltIn_Bind(kNames[N], GetArgumentN<N>, SetArgumentN<N>), ...);
}

} // namespace

// A null setter marks a variable bound without a way to write it. The unary plus turns each
// captureless lambda into the function pointer the table stores.
void ScriptVariables_Bind()
{
    using Out = RValue*;
    Variable_BuiltIn_Bind("argument", GetArgument, SetArgument);
    BindArguments(std::make_integer_sequence<int, 16>{});
    Variable_BuiltIn_Bind("argument_count", +[](CInstance*, int32_t, Out out) -> bool {
        return Variable_OutNumber(out, VMArgumentCount);
    }, nullptr);
    Variable_BuiltIn_Bind("pointer_invalid", +[](CInstance*, int32_t, Out out) -> bool {
        // Releases what out held before its fields are overwritten; otherwise a reference held
        // there would be lost.
        RValue_FreeIfRef(out);
        out->flags = 0;
        RValue_InitPtr(out, reinterpret_cast<void*>(intptr_t(-1)));
        return true;
    }, nullptr);
    Variable_BuiltIn_Bind("pointer_null", +[](CInstance*, int32_t, Out out) -> bool {
        RValue_FreeIfRef(out);
        out->flags = 0;
        RValue_InitPtr(out, nullptr);
        return true;
    }, nullptr);
    Variable_BuiltIn_Bind("undefined", +[](CInstance*, int32_t, Out out) -> bool {
        return Variable_OutUndefined(out);
    }, nullptr);
    Variable_BuiltIn_Bind("NaN", +[](CInstance*, int32_t, Out out) -> bool {
        // Makes out a number first, then replaces its 64 bits with the pattern of a quiet NaN.
        Variable_OutNumber(out, 0);
        out->v64 = 0x7FF8000000000000LL;
        return true;
    }, nullptr);
    Variable_BuiltIn_Bind("infinity", +[](CInstance*, int32_t, Out out) -> bool {
        return Variable_OutNumber(out, HUGE_VAL);
    }, nullptr);
    Variable_BuiltIn_Bind("event_type", +[](CInstance*, int32_t, Out out) -> bool {
        return Variable_OutNumber(out, g_CurrentEventType);
    }, nullptr);
    Variable_BuiltIn_Bind("event_number", +[](CInstance*, int32_t, Out out) -> bool {
        return Variable_OutNumber(out, g_CurrentEventSubtype);
    }, nullptr);
    Variable_BuiltIn_Bind("event_object", +[](CInstance*, int32_t, Out out) -> bool {
        return Variable_OutRef(out, REFKIND_OBJECT, g_CurrentObjectIndex);
    }, nullptr);
    Variable_BuiltIn_Bind("error_occurred", +[](CInstance*, int32_t, Out out) -> bool {
        return Variable_OutNumber(out, g_bErrorOccurred);
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        // Stored as a flag with 0.5 as the threshold: 0.4 clears it, 1 sets it.
        g_bErrorOccurred = RValue_AsReal(v) >= 0.5;
        return true;
    });
    Variable_BuiltIn_Bind("error_last", +[](CInstance*, int32_t, Out out) -> bool {
        return Variable_OutHolder(out, g_pLastError);
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        Variable_TakeHolder(g_pLastError, v);
        return true;
    });
}
