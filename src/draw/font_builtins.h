// The font query builtins: font_exists, font_get_name, font_get_fontname,
// font_get_size, font_get_bold, font_get_italic, font_get_first and
// font_get_last, the first rows of the fonts part of "Resource.." (the
// builtins that make fonts follow them: text_builtins), and the routine of
// font_set_cache_size, a row of the sprites part (sprite_builtins).
#pragma once

struct RValue;
class CInstance;

// Registers the font queries (the fonts part of "Resource..", first).
void FontBuiltins_Register();
void F_FontSetCacheSize(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
