// scripts/input/__input_load_type_csv: the controller type table (VID+PID key to raw type).
#include "zedir/library.h"

// function __input_load_type_csv(_path) {
//     static _global = __input_global();
//     var _t = get_timer();
//     __input_trace("Loading controller type CSV from \"", _path, "\"");
//     var _buffer = buffer_load(_path); var _string = buffer_read(_buffer, buffer_text); buffer_delete(_buffer);
//     var _rows = __input_csv_to_array(_string); var _count = 0;
//     var _y = 0; repeat(array_length(_rows)) {
//         var _row = _rows[_y]; var _raw = _row[0];
//         var _x = 1; repeat(array_length(_row) - 1) {
//             variable_struct_set(_global.__raw_type_dictionary, _row[_x], _raw); ++_count; ++_x;
//         }
//         ++_y;
//     }
//     __input_trace(_count, " controller type definitions found");
//     __input_trace("Loaded in ", (get_timer() - _t)/1000, "ms");
//     return true;
// }
// A file that cannot be read, or holds more than kMaxTableBytes, is refused with a trace;
// a line without cells is skipped (it has no first cell to read), and so is a
// key the runtime keeps for itself (beginning "@@"), with a trace.
HVL_SCRIPT(__input_load_type_csv, _path)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value t = HVL_CALL(get_timer);
    HVL_CALL_SCRIPT(__input_trace, HVL_STR("Loading controller type CSV from \""), _path, HVL_STR("\""));
    const hvl::Value rows = Zedir_LoadTable(self, other, _path);
    const hvl::Value dictionary = hvl::GetOn(g, HVL_VAR("__raw_type_dictionary"));
    int32_t count = 0;
    for (int32_t y = 0; y < hvl::Length(rows); ++y) {
        const hvl::Value row = hvl::Index(rows, y);
        // A line of separators only splits into no cells: it names no type.
        if (hvl::Length(row) == 0) continue;
        const hvl::Value raw = hvl::Index(row, 0);
        for (int32_t x = 1; x < hvl::Length(row); ++x) {
            const hvl::Value key = hvl::Index(row, x);
            if (!Zedir_CellIsKey(self, other, key)) continue;
            HVL_CALL(variable_struct_set, dictionary, key, raw);
            ++count;
        }
    }
    HVL_CALL_SCRIPT(__input_trace, count, HVL_STR(" controller type definitions found"));
    Zedir_TraceLoadTime(self, other, t);
    return hvl::Return(result, hvl::Bool(true));
}

ZEDIR_UNIT(__input_load_type_csv);
