// scripts/input/__input_load_blacklist_csv: the controller blacklist, by
// operating system and kind.
#include "zedir/library.h"

// function __input_load_blacklist_csv(_path) {
//     static _global = __input_global();
//     var _t = get_timer();
//     __input_trace("Loading controller blacklist CSV from \"", _path, "\"");
//     var _buffer = buffer_load(_path); var _string = buffer_read(_buffer, buffer_text); buffer_delete(_buffer);
//     var _rows = __input_csv_to_array(_string); var _count = 0;
//     var _y = 0; repeat(array_length(_rows)) {
//         var _row = _rows[_y];
//         if (array_length(_row) > 2) {
//             var _os = _row[0]; var _os_struct = _global.__blacklist_dictionary[$ _os];
//             if (!is_struct(_os_struct)) { _os_struct = {}; _global.__blacklist_dictionary[$ _os] = _os_struct; }
//             var _kind = _row[1];
//             if (_kind == "description contains") {
//                 var _array = _os_struct[$ _kind];
//                 if (!is_array(_array)) { _array = []; _os_struct[$ _kind] = _array; }
//                 var _x = 2; repeat(array_length(_row) - 2) { array_push(_array, _row[_x]); ++_count; ++_x; }
//             } else {
//                 var _set = _os_struct[$ _kind];
//                 if (!is_struct(_set)) { _set = {}; _os_struct[$ _kind] = _set; }
//                 var _x = 2; repeat(array_length(_row) - 2) { _set[$ _row[_x]] = true; ++_count; ++_x; }
//             }
//         }
//         ++_y;
//     }
//     __input_trace(_count, " controller blacklist definitions found");
//     __input_trace("Loaded in ", (get_timer() - _t)/1000, "ms");
//     return true;
// }
// A file that cannot be read, or holds more than kMaxTableBytes, is refused with a trace.
// A cell that would be a key the runtime keeps for itself (beginning "@@") is
// skipped with a trace: its row when it names the system or the kind.
HVL_SCRIPT(__input_load_blacklist_csv, _path)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value t = HVL_CALL(get_timer);
    HVL_CALL_SCRIPT(__input_trace, HVL_STR("Loading controller blacklist CSV from \""), _path, HVL_STR("\""));
    const hvl::Value rows = Zedir_LoadTable(self, other, _path);
    const hvl::Value dictionary = hvl::GetOn(g, HVL_VAR("__blacklist_dictionary"));
    int32_t count = 0;
    for (int32_t y = 0; y < hvl::Length(rows); ++y) {
        const hvl::Value row = hvl::Index(rows, y);
        const int32_t cells = hvl::Length(row);
        if (cells <= 2) continue;
        const hvl::Value os = hvl::Index(row, 0);
        const hvl::Value kind = hvl::Index(row, 1);
        if (!Zedir_CellIsKey(self, other, os) || !Zedir_CellIsKey(self, other, kind)) continue;
        hvl::Value osStruct = HVL_STRUCT_GET(dictionary, os);
        if (!hvl::Truthy(HVL_CALL(is_struct, osStruct))) {
            osStruct = hvl::NewStruct();
            HVL_CALL(variable_struct_set, dictionary, os, osStruct);
        }
        hvl::Value entries = HVL_STRUCT_GET(osStruct, kind);
        if (hvl::Eq(kind, HVL_STR("description contains"))) {
            if (!hvl::Truthy(HVL_CALL(is_array, entries))) {
                entries = hvl::NewArray();
                HVL_CALL(variable_struct_set, osStruct, kind, entries);
            }
            for (int32_t x = 2; x < cells; ++x, ++count)
                HVL_CALL(array_push, entries, hvl::Index(row, x));
        } else {
            if (!hvl::Truthy(HVL_CALL(is_struct, entries))) {
                entries = hvl::NewStruct();
                HVL_CALL(variable_struct_set, osStruct, kind, entries);
            }
            for (int32_t x = 2; x < cells; ++x) {
                const hvl::Value value = hvl::Index(row, x);
                if (!Zedir_CellIsKey(self, other, value)) continue;
                HVL_CALL(variable_struct_set, entries, value, true);
                ++count;
            }
        }
    }
    HVL_CALL_SCRIPT(__input_trace, count, HVL_STR(" controller blacklist definitions found"));
    Zedir_TraceLoadTime(self, other, t);
    return hvl::Return(result, hvl::Bool(true));
}

ZEDIR_UNIT(__input_load_blacklist_csv);
