// The library's messages: every part turned into text with the runtime's
// `string` and concatenated without separators (errors and traces alike).
//
// Invariants:
// - Every part goes through the runtime's `string`, so the text is the
//   script's concatenation part for part, with no separator.
#pragma once

#include "core/compiled.h"

namespace zedir
{

// var _string = ""; var _i = 0; repeat(argument_count) { _string += string(argument[_i]); ++_i; }
template <class Arguments>
inline hvl::Value Join(CInstance* self, CInstance* other, const Arguments& argument)
{
    hvl::Value text = HVL_STR("");
    for (int i = 0; i < argument.Count(); ++i)
        text = hvl::Add(text, HVL_CALL(string, argument.Get(i)));
    return text;
}

} // namespace zedir
