// Surfaces: off-screen render targets named by small integer ids. A surface
// is a colour texture of one of the surface formats (and, while new surfaces
// get one, a depth texture of the same size) in the texture table; its record
// lives in the surface table (surface_table.h). The surface stack makes a
// surface the current render target and restores the previous target,
// viewport and view when it is left; a display reset releases every surface.
//
// Invariants:
// - Ids only grow: a freed id is never given out again while the table lives.
// - Every stack entry is one saved level of the surface table's targets
//   (Surface_TargetLevels() equals the stack's count), so GR_Surface_IsTarget
//   answers "in use" for the current and every saved target.
// - A failed stage-0 push leaves the surface stack, the device's render-target
//   stack and the current targets as they were.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct GifSurfaceImage;
struct SurfaceRecord;
class TBitmap;

// Surface formats as scripts number them.
constexpr int32_t kSurfaceRGBA8 = 6;
constexpr int32_t kSurfaceR16F = 9;
constexpr int32_t kSurfaceR32F = 10;
constexpr int32_t kSurfaceRGBA4 = 11;
constexpr int32_t kSurfaceR8 = 12;
constexpr int32_t kSurfaceRG8 = 13;
constexpr int32_t kSurfaceRGBA16F = 14;
constexpr int32_t kSurfaceRGBA32F = 15;
constexpr int32_t kSurfaceStackMax = 17;

bool GR_Surface_IsFormatValid(int32_t format);
const char* GR_Surface_FormatName(int32_t format);

// New surfaces get a depth texture while this is on (initially on).
void GR_Surface_SetDepthEnabled(bool enabled);
bool GR_Surface_DepthEnabled();

// With id -1 a new record takes the next free id; with an explicit id the
// record must exist (its textures are remade). The id, or -1 when the
// textures cannot be made (the record is then gone).
int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id, int32_t format);
bool GR_Surface_IsValid(int32_t id);
SurfaceRecord* GR_Surface_Get(int32_t id);
// One above the highest id given out: references below it are surface ids.
int32_t Surface_Count();
int32_t GR_Surface_GetWidth(int32_t id);
int32_t GR_Surface_GetHeight(int32_t id);
int32_t GR_Surface_GetColourTexture(int32_t id);
int32_t GR_Surface_GetDepthTexture(int32_t id);
// The colour texture's format; 0 when the surface or its texture is missing.
int32_t GR_Surface_GetFormat(int32_t id);
bool GR_Surface_HasDepth(int32_t id);
// A current target of any stage or a target saved in the stack.
bool GR_Surface_IsInUse(int32_t id);

// Remakes the textures at the new size as rgba8unorm under the same id;
// refuses (script error) a surface in use.
bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height);
// The application surface goes only with force.
void GR_Surface_Free(int32_t id, bool force);
// Unbinds (popping the stack once when it is a current target) and unloads
// both textures; the record stays. Null for an id without a record.
SurfaceRecord* GR_Surface_ReleaseTextures(int32_t id);
// Before a device or swap-chain reset: every surface goes, the table is empty
// and there is no application surface.
void GR_Surface_ReleaseAllTextures();

// The surface stack. Stage 0 saves the drawing state and pushes; stages 1 to
// 3 only bind. A depth surface of -1 means the surface itself (stage 0).
bool GR_Surface_PushTarget(int32_t stage, int32_t surface, int32_t depthSurface);
bool GR_Surface_PopTarget();
int32_t GR_Surface_StackCount();
int32_t GR_Surface_GetTarget();
int32_t GR_Surface_GetTargetExt(int32_t stage);
int32_t GR_Surface_GetDepthTarget();
// Stack entries that name the camera forget it (it was destroyed).
void GR_Surface_ForgetCamera(int32_t cameraId);

// Drawing a surface's colour texture through the textured quads; nothing for
// an id without a record (DrawPart raises an error and answers false).
void GR_Surface_Draw(int32_t id, float x, float y);
void GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angleDegrees, uint32_t colour,
                        float alpha);
void GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha);
bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, uint32_t colour, float alpha);
void GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angleDegrees, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
void GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                          float left, float top, float right, float bottom, uint32_t colour, float alpha);

// Replaces the whole colour image of an rgba8unorm surface with width x
// height tightly packed RGBA pixels (the surface's own size); false when the
// surface is missing, of another size or format, or has no device texture.
bool GR_Surface_WritePixels(int32_t id, const uint8_t* pixels, int32_t width, int32_t height);

// The pixels of a rectangle of an rgba8unorm surface, four bytes each, row by
// row; the part outside the surface (all of it when none lies inside) reads 0.
// Empty when it cannot be read (no device, record, device texture or rgba8).
std::vector<uint8_t> GR_Surface_ReadPart(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);

// The same pixels as a 32-bit image; null when they cannot be read.
std::unique_ptr<TBitmap> GR_Surface_Screenshot_Part(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);

// The region view a target starts with and the renderer's flags the stack
// saves and reads come through the renderer service (renderer_service.h).

// Back to the start state (no surfaces, empty stack, ids from 0); tests.
void GR_Surface_ResetAll();

// The surfaces that exist; the highest id and the table's length are the ids
// given out so far.
int32_t Surface_Census(int32_t* maxIndex, int32_t* allocated);
// What gif_add_surface reads of a surface (GraphicsService.surfaceImage);
// false when the surface does not exist.
bool Surface_GifImage(int32_t id, GifSurfaceImage* image);
