// The font query builtins of the resource family: font_exists,
// font_get_name, font_get_fontname, font_get_size, font_get_bold,
// font_get_italic, font_get_first, font_get_last and font_set_cache_size,
// handed over with ResourceBuiltins_Provide (the builtins that make fonts
// are text_builtins').
#pragma once

void FontBuiltins_Provide();
