// scripts/input/__input_load_sdl2_from_file: the SDL2 controller database from an included file.
#include "zedir/library.h"

// function __input_load_sdl2_from_file(_path) {
//     __input_trace("Loading SDL2 database from \"", _path, "\"");
//     var _buffer = buffer_load(_path);
//     if (_buffer < 0) { show_message("Could not load external SDL2 database \"" + _path + "\""); return false; }
//     if ((buffer_get_size(_buffer) >= 4) && ((buffer_peek(_buffer, 0, buffer_u32) & 0xFFFFFF) == 0xBFBBEF))
//         buffer_seek(_buffer, buffer_seek_start, 3);
//     var _string = buffer_read(_buffer, buffer_text); buffer_delete(_buffer);
//     return __input_load_sdl2_from_string_internal(_string);
// }
// A file above kMaxDatabaseBytes is refused with a trace before it is read.
HVL_SCRIPT(__input_load_sdl2_from_file, _path)
{
    HVL_CALL_SCRIPT(__input_trace, HVL_STR("Loading SDL2 database from \""), _path, HVL_STR("\""));
    bool tooLarge = false;
    const hvl::Value text = Zedir_LoadFileText(self, other, _path, zedir::kMaxDatabaseBytes, true, tooLarge);
    if (tooLarge) return hvl::Return(result, hvl::Bool(false));
    if (hvl::IsUndefined(text)) {
        HVL_CALL(show_message,
                 hvl::Add(hvl::Add(HVL_STR("Could not load external SDL2 database \""), HVL_CALL(string, _path)),
                          HVL_STR("\"")));
        return hvl::Return(result, hvl::Bool(false));
    }
    return hvl::Return(result, HVL_CALL_SCRIPT(__input_load_sdl2_from_string_internal, text));
}

ZEDIR_UNIT(__input_load_sdl2_from_file);
