// scripts/input/__input_csv_to_array: the rows and cells of a CSV table's text.
#include <utility>

#include "zedir/library.h"

// function __input_csv_to_array(_text) {
//     var _lines = string_split(_text, "\n", true);
//     var _out = [];
//     var _i = 0; repeat(array_length(_lines)) {
//         array_push(_out, string_split(_lines[_i], ",", true)); ++_i;
//     }
//     return _out;
// }
// The text comes from outside, so it is bounded: text above kMaxTableBytes is
// refused whole, and a line above kMaxLineBytes or kMaxLineFields cells is
// skipped; each with a trace. A carriage return ending a line is dropped
// before the split, so that tables saved with CRLF match their last column.
HVL_SCRIPT(__input_csv_to_array, _text)
{
    hvl::Value out = hvl::NewArray();
    if (hvl::KindOf(_text) == RV_STRING &&
        hvl::Gt(HVL_CALL(string_byte_length, _text), zedir::kMaxTableBytes)) {
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("CSV text is larger than "), zedir::kMaxTableBytes,
                        HVL_STR(" bytes, ignored"));
        return hvl::Return(result, std::move(out));
    }
    const hvl::Value lines = HVL_CALL(string_split, _text, HVL_STR("\n"), true);
    const int32_t count = hvl::Length(lines);
    for (int32_t i = 0; i < count; ++i) {
        hvl::Value line = hvl::Index(lines, i);
        if (hvl::Truthy(HVL_CALL(string_ends_with, line, HVL_STR("\r")))) {
            line = HVL_CALL(string_copy, line, 1, hvl::Sub(HVL_CALL(string_length, line), 1));
            if (hvl::Eq(HVL_CALL(string_length, line), 0)) continue; // a blank line gives no row
        }
        if (hvl::Gt(HVL_CALL(string_byte_length, line), zedir::kMaxLineBytes)) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("CSV line "), i + 1, HVL_STR(" is longer than "),
                            zedir::kMaxLineBytes, HVL_STR(" bytes, ignored"));
            continue;
        }
        const hvl::Value cells = HVL_CALL(string_split, line, HVL_STR(","), true);
        if (hvl::Length(cells) > zedir::kMaxLineFields) {
            HVL_CALL_SCRIPT(__input_trace, HVL_STR("CSV line "), i + 1, HVL_STR(" has more than "),
                            zedir::kMaxLineFields, HVL_STR(" cells, ignored"));
            continue;
        }
        HVL_CALL(array_push, out, cells);
    }
    return hvl::Return(result, std::move(out));
}

ZEDIR_UNIT(__input_csv_to_array);
