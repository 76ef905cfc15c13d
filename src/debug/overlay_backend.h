// The overlay's own Dear ImGui back-end: the platform half feeds the display
// size, time step, mouse and keyboard from the runtime's input state; the
// renderer half turns Dear ImGui's draw lists into triangles of the
// runtime's vertex batch (24-byte textured vertices) on whatever target the
// frame draws to, so overlay pixels are as deterministic as the game's.
//
// Dear ImGui is Debian's 1.86: input goes in through io.KeysDown indexed by
// the virtual-key code (only the codes of the key table), io.KeyMap for
// Dear ImGui's own keys, io.MousePos, io.MouseDown, io.MouseWheel and the
// modifier flags, which are fed every frame.
//
// Invariants:
// - Texture ids are the runtime's GRTexture pointers, the font texture one
//   the overlay owns (made again after fonts are merged).
// - Rendering saves and restores the render-state stack and the matrices,
//   and leaves the scissor over the whole window; commands with an empty
//   clip rectangle are skipped.
// - Main thread only.
#pragma once

#include <cstdint>

struct ImDrawData;
struct GRTexture;

// Names, flags and the key map in the current context's IO record.
void DebugOverlay_InstallBackend();
// The KeysDown index a virtual-key code feeds (the code itself), or -1 for a code outside the key table.
int32_t DebugOverlay_VirtualKeyToImGuiKey(int32_t code);
void DebugOverlay_FeedInput();
// A character message, before the runtime stores it (whether or not the overlay is shown).
void DebugOverlay_OnChar(uint32_t code);
bool DebugOverlay_CreateFontTexture();
// Forgets the font texture (the atlas's id included) after fonts change.
void DebugOverlay_DropFontTexture();
GRTexture* DebugOverlay_FontTexture();
void DebugOverlay_RenderDrawData(ImDrawData* data);
// Window-pixel matrices (x right, y down) and the flat 2D states: no culling,
// depth test, lighting or fog, blending on. The caller saves what it changes.
void DebugOverlay_SetupRenderState();
