#include "draw/text_builtins.h"

#include <cmath>

#include "builtins/argpad.h"
#include "builtins/array_builtins.h"
#include "builtins/text_service.h"
#include "core/array.h"
#include "core/arg.h"
#include "core/builtin_variable.h"
#include "core/error.h"
#include "core/object.h"
#include "core/utf8.h"
#include "core/value.h"
#include "draw/draw_state.h"
#include "draw/font.h"
#include "draw/font_builtins.h"
#include "draw/freetype_font.h"
#include "draw/sdf_text.h"
#include "draw/sprite_font.h"
#include "draw/text.h"
#include "draw/text_element.h"
#include "gfx/texture_page.h"
#include "gfx/textured_quad.h"
#include "runner/game_header.h"
#include "runner/startup.h"
#include "world/sprites.h"
#include "platform/console.h"
#include "core/builtin.h"

namespace tbx {

constexpr int32_t kDefaultFontPageSize = 1024;
int32_t s_fontTexturePageSize = kDefaultFontPageSize;
// Whether fonts added from font files later are rasterised with grey levels (on at start).
bool s_fontAddAntialias = true;

using Args = RValue*;

void Real(RValue& r, double d) { RValue_AssignReal(&r, d); }
float F(Args a, int i) { return Arg_GetFloat(a, i); }
int32_t I(Args a, int i) { return Arg_GetInt32(a, i); }
uint32_t C(Args a, int i) { return uint32_t(Arg_GetInt32(a, i)); }
const char* S(Args a, int i) { return Arg_GetString(a, i); }

// The _ext measures' sep and w: doubles clamped to 32 bits, rounded half away from zero.
int32_t Rounded(Args a, int i)
{
    const double d = Arg_GetReal(a, i);
    if (std::isnan(d)) return 0;
    return int32_t(std::lround(std::fmax(-2147483648.0, std::fmin(2147483647.0, d))));
}

// A font argument by reference, checked against the font table (outside it:
// the invalid-reference error); null (reported with missing when given) for a
// slot that holds no font.
Font* FontArg(Args a, int i, const char* missing)
{
    const int32_t index = Arg_GetRef(a, i, REFKIND_FONT, Font_GetCount(), nullptr, false);
    Font* f = Font_FromIndex(index);
    if (f == nullptr && missing) Runtime_ReportError("%s", missing);
    return f;
}

// Each builtin reads its arguments through a pad (a short call reads undefined).
#define TEXTDRAW_BUILTIN(name, n)                                                    \
    void name##_Body(RValue& result, RValue* a);                                     \
    void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)        \
    {                                                                                \
        ArgPad<n> pad(argc, args);                                                   \
        name##_Body(result, pad.get());                                              \
    }                                                                                \
    void name##_Body(RValue& result, RValue* a)

void FontRef(RValue& result, int32_t index);
TEXTDRAW_BUILTIN(F_DrawGetFont, 1)
{
    (void)a;
    FontRef(result, GR_Text_GetFont());
}
TEXTDRAW_BUILTIN(F_DrawSetFont, 1)
{
    (void)result;
    // Unchecked: draw_get_font's own -1 (the default font) must come back in,
    // and any index naming no font makes the default font current.
    GR_Text_SetFont(Arg_GetRefIndex(a, 0, REFKIND_FONT));
}
TEXTDRAW_BUILTIN(F_DrawGetHAlign, 1) { (void)a, Real(result, GR_Text_GetHAlign()); }
TEXTDRAW_BUILTIN(F_DrawSetHAlign, 1) { (void)result, GR_Text_SetHAlign(I(a, 0)); }
TEXTDRAW_BUILTIN(F_DrawGetVAlign, 1) { (void)a, Real(result, GR_Text_GetVAlign()); }
TEXTDRAW_BUILTIN(F_DrawSetVAlign, 1) { (void)result, GR_Text_SetVAlign(I(a, 0)); }

TEXTDRAW_BUILTIN(F_StringWidth, 1) { Real(result, GR_Text_Width(S(a, 0), -1)); }
TEXTDRAW_BUILTIN(F_StringHeight, 1) { Real(result, GR_Text_Height(S(a, 0), -1, -1)); }
TEXTDRAW_BUILTIN(F_StringWidthExt, 3)
{
    (void)Rounded(a, 1); // the separation is read and not used
    Real(result, GR_Text_Width(S(a, 0), Rounded(a, 2)));
}
TEXTDRAW_BUILTIN(F_StringHeightExt, 3) { Real(result, GR_Text_Height(S(a, 0), Rounded(a, 1), Rounded(a, 2))); }

TEXTDRAW_BUILTIN(F_DrawText, 3) { (void)result, GR_Text_Draw(F(a, 0), F(a, 1), S(a, 2), -1, -1); }
TEXTDRAW_BUILTIN(F_DrawTextExt, 5) { (void)result, GR_Text_Draw(F(a, 0), F(a, 1), S(a, 2), I(a, 3), I(a, 4)); }
TEXTDRAW_BUILTIN(F_DrawTextColour, 8)
{
    (void)result;
    GR_Text_DrawColour(F(a, 0), F(a, 1), S(a, 2), -1, -1, C(a, 3), C(a, 4), C(a, 5), C(a, 6), F(a, 7));
}
TEXTDRAW_BUILTIN(F_DrawTextExtColour, 10)
{
    (void)result;
    GR_Text_DrawColour(F(a, 0), F(a, 1), S(a, 2), I(a, 3), I(a, 4), C(a, 5), C(a, 6), C(a, 7), C(a, 8), F(a, 9));
}
TEXTDRAW_BUILTIN(F_DrawTextTransformed, 6)
{
    (void)result;
    GR_Text_DrawTransformed(F(a, 0), F(a, 1), S(a, 2), -1, -1, F(a, 3), F(a, 4), F(a, 5));
}
TEXTDRAW_BUILTIN(F_DrawTextExtTransformed, 8)
{
    (void)result;
    GR_Text_DrawTransformed(F(a, 0), F(a, 1), S(a, 2), I(a, 3), I(a, 4), F(a, 5), F(a, 6), F(a, 7));
}
TEXTDRAW_BUILTIN(F_DrawTextTransformedColour, 11)
{
    (void)result;
    GR_Text_DrawTransformedColour(F(a, 0), F(a, 1), S(a, 2), -1, -1, F(a, 3), F(a, 4), F(a, 5), C(a, 6), C(a, 7),
                                  C(a, 8), C(a, 9), F(a, 10));
}
TEXTDRAW_BUILTIN(F_DrawTextExtTransformedColour, 13)
{
    (void)result;
    GR_Text_DrawTransformedColour(F(a, 0), F(a, 1), S(a, 2), I(a, 3), I(a, 4), F(a, 5), F(a, 6), F(a, 7), C(a, 8),
                                  C(a, 9), C(a, 10), C(a, 11), F(a, 12));
}

// The font's page as scripts hold it: its entry's checked handle, else its
// texture id (-1 none); never an address.
TEXTDRAW_BUILTIN(F_FontGetTexture, 1)
{
    const Font* f = FontArg(a, 0, "trying to get texture from non-existing font");
    if (f == nullptr) return Real(result, -1);
    Real(result, f->entryIndex >= 0 ? TPE_Handle(f->entryIndex) : double(f->texture));
}

TEXTDRAW_BUILTIN(F_FontGetUVs, 1)
{
    const Font* f = FontArg(a, 0, "trying to get texture from non-existing font");
    double uv[4] = {0, 0, 1, 1};
    if (f) {
        const TexturePageEntry* e = f->Entry();
        const TexturePage* p = e ? Texture_FetchPage(e->texture) : nullptr;
        if (p && p->width > 0 && p->height > 0) {
            uv[0] = double(e->x) / p->width, uv[1] = double(e->y) / p->height;
            uv[2] = double(e->x + e->width) / p->width, uv[3] = double(e->y + e->height) / p->height;
        }
    }
    ArrayRecord* record = ArrayBuiltins_NewResult(result);
    Array_SetLength(record, 4);
    for (int i = 0; i < 4; ++i) RValue_InitReal(record->ItemAt(i), uv[i]);
}

// A new plain struct in the value.
VVObjectBase* NewStruct(RValue& value)
{
    RValue_FreeIfRef(&value);
    value.flags = 0;
    RValue_NewStruct(&value);
    InitStructObject(value.obj);
    return value.obj;
}

// A glyph's place as scripts see it: on the page when the font has an entry.
void GlyphPlace(const Font& f, const FontGlyph& g, double* x, double* y)
{
    const TexturePageEntry* e = f.Entry();
    *x = g.x + (e ? e->x : 0);
    *y = g.y + (e ? e->y : 0);
}

// font_cache_glyph(font, character): the glyph placed in the cache (fonts
// from files) and its place {x, y}; undefined without such a glyph.
TEXTDRAW_BUILTIN(F_FontCacheGlyph, 2)
{
    const Font* f = FontArg(a, 0, "trying to get texture from non-existing font");
    if (f == nullptr) return;
    const FontGlyph* g = f->GlyphForDrawing(uint32_t(I(a, 1)));
    if (g == nullptr) return;
    double x = 0, y = 0;
    GlyphPlace(*f, *g, &x, &y);
    VVObjectBase* place = NewStruct(result);
    place->AddReal("x", x);
    place->AddReal("y", y);
}

void AddEffectParams(VVObjectBase* info, const FontEffects& e)
{
    RValue v;
    v.flags = 0;
    RValue_InitUndefined(&v);
    VVObjectBase* p = NewStruct(v);
    p->AddReal("thickness", e.thickness);
    p->AddReal("coreColour", e.coreColour);
    p->AddReal("coreAlpha", e.coreAlpha);
    p->AddBool("glowEnable", e.glowEnable);
    p->AddReal("glowStart", e.glowStart);
    p->AddReal("glowEnd", e.glowEnd);
    p->AddReal("glowColour", e.glowColour);
    p->AddReal("glowAlpha", e.glowAlpha);
    p->AddBool("outlineEnable", e.outlineEnable);
    p->AddReal("outlineDistance", e.outlineDistance);
    p->AddReal("outlineColour", e.outlineColour);
    p->AddReal("outlineAlpha", e.outlineAlpha);
    p->AddBool("dropShadowEnable", e.dropShadowEnable);
    p->AddReal("dropShadowSoftness", e.dropShadowSoftness);
    p->AddReal("dropShadowOffsetX", e.dropShadowOffsetX);
    p->AddReal("dropShadowOffsetY", e.dropShadowOffsetY);
    p->AddReal("dropShadowColour", e.dropShadowColour);
    p->AddReal("dropShadowAlpha", e.dropShadowAlpha);
    info->AddRValue("effectParams", &v);
    RValue_FreeIfRef(&v);
}

// One member per glyph, keyed by its character; a sprite font's hold only the frame index.
void AddGlyphs(VVObjectBase* info, const Font& f)
{
    RValue all;
    all.flags = 0;
    RValue_InitUndefined(&all);
    VVObjectBase* glyphs = NewStruct(all);
    for (const FontGlyph& g : f.glyphs) {
        char key[8] = {};
        char* cursor = key;
        UTF8_WriteChar(cursor, g.code);
        RValue one;
        one.flags = 0;
        RValue_InitUndefined(&one);
        VVObjectBase* m = NewStruct(one);
        if (f.IsSprite()) {
            m->AddReal("char", g.width);
        } else {
            double x = 0, y = 0;
            GlyphPlace(f, g, &x, &y);
            m->AddReal("char", g.code);
            m->AddReal("x", x);
            m->AddReal("y", y);
            m->AddReal("w", g.width);
            m->AddReal("h", g.height);
            m->AddReal("shift", g.advance);
            m->AddReal("offset", g.xOffset);
            m->AddReal("yoffset", g.yOffset);
            if (g.pairCount > 0 && size_t(g.firstPair) + g.pairCount <= f.pairs.size()) {
                RValue kerning;
                kerning.flags = 0;
                ArrayRecord* record = ArrayBuiltins_NewResult(kerning);
                Array_SetLength(record, int64_t(g.pairCount) * 2);
                for (uint32_t i = 0; i < g.pairCount; ++i) {
                    const KerningPair& k = f.pairs[g.firstPair + i];
                    RValue_InitReal(record->ItemAt(int32_t(2 * i)), k.before);
                    RValue_InitReal(record->ItemAt(int32_t(2 * i + 1)), k.amount);
                }
                m->AddRValue("kerning", &kerning);
                RValue_FreeIfRef(&kerning);
            }
        }
        glyphs->AddRValue(key, &one);
        RValue_FreeIfRef(&one);
    }
    info->AddRValue("glyphs", &all);
    RValue_FreeIfRef(&all);
}

// font_get_info(font): what the font is and every glyph; undefined for no font.
TEXTDRAW_BUILTIN(F_FontGetInfo, 1)
{
    const Font* f = FontArg(a, 0, nullptr);
    if (f == nullptr) return;
    VVObjectBase* info = NewStruct(result);
    info->AddReal("ascenderOffset", f->ascenderOffset);
    info->AddReal("ascender", f->ascender);
    info->AddReal("size", f->size);
    info->AddReal("spriteIndex", f->spriteIndex);
    const TexturePageEntry* e = f->Entry();
    info->AddReal("texture", e ? e->texture : f->texture);
    info->AddString("name", f->name.c_str());
    info->AddBool("bold", f->bold);
    info->AddBool("italic", f->italic);
    info->AddBool("freetype", f->IsFreeType());
    info->AddReal("sdfSpread", f->sdfSpread);
    info->AddBool("sdfEnabled", f->sdf);
    info->AddBool("effectsEnabled", f->effects.enabled);
    AddEffectParams(info, f->effects);
    AddGlyphs(info, *f);
}

void FontRef(RValue& result, int32_t index)
{
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitRefTag(&result, REFKIND_FONT, index);
}

// font_add(name, size, bold, italic, first, last): a font from a font file
// (the sandbox, then the fonts folder), -1 when it cannot be made.
TEXTDRAW_BUILTIN(F_FontAdd, 6)
{
    const int32_t index = Font_AddMade(
        FreeType_MakeFont(S(a, 0), F(a, 1), Arg_GetBool(a, 2), Arg_GetBool(a, 3), I(a, 4), I(a, 5), s_fontTexturePageSize,
                          s_fontAddAntialias));
    FontRef(result, index);
}

// The sprite argument of the sprite-font builtins; -1 (reported) when it names no sprite.
int32_t FontSpriteArg(RValue* a, int index, const char* missing)
{
    const int32_t sprite = Arg_GetRefIndex(a, index, REFKIND_SPRITE);
    if (Sprite_Exists(sprite)) return sprite;
    Runtime_ReportError("%s", missing);
    return -1;
}

const char* const kNoSpriteToAdd = "Trying to create font from non-existing sprite.";
const char* const kNoSpriteToReplace = "Trying to replace font from non-existing sprite.";

// font_add_sprite(sprite, first, proportional, separation): a glyph per frame from first on.
TEXTDRAW_BUILTIN(F_FontAddSprite, 4)
{
    const int32_t sprite = FontSpriteArg(a, 0, kNoSpriteToAdd);
    if (sprite < 0) return FontRef(result, -1);
    FontRef(result, Font_AddMade(SpriteFont_MakeFromFirst(sprite, uint32_t(I(a, 1)), Arg_GetBool(a, 2), I(a, 3))));
}

// font_add_sprite_ext(sprite, characters, proportional, separation): a glyph per character.
TEXTDRAW_BUILTIN(F_FontAddSpriteExt, 4)
{
    const int32_t sprite = FontSpriteArg(a, 0, kNoSpriteToAdd);
    if (sprite < 0) return FontRef(result, -1);
    FontRef(result, Font_AddMade(SpriteFont_Make(sprite, S(a, 1), Arg_GetBool(a, 2), I(a, 3))));
}

// The font and sprite of the replacing builtins (font, sprite, ...): false (reported) when either is missing.
bool ReplaceArgs(RValue* a, int32_t* font, int32_t* sprite)
{
    *font = Arg_GetRef(a, 0, REFKIND_FONT, Font_GetCount(), nullptr, false);
    if (!Font_IndexValid(*font)) {
        Runtime_ReportError("Trying to replace non-existing font.");
        return false;
    }
    *sprite = FontSpriteArg(a, 1, kNoSpriteToReplace);
    return *sprite >= 0;
}

// font_replace_sprite(font, sprite, first, proportional, separation): 1 when the
// font now draws the sprite's frames; a font that cannot be made keeps the old one.
TEXTDRAW_BUILTIN(F_FontReplaceSprite, 5)
{
    int32_t font = -1, sprite = -1;
    const bool ok = ReplaceArgs(a, &font, &sprite) &&
                    Font_ReplaceMade(font, SpriteFont_MakeFromFirst(sprite, uint32_t(I(a, 2)), Arg_GetBool(a, 3), I(a, 4)));
    Real(result, ok ? 1 : 0);
}

// font_replace_sprite_ext(font, sprite, characters, proportional, separation).
TEXTDRAW_BUILTIN(F_FontReplaceSpriteExt, 5)
{
    int32_t font = -1, sprite = -1;
    const bool ok =
        ReplaceArgs(a, &font, &sprite) && Font_ReplaceMade(font, SpriteFont_Make(sprite, S(a, 2), Arg_GetBool(a, 3), I(a, 4)));
    Real(result, ok ? 1 : 0);
}

TEXTDRAW_BUILTIN(F_FontAddEnableAA, 1)
{
    (void)result;
    s_fontAddAntialias = Arg_GetBool(a, 0);
}

void F_FontAddGetEnableAA(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, s_fontAddAntialias ? 1 : 0); }

TEXTDRAW_BUILTIN(F_FontDelete, 1)
{
    Real(result, 0);
    const int32_t font = Arg_GetRef(a, 0, REFKIND_FONT, Font_GetCount(), nullptr, false);
    if (!Font_IndexValid(font)) return Runtime_ReportError("Trying to delete non-existing font.");
    Real(result, Font_Delete(font) ? 1 : 0);
}

// The SDF switches of fonts from font files (fonts of the data file keep
// what their record says).
Font* FontOrError(RValue* a, const char* builtin)
{
    Font* f = Font_FromIndex(Arg_GetRefIndex(a, 0, REFKIND_FONT, true));
    if (f == nullptr) Runtime_ReportError("%s() - font not found", builtin);
    return f;
}

TEXTDRAW_BUILTIN(F_FontEnableSdf, 2)
{
    (void)result;
    Font* f = FontOrError(a, "font_enable_sdf");
    if (f == nullptr) return;
    if (!f->IsFreeType())
        return Runtime_ReportError("font_enable_sdf() - SDF rendering mode can only be dynamically enabled\\disabled "
                                   "for freetype fonts added using font_add()");
    f->sdf = Arg_GetBool(a, 1);
    f->cache->SetSDF(f->sdf, f->sdfSpread);
}

TEXTDRAW_BUILTIN(F_FontSdfSpread, 2)
{
    (void)result;
    Font* f = FontOrError(a, "font_sdf_spread");
    if (f == nullptr) return;
    if (!f->IsFreeType())
        return Runtime_ReportError(
            "font_sdf_spread() - SDF spread value can only be changed for freetype fonts added using font_add()");
    const int32_t spread = I(a, 1);
    if (spread < 2 || spread > 32) {
        g_DebugConsole.Output("font_sdf_spread() - specified spread value %d out of range (must be between %d and %d)\n",
                              spread, 2, 32);
        return;
    }
    f->sdfSpread = spread;
    f->cache->SetSDF(f->sdf, spread);
}

TEXTDRAW_BUILTIN(F_FontGetSdfEnabled, 1)
{
    const Font* f = FontOrError(a, "font_get_sdf_enabled");
    if (f) Real(result, f->sdf ? 1 : 0);
}

TEXTDRAW_BUILTIN(F_FontGetSdfSpread, 1)
{
    const Font* f = FontOrError(a, "font_get_sdf_spread");
    if (f) Real(result, f->sdfSpread);
}

// Effect values from a script struct: keys it lacks keep their value;
// numbers are clamped (a NaN or a value at or above the top to the top).
float Clamped(float v, float lo, float hi) { return !(v < hi) ? hi : (v <= lo ? lo : v); }

void ReadEffects(VVObjectBase* s, FontEffects& e)
{
    const auto num = [s](const char* key, float& out, float lo, float hi) {
        if (RValue* v = s->FindMemberByName(key)) out = Clamped(Arg_GetFloat(v, 0), lo, hi);
    };
    const auto offset = [s](const char* key, float& out) {
        if (RValue* v = s->FindMemberByName(key)) out = Arg_GetFloat(v, 0);
    };
    const auto flag = [s](const char* key, bool& out) {
        if (RValue* v = s->FindMemberByName(key)) out = Arg_GetBool(v, 0);
    };
    const auto colour = [s](const char* key, const char* other, uint32_t& out) {
        RValue* v = s->FindMemberByName(key);
        if (v == nullptr) v = s->FindMemberByName(other);
        if (v) out = Arg_GetUint32(v, 0);
    };
    num("thickness", e.thickness, -32, 32);
    colour("coreColour", "coreColor", e.coreColour);
    num("coreAlpha", e.coreAlpha, 0, 1);
    flag("glowEnable", e.glowEnable);
    num("glowStart", e.glowStart, 0, 64);
    num("glowEnd", e.glowEnd, 0, 64);
    colour("glowColour", "glowColor", e.glowColour);
    num("glowAlpha", e.glowAlpha, 0, 1);
    flag("outlineEnable", e.outlineEnable);
    num("outlineDistance", e.outlineDistance, 0, 64);
    colour("outlineColour", "outlineColor", e.outlineColour);
    num("outlineAlpha", e.outlineAlpha, 0, 1);
    flag("dropShadowEnable", e.dropShadowEnable);
    num("dropShadowSoftness", e.dropShadowSoftness, 0, 64);
    offset("dropShadowOffsetX", e.dropShadowOffsetX);
    offset("dropShadowOffsetY", e.dropShadowOffsetY);
    colour("dropShadowColour", "dropShadowColor", e.dropShadowColour);
    num("dropShadowAlpha", e.dropShadowAlpha, 0, 1);
}

// font_enable_effects(font index, enable, [struct]): the font is a plain index here.
void F_FontEnableEffects(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> pad(argc, args);
    RValue* a = pad.get();
    Font* f = Font_FromIndex(I(a, 0));
    if (f == nullptr) return Runtime_ReportError("font_enable_effects() - font not found");
    f->effects.enabled = Arg_GetBool(a, 1);
    if (argc > 2 && RValue_Kind(&a[2]) == RV_OBJECT)
        if (VVObjectBase* s = Arg_GetStruct(a, 2)) ReadEffects(s, f->effects);
}

// The font adders and font_delete: the fonts part's rows after the font
// queries (font_builtins), in the family's order.
constexpr BuiltinEntry kFontAdderRows[] = {
    {"font_add_enable_aa", F_FontAddEnableAA, 1},
    {"font_add_get_enable_aa", F_FontAddGetEnableAA, 0},
    {"font_add", F_FontAdd, 6},
    {"font_add_sprite", F_FontAddSprite, 4},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4},
    {"font_replace_sprite", F_FontReplaceSprite, 5},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5},
    {"font_delete", F_FontDelete, 1},
};

// The highscore table's rows: one line in the current font and draw colour.
void ServiceDrawText(float x, float y, const char* text) { GR_Text_Draw(x, y, text, -1, -1); }
float ServiceTextWidth(const char* text) { return float(GR_Text_Width(text, -1)); }

} // namespace tbx
using namespace tbx;

bool TextDraw_LoadGameFonts(const uint8_t* file, uint32_t size)
{
    GR_Text_Reset();
    return Font_LoadGameData(file, size, g_GameHeader.version);
}

void TextDraw_RegisterFontBuiltins() { Code_Function_AddRows(kFontAdderRows); }

void TextDraw_ResetFontTexturePageSize() { s_fontTexturePageSize = kDefaultFontPageSize; }

void TextDraw_Register()
{
    SdfText_RegisterShaders();
    TextService_Install(TextService{
        .drawText = &ServiceDrawText,
        .textWidth = &ServiceTextWidth,
        .countFonts = [](int32_t*, int32_t*) { return Font_CountLoaded(); },
    });
    // The fonts part of "Resource..": the queries, then the adders.
    Runner_AddToBuiltinFamily("Resource..", "fonts", &FontBuiltins_Register);
    Runner_AddToBuiltinFamily("Resource..", "fonts", &TextDraw_RegisterFontBuiltins);
    Variable_BuiltIn_Bind("font_texture_page_size", +[](CInstance*, int32_t, RValue* out) -> bool {
        RValue_FreeIfRef(out);
        out->flags = 0;
        RValue_InitInt64(out, s_fontTexturePageSize);
        return true;
    }, +[](CInstance*, int32_t, RValue* v) -> bool {
        s_fontTexturePageSize = Arg_GetInt32(v, 0);
        return true;
    });
}
