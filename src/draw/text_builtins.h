// The text renderer's registration (from Draw_Register): the text service
// (the highscore table's rows), the fonts part of "Resource..",
// font_texture_page_size, and the FONT chunk's loading; the routines of the
// font and text rows of the graphics builtins.
//
// Invariants:
// - Fonts reach scripts as font references (REFKIND_FONT) checked against
//   the font table; texture values handed out are texture ids or checked
//   texture-page-entry handles, never addresses.
// - Main thread only.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

void TextDraw_Register();
// The routines of the font and text rows of the graphics builtins
// (graphics_builtins registers those rows in the family's order).
namespace tbx {
void F_FontGetUVs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FontGetInfo(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FontCacheGlyph(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FontGetTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FontEnableSdf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FontGetSdfEnabled(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FontSdfSpread(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FontGetSdfSpread(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FontEnableEffects(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawGetFont(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSetFont(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawGetHAlign(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSetHAlign(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawGetVAlign(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSetVAlign(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringWidthExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringHeightExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTextExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTextTransformed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTextExtTransformed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTextColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTextTransformedColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTextExtColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTextExtTransformedColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
} // namespace tbx
// Reads the fonts of the loaded data file (after its texture chunks).
bool TextDraw_LoadGameFonts(const uint8_t* file, uint32_t size);
// Registers the font adders and font_delete, the fonts part's rows of
// "Resource.." after the font queries (font_builtins).
void TextDraw_RegisterFontBuiltins();
// font_texture_page_size back to 1024 (tests).
void TextDraw_ResetFontTexturePageSize();
