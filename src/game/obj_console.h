// The developer console's script units (obj_console_create, _step, _draw,
// _keys, _commands, _candidates): what one unit calls in another. The units
// talk only through the instance's variables and its user events.
//
// Invariants:
// - The console's units share no C++ state: they talk only through the console
//   instance's variables and its user events, as the script's events do.
#pragma once

#include "core/compiled.h"
#include "game/assets.h"

namespace console {

// temp_post_message = text; event_user(1);
inline void Post(CInstance* self, CInstance* other, const RValue& text)
{
    hvl::Set(self, HVL_VAR("temp_post_message"), text);
    HVL_CALL(event_user, 1);
}

// Whether ch is one of delimiters[0 .. delimiter_count - 1].
inline bool IsDelimiter(CInstance* self, CInstance*, const RValue& ch)
{
    const int32_t n = hvl::Int(hvl::Get(self, HVL_VAR("delimiter_count")));
    for (int32_t d = 0; d < n; ++d)
        if (hvl::Eq(ch, hvl::GetElement(self, HVL_VAR("delimiters"), d))) return true;
    return false;
}

// string_length(string_digits(w)) == string_length(w) && w != "": a word of digits only.
inline bool IsDigits(CInstance* self, CInstance* other, const RValue& w)
{
    const int32_t n = hvl::Int(HVL_CALL(string_length, w));
    return n > 0 && hvl::Int(HVL_CALL(string_length, HVL_CALL(string_digits, w))) == n;
}

// try { return real(w); } catch (e) { return undefined; }
inline hvl::Value RealOrUndefined(CInstance* self, CInstance* other, const RValue& w)
{
    hvl::Value result;
    HVL_TRY { HVL_RETURN(HVL_CALL(real, w)); }
    HVL_CATCH(e) { HVL_RETURN(hvl::Value()); }
    HVL_END_TRY;
    return result;
}

// Whether `real` converts the word; its number into *out.
inline bool ConvertsToReal(CInstance* self, CInstance* other, const RValue& w, hvl::Value* out)
{
    *out = RealOrUndefined(self, other, w);
    return !hvl::IsUndefined(*out);
}

// Whether check(key) answers true for any of keys[0 .. count - 1] (every key is tested).
inline bool AnyKey(CInstance* self, CInstance* other, const FunctionSlot& check, const VariableSlot& keys,
                   const VariableSlot& count)
{
    bool any = false;
    const int32_t n = hvl::Int(hvl::Get(self, count));
    for (int32_t i = 0; i < n; ++i)
        if (hvl::Truthy(hvl::CallBuiltin(self, other, check, hvl::GetElement(self, keys, i)))) any = true;
    return any;
}

// Whether any key of the array (its first count elements) went down, or came up, this frame.
inline bool AnyPressed(CInstance* self, CInstance* other, const VariableSlot& keys, const VariableSlot& count)
{
    return AnyKey(self, other, HVL_FUNC("keyboard_check_pressed"), keys, count);
}
inline bool AnyReleased(CInstance* self, CInstance* other, const VariableSlot& keys, const VariableSlot& count)
{
    return AnyKey(self, other, HVL_FUNC("keyboard_check_released"), keys, count);
}

// flags[i] read as false past the array's end (the flag arrays are remade shorter at times).
inline bool Flag(CInstance* self, const VariableSlot& flags, int32_t i)
{
    return i >= 0 && i < hvl::Length(self, flags) && hvl::Truthy(hvl::GetElement(self, flags, i));
}

// A watch graph's ring slot without a sample.
inline constexpr double kNoSample = -8765.43;

// The history's largest number of lines; the oldest go first.
inline constexpr int32_t kHistoryLinesMax = 200;

// Makes room at index 0 of the history: every line moves one place toward the
// old end, and the oldest falls off once kHistoryLinesMax lines are kept.
inline void ShiftHistory(CInstance* self)
{
    int32_t count = hvl::Int(hvl::Get(self, HVL_VAR("history_text_count")));
    if (count >= kHistoryLinesMax) count = kHistoryLinesMax - 1;
    for (int32_t i = count - 1; i >= 0; --i) {
        hvl::SetElement(self, HVL_VAR("history_text"), i + 1, hvl::GetElement(self, HVL_VAR("history_text"), i));
        hvl::SetElement(self, HVL_VAR("history_text_type"), i + 1,
                        hvl::GetElement(self, HVL_VAR("history_text_type"), i));
    }
    hvl::Set(self, HVL_VAR("history_text_count"), count);
}

} // namespace console
