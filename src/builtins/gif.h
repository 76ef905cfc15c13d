// GIF recording: animations of a fixed size built from frames of RGBA pixels
// and written through giflib's encoder. A frame takes its colours from the
// fixed 8x8x4 palette (quality 0) or from a NeuQuant palette of its own;
// every frame carries a loop-for-ever application block and its own delay.
// Scripts hold slot indices (gif_open, gif_add_surface, gif_save,
// gif_save_buffer).
//
// Invariants:
// - A slot is free (null) or holds one open recording; the first free slot
//   is reused, else the table doubles (from 1).
// - Finishing a recording frees its slot whether or not the file is written.
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// The fixed palette's index of a colour: floor(R*8/256)*32 + floor(G*8/256)*4 + floor(B*4/256).
uint8_t GIF_FixedIndex(uint8_t red, uint8_t green, uint8_t blue);
// Fixed palette entry i as red, green, blue.
void GIF_FixedColour(int32_t i, uint8_t* red, uint8_t* green, uint8_t* blue);

// A new recording of width x height (1..65535 each, at most 2^26 pixels)
// whose background is the fixed-palette index of the 0xBBGGRR colour (or
// index 0); the handle, or -1.
int32_t GIF_Open(int32_t width, int32_t height, bool hasBackground, uint32_t background);
// Appends a frame showing the window of the surfaceWidth x surfaceHeight
// pixel block (RGBA bytes; null: nothing could be read) whose top-left corner
// is (x, y). Quality 0 maps to the fixed palette; anything else quantises,
// which needs at least 503 pixels ("Gif too small" otherwise). 0 when the
// frame was added, -1 when nothing was done.
int32_t GIF_AddFrame(int32_t handle, const uint8_t* pixels, int32_t surfaceWidth, int32_t surfaceHeight,
                     int32_t delay, int32_t x, int32_t y, int32_t quality);
// Writes the whole file and frees the slot: a memory-manager block of *size
// bytes (MEM_FREE it), or null for a bad handle or a failed encoding.
uint8_t* GIF_Finish(int32_t handle, size_t* size);
// Whether the handle names an open recording.
bool GIF_IsOpen(int32_t handle);
// Frees every recording (shut-down, tests).
void GIF_CloseAll();

// gif_add_surface reads a surface through GraphicsService.surfaceImage;
// gif_save_buffer makes its buffer through FileService.bufferFromBytes.

// Registers gif_open, gif_add_surface, gif_save and gif_save_buffer.
void GifBuiltins_Register();
