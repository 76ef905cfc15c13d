// The text of one of the game's included files, read whole through a buffer
// and bounded (the controller database and the CSV tables come from outside).
#include "zedir/library.h"

hvl::Value Zedir_LoadFileText(CInstance* self, CInstance* other, const RValue& path, int32_t maxBytes, bool skipMark,
                              bool& tooLarge)
{
    tooLarge = false;
    // var _buffer = buffer_load(_path); if (_buffer < 0) ...
    const hvl::Value buffer = HVL_CALL(buffer_load, path);
    if (hvl::Lt(buffer, 0)) return hvl::Undefined();
    const hvl::Value size = HVL_CALL(buffer_get_size, buffer);
    if (hvl::Gt(size, maxBytes)) {
        HVL_CALL(buffer_delete, buffer);
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("\""), path, HVL_STR("\" is larger than "), maxBytes,
                        HVL_STR(" bytes, ignored"));
        tooLarge = true;
        return hvl::Undefined();
    }
    // if ((buffer_get_size(_buffer) >= 4) && ((buffer_peek(_buffer, 0, buffer_u32) & 0xFFFFFF) == 0xBFBBEF))
    //     buffer_seek(_buffer, buffer_seek_start, 3);
    if (skipMark && hvl::Ge(size, 4) && hvl::Eq(HVL_CALL(buffer_peek, buffer, 0, hvl::buffer_u8), 0xEF) &&
        hvl::Eq(HVL_CALL(buffer_peek, buffer, 1, hvl::buffer_u8), 0xBB) &&
        hvl::Eq(HVL_CALL(buffer_peek, buffer, 2, hvl::buffer_u8), 0xBF))
        HVL_CALL(buffer_seek, buffer, hvl::buffer_seek_start, 3);
    // var _string = buffer_read(_buffer, buffer_text); buffer_delete(_buffer);
    // An empty file is empty text: reading a buffer of no bytes would raise.
    hvl::Value text = hvl::Gt(size, 0) ? HVL_CALL(buffer_read, buffer, hvl::buffer_text) : HVL_STR("");
    HVL_CALL(buffer_delete, buffer);
    return text;
}

hvl::Value Zedir_LoadTable(CInstance* self, CInstance* other, const RValue& path)
{
    bool tooLarge = false;
    const hvl::Value text = Zedir_LoadFileText(self, other, path, zedir::kMaxTableBytes, false, tooLarge);
    if (hvl::IsUndefined(text)) return hvl::NewArray();
    return HVL_CALL_SCRIPT(__input_csv_to_array, text);
}

bool Zedir_IsMemberName(const RValue& text)
{
    const char* name = hvl::KindOf(text) == RV_STRING ? RValue_GetText(&text) : nullptr;
    return name == nullptr || !(name[0] == '@' && name[1] == '@');
}

bool Zedir_CellIsKey(CInstance* self, CInstance* other, const RValue& cell)
{
    if (Zedir_IsMemberName(cell)) return true;
    HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! CSV cell \""), cell,
                    HVL_STR("\" ignored (keys may not begin with \"@@\")"));
    return false;
}

void Zedir_TraceLoadTime(CInstance* self, CInstance* other, const RValue& start)
{
    HVL_CALL_SCRIPT(__input_trace, HVL_STR("Loaded in "), hvl::Div(hvl::Sub(HVL_CALL(get_timer), start), 1000),
                    HVL_STR("ms"));
}
