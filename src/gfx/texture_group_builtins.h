// The texture and texture-group builtins of the resource family:
// readiness, prefetch and flush of a texture or a whole group, the lists of
// a group's textures, sprites, fonts and tile sets, the group names, loading
// and unloading of dynamic groups with their status, the load mode and the
// texture debug level: the textures part of the "Resource.." family.
//
// Invariants:
// - An unknown group is a console line, never an error.
// - Borrowed pages (a stand-in or a surface's texture) are never released here.
// - Main thread only.
#pragma once

#include <cstdint>

// Registers the textures part's rows, each beside its routine.
void TextureGroupBuiltins_Register();
struct GRTexture;

// The texture debug level texture_debug_messages set (0 at start).
int32_t Texture_DebugLevel();
// With the level above 0, a line for a texture of a group made on the device
// (unpacked) or released from it (flushed); with the level above 1 also for
// textures of no group. Nothing for a missing texture or one without an id.
void Texture_LogUnpacked(const GRTexture* texture);
void Texture_LogFlushed(const GRTexture* texture);
