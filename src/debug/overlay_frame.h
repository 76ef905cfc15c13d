// The debug overlay's frame: a layer of Dear ImGui windows drawn over the
// finished game image at the end of every graphics frame. Its window family
// and fixed window list, the lazy creation of the Dear ImGui context, the
// begin and end of an overlay frame, the main menu bar, the frame-section
// timing markers, the gating of the game's keyboard and mouse events, and
// `fps_real`.
//
// The overlay flag word, collapsed word, scale and alpha are the builtins'
// (DebugBuiltins_OverlayState, builtins/debug_builtins.h): bit 30 shows the overlay,
// the window bits below open windows.
//
// Invariants:
// - At most kOverlayMaxMarkers markers a frame and kOverlayMaxOpenMarkers
//   open at once; extra ones are not recorded, a close without an open
//   marker does nothing.
// - A "Total" span of 0 (the manual clock) keeps the previous `fps_real`.
// - The context and the windows are made once, at the first begin, and live
//   for the process.
// - Main thread only (the console hook is the overlay console's, which locks).
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kOverlayShown = 0x40000000u;
constexpr uint32_t kOverlayWindowFPS = 0x2;
constexpr uint32_t kOverlayWindowLog = 0x4;
constexpr uint32_t kOverlayWindowAudio = 0x10;
constexpr uint32_t kOverlayTextureGroupInfo = 0x80;
constexpr uint32_t kOverlayWindowDebugView = 0x100;
constexpr uint32_t kOverlayWindowMemory = 0x200;
constexpr uint32_t kOverlayWindowTexture = 0x400;
constexpr uint32_t kOverlayWindowFlexPanel = 0x1000;

constexpr int32_t kOverlayMaxMarkers = 1024;
constexpr int32_t kOverlayMaxOpenMarkers = 21;

// Base of the overlay's built-in windows.
class HVDebugWindowBase {
public:
    HVDebugWindowBase(const char* name, uint32_t bit) : name(name), bit(bit) {}
    virtual ~HVDebugWindowBase() = default;
    HVDebugWindowBase(const HVDebugWindowBase&) = delete;
    HVDebugWindowBase& operator=(const HVDebugWindowBase&) = delete;

    // open := the window's bit in the flag word.
    virtual void ReadOpenState();
    // Collapsed state and background alpha for the next window.
    virtual void BeforeDraw();
    virtual void Draw() = 0;
    virtual void AfterDraw() {}
    // Called before the window's End: its bit in the collapsed word follows the window.
    virtual void StoreCollapsed();
    // The flag word's bit follows open.
    virtual void WriteOpenState();

    std::string name;
    bool open = false;
    uint32_t bit;
};

struct OverlayMarker {
    int64_t start = 0;
    int64_t end = 0;
    uint32_t colour = 0;
    const char* name = nullptr;
};

void DebugOverlay_BeginFrame();
void DebugOverlay_EndFrame();
void DebugOverlay_BeginTiming(uint32_t colour, const char* name);
void DebugOverlay_EndTiming();
bool DebugOverlay_WantsKeyboard();
bool DebugOverlay_WantsMouse();
void DebugOverlay_OnGraphicsInit();

// This frame's markers (count in *count).
const OverlayMarker* DebugOverlay_Markers(int32_t* count);
float DebugOverlay_FpsReal();
// When this overlay frame began (Timing_Microseconds).
int64_t DebugOverlay_FrameStart();
int32_t DebugOverlay_RenderedFrames();
bool DebugOverlay_ImGuiReady();
// The window of a bit, or null before the overlay exists.
HVDebugWindowBase* DebugOverlay_Window(uint32_t bit);

// The command line's -debug and -audiodebug words into the overlay's flag
// and collapsed words (at the overlay's creation, the first graphics frame).
void DebugOverlay_TakeCommandLine();

// Fills the overlay's entries of the debugging service (Debug_Register).
struct DebuggerService;
void DebugOverlay_FillService(DebuggerService& service);
// Overlay state back to its start (tests): markers, fps, views, references.
void DebugOverlay_ResetForTests();
// That, and the Dear ImGui context and the window list gone too, so the next
// frame makes the overlay as the first one does (pictures that must not
// depend on where earlier tests left its windows).
void DebugOverlay_RestartForTests();
