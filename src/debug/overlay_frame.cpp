/*
 * Draws the Dear ImGui windows over the game image and times the sections of each graphics frame.
 * DebugOverlay_BeginFrame resets the markers, makes the windows if there are none, starts a Dear
 * ImGui frame and opens the "Total" marker; DebugOverlay_EndFrame closes it, derives fps_real and,
 * when the shown bit is set, runs DrawOverlay. One static OverlayFrameState holds the windows and
 * markers, while the flag and collapsed words live in DebugBuiltins_OverlayState, and the windows
 * copy their bits from there and back around drawing.
 */
#include "debug/overlay_frame.h"

#include <imgui.h>

#include <cstring>
#include <memory>
#include <vector>

#include "builtins/debug_builtins.h"
#include "core/debugger_service.h"
#include "debug/debug_ref.h"
#include "debug/debug_text.h"
#include "debug/dbg_builtins.h"
#include "debug/overlay_backend.h"
#include "debug/overlay_console.h"
#include "debug/overlay_controls.h"
#include "debug/overlay_views.h"
#include "debug/overlay_windows.h"
#include "gfx/texture.h"
#include "gfx/texture_group.h"
#include "gfx/vertex_batch.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "runner/game_header.h"
#include "runner/game_options.h"
#include "runner/game_state.h"

namespace {

// The stack points into the markers array, whose fixed size keeps those pointers valid while
// markers are added.
struct OverlayFrameState {
    std::vector<std::unique_ptr<HVDebugWindowBase>> windows; // list order
    bool imguiReady = false;
    bool imguiFrameOpen = false;
    bool frameOpen = false;
    int64_t frameStart = 0;
    OverlayMarker markers[kOverlayMaxMarkers];
    int32_t markerCount = 0;
    OverlayMarker* stack[kOverlayMaxOpenMarkers] = {};
    int32_t stackTop = 0;
    float fpsReal = 0;
    int32_t renderedFrames = 0;
};

OverlayFrameState& S()
{
    static OverlayFrameState state;
    return state;
}

uint32_t& DebugOverlay_Flags() { return DebugBuiltins_OverlayState().flags; }
uint32_t& Collapsed() { return DebugBuiltins_OverlayState().windowState; }

// Runs whenever the window list is empty: at the first begin, and again after
// DebugOverlay_RestartForTests has cleared it.
void CreateOverlay()
{
    OverlayFrameState& s = S();
    DebugOverlay_TakeCommandLine();
    if (!s.imguiReady) {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGui::StyleColorsDark();
        DebugOverlay_InstallBackend();
        s.imguiReady = true;
        OverlayConsole_OpenLog();
    }
    // The list order of the menu: FPS, Log, then the other windows, DebugView last.
    s.windows.push_back(OverlayWindows_MakeFPS());
    s.windows.push_back(OverlayConsole_MakeWindow());
    s.windows.push_back(OverlayWindows_MakeAudio());
    s.windows.push_back(OverlayWindows_MakeMemory());
    s.windows.push_back(OverlayWindows_MakeTexture());
    s.windows.push_back(OverlayWindows_MakeFlexPanel());
    s.windows.push_back(std::make_unique<HVDebugViewControl>());
}

void MainMenuBar()
{
    OverlayFrameState& s = S();
    if (!ImGui::BeginMainMenuBar()) return;
    if (ImGui::BeginMenu("Debug")) {
        // MenuItem flips open directly; WriteOpenState later carries the change to the flag word.
        for (auto& w : s.windows) ImGui::MenuItem(w->name.c_str(), nullptr, &w->open, true);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Views")) {
        for (auto& v : DebugOverlay_Views()) {
            ImGui::PushID(v->controlId);
            ImGui::MenuItem(v->name.c_str(), nullptr, &v->visible, true);
            ImGui::PopID();
        }
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("System")) {
        DebugOverlayState& o = DebugBuiltins_OverlayState();
        if (ImGui::BeginMenu("Scale")) {
            const struct {
                const char* label;
                double value;
            } scales[] = {{"x0.5", 0.5}, {"x1", 1}, {"x2", 2}, {"x3", 3}, {"x4", 4}};
            for (const auto& item : scales) {
                // The lowest item also stands for anything smaller: a scale of 0.25 ticks x0.5,
                // while 1.5 ticks nothing.
                const bool checked = item.value == 0.5 ? o.scale <= 0.5 : o.scale == item.value;
                if (ImGui::MenuItem(item.label, nullptr, checked)) o.scale = item.value;
            }
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Alpha")) {
            const struct {
                const char* label;
                double value;
            } alphas[] = {{"0.5", 0.5}, {"0.8", 0.8}, {"1.0", 1.0}};
            for (const auto& item : alphas) {
                const bool checked = item.value == 0.5 ? o.alpha <= 0.5 : o.alpha == item.value;
                if (ImGui::MenuItem(item.label, nullptr, checked)) o.alpha = item.value;
            }
            ImGui::EndMenu();
        }
        ImGui::EndMenu();
    }
    // 400 pixels from the right.
    ImGui::SameLine(ImGui::GetWindowWidth() - 400);
    ImGui::Text("Holvane v%d.%d.%d.%d", 2024, 11, 0, 226);
    if (g_GameHeader.headerOffset != 0) {
        const char* name = g_GameHeader.displayName ? g_GameHeader.displayName
                           : g_GameHeader.projectName ? g_GameHeader.projectName
                                                      : "";
        ImGui::SameLine(0);
        ImGui::Text(" - v%d.%d.%d.%d %s", g_GameOptions.versionMajor, g_GameOptions.versionMinor,
                    g_GameOptions.versionRevision, g_GameOptions.versionBuild, name);
    }
    ImGui::EndMainMenuBar();
}

void DebugOverlay_DrawText(float x, float y, const char* text)
{
    DebugText_Printf(x, y, 0xFF000000u, 0xFFFFFFFFu, "%s", text);
}

int32_t DebugOverlay_TextWidth(const char* text) { return DebugText_Width(text, int32_t(std::strlen(text))); }

// Drawn whether or not the overlay is shown; the 2D set-up only when there is something to draw.
void DrawTextureGroupInfo()
{
    if (!(DebugOverlay_Flags() & kOverlayTextureGroupInfo)) return;
    DebugOverlay_Begin2D();
    TextureGroup_DrawInfo(TextureGroupInfoText{DebugOverlay_DrawText, DebugOverlay_TextWidth, DebugText_LineHeight()});
    DebugOverlay_End2D();
}

// Open states are read before the menu bar, so a window picked there draws in this same frame.
// They are written back last, so that a menu click or a closed window is not undone by the next
// read.
void DrawOverlay()
{
    OverlayFrameState& s = S();
    const float scale = float(DebugBuiltins_OverlayState().scale);
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(scale, scale);
    for (auto& w : s.windows) w->ReadOpenState();
    MainMenuBar();
    for (auto& w : s.windows) {
        if (!w->open) continue;
        w->BeforeDraw();
        w->Draw();
        w->AfterDraw();
    }
    ImGui::Render();
    DebugOverlay_RenderDrawData(ImGui::GetDrawData());
    s.imguiFrameOpen = false;
    for (auto& w : s.windows) w->WriteOpenState();
}

} // namespace

// ---- the window base --------------------------------------------------------------------------

void HVDebugWindowBase::ReadOpenState()
{
    // A window with bit 0 has no place in the word and keeps its own open. For bit 0x4, a word of
    // 0x40000006 opens the window and 0x40000002 closes it.
    if (bit != 0) open = (bit & DebugOverlay_Flags() & ~kOverlayShown) != 0;
}

void HVDebugWindowBase::BeforeDraw()
{
    // Forced from the collapsed word at each draw, so a user's click on the title bar lasts only
    // if StoreCollapsed has recorded it in that word.
    ImGui::SetNextWindowCollapsed((bit & Collapsed() & ~kOverlayShown) != 0, ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(float(DebugBuiltins_OverlayState().alpha));
}

void HVDebugWindowBase::StoreCollapsed()
{
    if (ImGui::IsWindowCollapsed()) Collapsed() |= bit;
    else Collapsed() &= ~(bit & ~kOverlayShown);
}

void HVDebugWindowBase::WriteOpenState()
{
    if (bit == 0) return;
    if (open) DebugOverlay_Flags() |= bit;
    else DebugOverlay_Flags() &= ~(bit & ~kOverlayShown);
}

// ---- the frame ----------------------------------------------------------------------------------

void DebugOverlay_BeginFrame()
{
    OverlayFrameState& s = S();
    s.stackTop = 0;
    // Set before the DebugOverlay_BeginTiming call below, which would otherwise find no open frame
    // and call back here without end.
    s.frameOpen = true;
    s.frameStart = Timing_Microseconds();
    s.markerCount = 0;
    // The counts the FPS window shows are those of this overlay frame.
    GR_ResetTextureSwapCount();
    GR_VertexBatch_ResetCounts();
    if (s.windows.empty()) CreateOverlay();
    // A hidden overlay is not rendered, so its Dear ImGui frame stays open across game frames and
    // is reused here instead of starting a second one.
    if (s.imguiReady && !s.imguiFrameOpen) {
        // The font atlas is locked during a Dear ImGui frame, so queued fonts are merged between
        // frames. The texture is then out of date and is dropped, to be made again before
        // NewFrame.
        if (DbgFont_MergeQueued()) DebugOverlay_DropFontTexture();
        DebugOverlay_FeedInput();
        if (!DebugOverlay_FontTexture()) DebugOverlay_CreateFontTexture();
        ImGui::NewFrame();
        s.imguiFrameOpen = true;
    }
    // This has to be the first marker, since DebugOverlay_EndFrame computes fps_real from
    // markers[0].
    DebugOverlay_BeginTiming(0xFF000080u, "Total");
}

void DebugOverlay_EndFrame()
{
    OverlayFrameState& s = S();
    if (!s.frameOpen) DebugOverlay_BeginFrame();
    // With balanced timing calls the marker still open is "Total". It closes before the overlay
    // draws, so that drawing is not part of the measured span.
    if (s.stackTop > 0) s.stack[s.stackTop - 1]->end = Timing_Microseconds();
    s.stackTop = 0;
    float fps = s.fpsReal;
    if (s.markerCount > 0) {
        // In microseconds: a span of 20,000 gives 50 frames a second.
        const int64_t span = s.markers[0].end - s.markers[0].start;
        // The manual clock can give a span of 0: keep the last value.
        if (span > 0) fps = float(1000000.0 / double(span));
    }
    ++s.renderedFrames;
    if (s.imguiReady && s.imguiFrameOpen && (DebugOverlay_Flags() & kOverlayShown)) DrawOverlay();
    DrawTextureGroupInfo();
    // Stored after the drawing, so a window that calls DebugOverlay_FpsReal while it draws gets
    // the previous frame's value.
    s.fpsReal = fps;
    Game_State().fpsReal = fps;
    s.frameOpen = false;
}

void DebugOverlay_BeginTiming(uint32_t colour, const char* name)
{
    OverlayFrameState& s = S();
    if (!s.frameOpen) DebugOverlay_BeginFrame();
    if (s.markerCount >= kOverlayMaxMarkers || s.stackTop >= kOverlayMaxOpenMarkers) return;
    OverlayMarker& m = s.markers[s.markerCount++];
    // The name is kept as a pointer, not copied, so the caller's text must live for as long as the
    // markers are read. An end of 0 means the marker has not been closed.
    m = OverlayMarker{Timing_Microseconds(), 0, colour, name};
    s.stack[s.stackTop++] = &m;
}

void DebugOverlay_EndTiming()
{
    OverlayFrameState& s = S();
    if (s.stackTop <= 0) return;
    s.stack[--s.stackTop]->end = Timing_Microseconds();
}

bool DebugOverlay_WantsKeyboard()
{
    // imguiReady is tested first because GetIO needs a context. The shown bit keeps a hidden
    // overlay from holding the keyboard on a stale WantCaptureKeyboard.
    return S().imguiReady && (DebugOverlay_Flags() & kOverlayShown) && ImGui::GetIO().WantCaptureKeyboard;
}

bool DebugOverlay_WantsMouse()
{
    return S().imguiReady && (DebugOverlay_Flags() & kOverlayShown) && ImGui::GetIO().WantCaptureMouse;
}

// Abandons the overlay frame in progress; with frameOpen false, the next timing or end call begins
// a new one, which also resets the marker count.
void DebugOverlay_OnGraphicsInit()
{
    OverlayFrameState& s = S();
    s.stackTop = 0;
    DebugText_Init();
    s.frameOpen = false;
    // The device is new: the font texture is made again at the next frame.
    if (s.imguiReady) DebugOverlay_DropFontTexture();
}

// The pointer leads into the static array, which the next overlay frame overwrites.
const OverlayMarker* DebugOverlay_Markers(int32_t* count)
{
    *count = S().markerCount;
    return S().markers;
}

float DebugOverlay_FpsReal() { return S().fpsReal; }
int64_t DebugOverlay_FrameStart() { return S().frameStart; }
int32_t DebugOverlay_RenderedFrames() { return S().renderedFrames; }
bool DebugOverlay_ImGuiReady() { return S().imguiReady; }

HVDebugWindowBase* DebugOverlay_Window(uint32_t bit)
{
    for (auto& w : S().windows)
        if (w->bit == bit) return w.get();
    return nullptr;
}

void DebugOverlay_TakeCommandLine()
{
    DebugOverlayState& o = DebugBuiltins_OverlayState();
    // The bits are added, so flags that were set earlier stay set.
    o.flags |= g_CommandLine.debugOverlayFlags;
    o.windowState |= g_CommandLine.debugOverlayFlags2;
}

void DebugOverlay_FillService(DebuggerService& service)
{
    service.overlayBeginFrame = DebugOverlay_BeginFrame;
    service.overlayRender = DebugOverlay_EndFrame;
    service.overlayInitDisplay = DebugOverlay_OnGraphicsInit;
    service.referenceCount = DebugRef_Count;
    service.overlayWantsKeyboard = DebugOverlay_WantsKeyboard;
    service.overlayWantsMouse = DebugOverlay_WantsMouse;
    service.overlayOnChar = DebugOverlay_OnChar;
    service.overlayBeginTiming = DebugOverlay_BeginTiming;
    service.overlayEndTiming = DebugOverlay_EndTiming;
    // Replaces the whole word, shown bit included: 0 hides the overlay and clears the window bits.
    service.overlaySetVisibility = [](uint32_t word) { DebugBuiltins_OverlayState().flags = word; };
}

void DebugOverlay_ResetForTests()
{
    OverlayFrameState& s = S();
    // An open Dear ImGui frame is ended unrendered so the next begin starts a fresh one.
    if (s.imguiReady && s.imguiFrameOpen) {
        ImGui::EndFrame();
        s.imguiFrameOpen = false;
    }
    s.frameOpen = false;
    s.stackTop = 0;
    s.markerCount = 0;
    s.fpsReal = 0;
    DebugOverlay_ClearViews();
    DebugRef_Reset();
    DebugOverlay_DropFontTexture();
}

void DebugOverlay_RestartForTests()
{
    // The reset comes first because ending an open frame needs the context destroyed below. The
    // empty window list then makes the next begin call CreateOverlay, which builds a new context
    // because imguiReady is false.
    DebugOverlay_ResetForTests();
    OverlayFrameState& s = S();
    s.windows.clear();
    if (s.imguiReady) {
        ImGui::DestroyContext();
        s.imguiReady = false;
    }
}
