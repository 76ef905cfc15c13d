// The script face of the overlay's own windows: `ref_create` (debug
// references), `dbg_view` and `dbg_section` (views and sections, handed to
// scripts as pointer values whose payload is the item's id + 1), the control
// builtins, `dbg_add_font_glyphs` and the two input questions.
//
// Invariants:
// - Reference arguments take "dbgref" values, or plain numbers as table
//   indices, below the table's capacity; an array in a control's reference
//   place adds one control per element.
// - `dbg_slider_int` cuts its bounds and step to 32 bits by saturation.
// - A font file is read through the sandbox (the game's folder, then the save
//   area), refused above kDbgFontMaxBytes, and queued only when FreeType opens
//   it as a font; a refusal prints one line and queues nothing.
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kDbgFontMaxBytes = size_t(16) << 20;

// Registers ref_create, the dbg_ builtins and the overlay questions (the debug
// overlay part of "Graphic..", after the drawing part).
void DbgBuiltins_Register();
// The family's routine: adds them to the builtin registry now.
void DbgBuiltins_AddAll();
// The builtins' routines by name in registration order (the fuzz target's list).
const char* const* DbgBuiltins_Names(int32_t* count);

// Queues a font's bytes for the next overlay frame when FreeType opens them
// as a scalable font and the pixel size is 1 to 256; false (nothing queued) otherwise.
bool DbgFont_Request(std::vector<uint8_t> bytes, int32_t pixelSize, int32_t glyphSet);
// Merges the queued font requests into the overlay's atlas, newest first;
// true when any was merged (the font texture is then due again).
bool DbgFont_MergeQueued();
int32_t DbgFont_QueuedCount();
// Drops queued requests and the stored-function counter (tests).
void DbgBuiltins_Reset();
