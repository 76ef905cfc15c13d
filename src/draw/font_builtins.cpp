/*
 * Answers script queries about fonts. Each routine turns argument 0 into an index, asks the font
 * table about it and writes a real or a string into the result; a query that finds no font still
 * writes a default. The single-field queries share one template and differ only in the accessor
 * and the default they are built with. The rows become callable once FontBuiltins_Register has
 * handed them over.
 */
#include "draw/font_builtins.h"

#include <cstdint>

#include "core/arg.h"
#include "core/builtin.h"
#include "core/value.h"
#include "draw/font.h"
#include "runner/asset_registry.h"

namespace {

constexpr uint32_t kFontTag = kAssetRefTagBase + ASSET_FONT;

// The font of argument 0 read against the font table; null when missing.
const Font* FontArg(int argc, RValue* args)
{
    return argc > 0 ? Font_FromIndex(Arg_GetRef(args, 0, kFontTag, Font_GetCount(), nullptr, false)) : nullptr;
}

void F_FontExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t index = argc > 0 ? Arg_GetRef(args, 0, kFontTag, 0, nullptr, true, true) : -1;
    RValue_AssignReal(&result, Font_IndexValid(index) ? 1 : 0);
}

void F_FontGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetString(&result, Font_GetName(argc > 0 ? Arg_GetRef(args, 0, kFontTag, 0, nullptr, true) : -1));
}

void F_FontGetFontName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const Font* f = FontArg(argc, args);
    RValue_SetString(&result, f ? f->name.c_str() : "");
}

// Field and None are fixed at compile time, so each table row gets its own plain function with the
// builtin signature. None is the answer without a font: the size query then gives 0, the
// first-character query -1.
template <double (*Field)(const Font&), int None>
void F_FontQuery(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const Font* f = FontArg(argc, args);
    RValue_AssignReal(&result, f ? Field(*f) : None);
}
double Size(const Font& f) { return f.size; }
double Bold(const Font& f) { return f.bold ? 1 : 0; }
double Italic(const Font& f) { return f.italic ? 1 : 0; }
double First(const Font& f) { return f.first; }
double Last(const Font& f) { return f.last; }

constexpr BuiltinEntry kFontQueryRows[] = {
    {"font_exists", F_FontExists, 1},
    {"font_get_name", F_FontGetName, 1},
    {"font_get_fontname", F_FontGetFontName, 1},
    {"font_get_size", F_FontQuery<Size, 0>, 1},
    {"font_get_bold", F_FontQuery<Bold, 0>, 1},
    {"font_get_italic", F_FontQuery<Italic, 0>, 1},
    {"font_get_first", F_FontQuery<First, -1>, 1},
    {"font_get_last", F_FontQuery<Last, -1>, 1},
};

} // namespace

// Glyph caches have no size to set on this platform.
void F_FontSetCacheSize(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_AssignReal(&result, 0); }

void FontBuiltins_Register() { Code_Function_AddRows(kFontQueryRows); }
