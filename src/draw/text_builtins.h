// The text renderer's registration (from Draw_Register): the text service
// (the highscore table's rows), the font and text names of the graphics
// builtin table, font_texture_page_size, and the FONT chunk's loading.
//
// Invariants:
// - Fonts reach scripts as font references (tag 0x1000006) checked against
//   the font table; texture values handed out are texture ids or checked
//   texture-page-entry handles, never addresses.
// - Main thread only.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

void Text_Register();
// The routine of a font or text name of the graphics builtin table (null
// for any other name).
using TextBuiltinRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
TextBuiltinRoutine Text_BuiltinRoutine(const char* name);
// Reads the fonts of the loaded data file (after its texture chunks).
bool Text_LoadGameFonts(const uint8_t* file, uint32_t size);
// The font adders and font_delete (the "Graphic.." family runs it at start).
void Text_RegisterFontBuiltins();
// font_texture_page_size back to 1024 (tests).
void Text_ResetFontTexturePageSize();
