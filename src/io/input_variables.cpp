// The input layer's builtin variables; see the header.
#include "io/input_variables.h"

#include <cstdint>

#include "core/builtin_variable.h"
#include "core/value.h"
#include "io/input_state.h"
#include "io/pointer_map.h"

namespace {

using G = BuiltinVariableGetter;
using S = BuiltinVariableSetter;

} // namespace

void IO_BindInputVariables()
{
    // Both parameters are plain function types, so the unary plus turns each lambda into a
    // function pointer, which works only while the lambda captures nothing. The getters and
    // setters here ignore the instance and the index, so a variable reads the same from every
    // instance.
    auto reg = [](const char* name, G g, S s) { Variable_BuiltIn_Bind(name, g, s); };
    reg("mouse_x", +[](CInstance*, int32_t, RValue* out) -> bool { return Variable_OutNumber(out, IO_DeviceMouseRoomX(0)); },
        nullptr);
    reg("mouse_y", +[](CInstance*, int32_t, RValue* out) -> bool { return Variable_OutNumber(out, IO_DeviceMouseRoomY(0)); },
        nullptr);
    // The setter takes only 1 to 5: assigning 0 leaves the button as it was, yet the handler still
    // answers true.
    reg("mouse_button", +[](CInstance*, int32_t, RValue* out) -> bool { return Variable_OutNumber(out, IO_GetMouseButton(0)); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            IO_SetMouseButton(Variable_RoundInt(v), 0);
            return true;
        });
    reg("mouse_lastbutton", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Variable_OutNumber(out, IO_GetMouseLastButton(0));
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        IO_SetMouseLastButton(Variable_RoundInt(v), 0);
        return true;
    });
    // The write reaches the frame side alone, so the next poll replaces it from the window side.
    reg("keyboard_key", +[](CInstance*, int32_t, RValue* out) -> bool { return Variable_OutNumber(out, IO_GetKey()); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            IO_SetKey(Variable_RoundInt(v));
            return true;
        });
    // Unlike keyboard_key, this write goes to both sides and so outlasts the next poll; it also
    // zeroes the window side's held key.
    reg("keyboard_lastkey", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Variable_OutNumber(out, IO_GetLastKey());
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        IO_SetLastKey(Variable_RoundInt(v));
        return true;
    });
    reg("keyboard_lastchar", +[](CInstance*, int32_t, RValue* out) -> bool {
        // The UTF-8 text of one character.
        char text[kUtf8CharMax + 1] = {};
        // The encoder adds no terminator; the zeroed fifth byte ends even a four-byte character.
        IO_EncodeChar(static_cast<uint32_t>(IO_GetLastChar()), text);
        return Variable_OutText(out, text);
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        // The first byte of a text, as a signed byte; other values change nothing.
        if (RValue_Kind(v) == RV_STRING) IO_SetLastChar(static_cast<signed char>(RValue_GetText(v)[0]));
        return true;
    });
    reg("keyboard_string", +[](CInstance*, int32_t, RValue* out) -> bool {
        // The longest text needs 1024 * 4 + 1 = 4097 bytes, and the buffer holds 1025 * 4 = 4100,
        // so nothing is cut.
        char text[kInputTextCells * kUtf8CharMax];
        IO_GetKeyboardString(text, static_cast<int32_t>(sizeof text));
        return Variable_OutText(out, text);
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        // A value that is not a string empties the text on both sides, whereas keyboard_lastchar
        // ignores such a value.
        IO_SetKeyboardString(RValue_Kind(v) == RV_STRING ? RValue_GetText(v) : nullptr);
        return true;
    });
}
