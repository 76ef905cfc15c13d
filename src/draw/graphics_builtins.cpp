/*
 * Implements the drawing functions that scripts call by name: shapes, clears, colour arithmetic,
 * texture queries, surfaces, pixel reads and PNG saving. A call arrives as argc and args, is
 * usually wrapped in Args for typed reading, and is passed on to the Draw_, Texture_ or
 * GR_Surface_ layer, with any answer written into result. Bad input mostly ends in
 * Runtime_ReportError followed by a return, while a lack of memory for a surface only prints a
 * console line. The functions share the current draw colour and alpha, the stack of surface
 * targets and the render state, so code that pushes a target or state has to pop it again.
 * Graphics_RegisterBuiltins joins the name tables in a fixed order and hands them over, which is
 * what makes the functions reachable from scripts.
 */
#include "draw/graphics_builtins.h"
#include "draw/text_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "builtins/argpad.h"
#include "builtins/array_builtins.h"
#include "builtins/debug_builtins.h"
#include "core/arg.h"
#include "io/window_ops.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/value.h"
#include "platform/console.h"
#include "draw/display_builtins.h"
#include "draw/draw_state.h"
#include "draw/frame_renderer.h"
#include "draw/primitives.h"
#include "draw/script_primitives.h"
#include "draw/skeleton_builtins.h"
#include "draw/sprite_draw.h"
#include "builtins/platform_builtins.h"
#include "builtins/window_service.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/image_decode.h"
#include "gfx/readback.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/texture_page.h"
#include "gfx/texture_page_data.h"
#include "gfx/textured_quad.h"
#include "gfx/vertex_batch.h"
#include "gfx/render_state.h"
#include "gfx/surface_table.h"
#include "runner/asset_registry.h"
#include "runner/game_header.h"
#include "runner/path.h"
#include "runner/program_entry.h"
#include "world/colour.h"
#include "world/room.h"
#include "world/room_list.h"

namespace {

using Routine = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

void Real(RValue& result, double d) { RValue_AssignReal(&result, d); }

// ---- draw state and shapes ----------------------------------------------------------------------

template <int N>
struct Args {
    // N has to cover the highest index the builtin reads, because the accessors take their values
    // from the pad and do no range check of their own. Raise N together with any new index, and
    // keep it in step with the argument count in the builtin's table row.
    ArgPad<N> pad;
    Args(int argc, RValue* args) : pad(argc, args) {}
    float F(int i) const { return Arg_GetFloat(pad.get(), i); }
    int32_t I(int i) const { return Arg_GetInt32(pad.get(), i); }
    // Colours are read as signed 32-bit integers and reinterpreted, so a script's -1 arrives as
    // 0xFFFFFFFF. Nothing is masked here; a caller that wants only the low 24 bits must mask them
    // itself.
    uint32_t C(int i) const { return uint32_t(Arg_GetInt32(pad.get(), i)); }
    bool B(int i) const { return Arg_GetBool(pad.get(), i); }
};

void F_DrawPoint(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<2> a(argc, args);
    Draw_Point(a.F(0), a.F(1));
}
void F_DrawPointColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<3> a(argc, args);
    // The draw alpha is merged into the colour word before the call, while the line and shape
    // functions below pass the script's colours on as they are.
    Draw_PointColour(a.F(0), a.F(1), Draw_ColourWithAlpha(a.C(2)));
}
void F_DrawLine(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<4> a(argc, args);
    Draw_Line(a.F(0), a.F(1), a.F(2), a.F(3));
}
void F_DrawLineColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<6> a(argc, args);
    Draw_LineColour(a.F(0), a.F(1), a.F(2), a.F(3), a.C(4), a.C(5));
}
void F_DrawLineWidth(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<5> a(argc, args);
    Draw_LineWidth(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4));
}
void F_DrawLineWidthColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<7> a(argc, args);
    Draw_LineWidthColour(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.C(5), a.C(6));
}
void F_DrawRectangle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<5> a(argc, args);
    Draw_RectangleDrawColour(a.F(0), a.F(1), a.F(2), a.F(3), a.B(4));
}
void F_DrawRectangleColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<9> a(argc, args);
    Draw_RectangleColour(a.F(0), a.F(1), a.F(2), a.F(3), a.C(4), a.C(5), a.C(6), a.C(7), a.B(8));
}
void F_DrawRoundRect(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<5> a(argc, args);
    // The plain form fixes at 10 the two values that draw_roundrect_ext takes from arguments 4 and
    // 5, so both forms end in the same call.
    Draw_RoundRect(a.F(0), a.F(1), a.F(2), a.F(3), 10, 10, a.B(4));
}
void F_DrawRoundRectColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<7> a(argc, args);
    Draw_RoundRectColour(a.F(0), a.F(1), a.F(2), a.F(3), 10, 10, a.C(4), a.C(5), a.B(6));
}
void F_DrawRoundRectExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<7> a(argc, args);
    // The last flag is tested as a float greater than zero rather than through Arg_GetBool, so a
    // negative number or NaN counts as false. F_DrawTriangle does the same.
    Draw_RoundRect(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6) > 0);
}
void F_DrawRoundRectColourExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<9> a(argc, args);
    Draw_RoundRectColour(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.C(6), a.C(7), a.B(8));
}
void F_DrawEllipse(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<5> a(argc, args);
    Draw_EllipseDrawColour(a.F(0), a.F(1), a.F(2), a.F(3), a.B(4));
}
void F_DrawEllipseColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<7> a(argc, args);
    Draw_EllipseColour(a.F(0), a.F(1), a.F(2), a.F(3), a.C(4), a.C(5), a.B(6));
}
void F_DrawCircle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<4> a(argc, args);
    Draw_Circle(a.F(0), a.F(1), a.F(2), a.B(3));
}
void F_DrawCircleColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<6> a(argc, args);
    Draw_CircleColour(a.F(0), a.F(1), a.F(2), a.C(3), a.C(4), a.B(5));
}
void F_DrawTriangle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<7> a(argc, args);
    Draw_Triangle(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6) > 0);
}
void F_DrawTriangleColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<10> a(argc, args);
    Draw_TriangleColour(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.C(6), a.C(7), a.C(8), a.B(9));
}
void F_DrawArrow(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<5> a(argc, args);
    Draw_Arrow(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4));
}
void F_DrawButton(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<5> a(argc, args);
    Draw_Button(a.F(0), a.F(1), a.F(2), a.F(3), a.B(4));
}
// draw_path(path, x, y, absolute): absolute at the path's own points, else
// moved so that its start lies at (x, y); in the draw colour.
void F_DrawPath(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<4> a(argc, args);
    // The path is looked up by index from a reference carrying the path asset tag. Path_Data gives
    // null for one it does not know, and that must be caught before either Draw call uses the
    // pointer.
    const CPath* path = Path_Data(Arg_GetRefIndex(a.pad.get(), 0, kAssetRefTagBase + ASSET_PATH));
    if (!path) return Runtime_ReportError("Trying to drawn non-existing path.");
    if (a.B(3)) path->Draw(0, 0, true);
    else path->Draw(a.F(1), a.F(2), false);
}
void F_DrawHealthbar(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<11> a(argc, args);
    // Scripts give two bar colours but Draw_Healthbar takes three, so the middle one is mixed here
    // as an even blend of arguments 6 and 7 and passed between them.
    const uint32_t mid = Colour_Merge(a.C(6), a.C(7), 0.5);
    Draw_Healthbar(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.C(5), a.C(6), mid, a.C(7), a.I(8), a.B(9), a.B(10));
}
void F_DrawClear(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    Draw_Clear(a.C(0));
}
void F_DrawClearAlpha(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<2> a(argc, args);
    Draw_ClearAlpha(a.C(0), a.F(1));
}
void F_DrawClearDepth(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The count must match exactly here, so args is read directly without a pad. Index 0 is sure
    // to exist once this test has passed; F_DrawClearStencil follows the same pattern.
    if (argc != 1) return Runtime_ReportError("draw_clear_depth() - should be passed a single parameter");
    Draw_ClearDepth(Arg_GetFloat(args, 0));
}
void F_DrawClearStencil(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) return Runtime_ReportError("draw_clear_stencil() - should be passed a single parameter");
    Draw_ClearStencil(Arg_GetInt32(args, 0));
}
void F_DrawClearExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // An argument left out and one passed as undefined mean the same thing. The index is compared
    // with argc first, so args[i] is not touched beyond what the script passed.
    auto given = [&](int i) { return i < argc && RValue_Kind(&args[i]) != RV_UNDEFINED; };
    const bool colour = given(0), alpha = given(1);
    // Colour and alpha are cleared together as one word, so giving just one of them is an error.
    // With neither, the call goes on and can still clear depth or stencil.
    if (colour && !alpha)
        return Runtime_ReportError("draw_clear_ext() - argument alpha must be specified if argument col is not undefined");
    if (alpha && !colour)
        return Runtime_ReportError("draw_clear_ext() - argument col must be specified if argument alpha is not undefined");
    // The alpha byte goes into bits 24 to 31 above the colour; the shift binds tighter than the
    // or. With an alpha byte of 255, colour 0x0000FF becomes 0xFF0000FF. Without a colour the word
    // is 0 and the first flag of Draw_ClearExt is false.
    const uint32_t word = colour ? uint32_t(Arg_GetInt32(args, 0)) | AlphaToByte(Arg_GetFloat(args, 1)) << 24 : 0;
    const float depth = given(2) ? Arg_GetFloat(args, 2) : 1.0f;
    const int32_t stencil = given(3) ? Arg_GetInt32(args, 3) : 0;
    // Each value travels with a flag telling whether the script gave it. The fallback depth of 1
    // and stencil of 0 are therefore only fillers next to a false flag, not a request to clear to
    // them.
    Draw_ClearExt(colour, word, given(2), depth, given(3), stencil);
}
void F_DrawSetColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    Draw_SetColour(a.I(0));
}
// The mask drops the top byte of the stored colour, so scripts get a number from 0 to 16777215
// whatever that byte holds.
void F_DrawGetColour(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, Draw_GetColour() & 0xFFFFFF); }
void F_DrawSetAlpha(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    Draw_SetAlpha(a.F(0));
}
void F_DrawGetAlpha(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, Draw_GetAlpha()); }
void F_DrawSetCirclePrecision(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    Draw_SetCirclePrecision(a.I(0));
}
void F_DrawGetCirclePrecision(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, Draw_GetCirclePrecision());
}
void F_ShaderEnableCornerId(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    GR_SetCornerTagging(a.B(0));
}
} // namespace

void F_DrawEnableDrawEvent(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    g_GameGlobals.drawEventEnabled = a.B(0);
}

namespace {

// The template parameter is a function that picks one bool out of the draw state, so a single body
// serves both anti-aliasing switches. The field is looked up on each call, not bound when the
// table is built.
template <bool* Draw_State_Flag(DrawState&)>
void F_SetFlag(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    *Draw_State_Flag(Draw_State()) = a.B(0);
}
bool* SvgAA(DrawState& s) { return &s.svgAA; }
bool* SwfAA(DrawState& s) { return &s.swfAA; }
// The level setter uses the same scheme with a float field. Its selector and the getter's must
// name the same field in the table for a set value to be read back.
template <float* Level(DrawState&)>
void F_SetLevel(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    // The value is clamped to the range 0 to 1 before it is stored: 2.5 becomes 1 and -3 becomes
    // 0. NaN also becomes 0, because it fails both comparisons.
    const float v = a.F(0);
    *Level(Draw_State()) = v > 1 ? 1.0f : (v > 0 ? v : 0.0f);
}
template <float* Level(DrawState&)>
void F_GetLevel(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, *Level(Draw_State()));
}
float* SvgLevel(DrawState& s) { return &s.svgAALevel; }
float* SwfLevel(DrawState& s) { return &s.swfAALevel; }

} // namespace

void F_EnableSkeletonBlend(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    Draw_State().skeletonBlendModes = a.B(0);
    // The answer is -1 whatever was set; the current setting is read through F_GetSkeletonBlend,
    // which gives 1 or 0.
    Real(result, -1);
}
void F_GetSkeletonBlend(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, Draw_State().skeletonBlendModes ? 1 : 0);
}

namespace {

// ---- colours ------------------------------------------------------------------------------------

void F_MakeColourRGB(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<3> a(argc, args);
    // Components are not masked: a blue of 256 spills into bit 24.
    Real(result, double(int32_t(Colour_FromRGB(uint32_t(a.I(0)), uint32_t(a.I(1)), uint32_t(a.I(2))))));
}
void F_MakeColourHSV(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<3> a(argc, args);
    Real(result, HSV_ToRGB(HSV_Set(a.F(0), a.F(1), a.F(2))));
}
// The channel function is a compile-time argument, so the red, green and blue getters share this
// body, and each spelling pair in the table names the same instance.
template <uint32_t (*Channel)(uint32_t)>
void F_ColourChannel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    Real(result, Channel(a.C(0)));
}
template <int Which>
void F_ColourHSV(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    // The whole colour is converted and then one component is returned: 0 picks the hue, 1 the
    // saturation, and other values of Which the third component.
    const HSVColour c = Colour_ToHSV(a.C(0));
    Real(result, Which == 0 ? c.h : Which == 1 ? c.s : c.v);
}
void F_MergeColour(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<3> a(argc, args);
    const uint32_t c1 = a.C(0), c2 = a.C(1);
    // The amount is a 32-bit float: 0.3 mixes as 0.30000001.
    const double t = a.F(2);
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        // Each of the three channels is mixed on its own and rounded with rint, which in the
        // default rounding mode sends halves to the even number. Mixing 0 and 5 at 0.5 gives 2.5,
        // which becomes 2, while 100 and 200 at 0.5 give 150.
        const double m = std::rint(((c1 >> shift) & 0xFF) * (1.0 - t) + ((c2 >> shift) & 0xFF) * t);
        // The amount is not clamped; the channel keeps its low 8 bits (NaN and overflow give 0).
        const int64_t v = std::isfinite(m) && std::fabs(m) < 1e15 ? int64_t(m) : 0;
        // Keeping 8 bits makes an out-of-range mix wrap instead of saturating, and stops it from
        // spilling into the next channel. Channels 0 and 200 at an amount of 2 give 400, stored as
        // 144; at an amount of -1 they give -200, stored as 56.
        out |= (uint32_t(v) & 0xFF) << shift;
    }
    Real(result, out);
}

// ---- textures -----------------------------------------------------------------------------------

// A texture argument: a number or pointer value as a pointer-sized integer.
double TextureArg(const RValue* args, int i) { return double(Arg_GetPtr(args, i)); }

// The entry a script value names: a checked page-entry handle; never an address.
const TexturePageEntry* EntryOf(double v)
{
    // The first test is written as a negation so that NaN is refused along with negative numbers.
    // Values below the table count are plain texture ids, not entry handles, so they give null
    // here and TextureIdOf must deal with them before it asks for an entry.
    if (!(v >= 0) || v < Texture_TableCount()) return nullptr;
    return TPE_FromHandle(v);
}

void F_TextureGetWidth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    Real(result, Texture_GetUMax(TextureArg(a.pad.get(), 0)));
}
void F_TextureGetHeight(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    Real(result, Texture_GetVMax(TextureArg(a.pad.get(), 0)));
}
} // namespace

// Reads an asset index from an argument and reports an error when exists refuses it. The index is
// returned either way, so the return value alone does not prove that the entry exists. The message
// counts arguments from 1, so index 0 is shown as argument 1; count serves only the message text.
int32_t Graphics_ArgTableRef(const RValue* args, int index, uint32_t tag, bool (*exists)(int32_t), int32_t count)
{
    const int32_t i = Arg_GetRefIndex(args, index, tag);
    if (!exists(i))
        Runtime_ReportError("%s argument %d invalid reference to (%s) - requested %d max is %d",
                            Builtin_GetName(g_pCurrentBuiltin), index + 1, RefKind_Name(tag), i, count);
    return i;
}

// Fills result with an array of eight numbers: left, top, right and bottom as fractions of the
// texture page, the entry's x and y offsets, and the cropped share of the frame's width and
// height. A null entry, or a page that is missing or has no size, leaves the defaults of a full
// page with no offset and no cropping.
void Graphics_SetEntryUVs(RValue& result, const TexturePageEntry* e, bool byReciprocal)
{
    double out[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    const TexturePage* p = e ? Texture_FetchPage(e->texture) : nullptr;
    if (p && p->width > 0 && p->height > 0) {
        // Both sides are known to be positive here, so neither way of scaling divides by zero. On
        // a page 256 wide, an entry at x 64 with width 32 gives 0.25 for its left edge and 96 /
        // 256 = 0.375 for its right.
        const float w = p->width, h = p->height;
        // Single precision: a quotient, or a product with the reciprocal.
        const auto across = [&](int32_t v) { return byReciprocal ? float(v) * (1.0f / w) : float(v) / w; };
        // The two methods can differ in the last bit, because 1 / h is itself rounded before the
        // multiplication. The flag must therefore stay the caller's choice if exact results are to
        // be kept.
        const auto down = [&](int32_t v) { return byReciprocal ? float(v) * (1.0f / h) : float(v) / h; };
        out[0] = across(e->x);
        out[1] = down(e->y);
        out[2] = across(e->x + e->width);
        out[3] = down(e->y + e->height);
        out[4] = e->xOffset;
        out[5] = e->yOffset;
        // The cast to double keeps this from being an integer division: a cropped width of 24 in a
        // frame of 32 gives 0.75, not 0. A frame width of zero gives 0 instead of a division by
        // zero.
        out[6] = e->frameWidth ? double(e->cropWidth) / e->frameWidth : 0.0;
        out[7] = e->frameHeight ? double(e->cropHeight) / e->frameHeight : 0.0;
    }
    ArrayRecord* record = ArrayBuiltins_NewResult(result);
    // The length is set before the items are written, so that ItemAt has a slot for each of the
    // eight indices.
    Array_SetLength(record, 8);
    for (int i = 0; i < 8; ++i) RValue_InitReal(record->ItemAt(i), out[i]);
}

namespace {

void F_TextureGetUVs(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    Graphics_SetEntryUVs(result, EntryOf(TextureArg(a.pad.get(), 0)), false);
}
// A texture id, or the page of a page-entry handle; -1 for anything else.
int32_t TextureIdOf(const RValue* args, int i)
{
    const double v = TextureArg(args, i);
    // Ids and handles share one number range, split at the table count. With 10 textures loaded, 3
    // means texture 3, while 10 and above are looked up as page-entry handles. Swapping the two
    // steps would lose the plain ids, since EntryOf gives null for them.
    if (v >= 0 && v < Texture_TableCount()) return int32_t(v);
    const TexturePageEntry* e = EntryOf(v);
    return e ? e->texture : -1;
}
void F_TexturePreload(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    const int32_t id = TextureIdOf(a.pad.get(), 0);
    if (id >= 0) Texture_Prefetch(id);
}
void F_TextureSetPriority(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<2> a(argc, args);
    const int32_t id = TextureIdOf(a.pad.get(), 0);
    if (id >= 0) Texture_FetchPage(id);
}
void F_TextureGlobalScale(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    const int32_t scale = a.I(0);
    // A power of two has a single bit set, so clearing the lowest one leaves nothing: 8 & 7 is 0
    // and passes, 6 & 5 is 4 and is refused. Zero would pass that test, so the sign check is
    // needed as well; coming first, it also keeps the subtraction from overflowing on the lowest
    // integer.
    if (scale <= 0 || (scale & (scale - 1)) != 0)
        return Runtime_ReportError("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    Texture_SetGlobalScale(scale);
}

// ---- surfaces -----------------------------------------------------------------------------------

int32_t SurfaceArg(const RValue* args, int i) { return Arg_GetSurface(args, i); }

// Makes result a surface reference. Whatever it held is released first and its flags are cleared,
// because the slot is then initialised anew; doing this after the write would release the new
// value instead of the old one. It may be called twice on the same result, as F_SurfaceCreate
// does.
void SurfaceRef(RValue& result, int32_t id)
{
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitSurfaceRef(&result, id);
}

// Whether a surface of that size may be made: within the device's sides and
// what memory can give (colour and depth, four bytes a texel each).
bool SurfaceSizeOk(int32_t width, int32_t height)
{
    // The sides are checked before the multiplication, so the product below is made of positive
    // numbers within the limit. It is computed in 64 bits: 1024 by 1024 asks for 8388608 bytes.
    if (width < 1 || height < 1 || width > kSurfaceSideLimit || height > kSurfaceSideLimit) return false;
    return MemoryManager::CanProvide(uint64_t(width) * uint64_t(height) * 8u);
}

// A line for the debugger's graphics category, unless the data file's header
// asks for quiet.
template <typename... Numbers>
void SurfaceMessage(const char* format, Numbers... numbers)
{
    if (g_GameHeader.debug != 0) return;
    char text[128];
    // snprintf cuts the line to fit and always terminates it, so a long message is shortened to
    // 127 characters. The numbers must match the conversions in format, which the callers here
    // keep by passing int32_t values for %i.
    std::snprintf(text, sizeof text, format, numbers...);
    DebugBuiltins_AddMessage(text, 4); // the graphics category
}

void F_SurfaceCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<3> a(argc, args);
    const int32_t width = a.I(0), height = a.I(1);
    // The answer is set to a reference to surface -1 up front, so each early return below leaves
    // the script a defined value that names no surface.
    SurfaceRef(result, -1);
    if (width <= 0 || height <= 0)
        return Runtime_ReportError("Can't create a surface with either a width or height with a value less than or "
                                   "equal to zero");
    int32_t format = kSurfaceRGBA8;
    // The passed count decides whether a format was given, not the padded argument, so a call with
    // two arguments gets RGBA8. An unknown format and a known one that the platform lacks are told
    // apart by separate errors.
    if (argc > 2) {
        format = a.I(2);
        if (!GR_Surface_IsFormatValid(format)) return Runtime_ReportError("Surface can't be created with format %d\n", format);
        if (!GR_SurfaceFormatSupported(format))
            return Runtime_ReportError("Platform doesn't support surface created with format %d\n", format);
    }
    // Too large a size is no script error: a console line is printed and the script goes on with
    // the -1 reference set above, so it has to test the result.
    if (!SurfaceSizeOk(width, height)) {
        g_DebugConsole.Output("surface_create: no memory for a %dx%d surface\n", width, height);
        return;
    }
    const int32_t id = GR_Surface_Create(width, height, -1, format);
    SurfaceRef(result, id);
    SurfaceMessage("Create %ix%i surface (id %i)", width, height, id);
}
void F_SurfaceCreateExt(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, -1);
    Runtime_ReportError("surface_create_ext() not supported");
}
void F_SurfaceFree(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    const int32_t id = SurfaceArg(a.pad.get(), 0);
    if (id < 0) return;
    // A surface that is still a render target must not be freed, as drawing would go on into it.
    // The script has to reset the target first. A negative id was already ignored above without an
    // error.
    if (GR_Surface_IsInUse(id))
        return Runtime_ReportError("Surface in use via surface_set_target(). It can not be freed until it has been "
                                   "removed from the surface stack.");
    GR_Surface_Free(id, false);
    SurfaceMessage("Free surface (id %i)", id);
}
void F_SurfaceExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    const RValue* v = a.pad.get();
    const uint32_t kind = RValue_Kind(v);
    int32_t id = -1;
    // The argument is judged by its kind instead of going through SurfaceArg, since asking about
    // any value is allowed here. A reference to something other than a surface, a string or
    // undefined leaves id at -1, and that goes to the validity test like any other number.
    if (kind == RV_REF) id = RValue_RefTag(v) == REFKIND_SURFACE ? RValue_RefIndex(v) : -1;
    else if (kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64 || kind == RV_BOOL) id = Arg_GetInt32(v, 0);
    Real(result, GR_Surface_IsValid(id) ? 1 : 0);
}
// One body for the plain integer queries; the table instantiates it with the width, height and
// format getters. What a missing surface gives is up to the getter, as there is no check here.
template <int32_t (*Get)(int32_t)>
void F_SurfaceGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    Real(result, Get(SurfaceArg(a.pad.get(), 0)));
}
// Texture queries answer with a 64-bit integer instead of a real. That is why result is released
// and its flags cleared by hand before it is initialised, where the other getters use Real.
template <int32_t (*Get)(int32_t)>
void F_SurfaceGetTexture(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitInt64(&result, Get(SurfaceArg(a.pad.get(), 0)));
}
void F_SurfaceHasDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    const int32_t id = SurfaceArg(a.pad.get(), 0);
    if (!GR_Surface_IsValid(id)) return Runtime_ReportError("surface_has_depth() - surface does not exist!");
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitBool(&result, GR_Surface_HasDepth(id));
}
void F_SurfaceFormatIsSupported(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    const int32_t f = a.I(0);
    // An unknown format answers 0 without an error, unlike surface_create. The support query is
    // made only for formats that passed the validity test.
    Real(result, GR_Surface_IsFormatValid(f) && GR_SurfaceFormatSupported(f) ? 1 : 0);
}
void F_SurfaceDepthDisable(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    // Scripts speak of disabling depth while the surface layer stores whether it is enabled, so
    // the value is inverted here and again in F_SurfaceGetDepthDisable. Change both together or a
    // set value will read back reversed.
    GR_Surface_SetDepthEnabled(!a.B(0));
}
void F_SurfaceGetDepthDisable(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, GR_Surface_DepthEnabled() ? 0 : 1);
}
void F_SurfaceResize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<3> a(argc, args);
    const int32_t id = SurfaceArg(a.pad.get(), 0), width = a.I(1), height = a.I(2);
    if (width < 1 || height < 1 || width > 8192 || height > 8192)
        return Runtime_ReportError("Invalid surface dimensions");
    // A size memory cannot give keeps the surface as it is (the application surface too).
    if (!SurfaceSizeOk(width, height)) {
        g_DebugConsole.Output("surface_resize: no memory for a %dx%d surface\n", width, height);
        return;
    }
    // The application surface is not resized on the spot: the renderer is given a request, and the
    // script gets 1 without the outcome being checked. The id >= 0 test stops an argument of -1
    // from matching when the stored id is negative too.
    if (id >= 0 && id == ApplicationSurface_State().id) {
        Renderer_RequestAppSurfaceResize(width, height);
        return Real(result, 1);
    }
    if (!GR_Surface_IsValid(id)) return Runtime_ReportError("Surface does not exist");
    if (!GR_Surface_Resize(id, width, height)) return;
    Real(result, 1);
    SurfaceMessage("Resize surface to %ix%i (id %i)", width, height, id);
}
void F_SurfaceSetTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<2> a(argc, args);
    const int32_t id = SurfaceArg(a.pad.get(), 0);
    // With one argument the surface supplies its own depth. The passed count is tested so that a
    // padded second argument is not taken for a surface. F_SurfaceSetTargetExt instead picks the
    // target slot from argument 0 and passes -1 for depth.
    const int32_t depth = argc > 1 ? SurfaceArg(a.pad.get(), 1) : id;
    Real(result, GR_Surface_PushTarget(0, id, depth) ? 1 : 0);
}
void F_SurfaceSetTargetExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<2> a(argc, args);
    Real(result, GR_Surface_PushTarget(a.I(0), SurfaceArg(a.pad.get(), 1), -1) ? 1 : 0);
}
void F_SurfaceResetTarget(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, GR_Surface_PopTarget() ? 1 : 0);
}
void F_SurfaceGetTarget(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, GR_Surface_GetTarget()); }
void F_SurfaceGetTargetExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    Real(result, GR_Surface_GetTargetExt(a.I(0)));
}
void F_SurfaceGetTargetDepth(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, GR_Surface_GetDepthTarget());
}

// The surface of a drawing builtin; raises the error for one without a record.
bool DrawSurfaceArg(const RValue* args, int32_t* id)
{
    *id = SurfaceArg(args, 0);
    // The id is written in both cases, but it may be drawn with only when this returns true. After
    // false the error has been reported already, so callers simply skip their draw.
    if (GR_Surface_IsValid(*id)) return true;
    Runtime_ReportError("Trying to use non-existing surface.");
    return false;
}
void F_DrawSurface(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<3> a(argc, args);
    int32_t id;
    if (DrawSurfaceArg(a.pad.get(), &id)) GR_Surface_Draw(id, a.F(1), a.F(2));
}
void F_DrawSurfaceExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<8> a(argc, args);
    int32_t id;
    if (DrawSurfaceArg(a.pad.get(), &id))
        GR_Surface_DrawExt(id, a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.C(6), a.F(7));
}
void F_DrawSurfaceStretched(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<5> a(argc, args);
    int32_t id;
    // The plain form is the extended one with white as the blend colour and the current draw alpha
    // in place of arguments 5 and 6.
    if (DrawSurfaceArg(a.pad.get(), &id))
        GR_Surface_DrawStretched(id, a.F(1), a.F(2), a.F(3), a.F(4), 0xFFFFFF, Draw_GetAlpha());
}
void F_DrawSurfaceStretchedExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<7> a(argc, args);
    int32_t id;
    if (DrawSurfaceArg(a.pad.get(), &id))
        GR_Surface_DrawStretched(id, a.F(1), a.F(2), a.F(3), a.F(4), a.C(5), a.F(6));
}
void F_DrawSurfacePart(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<7> a(argc, args);
    // Same call as the extended form, with its arguments 7 to 10 fixed at 1, 1, 0xFFFFFF and the
    // current draw alpha.
    GR_Surface_DrawPart(SurfaceArg(a.pad.get(), 0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), 1, 1, 0xFFFFFF,
                        Draw_GetAlpha());
}
void F_DrawSurfacePartExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<11> a(argc, args);
    GR_Surface_DrawPart(SurfaceArg(a.pad.get(), 0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8),
                        a.C(9), a.F(10));
}
void F_DrawSurfaceGeneral(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<15> a(argc, args);
    int32_t id;
    if (DrawSurfaceArg(a.pad.get(), &id))
        GR_Surface_DrawGeneral(id, a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8), a.F(9), a.C(10),
                               a.C(11), a.C(12), a.C(13), a.F(14));
}
// Tiles over the room, drawn only where the view shows them (the same pixels,
// a bounded number of quads); positions beyond 2^24 draw nothing.
void DrawSurfaceTiled(const RValue* args, float xs, float ys, uint32_t colour, float alpha)
{
    const CRoom* room = Room_Current();
    int32_t id;
    // The room is tested first, so without a current room nothing is drawn and a bad surface
    // argument raises no error either.
    if (!room || !DrawSurfaceArg(args, &id)) return;
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    const GR_VisibleBounds& b = GR_GetVisibleBounds();
    // The area to fill is the overlap of the room and the visible bounds. In a room 320 wide, a
    // view from -100 to 540 gives 0 to 320, so a view far larger than the room adds no tiles.
    const float left = std::max(0.0f, b.left), top = std::max(0.0f, b.top);
    const float right = std::min(float(room->width), b.right), bottom = std::min(float(room->height), b.bottom);
    // This is 2 to the power 24, the point above which a 32-bit float can no longer hold every
    // whole number, so tile positions would stop landing on exact pixels.
    constexpr float kFar = 16777216.0f;
    // The comparisons are negated so that NaN in a bound or a position also ends here. An empty
    // overlap, where right is not beyond left or bottom not beyond top, draws nothing.
    if (!(right > left) || !(bottom > top) || !(std::fabs(x) < kFar) || !(std::fabs(y) < kFar) || left > kFar ||
        top > kFar)
        return;
    GR_Surface_DrawTiled(id, x, y, xs, ys, true, true, left, top, right, bottom, colour, alpha);
}

void F_DrawSurfaceTiled(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<3> a(argc, args);
    DrawSurfaceTiled(a.pad.get(), 1, 1, 0xFFFFFF, Draw_GetAlpha());
}
void F_DrawSurfaceTiledExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<7> a(argc, args);
    DrawSurfaceTiled(a.pad.get(), a.F(3), a.F(4), a.C(5), a.F(6));
}

// A half float widened.
double HalfToDouble(uint16_t h)
{
    // The bits are one for the sign, five for the exponent and ten for the mantissa.
    const int32_t exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    const double sign = (h & 0x8000) ? -1.0 : 1.0;
    // Exponent 0 holds zero and the subnormal numbers, which have no implied leading bit; the
    // smallest, mantissa 1, is 2 to the power -24.
    if (exponent == 0) return sign * std::ldexp(double(mantissa), -24);
    if (exponent == 31) return mantissa ? NAN : sign * INFINITY;
    // The implied leading bit is put back as 0x400, and 25 is the exponent bias of 15 plus the 10
    // mantissa bits. 0x3C00 has exponent 15 and gives 1024 / 1024 = 1; 0xC000 has the sign set and
    // exponent 16 and gives -2.
    return sign * std::ldexp(double(mantissa | 0x400), exponent - 25);
}

// values must hold at least n numbers and must not point into the array that result holds, since
// result is given a new array before they are copied.
void SetReals(RValue& result, const double* values, int32_t n)
{
    ArrayRecord* record = ArrayBuiltins_NewResult(result);
    Array_SetLength(record, n);
    for (int32_t i = 0; i < n; ++i) RValue_InitReal(record->ItemAt(i), values[i]);
}

} // namespace

// One pixel's bytes of a surface format as scripts read it: a number for the
// 8-bit and packed formats, an array of four numbers for the float ones.
void Surface_PixelToValue(RValue& result, const uint8_t* p, int32_t format)
{
    // Zero is the answer for a format not listed below. The caller must provide as many bytes as
    // one pixel takes: 1 for R8, 2 for RG8, RGBA4 and R16F, 4 for RGBA8 and R32F, 8 for RGBA16F
    // and 16 for RGBA32F.
    Real(result, 0);
    uint32_t word = 0;
    switch (format) {
    case kSurfaceRGBA8:
        // memcpy is used because p need not be aligned for a 32-bit read. On a little-endian
        // machine the bytes FF 00 00 80 read as 0x800000FF, so scripts get 2147483903, a positive
        // number.
        std::memcpy(&word, p, 4);
        return Real(result, word);
    case kSurfaceR8: return Real(result, p[0]);
    // The first byte ends up lowest: the bytes 34 12 give 0x1234, which is 4660.
    case kSurfaceRG8: return Real(result, double(uint32_t(p[0]) | uint32_t(p[1]) << 8));
    case kSurfaceRGBA4: {
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        // Stretches a 4-bit value to 8 bits, cutting off the fraction, so 0 stays 0 and 15 becomes
        // 255. The next line puts the highest nibble in the top byte, then the lowest nibble, then
        // the second and third from the bottom: 0xF00F gives 0xFFFF0000.
        auto nibble = [v](int shift) { return std::min(255u, uint32_t(double((v >> shift) & 0xF) / 15.0 * 255.0)); };
        return Real(result, double(nibble(12) << 24 | nibble(0) << 16 | nibble(4) << 8 | nibble(8)));
    }
    case kSurfaceR16F: {
        // One-channel float formats fill the other three places with 0, so scripts get an array of
        // four for each float format.
        const double v[4] = {HalfToDouble(uint16_t(p[0] | p[1] << 8)), 0, 0, 0};
        return SetReals(result, v, 4);
    }
    case kSurfaceR32F: {
        float f;
        std::memcpy(&f, p, 4);
        const double v[4] = {f, 0, 0, 0};
        return SetReals(result, v, 4);
    }
    case kSurfaceRGBA16F: {
        double v[4];
        for (int i = 0; i < 4; ++i) v[i] = HalfToDouble(uint16_t(p[2 * i] | p[2 * i + 1] << 8));
        return SetReals(result, v, 4);
    }
    case kSurfaceRGBA32F: {
        float f[4];
        std::memcpy(f, p, 16);
        const double v[4] = {f[0], f[1], f[2], f[3]};
        return SetReals(result, v, 4);
    }
    default: return;
    }
}

namespace {

template <bool Ext>
void F_SurfaceGetPixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<3> a(argc, args);
    const int32_t id = SurfaceArg(a.pad.get(), 0);
    const SurfaceRecord* r = GR_Surface_Get(id);
    if (!r) return Runtime_ReportError("Trying to use non-existing surface.");
    const int32_t format = GR_Surface_GetFormat(id);
    // The range test relies on the float formats being numbered in one run from kSurfaceR16F to
    // kSurfaceRGBA32F. A format placed between them would be let through as well, and would need a
    // case in Surface_PixelToValue.
    if (format != kSurfaceRGBA8 && (format < kSurfaceR16F || format > kSurfaceRGBA32F))
        return Runtime_ReportError("F_SurfaceGetPixelExt trying to get pixel from surface with unsupported format %s",
                                   GR_Surface_FormatName(format));
    // The answer is 0 when nothing can be read back, as when the readback below comes out empty.
    Real(result, 0);
    const std::vector<uint8_t> p = Texture_ReadbackRect(Texture_GetNative(r->colourTexture), a.I(1), a.I(2), 1, 1);
    if (p.empty()) return;
    Surface_PixelToValue(result, p.data(), format);
    if (Ext) return;
    // The plain form drops the alpha: the low 24 bits, or the first three of an array.
    if (RValue_Kind(&result) == RV_ARRAY) {
        // The values are copied out first, because SetReals replaces the very array they are read
        // from.
        double v[3];
        for (int i = 0; i < 3; ++i) v[i] = result.arr->ItemAt(i)->val;
        SetReals(result, v, 3);
    } else {
        // The number goes through a 64-bit integer, since a pixel with a high alpha does not fit a
        // signed 32-bit one. 0x800000FF loses its top byte and comes back as 255.
        Real(result, double(uint32_t(int64_t(result.val)) & 0xFFFFFF));
    }
}

// Writes rgba pixels as a PNG into the save area.
void SavePng(const char* name, const uint8_t* rgba, int32_t width, int32_t height)
{
    write_png_file(name, rgba, width, height);
}

// Shared by the whole and partial saves: with whole set, the rectangle passed in is ignored and
// the surface's own size is used. Argument 1 is the file name in both. Only RGBA8 is accepted, as
// the pixels go to the PNG writer without conversion; who names the caller in the error.
void SurfaceSave(const RValue* args, int32_t x, int32_t y, int32_t w, int32_t h, bool whole, const char* who)
{
    const int32_t id = SurfaceArg(args, 0);
    const SurfaceRecord* r = GR_Surface_Get(id);
    if (!r) return Runtime_ReportError("Trying to use non-existing surface.");
    const int32_t format = GR_Surface_GetFormat(id);
    if (format != kSurfaceRGBA8)
        return Runtime_ReportError("%s: surface format is %s but must be %s", who, GR_Surface_FormatName(format),
                                   GR_Surface_FormatName(kSurfaceRGBA8));
    if (whole) x = 0, y = 0, w = r->width, h = r->height;
    // An empty rectangle, or one whose pixels memory cannot hold, is dropped without an error and
    // no file is written. The size is multiplied in 64 bits, so large sides cannot wrap round to a
    // small number.
    if (w <= 0 || h <= 0 || !MemoryManager::CanProvide(uint64_t(w) * uint64_t(h) * 4u)) return;
    // Batched drawing has to reach the surface before its pixels are read, or the picture would
    // lack what was drawn last.
    GR_VertexBatch_Flush();
    const std::vector<uint8_t> pixels = Texture_ReadbackRect(Texture_GetNative(r->colourTexture), x, y, w, h);
    // A file is written only if the readback gave the full four bytes for each pixel, because the
    // PNG writer is told w and h and would otherwise read past the end of the data.
    if (pixels.size() == size_t(w) * size_t(h) * 4) SavePng(Arg_GetString(args, 1), pixels.data(), w, h);
}
void F_SurfaceSave(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<2> a(argc, args);
    SurfaceSave(a.pad.get(), 0, 0, 0, 0, true, "F_SurfaceSave");
}
void F_SurfaceSavePart(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<6> a(argc, args);
    SurfaceSave(a.pad.get(), a.I(2), a.I(3), a.I(4), a.I(5), false, "F_SurfaceSavePart");
}

// Copies part of a source surface 1:1 into a destination surface.
void SurfaceCopy(int32_t dest, float x, float y, int32_t source, int32_t sx, int32_t sy, int32_t w, int32_t h,
                 bool whole)
{
    const SurfaceRecord* d = GR_Surface_Get(dest);
    const SurfaceRecord* s = GR_Surface_Get(source);
    // Both records are checked before the target is changed, so the error path has nothing to
    // undo.
    if (!d || !s) return Runtime_ReportError("Trying to use non-existing surface.");
    if (whole) sx = 0, sy = 0, w = s->width, h = s->height;
    // If the target cannot be set, this leaves before the render state is pushed, which keeps the
    // pushes and pops balanced.
    if (!GR_Surface_PushTarget(0, dest, -1)) return;
    g_RenderStateManager.PushState();
    // With blending off, the source pixels replace those of the destination, alpha included,
    // instead of being mixed in. The depth test is off so that old depth values cannot reject the
    // quad.
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
    g_RenderStateManager.SetRenderState(RS_ZTESTENABLE, 0);
    // Under a 2D view of the destination itself, whatever camera the target
    // push left in place (a 3D camera would put the quad in perspective).
    GR_DrawTextureToTarget(Texture_GetNative(d->colourTexture), x, y, Texture_GetNative(s->colourTexture), float(sx),
                           float(sy), float(w), float(h));
    // Undone in the reverse order of the pushes: first the render state, then the target. A return
    // added between the pushes and here would leave later drawing in the destination surface.
    g_RenderStateManager.PopState(false);
    GR_Surface_PopTarget();
}
void F_SurfaceCopy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<4> a(argc, args);
    SurfaceCopy(SurfaceArg(a.pad.get(), 0), a.F(1), a.F(2), SurfaceArg(a.pad.get(), 3), 0, 0, 0, 0, true);
}
void F_SurfaceCopyPart(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<8> a(argc, args);
    SurfaceCopy(SurfaceArg(a.pad.get(), 0), a.F(1), a.F(2), SurfaceArg(a.pad.get(), 3), a.I(4), a.I(5), a.I(6), a.I(7),
                false);
}

// The window rectangle of the frame as a PNG with every alpha 255.
void ScreenSave(const char* name, int32_t x, int32_t y, int32_t w, int32_t h, const char* who)
{
    GRTexture* frame = GR_FrameTarget();
    if (!frame || w <= 0 || h <= 0) return;
    if (frame->kind != kSurfaceRGBA8)
        return Runtime_ReportError("%s trying to save screen from surface with unsupported format %s", who,
                                   GR_Surface_FormatName(frame->kind));
    if (!MemoryManager::CanProvide(uint64_t(w) * uint64_t(h) * 4u)) return;
    GR_VertexBatch_Flush();
    std::vector<uint8_t> pixels = Texture_ReadbackRect(frame, x, y, w, h);
    if (pixels.size() != size_t(w) * size_t(h) * 4) return;
    // Byte 3 is the first pixel's alpha and each fourth byte after it the next one's. Without
    // this, whatever alpha drawing left in the frame would show up as transparency in the saved
    // picture.
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    SavePng(name, pixels.data(), w, h);
}
void F_ScreenSave(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<1> a(argc, args);
    // The sides start at zero, so if drawRect leaves them untouched the width and height are 0 and
    // ScreenSave writes nothing.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    WindowService_Get().drawRect(&left, &top, &right, &bottom);
    ScreenSave(Arg_GetString(a.pad.get(), 0), left, top, right - left, bottom - top, "screen_save()");
}
void F_ScreenSavePart(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Args<5> a(argc, args);
    // Held in 64 bits so that adding a negative position to a size, or subtracting it from the
    // window's, cannot overflow for any 32-bit arguments.
    int64_t x = a.I(1), y = a.I(2), w = a.I(3), h = a.I(4);
    // A start left of the window is moved to 0 and the width shrinks by as much, so the right edge
    // stays put: x -10 with width 50 becomes x 0 with width 40. The height is handled alike.
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    // Cut to the window's client area.
    w = std::min<int64_t>(w, int64_t(Window_GetClientWidth()) - x);
    // With a client height of 480, a part starting at 400 with height 200 is cut to 80. A start
    // beyond the edge makes the size negative, which the next test drops. What passes lies within
    // the client area, so the casts back to 32 bits lose nothing.
    h = std::min<int64_t>(h, int64_t(Window_GetClientHeight()) - y);
    if (w <= 0 || h <= 0) return;
    ScreenSave(Arg_GetString(a.pad.get(), 0), int32_t(x), int32_t(y), int32_t(w), int32_t(h), "screen_save_part()");
}

// ---- display ------------------------------------------------------------------------------------

} // namespace

// This and the next three give fixed answers without looking at their arguments; F_DisplayNothing
// does not even write result, so it keeps the value it came with.
void F_DisplayGetOrientation(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, 0); }
void F_DisplayZero(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, 0); }
void F_DisplayOne(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, 1); }
void F_DisplayNothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

namespace {

// The drawing part's rows from screen saving to the surfaces, in their fixed
// order (the family's order: display_builtins' rows come before them, the
// skeleton rows and the vector anti-aliasing rows after).
constexpr BuiltinEntry kGraphicsRows[] = {
    {"screen_save", F_ScreenSave, 1},
    {"screen_save_part", F_ScreenSavePart, 5},
    {"draw_getpixel", F_DrawGetPixel, 2},
    {"draw_getpixel_ext", F_DrawGetPixelExt, 2},
    {"draw_set_color", F_DrawSetColour, 1},
    {"draw_set_colour", F_DrawSetColour, 1},
    {"draw_set_alpha", F_DrawSetAlpha, 1},
    {"draw_get_color", F_DrawGetColour, 0},
    {"draw_get_colour", F_DrawGetColour, 0},
    {"draw_get_alpha", F_DrawGetAlpha, 0},
    {"make_color_rgb", F_MakeColourRGB, 3},
    {"make_colour_rgb", F_MakeColourRGB, 3},
    {"make_color_hsv", F_MakeColourHSV, 3},
    {"make_colour_hsv", F_MakeColourHSV, 3},
    {"color_get_red", F_ColourChannel<Colour_GetRed>, 1},
    {"colour_get_red", F_ColourChannel<Colour_GetRed>, 1},
    {"color_get_green", F_ColourChannel<Colour_GetGreen>, 1},
    {"colour_get_green", F_ColourChannel<Colour_GetGreen>, 1},
    {"color_get_blue", F_ColourChannel<Colour_GetBlue>, 1},
    {"colour_get_blue", F_ColourChannel<Colour_GetBlue>, 1},
    {"color_get_hue", F_ColourHSV<0>, 1},
    {"colour_get_hue", F_ColourHSV<0>, 1},
    {"color_get_saturation", F_ColourHSV<1>, 1},
    {"colour_get_saturation", F_ColourHSV<1>, 1},
    {"color_get_value", F_ColourHSV<2>, 1},
    {"colour_get_value", F_ColourHSV<2>, 1},
    {"merge_color", F_MergeColour, 3},
    {"merge_colour", F_MergeColour, 3},
    {"draw_clear", F_DrawClear, 1},
    {"draw_clear_alpha", F_DrawClearAlpha, 2},
    {"draw_clear_depth", F_DrawClearDepth, 1},
    {"draw_clear_stencil", F_DrawClearStencil, 1},
    {"draw_clear_ext", F_DrawClearExt, -1},
    {"draw_point", F_DrawPoint, 2},
    {"draw_line", F_DrawLine, 4},
    {"draw_line_width", F_DrawLineWidth, 5},
    {"draw_rectangle", F_DrawRectangle, 5},
    {"draw_roundrect", F_DrawRoundRect, 5},
    {"draw_roundrect_ext", F_DrawRoundRectExt, 7},
    {"draw_triangle", F_DrawTriangle, 7},
    {"draw_circle", F_DrawCircle, 4},
    {"draw_ellipse", F_DrawEllipse, 5},
    {"draw_arrow", F_DrawArrow, 5},
    {"draw_button", F_DrawButton, 5},
    {"draw_healthbar", F_DrawHealthbar, 11},
    {"draw_path", F_DrawPath, 4},
    {"draw_point_color", F_DrawPointColour, 3},
    {"draw_point_colour", F_DrawPointColour, 3},
    {"draw_line_color", F_DrawLineColour, 6},
    {"draw_line_colour", F_DrawLineColour, 6},
    {"draw_line_width_color", F_DrawLineWidthColour, 7},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7},
    {"draw_rectangle_color", F_DrawRectangleColour, 9},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9},
    {"draw_roundrect_color", F_DrawRoundRectColour, 7},
    {"draw_roundrect_colour", F_DrawRoundRectColour, 7},
    {"draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9},
    {"draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 9},
    {"draw_triangle_color", F_DrawTriangleColour, 10},
    {"draw_triangle_colour", F_DrawTriangleColour, 10},
    {"draw_circle_color", F_DrawCircleColour, 6},
    {"draw_circle_colour", F_DrawCircleColour, 6},
    {"draw_ellipse_color", F_DrawEllipseColour, 7},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7},
    {"draw_get_circle_precision", F_DrawGetCirclePrecision, 0},
    {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1},
    {"draw_primitive_begin", F_DrawPrimitiveBegin, 1},
    {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2},
    {"draw_primitive_end", F_DrawPrimitiveEnd, 0},
    {"draw_vertex", F_DrawVertex, 2},
    {"draw_vertex_color", F_DrawVertexColour, 4},
    {"draw_vertex_colour", F_DrawVertexColour, 4},
    {"draw_vertex_texture", F_DrawVertexTexture, 4},
    {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6},
    {"draw_vertex_texture_colour", F_DrawVertexTextureColour, 6},
    {"sprite_get_uvs", &F_SpriteGetUVs, 2},
    {"font_get_uvs", tbx::F_FontGetUVs, 2},
    {"font_get_info", tbx::F_FontGetInfo, 1},
    {"font_cache_glyph", tbx::F_FontCacheGlyph, 2},
    {"sprite_get_texture", &F_SpriteGetTexture, 2},
    {"sprite_get_info", &F_SpriteGetInfo, 1},
    {"font_get_texture", tbx::F_FontGetTexture, 1},
    {"font_enable_sdf", tbx::F_FontEnableSdf, 2},
    {"font_get_sdf_enabled", tbx::F_FontGetSdfEnabled, 1},
    {"font_sdf_spread", tbx::F_FontSdfSpread, 2},
    {"font_get_sdf_spread", tbx::F_FontGetSdfSpread, 1},
    {"font_enable_effects", tbx::F_FontEnableEffects, 2},
    {"texture_get_width", F_TextureGetWidth, 1},
    {"texture_get_height", F_TextureGetHeight, 1},
    {"texture_preload", F_TexturePreload, 1},
    {"texture_set_priority", F_TextureSetPriority, 2},
    {"texture_global_scale", F_TextureGlobalScale, 1},
    {"texture_get_uvs", F_TextureGetUVs, 1},
    {"draw_get_font", tbx::F_DrawGetFont, 0},
    {"draw_set_font", tbx::F_DrawSetFont, 1},
    {"draw_get_halign", tbx::F_DrawGetHAlign, 0},
    {"draw_set_halign", tbx::F_DrawSetHAlign, 1},
    {"draw_get_valign", tbx::F_DrawGetVAlign, 0},
    {"draw_set_valign", tbx::F_DrawSetVAlign, 1},
    {"string_width", tbx::F_StringWidth, 1},
    {"string_height", tbx::F_StringHeight, 1},
    {"string_width_ext", tbx::F_StringWidthExt, 3},
    {"string_height_ext", tbx::F_StringHeightExt, 3},
    {"draw_text", tbx::F_DrawText, 3},
    {"draw_text_ext", tbx::F_DrawTextExt, 5},
    {"draw_text_transformed", tbx::F_DrawTextTransformed, 6},
    {"draw_text_ext_transformed", tbx::F_DrawTextExtTransformed, 8},
    {"draw_text_color", tbx::F_DrawTextColour, 8},
    {"draw_text_colour", tbx::F_DrawTextColour, 8},
    {"draw_text_transformed_color", tbx::F_DrawTextTransformedColour, 11},
    {"draw_text_transformed_colour", tbx::F_DrawTextTransformedColour, 11},
    {"draw_text_ext_color", tbx::F_DrawTextExtColour, 10},
    {"draw_text_ext_colour", tbx::F_DrawTextExtColour, 10},
    {"draw_text_ext_transformed_color", tbx::F_DrawTextExtTransformedColour, 13},
    {"draw_text_ext_transformed_colour", tbx::F_DrawTextExtTransformedColour, 13},
    {"draw_self", &F_DrawSelf, 0},
    {"draw_sprite", &F_DrawSprite, 4},
    {"draw_sprite_ext", &F_DrawSpriteExt, 9},
    {"draw_sprite_pos", F_DrawSpritePos, 11},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
    {"draw_sprite_part", F_DrawSpritePart, 8},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8},
    {"shader_enable_corner_id", F_ShaderEnableCornerId, 1},
    {"surface_create", F_SurfaceCreate, -1},
    {"surface_create_ext", F_SurfaceCreateExt, 3},
    {"surface_format_is_supported", F_SurfaceFormatIsSupported, 1},
    {"surface_get_format", F_SurfaceGet<GR_Surface_GetFormat>, 1},
    {"surface_resize", F_SurfaceResize, 3},
    {"surface_free", F_SurfaceFree, 1},
    {"surface_exists", F_SurfaceExists, 1},
    {"surface_get_width", F_SurfaceGet<GR_Surface_GetWidth>, 1},
    {"surface_get_height", F_SurfaceGet<GR_Surface_GetHeight>, 1},
    {"surface_get_texture", F_SurfaceGetTexture<GR_Surface_GetColourTexture>, 1},
    {"surface_get_texture_depth", F_SurfaceGetTexture<GR_Surface_GetDepthTexture>, 1},
    {"surface_get_target", F_SurfaceGetTarget, 0},
    {"surface_get_target_depth", F_SurfaceGetTargetDepth, 0},
    {"surface_set_target", F_SurfaceSetTarget, -1},
    {"surface_get_target_ext", F_SurfaceGetTargetExt, 1},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2},
    {"surface_reset_target", F_SurfaceResetTarget, 0},
    {"surface_depth_disable", F_SurfaceDepthDisable, 1},
    {"surface_get_depth_disable", F_SurfaceGetDepthDisable, 0},
    {"surface_has_depth", F_SurfaceHasDepth, 1},
    {"draw_surface", F_DrawSurface, 3},
    {"draw_surface_ext", F_DrawSurfaceExt, 8},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7},
    {"draw_surface_part", F_DrawSurfacePart, 7},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7},
    {"surface_save", F_SurfaceSave, 2},
    {"surface_save_part", F_SurfaceSavePart, 6},
    {"surface_getpixel", F_SurfaceGetPixel<false>, 3},
    {"surface_getpixel_ext", F_SurfaceGetPixel<true>, 3},
    {"surface_copy", F_SurfaceCopy, 4},
    {"surface_copy_part", F_SurfaceCopyPart, 8},
};

// The number in each row is the builtin's argument count. In the table above, -1 marks the three
// that sort out optional arguments from argc themselves: draw_clear_ext, surface_create and
// surface_set_target. The enable and level rows of one kind must use selectors for the same kind,
// SwfAA with SwfLevel and SvgAA with SvgLevel.
constexpr BuiltinEntry kVectorAARows[] = {
    {"draw_enable_swf_aa", F_SetFlag<SwfAA>, 1},
    {"draw_set_swf_aa_level", F_SetLevel<SwfLevel>, 1},
    {"draw_get_swf_aa_level", F_GetLevel<SwfLevel>, 0},
    {"draw_enable_svg_aa", F_SetFlag<SvgAA>, 1},
    {"draw_set_svg_aa_level", F_SetLevel<SvgLevel>, 1},
    {"draw_get_svg_aa_level", F_GetLevel<SvgLevel>, 0},
};

} // namespace

std::vector<BuiltinEntry> Graphics_BuiltinRows()
{
    std::vector<BuiltinEntry> rows;
    // The list decides the order of the rows: display, graphics, skeleton, then vector
    // anti-aliasing. The two arrays are converted to spans explicitly because a braced list in a
    // range loop needs one element type throughout. Rows are copied as they are, with no check for
    // a name that occurs twice.
    for (std::span<const BuiltinEntry> run : {DisplayBuiltins_Rows(), std::span<const BuiltinEntry>(kGraphicsRows),
                                              SkeletonBuiltins_Rows(), std::span<const BuiltinEntry>(kVectorAARows)})
        rows.insert(rows.end(), run.begin(), run.end());
    return rows;
}

// The rows are built afresh on each call and passed on as a temporary.
void Graphics_RegisterBuiltins() { Code_Function_AddRows(Graphics_BuiltinRows()); }
