// The graphics builtins of the drawing part of the "Graphic.." family, its
// rows in their fixed order, each beside its routine with its argument count:
// the display and window rows (display_builtins), screen saving, draw state and
// shapes, colours, script primitives, sprite and font queries, textures, text,
// sprites and surfaces (here), the skeleton rows (skeleton_builtins) and
// vector anti-aliasing (here). The debug overlay's rows follow in the family's
// next part (the debug area's).
//
// Invariants:
// - Texture values from scripts are texture ids or checked texture-page-entry
//   handles; anything else names no texture (never an address).
// - Surface sizes from scripts are checked (1 .. the device's limit, and the
//   memory they need) before any texture is made.
// - Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/builtin.h"

struct RValue;
class CInstance;

// The drawing part's rows in registration order (289).
std::vector<BuiltinEntry> Graphics_BuiltinRows();
// Registers them (the drawing part of "Graphic..").
void Graphics_RegisterBuiltins();
// Routines of rows in the display and the skeleton runs that live here.
void F_DisplayGetOrientation(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DisplayZero(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DisplayOne(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DisplayNothing(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawEnableDrawEvent(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EnableSkeletonBlend(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GetSkeletonBlend(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The uvs array of texture_get_uvs and sprite_get_uvs into result: the
// entry on its page, its offsets and drawn share; [0, 0, 1, 1, 0, 0, 1, 1]
// without an entry or a page.
struct TexturePageEntry;
struct RValue;
// sprite_get_uvs multiplies by the page size's reciprocal, texture_get_uvs divides.
void Graphics_SetEntryUVs(RValue& result, const TexturePageEntry* entry, bool byReciprocal);
// One pixel's bytes of a surface format as scripts read it (the number 0
// for formats without a form).
void Surface_PixelToValue(RValue& result, const uint8_t* pixel, int32_t format);
// A reference argument of the given kind that must name a live slot of a
// table of count slots: anything else (outside the table, or a deleted
// slot) raises "%s argument %d invalid reference to (%s) - requested %d max is %d".
int32_t Graphics_ArgTableRef(const RValue* args, int index, uint32_t tag, bool (*exists)(int32_t), int32_t count);
// The largest surface side the device makes.
constexpr int32_t kSurfaceSideLimit = 16384;
