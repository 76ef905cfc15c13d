// Pictures of the overlay's windows over a small fixed room on the software
// device, compared pixel for pixel with the goldens in tests/debug/golden/
// (HV_UPDATE_GOLDENS=1 rewrites them): the menu bar with the FPS window, the
// log with a few lines, the Memory and Audio windows with fixed figures, a
// view with a control of every kind, and the texture-group information
// screen in debug text, with the overlay shown and hidden. The clock is the
// manual one, so frame times and everything drawn from them repeat exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "audio/mixer.h"
#include "audio/voices.h"
#include "datafile/texture.h"
#include "datafile/writer.h"

#include "builtins/debug_builtins.h"
#include "core/gc.h"
#include "core/variable.h"
#include "debug/debug_ref.h"
#include "debug/every_control_view.h"
#include "debug/overlay_fixture.h"
#include "debug/overlay_console.h"
#include "debug/overlay_frame.h"
#include "debug/overlay_windows.h"
#include "game/screenshot.h"
#include "gfx/draw_helpers.h"
#include "gfx/frame.h"
#include "gfx/vertex_batch.h"
#include "gfx/texture_group.h"
#include "gfx/texture_page.h"
#include "gpu/swap_chain.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "io/input_state.h"
#include "support/sdl_window_run.h"
#include "world/sprites.h"

// Named, so that a unity unit with the other overlay tests keeps the helpers apart.
namespace overlay_screens {

constexpr int32_t kWidth = 640, kHeight = 480;

void Rect(float x0, float y0, float x1, float y1, uint32_t colour)
{
    auto* v = static_cast<gfx_test::V16*>(GR_VertexBatch_Reserve(PR_TRIANGLELIST, nullptr, VF_POSITION_COLOUR, 6));
    ASSERT_NE(v, nullptr);
    const float xs[6] = {x0, x1, x0, x1, x1, x0}, ys[6] = {y0, y0, y1, y0, y1, y1};
    for (int i = 0; i < 6; ++i) v[i] = {xs[i], ys[i], 0.0f, colour};
}

// The room: a floor, a wall and two crates, flat colours in window pixels.
void DrawRoom()
{
    GR_SetViewToRect(0, 0, float(kWidth), float(kHeight), 0);
    Rect(0, 400, kWidth, kHeight, 0xFF306040u);
    Rect(560, 120, kWidth, 400, 0xFF707070u);
    Rect(120, 336, 184, 400, 0xFF2060A0u);
    Rect(184, 352, 232, 400, 0xFF3070B0u);
    GR_VertexBatch_Flush();
}

void Section(uint32_t colour, const char* name, int64_t microseconds)
{
    DebugOverlay_BeginTiming(colour, name);
    Timing_AdvanceManualClock(microseconds);
    DebugOverlay_EndTiming();
}

// One frame of the room with the overlay over it, presented: 16,667 us
// of the manual clock inside the frame, in the runner's timed sections.
void RunFrame()
{
    ASSERT_TRUE(GR_BeginFrame());
    Section(0xFF0000FFu, "Update", 5000);
    DebugOverlay_BeginTiming(0xFF00FF00u, "Draw");
    GR_Clear(0xFFC08850u, 1.0f, 0, 7); // sky
    DrawRoom();
    Timing_AdvanceManualClock(3000);
    DebugOverlay_EndTiming();
    Section(0xFFFF0000u, "TimingWait", 8667);
    GR_D3D_EndScene();
    ASSERT_TRUE(GR_EndFrame(true));
}

class OverlayScreens : public overlay_test::OverlayGfxTest {
public:
    OverlayScreens() : OverlayGfxTest(kWidth, kHeight) {}
    // The overlay made afresh (its windows' places and sizes are Dear
    // ImGui's, kept across tests otherwise), no log, live memory figures.
    void ResetOverlay() override
    {
        DebugOverlay_RestartForTests();
        DebugBuiltins_OverlayState() = DebugOverlayState{};
        DebugConsole_ClearLog();
        OverlayWindows_SetMemoryFiguresForTests(nullptr);
        OverlayWindows_SetAudioFiguresForTests(nullptr);
        OverlayWindows_SetTextureSettingsForTests(nullptr);
        TextureLoadManager_Shutdown();
        TextureGroup_FreeAll();
        Input_Reset();
        // The pointer rests on the floor, over no window.
        Input_SetDevicePosition(0, 20, 460);
    }
};

int32_t GlobalRef(const char* name, const RValue& value)
{
    const int32_t slot = Code_Variable_FindAlloc(name);
    Variable_SetGlobal(slot, ARRAY_INDEX_NONE, &value);
    return DebugRef_Create(name, GC_GlobalObject(), slot, kDebugRefNoIndex);
}

int32_t GlobalNumber(const char* name, double value)
{
    RValue v{};
    RValue_InitReal(&v, value);
    return GlobalRef(name, v);
}

// A view with a control of every kind; the sprite has no frames, so its
// controls show their labels only (the game's pictures show a real sprite).
void ViewOfEveryControl()
{
    const int32_t flag = GlobalNumber("shot_flag", 1);
    const int32_t colour = GlobalNumber("shot_colour", double(0x40C0FFu));
    const int32_t choice = GlobalNumber("shot_choice", 1);
    const int32_t speed = GlobalNumber("shot_speed", 2.5);
    const int32_t count = GlobalNumber("shot_count", 12);
    RValue text{};
    RValue_InitString(&text, "Holvane");
    const int32_t name = GlobalRef("shot_name", text);
    RValue_FreeIfRef(&text);
    // A number can name a function once other tests have added some: the
    // button's reference holds a text, so the button is disabled whatever ran before.
    RValue_InitString(&text, "no function");
    const int32_t action = GlobalRef("shot_action", text);
    RValue_FreeIfRef(&text);
    const int32_t sprite = GlobalNumber("shot_sprite", Sprite_AddEmpty());
    const int32_t frame = GlobalNumber("shot_frame", 0);
    overlay_test::AddViewOfEveryControl({flag, colour, choice, speed, count, name, sprite, frame, action}, 260, 30, 370, 440);
}

// Memory growing and the collector freeing a little more each frame; the
// window scrolled down to the collector's rows when asked.
void MemoryFrames(int frames, float scroll = -1)
{
    OverlayMemoryFigures figures{0, 0, 2, 0, 0, 850, 0, true, 912, {40210, 3120, 880, 95, 2600}, scroll};
    OverlayWindows_SetMemoryFiguresForTests(&figures);
    for (int i = 0; i < frames; ++i) {
        figures.used = (40 + i) * (int64_t(1) << 20);
        figures.freeBytes = (12 - i) * (int64_t(1) << 20);
        figures.touched = 1500 + 100 * i;
        figures.collected = 300 + 60 * (i % 3);
        figures.collectorFrame = i;
        RunFrame();
    }
    OverlayWindows_SetMemoryFiguresForTests(nullptr);
}

// A mixed stereo block (a sine and a square wave; its legend names both
// channels) and a voice in each state the table colours.
void AudioFrames(int frames)
{
    constexpr uint32_t kFrames = 256;
    std::vector<int16_t> block(2 * kFrames);
    for (uint32_t i = 0; i < kFrames; ++i) {
        block[2 * i] = int16_t(std::lround(12000.0 * std::sin(double(i) * 6.283185307179586 / 64.0)));
        block[2 * i + 1] = (i / 32) % 2 ? int16_t(-6000) : int16_t(6000);
    }
    const OutputPeriodRecord records[] = {{block.data(), kFrames, 2, 2}};
    const VVAL_DebugSourceInfo voices[] = {
        {0, 3, "snd_jump", -1, 1, 65535, 0x1200, 0.25f, 2},
        {1, 7, "mus_forest", -1, 2, 32767, 0x2A000, 0.5f, 3},
        {2, -1, nullptr, 0, 0, 0, 0, 0.0f, 1},
        {3, 4, "snd_coin", -1, 0, 19660, 0x800, 1.0f, 5},
        {4, 5, "snd_hidden", -1, 0, 0, 0, 0.0f, 0}, // initial: not listed
    };
    const OverlayAudioFigures figures{records, 1, voices, 5};
    OverlayWindows_SetAudioFiguresForTests(&figures);
    for (int i = 0; i < frames; ++i) RunFrame();
    OverlayWindows_SetAudioFiguresForTests(nullptr);
}

// Texture groups in every status, one of them reserved (not listed) and one
// with a name wider than the screen's least name column.
void TextureGroups()
{
    DataFile::Writer w;
    DataFile::AddTgin(w, {{"Default", "", "", 0},
                          {"__VV__reserved", "", "", 1},
                          {"forest_backgrounds_and_tilesets", "groups", ".png", 1},
                          {"menus", "", ".png", 1},
                          {"cutscenes", "", ".png", 1}});
    const DataFile::Image image = w.Build();
    const DataFile::ChunkPlace* tgin = image.FindChunk("TGIN");
    ASSERT_NE(tgin, nullptr);
    ASSERT_TRUE(TextureGroup_ReadChunk(image.bytes.data(), uint32_t(image.bytes.size()), tgin->header + 8, tgin->length));
    TextureGroup_Get(0)->fetched = true;
    TextureGroup_Get(2)->loaded = true;
    // A request that stays pending: nothing advances the manager here.
    TextureLoadManager_LoadGroup(3, false, true);
    const char* const expected[] = {"Fetched", "Unloaded", "Loaded", "Loading", "Unloaded"};
    for (int32_t i = 0; i < 5; ++i) EXPECT_STREQ(TextureGroup_StatusName(i), expected[i]) << i;
    EXPECT_STREQ(TextureGroup_StatusName(5), "Unknown");
}

// A 64 x 32 page of colour bands whose alpha falls from left to right, shown
// in the "Texture" window with the pointer over it (its zoom tooltip).
void TexturePageShown(bool drawAlpha, int32_t zoom)
{
    std::vector<uint32_t> px(64 * 32);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x)
            px[size_t(y * 64 + x)] = uint32_t(255 - 4 * x) << 24 | uint32_t(40 * (y / 8)) << 16 |
                                     uint32_t(x % 16 < 8 ? 220 : 60) << 8 | uint32_t(4 * x);
    static OverlayTextureSettings settings;
    settings = OverlayTextureSettings{};
    Texture_FreeAll(); // the page is texture 0 whatever ran before
    settings.index = Texture_CreateFromData(64, 32, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4, 6);
    settings.drawAlpha = drawAlpha;
    settings.zoom = zoom;
    OverlayWindows_SetTextureSettingsForTests(&settings);
    Input_SetDevicePosition(0, 300, 260);
}

struct Shot {
    const char* name;
    uint32_t flags;
    std::function<void()> setUp;
    int frames;
};

// Every picture, in the frames presented now.
void ExpectEveryShot(OverlayScreens& fixture)
{
    const Shot shots[] = {
        {"overlay_room_fps", kOverlayShown | kOverlayWindowFPS, [] {}, 120},
        {"overlay_room_log", kOverlayShown | kOverlayWindowLog,
         [] { DebugConsole_AppendLog("the room is loaded\nthree crates placed\nwarning: the wall has no sprite\n"); },
         3},
        {"overlay_room_memory", kOverlayShown | kOverlayWindowMemory, [] { MemoryFrames(8); }, 0},
        {"overlay_room_memory_collector", kOverlayShown | kOverlayWindowMemory, [] { MemoryFrames(8, 240); }, 0},
        {"overlay_room_audio", kOverlayShown | kOverlayWindowAudio, [] { AudioFrames(3); }, 0},
        {"overlay_room_view", kOverlayShown | kOverlayWindowDebugView, ViewOfEveryControl, 3},
        // As texturegroup_set_mode's debug flag leaves the word, and the screen alone with the overlay hidden.
        {"overlay_room_texture_groups", kOverlayShown | kOverlayTextureGroupInfo, TextureGroups, 2},
        {"overlay_room_texture_groups_hidden", kOverlayTextureGroupInfo, TextureGroups, 2},
        {"overlay_room_texture", kOverlayShown | kOverlayWindowTexture, [] { TexturePageShown(false, 2); }, 3},
        {"overlay_room_texture_alpha", kOverlayShown | kOverlayWindowTexture, [] { TexturePageShown(true, 1); }, 3},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        fixture.ResetOverlay();
        DebugBuiltins_OverlayState().flags = shot.flags;
        shot.setUp();
        for (int i = 0; i < shot.frames; ++i) RunFrame();
        gametest::Screenshot_ExpectGolden(shot.name, gametest::Screenshot_Take());
    }
}

TEST_F(OverlayScreens, WindowsMatchTheirGoldens) { ExpectEveryShot(*this); }

// The same pictures presented into an SDL2 window on a display (an Xvfb of
// the test's own when none is set).
TEST_F(OverlayScreens, WindowsMatchTheirGoldensInAnSdlWindow)
{
    test_support::RunInSdlWindow(
        kWidth, kHeight, [this] { Stop(); }, [this] { return Start(0, kWidth, kHeight); }, [this] { ExpectEveryShot(*this); });
}

} // namespace overlay_screens
