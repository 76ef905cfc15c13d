// The graphics builtin table: one registration list in its fixed order
// (display, window, screen saving, draw state and shapes, colours, script
// primitives, sprites and fonts, textures, text, surfaces, skeletons, vector
// anti-aliasing, the debug overlay), each name with its argument count.
// Names whose routines belong to subsystems not built yet (sprites, fonts
// and text, skeletons, script primitives, the debug overlay), and the window
// and display names the window area registers, keep their place in the list
// with no routine and are not registered here.
//
// Invariants:
// - Texture values from scripts are texture ids or checked texture-page-entry
//   handles; anything else names no texture (never an address).
// - Surface sizes from scripts are checked (1 .. the device's limit, and the
//   memory they need) before any texture is made.
// - Main thread only.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

using GraphicsBuiltinRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
struct GraphicsBuiltinEntry {
    const char* name;
    GraphicsBuiltinRoutine routine; // null: a window_ or display_ name (display_builtins.h) or a later subsystem's
    int32_t argc;
};
// The whole list in registration order (313 entries).
const GraphicsBuiltinEntry* Graphics_BuiltinTable(int32_t* count);
// The routine an entry registers with (null: none yet).
GraphicsBuiltinRoutine Graphics_RoutineOf(const GraphicsBuiltinEntry& entry);
// Registers every entry that has a routine, in list order.
void Graphics_RegisterBuiltins();
// The uvs array of texture_get_uvs and sprite_get_uvs into result: the
// entry on its page, its offsets and drawn share; [0, 0, 1, 1, 0, 0, 1, 1]
// without an entry or a page.
struct TexturePageEntry;
struct RValue;
void Graphics_SetEntryUVs(RValue& result, const TexturePageEntry* entry);
// One pixel's bytes of a surface format as scripts read it (the number 0
// for formats without a form).
void Surface_PixelToValue(RValue& result, const uint8_t* pixel, int32_t format);
// The largest surface side the device makes.
constexpr int32_t kSurfaceSideLimit = 16384;
