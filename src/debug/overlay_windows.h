// The overlay's built-in information windows: "FPS" (bit 0x2: this frame's
// timing markers as a bar on the title and a scrolling plot of frame times),
// "Audio" (bit 0x10), "Memory" (bit 0x200: memory in use and free, the collector's statistics
// and switches, with plots of the last 999 frames) and "Texture" (bit 0x400:
// any texture page with its data, on a checkerboard).
//
// Invariants:
// - Histories are rings or capped vectors reserved once: a steady frame
//   allocates nothing.
// - The texture view's size is the largest power of two not above the
//   content width - 1 (nothing drawn at a width of 1 or less), its height
//   scaled by the texture's width (nothing for a texture of width 0); an
//   index that names no page shows "texture is NULL".
// - Main thread only, drawn inside the overlay frame.
#pragma once

#include <cstdint>
#include <string>
#include <memory>

class HVDebugWindowBase;

// The bar's span in microseconds (one fifteenth of a second).
constexpr float kFpsBarSpan = 66666.664f;
// Frames the FPS window skips, drawing nothing, before its first drawing.
constexpr int kFpsWarmUpFrames = 5;
constexpr int kFpsHistoryPoints = 2000;
constexpr int kMemoryHistory = 1000;

std::unique_ptr<HVDebugWindowBase> OverlayWindows_MakeFPS();
std::unique_ptr<HVDebugWindowBase> OverlayWindows_MakeMemory();
std::unique_ptr<HVDebugWindowBase> OverlayWindows_MakeTexture();
// "Audio" (bit 0x10): the mixer's last blocks as waveforms (every sample's
// offset checked against its block) and the table of voices.
std::unique_ptr<HVDebugWindowBase> OverlayWindows_MakeAudio();
// "FlexPanel" (bit 0x1000): a JSON text laid out as a flex-panel tree and
// drawn as nested rectangles, scaled to fit; the tree is made afresh from the
// text after every edit.
std::unique_ptr<HVDebugWindowBase> OverlayWindows_MakeFlexPanel();
// What the "Memory" window shows each frame: the memory manager's figures and
// the collector's last collection (generation -1: none yet).
constexpr int32_t kOverlayGenerations = 5;
struct OverlayMemoryFigures {
    int64_t used = 0, freeBytes = 0;
    int32_t generation = -1;
    int32_t touched = 0, collected = 0;
    int64_t traversalMicroseconds = 0;
    int64_t collectorFrame = 0;
    bool collectorEnabled = true;                // per-frame collection (gc_enable)
    int32_t collectionMicroseconds = 0;          // the last collection's time
    int32_t generationCounts[kOverlayGenerations] = {}; // live objects of each generation
    float scroll = -1; // the window scrolled to this height (-1: where its user left it)
};
// The figures the window shows this frame (the fixed ones while set).
OverlayMemoryFigures OverlayWindows_MemoryFigures();
// The window's "Force Collection" and "Toggle GC" buttons: a collection of
// generation 3 requested for the collector's next step, and the per-frame
// collection switch (gc_enable's) turned over.
void OverlayWindows_ForceCollection();
void OverlayWindows_ToggleCollector();
// Fixed figures in place of the live ones (null: live again), so a picture
// of the window does not depend on the process's history.
void OverlayWindows_SetMemoryFiguresForTests(const OverlayMemoryFigures* fixed);
// What the "Audio" window shows each frame: the mixer's last blocks and the voices.
struct OutputPeriodRecord;
struct VVAL_DebugSourceInfo;
struct OverlayAudioFigures {
    const OutputPeriodRecord* records = nullptr;
    uint32_t recordCount = 0;
    const VVAL_DebugSourceInfo* voices = nullptr;
    int32_t voiceCount = 0;
};
// Fixed figures in place of the mixer's (null: the mixer's again), so a
// picture of the window does not depend on what the mixer last played.
void OverlayWindows_SetAudioFiguresForTests(const OverlayAudioFigures* fixed);
// The "Texture" window's controls set in place of its user's (null: the user's again).
struct OverlayTextureSettings {
    int32_t index = 0;
    bool grid = true, drawAlpha = false, tooltipZoom = true;
    int32_t zoom = 1;
};
void OverlayWindows_SetTextureSettingsForTests(const OverlayTextureSettings* fixed);
// The page the "Texture" window described at its last drawing, -1 for
// "texture is NULL"; at (when given) takes where its image went (x, y, width, height).
int32_t OverlayWindows_TextureShownForTests(float* at = nullptr);
// Tests: the FlexPanel window's text (taken in at its next drawing), and what
// it shows: "ok" or the error, with the nodes of its tree.
void OverlayWindows_SetFlexPanelTextForTests(const char* text);
std::string OverlayWindows_FlexPanelStatusForTests(int32_t* nodes);
// The texture view's width for a content width (0: nothing is drawn).
int32_t OverlayWindows_TextureSide(int32_t contentWidth);
