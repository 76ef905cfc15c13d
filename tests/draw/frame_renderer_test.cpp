// The frame renderer on a test-built game: the frame's passes in order over a
// two-view room (an event trace), draw events that destroy instances while the
// walk runs, the surface stack left unbalanced by a script (one report, then
// the rest of the frame and a normal next frame), the letterbox of the
// application surface and the GUI transform of a window of no size.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/builtin.h"
#include "builtins/platform_builtins.h"
#include "core/compiled.h"
#include "core/event_context.h"
#include "core/seams.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "draw/draw.h"
#include "draw/frame_renderer.h"
#include "draw/draw_state.h"
#include "draw/layer_drawing.h"
#include "draw/primitives.h"
#include "draw/sprite_build.h"
#include "io/input_state.h"
#include "runner/game_state.h"
#include "world/sprites.h"
#include "gfx/textured_quad.h"
#include "core/memory.h"
#include "core/method.h"
#include "gfx/allocation_probe.h"
#include "gfx/draw_helpers.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/gfx_harness.h"
#include "renderer_game.h"
#include "gfx/render_state.h"
#include "gfx/surface.h"
#include "io/window_ops.h"
#include "runner/compiled_code.h"
#include "runner/event.h"
#include "runner/instance_commands.h"
#include "runner/event_lists.h"
#include "runner/loader_fixture.h"
#include "runner/program_entry.h"
#include "runner/startup.h"
#include "world/camera.h"
#include "world/drawing_service.h"
#include "world/instance.h"
#include "world/layer_builtins.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/world.h"

using namespace DataFile;
using namespace gfx_test;

namespace {

std::vector<std::string> g_trace;
std::function<void(CInstance*)> g_drawAction;

bool g_tracing = true;

void Note(const char* what)
{
    if (!g_tracing) return;
    g_trace.push_back(std::string(what) + (g_CurrentEventSubtype == EVENT_DRAW_BEGIN ||
                                                   g_CurrentEventSubtype == EVENT_DRAW_NORMAL ||
                                                   g_CurrentEventSubtype == EVENT_DRAW_END
                                               ? " v" + std::to_string(g_ViewCurrent)
                                               : ""));
}

#define RF_HANDLER(fn, text)                                                                                           \
    HVL_FUNCTION(fn)                                                                                                   \
    {                                                                                                                  \
        HVL_FRAME(#fn, 0);                                                                                             \
        Note(text);                                                                                                    \
        if (g_drawAction) g_drawAction(self);                                                                          \
        return result;                                                                                                 \
    }
RF_HANDLER(rf_pre, "pre")
RF_HANDLER(rf_begin, "begin")
RF_HANDLER(rf_draw, "draw")
RF_HANDLER(rf_end, "end")
RF_HANDLER(rf_post, "post")
RF_HANDLER(rf_guibegin, "gui begin")
RF_HANDLER(rf_gui, "gui")
RF_HANDLER(rf_guiend, "gui end")
HVL_REGISTER(rf_pre, "hvl_Object_rf_a_Draw_76");
HVL_REGISTER(rf_begin, "hvl_Object_rf_a_Draw_72");
HVL_REGISTER(rf_draw, "hvl_Object_rf_a_Draw_0");
HVL_REGISTER(rf_end, "hvl_Object_rf_a_Draw_73");
HVL_REGISTER(rf_post, "hvl_Object_rf_a_Draw_77");
HVL_REGISTER(rf_guibegin, "hvl_Object_rf_a_Draw_74");
HVL_REGISTER(rf_gui, "hvl_Object_rf_a_Draw_64");
HVL_REGISTER(rf_guiend, "hvl_Object_rf_a_Draw_75");

class RendererTest : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ObjectDesc a;
        a.name = "rf_a";
        for (int32_t sub : {76, 72, 0, 73, 77, 74, 64, 75}) {
            const std::string name = "hvl_Object_rf_a_Draw_" + std::to_string(sub);
            a.events.push_back({EVENT_DRAW, sub, hvl::CodeIndexOf(name.c_str())});
        }
        Writer w;
        AddGen8(w, Gen8Desc{});
        AddObjt(w, {a});
        room = RendererGame_Start(w.Build());
        ASSERT_NE(room, nullptr);
        layer = CLayerManager::AddLayer(room, 0, "Instances");
        g_trace.clear();
        g_drawAction = nullptr;
        ASSERT_TRUE(GR_BeginFrame());
    }
    void TearDown() override
    {
        GR_EndFrame(false);
        g_drawAction = nullptr;
        RendererGame_Stop();
        GfxTest::TearDown();
    }
    CInstance* Make(float x, float y)
    {
        CInstance* inst = Instance_Create(x, y, 0);
        CLayerManager::RemoveInstance(room, inst);
        CLayerManager::AddInstanceToLayer(room, layer, inst);
        return inst;
    }
    // Views 0 and 1 side by side over the frame, each showing the room's left half.
    void TwoViews(bool cameras) { RendererGame_TwoViews(room, cameras); }
    CRoom* room = nullptr;
    CLayer* layer = nullptr;
};

} // namespace

TEST_F(RendererTest, TwoViewsRunThePassesInOrder)
{
    TwoViews(false);
    Make(10, 10);
    DrawingService_Get().renderFrame();
    const std::vector<std::string> want = {"pre", "begin v0", "draw v0", "end v0", "begin v1", "draw v1", "end v1",
                                           "post", "gui begin", "gui", "gui end"};
    EXPECT_EQ(g_trace, want);
    EXPECT_EQ(g_ViewCurrent, 0);
    // The ports were published for the pointer mapping, and the application surface exists.
    EXPECT_TRUE(GR_Surface_IsValid(ApplicationSurface_State().id));
    EXPECT_EQ(GR_Surface_StackCount(), 0);
}

TEST_F(RendererTest, DrawEventsThatDestroyInstancesDoNotDerailTheWalk)
{
    CInstance* a = Make(1, 1);
    CInstance* b = Make(2, 2);
    CInstance* c = Make(3, 3);
    const int32_t ids[3] = {a->id, b->id, c->id};
    std::vector<int32_t> drawn;
    g_drawAction = [&](CInstance* self) {
        if (g_CurrentEventSubtype != EVENT_DRAW_NORMAL) return;
        drawn.push_back(self->id);
        // The first drawn destroys the others and moves itself off the layer.
        for (int32_t id : ids)
            if (id != self->id)
                if (CInstance* other = Instance_FindById(id)) Instance_Destroy(self, self, other->id, true, true);
        CLayerManager::RemoveInstance(room, self);
    };
    DrawingService_Get().renderFrame();
    ASSERT_EQ(drawn.size(), 1u);
}

TEST_F(RendererTest, AnInstanceMovedToALaterLayerIsDrawnOnce)
{
    CLayer* front = CLayerManager::AddLayer(room, -10, "Front"); // drawn after the layer at depth 0
    CInstance* a = Make(1, 1);
    CInstance* b = Make(2, 2);
    std::vector<int32_t> drawn;
    g_drawAction = [&](CInstance* self) {
        if (g_CurrentEventSubtype != EVENT_DRAW_NORMAL) return;
        drawn.push_back(self->id);
        // Each drawn instance moves the other one to the front layer.
        CInstance* other = self == a ? b : a;
        if (other->layer_id != front->id) {
            CLayerManager::RemoveInstance(room, other);
            CLayerManager::AddInstanceToLayer(room, front, other);
        }
    };
    DrawingService_Get().renderFrame();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_NE(drawn[0], drawn[1]);
}

TEST_F(RendererTest, UnbalancedSurfaceStackIsReportedOnceAndTheNextFrameIsNormal)
{
    const int32_t s = GR_Surface_Create(8, 8, -1, 6);
    bool pushed = false;
    g_drawAction = [&](CInstance*) {
        if (g_CurrentEventSubtype == EVENT_DRAW_NORMAL && !pushed) pushed = GR_Surface_PushTarget(0, s, -1);
    };
    Make(1, 1);
    std::string raised;
    try {
        DrawingService_Get().renderFrame();
    } catch (const VVHVLException& e) {
        raised = e.Message();
    }
    EXPECT_TRUE(pushed);
    // Raised through the error reporter, so the frame step's handler sees it.
    EXPECT_EQ(raised, "Unbalanced surface stack. You MUST use surface_reset_target() for each set. {1}\n");
    EXPECT_EQ(GR_Surface_StackCount(), 0) << "popped, so the next frames are not unbalanced too";
    // The rest of that frame (the copy, the GUI pass, the cursor) did not run.
    EXPECT_EQ(g_trace.back(), "post");
    console.clear();
    g_trace.clear();
    DrawingService_Get().renderFrame();
    EXPECT_FALSE(ConsoleHas("Unbalanced"));
    EXPECT_EQ(g_trace.back(), "gui end");
    EXPECT_EQ(GR_Surface_StackCount(), 0);
}

std::vector<std::pair<int32_t, int32_t>> g_layerScriptEvents;
std::vector<float> g_layerScriptDepths; // the drawing depth each Draw-event begin script sees
std::vector<CInstance*> g_layerScriptSelves;
void NoteLayerScript(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    g_layerScriptEvents.emplace_back(g_CurrentEventType, g_CurrentEventSubtype);
    g_layerScriptSelves.push_back(self);
    if (g_CurrentEventSubtype == EVENT_DRAW_NORMAL) g_layerScriptDepths.push_back(Draw_CurrentDepth());
}

// A layer's begin script runs under the pass's event: the pre-draw pass runs
// it for its one instance's layer, and once the layer-script instance exists
// (made when a script sets a layer script) every pass walks the layers with
// their scripts. A method runs on the camera manager's script instance.
TEST_F(RendererTest, LayerScriptsRunUnderThePassesEvents)
{
    CCameraManager::RoomStart();
    Make(1, 1);
    RValue method;
    RValue_InitUndefined(&method);
    VM_MakeNativeMethod(&method, NoteLayerScript, "note_layer_script");
    layer->SetBeginScript(&method);
    RValue_FreeIfRef(&method);
    Layer_EnsureDummyInstance();
    g_layerScriptEvents.clear();
    g_layerScriptSelves.clear();
    DrawingService_Get().renderFrame();
    ASSERT_NE(CCameraManager::ScriptInstance(), nullptr);
    EXPECT_EQ(g_layerScriptSelves, std::vector<CInstance*>(8, CCameraManager::ScriptInstance()));
    const std::vector<std::pair<int32_t, int32_t>> want = {
        {EVENT_DRAW, EVENT_DRAW_PRE},  {EVENT_DRAW, EVENT_DRAW_BEGIN},     {EVENT_DRAW, EVENT_DRAW_NORMAL},
        {EVENT_DRAW, EVENT_DRAW_END},  {EVENT_DRAW, EVENT_DRAW_POST},      {EVENT_DRAW, EVENT_DRAW_GUI_BEGIN},
        {EVENT_DRAW, EVENT_DRAW_GUI},  {EVENT_DRAW, EVENT_DRAW_GUI_END}};
    EXPECT_EQ(g_layerScriptEvents, want);
    // The layer walk sets each layer's depth before its begin script: with a
    // layer at 300 drawn first, each script sees its own layer's depth, not
    // the one the layer before (or the draw begin pass) left.
    CLayer* back = CLayerManager::AddLayer(room, 300, "Back");
    VM_MakeNativeMethod(&method, NoteLayerScript, "note_layer_script");
    back->SetBeginScript(&method);
    layer->SetBeginScript(&method);
    RValue_FreeIfRef(&method);
    g_layerScriptDepths.clear();
    DrawingService_Get().renderFrame();
    EXPECT_EQ(g_layerScriptDepths, (std::vector<float>{300, 0}));
    RValue none;
    RValue_InitReal(&none, -1);
    layer->SetBeginScript(&none);
    back->SetBeginScript(&none);
    Layer_DropDummyInstance(); // the next tests start before any layer script
}

void ThrowingLayerScript(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Runtime_ReportError("layer script failed");
}

// A layer script that throws leaves the layer walk and the event walk by the
// exception: each walk's snapshot is cut off all the same, so a game that
// goes on after the error does not grow the walk's entries frame by frame.
TEST_F(RendererTest, AThrowingLayerScriptLeavesNoWalkEntriesBehind)
{
    CCameraManager::RoomStart();
    Make(1, 1);
    Make(2, 2);
    RValue method;
    RValue_InitUndefined(&method);
    VM_MakeNativeMethod(&method, ThrowingLayerScript, "throwing_layer_script");
    layer->SetBeginScript(&method);
    RValue_FreeIfRef(&method);
    Layer_EnsureDummyInstance(); // as the builtins that set layer scripts do
    const float rect[4] = {0, 0, float(kSide), float(kSide)};
    for (int32_t frame = 0; frame < 3; ++frame) {
        EXPECT_THROW(GR_DrawLayers(rect, 3), VVHVLException);
        EXPECT_THROW(GR_DrawEventPass(rect, EVENT_DRAW, EVENT_DRAW_BEGIN, 3), VVHVLException);
        EXPECT_TRUE(LayerWalk_Entries().empty()) << "frame " << frame;
    }
    RValue none;
    RValue_InitReal(&none, -1);
    layer->SetBeginScript(&none);
    Layer_DropDummyInstance();
}

TEST_F(RendererTest, TheCursorSpriteIsDrawnAtTheMouseInWindowPixels)
{
    // Two frames of 2 x 2: red, then green; the frame is the drawn-frame counter's.
    std::vector<uint8_t> strip(4 * 2 * 4, 0);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            uint8_t* p = &strip[size_t(y * 4 + x) * 4];
            p[x < 2 ? 0 : 1] = 255, p[3] = 255;
        }
    auto sprite = std::make_unique<CSprite>();
    ASSERT_TRUE(SpriteBuild_LoadFromPixels(sprite.get(), strip.data(), 4, 2, 2, 0, false, false, 0, 0, true));
    Sprite_SetSlot(0, std::move(sprite), "spr_cursor");
    Game_State().cursorSprite = 0;
    g_GameGlobals.drawnFrames = 3;
    Input_State().frame.mouseX = 20, Input_State().frame.mouseY = 10;
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
    DrawingService_Get().renderFrame();
    GR_VertexBatch_Flush();
    Game_State().cursorSprite = -1;
    Sprite_FreeAll();
    EXPECT_EQ(FramePixel(20, 10), Rgba(0, 255, 0));
    EXPECT_EQ(FramePixel(21, 11), Rgba(0, 255, 0));
    EXPECT_NE(FramePixel(22, 10), Rgba(0, 255, 0));
    EXPECT_NE(FramePixel(20, 12), Rgba(0, 255, 0));
}

TEST_F(RendererTest, ApplicationSurfaceIsLetterboxedKeepingItsAspect)
{
    // A 4:3 surface in a 64 x 36 window: 48 x 36 at x 8 (as 1024 x 768 in 1920 x 1080 gives 1440 x 1080 at 240).
    GR_EndFrame(false);
    Stop();
    ASSERT_TRUE(Start(0, 64, 36));
    ASSERT_TRUE(GR_BeginFrame());
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
    const int32_t s = GR_Surface_Create(32, 24, -1, 6);
    ASSERT_TRUE(GR_Surface_PushTarget(0, s, -1));
    Draw_Clear(0x00FF00);
    ASSERT_TRUE(GR_Surface_PopTarget());
    GR_SetViewport(0, 0, 64, 36);
    GR_SetDefaultView(0, 0, 64, 36, 0);
    Draw_Clear(0x000000);
    GR_DrawAppSurface(s, 0, 0, 64, 36, true, true);
    const std::vector<uint32_t> f = Frame();
    for (int32_t y = 0; y < 36; ++y)
        for (int32_t x = 0; x < 64; ++x)
            ASSERT_EQ(f[size_t(y * 64 + x)], (x >= 8 && x < 56) ? Rgba(0, 255, 0) : Rgba(0, 0, 0)) << x << "," << y;
}

TEST_F(RendererTest, GuiTransformOfAWindowOfNoSizeStaysFinite)
{
    GuiTransform t;
    GR_BuildGUITransform(0, 0, &t);
    for (float v : t.view) EXPECT_TRUE(std::isfinite(v));
    for (float v : t.inverse) EXPECT_TRUE(std::isfinite(v));
    // Maximised with scale 2 and no offsets: GUI (0, 0) is the window's top-left, one unit two pixels.
    GUI_Settings().maximise = true;
    GUI_Settings().xscale = GUI_Settings().yscale = 2;
    GUI_Settings().xoffset = GUI_Settings().yoffset = kGuiOffsetNotGiven;
    GR_BuildGUITransform(64, 64, &t);
    EXPECT_EQ(t.xscale, 2);
    EXPECT_EQ(t.xoffset, -32);
    EXPECT_EQ(t.inverse[12], 0);
    GUI_Settings() = GuiSettings{};
}

TEST_F(RendererTest, AViewWhoseCameraIsNotFiniteDrawsNothing)
{
    TwoViews(true);
    CCameraManager::GetCamera(room->views[0].cameraId)->SetViewRect(NAN, 0, 32, 64, 0);
    room->views[1].portWidth = 0; // no port: nothing either
    room->views[2] = room->views[1];
    room->views[2].portWidth = 32;
    room->views[2].cameraId = CCameraManager::CreateCameraFromView(&room->views[2])->GetID();
    CCameraManager::GetCamera(room->views[2].cameraId)->SetViewRect(0, 0, INFINITY, 64, 0);
    room->views[3] = room->views[2];
    room->views[3].cameraId = CCameraManager::CreateCameraFromView(&room->views[3])->GetID();
    Make(10, 10);
    DrawingService_Get().renderFrame();
    const std::vector<std::string> want = {"pre", "begin v3", "draw v3", "end v3", "post", "gui begin", "gui", "gui end"};
    EXPECT_EQ(g_trace, want);
    CCameraManager::FreeAll();
}

TEST_F(RendererTest, ASteadyFrameAllocatesNothing)
{
    TwoViews(false);
    for (int i = 0; i < 40; ++i) Make(float(i), float(i));
    g_drawAction = [](CInstance* self) {
        if (g_CurrentEventSubtype == EVENT_DRAW_NORMAL) Draw_Circle(self->x, self->y, 3, false);
        if (g_CurrentEventSubtype == EVENT_DRAW_GUI) Draw_RectangleDrawColour(self->x, 0, self->x + 2, 4, true);
    };
    auto frame = [] {
        ASSERT_TRUE(GR_BeginFrame());
        DrawingService_Get().renderFrame();
        ASSERT_TRUE(GR_EndFrame(true));
    };
    GR_EndFrame(false);
    g_tracing = false;
    for (int i = 0; i < 8; ++i) frame(); // the batch ring settles over the first frames
    const int64_t news = AllocationProbe_Count(), blocks = MemoryManager::AllocationCount();
    frame();
    frame();
    EXPECT_EQ(AllocationProbe_Count() - news, 0);
    EXPECT_EQ(MemoryManager::AllocationCount() - blocks, 0);
    g_tracing = true;
    ASSERT_TRUE(GR_BeginFrame());
}

TEST_F(RendererTest, TheGuiPassDrawsInGuiUnitsWhenMaximised)
{
    // Maximised with scale 2 and no offsets: GUI (0, 0) is the window's top-left, a unit two pixels.
    GUI_Settings().maximise = true;
    GUI_Settings().xscale = GUI_Settings().yscale = 2;
    GUI_Settings().xoffset = GUI_Settings().yoffset = kGuiOffsetNotGiven;
    room->showColour = false;
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
    Draw_SetColour(0xFFFFFF);
    Draw_SetAlpha(1);
    g_drawAction = [](CInstance*) {
        if (g_CurrentEventSubtype == EVENT_DRAW_GUI) Draw_RectangleDrawColour(3, 2, 10, 7, false);
    };
    Make(0, 0);
    GR_Clear(0xFF000000u, 1.0f, 0, 7);
    DrawingService_Get().renderFrame();
    GR_VertexBatch_Flush();
    // The rectangle covers GUI x 3 .. 11.01 and y 2 .. 8.01: window pixels 6 .. 21 and 4 .. 15.
    const std::vector<uint32_t> f = Frame();
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const bool in = x >= 6 && x <= 21 && y >= 4 && y <= 15;
            ASSERT_EQ(f[size_t(y * 64 + x)] == Rgba(255, 255, 255), in) << x << "," << y;
        }
    GUI_Settings() = GuiSettings{};
}

TEST_F(RendererTest, ViewsDrawIntoTheirSurfaceOrTheirScaledPort)
{
    TwoViews(false);
    Make(1, 1);
    struct Seen {
        int32_t view, target, viewport[4];
    };
    std::vector<Seen> seen;
    g_drawAction = [&](CInstance*) {
        if (g_CurrentEventSubtype != EVENT_DRAW_NORMAL) return;
        Seen s{g_ViewCurrent, GR_Surface_GetTarget(), {}};
        GR_GetViewport(s.viewport);
        seen.push_back(s);
    };
    // An application surface twice the ports' extent (64 x 64) scales the ports by 2.
    Renderer_RequestAppSurfaceResize(128, 128);
    const int32_t own = GR_Surface_Create(8, 4, -1, 6);
    room->views[1].surfaceId = own;
    DrawingService_Get().renderFrame();
    const int32_t app = ApplicationSurface_State().id;
    // The scale stays for the pointer mapping, which maps back to port units.
    EXPECT_EQ(ApplicationSurface_State().displayScaleX, 2.0f);
    EXPECT_EQ(ApplicationSurface_State().displayScaleY, 2.0f);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, app);
    EXPECT_EQ(std::vector<int32_t>(seen[0].viewport, seen[0].viewport + 4), (std::vector<int32_t>{0, 0, 64, 128}));
    EXPECT_EQ(seen[1].target, own); // its own surface, its port ignored
    EXPECT_EQ(std::vector<int32_t>(seen[1].viewport, seen[1].viewport + 4), (std::vector<int32_t>{0, 0, 8, 4}));
    // A freed view surface falls back to the port.
    GR_Surface_Free(own, false);
    seen.clear();
    DrawingService_Get().renderFrame();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].target, app);
    EXPECT_EQ(std::vector<int32_t>(seen[1].viewport, seen[1].viewport + 4), (std::vector<int32_t>{64, 0, 64, 128}));
    EXPECT_EQ(GR_Surface_StackCount(), 0);
}

TEST_F(RendererTest, AGuiLayerDrawsInItsViewsPortInScreenSpace)
{
    TwoViews(true);
    CLayer* gui = CLayerManager::AddLayer(room, -10, "hud_gui_layer");
    ASSERT_EQ(gui->kind, LAYER_KIND_GUI);
    CInstance* onGui = Make(1, 1);
    CLayerManager::RemoveInstance(room, onGui);
    CLayerManager::AddInstanceToLayer(room, gui, onGui);
    CLayer* front = CLayerManager::AddLayer(room, -20, "Front");
    CInstance* after = Make(2, 2);
    CLayerManager::RemoveInstance(room, after);
    CLayerManager::AddInstanceToLayer(room, front, after);
    struct Seen {
        int32_t view, viewport[4];
        float cameraX, cameraWidth;
        int32_t camera;
    };
    std::vector<Seen> seen;
    g_drawAction = [&](CInstance* self) {
        if (g_CurrentEventSubtype != EVENT_DRAW_NORMAL || (self != onGui && self != after)) return;
        Seen s{g_ViewCurrent, {}, 0, 0, -1};
        GR_GetViewport(s.viewport);
        if (const CCamera* c = CCameraManager::GetActiveCamera()) s.cameraX = c->viewX, s.cameraWidth = c->viewWidth, s.camera = c->GetID();
        seen.push_back(s);
    };
    DrawingService_Get().renderFrame();
    ASSERT_EQ(seen.size(), 4u); // per view: the gui layer's instance, then the front layer's
    const Seen& guiInView1 = seen[2];
    const Seen& frontInView1 = seen[3];
    EXPECT_EQ(guiInView1.view, 1);
    EXPECT_EQ(std::vector<int32_t>(guiInView1.viewport, guiInView1.viewport + 4), (std::vector<int32_t>{32, 0, 32, 64}));
    EXPECT_EQ(guiInView1.cameraX, 0);
    EXPECT_EQ(guiInView1.cameraWidth, 32);
    // After the gui layer the view's port and camera are back.
    EXPECT_EQ(std::vector<int32_t>(frontInView1.viewport, frontInView1.viewport + 4), (std::vector<int32_t>{32, 0, 32, 64}));
    EXPECT_EQ(frontInView1.camera, room->views[1].cameraId);
    EXPECT_NE(guiInView1.camera, room->views[1].cameraId);
}

TEST_F(RendererTest, LayersDrawAtTheirDepthOrTheForcedOne)
{
    CLayer* back = CLayerManager::AddLayer(room, 300, "Back");
    Make(1, 1);
    CInstance* far = Make(2, 2);
    CLayerManager::RemoveInstance(room, far);
    CLayerManager::AddInstanceToLayer(room, back, far);
    std::vector<float> depths;
    g_drawAction = [&](CInstance*) {
        if (g_CurrentEventSubtype == EVENT_DRAW_NORMAL) depths.push_back(Draw_CurrentDepth());
    };
    DrawingService_Get().renderFrame();
    EXPECT_EQ(depths, (std::vector<float>{300, 0})); // the greater depth first
    depths.clear();
    g_ForceDrawDepth = true;
    g_ForcedDrawDepth = -42;
    DrawingService_Get().renderFrame();
    g_ForceDrawDepth = false;
    EXPECT_EQ(depths, (std::vector<float>{-42, -42}));
}

// The single-instance event pass sets its layer's depth only when it draws
// the instance: an invisible one leaves the depth as it was.
TEST_F(RendererTest, TheSingleInstancePassSetsTheDepthOnlyForADrawnInstance)
{
    CLayer* back = CLayerManager::AddLayer(room, 300, "Back");
    CInstance* inst = Make(1, 1);
    CLayerManager::RemoveInstance(room, inst);
    CLayerManager::AddInstanceToLayer(room, back, inst);
    const float rect[4] = {0, 0, float(kSide), float(kSide)};
    for (const bool visible : {false, true}) {
        inst->instanceFlags = visible ? inst->instanceFlags | INSTANCE_FLAG_VISIBLE
                                      : inst->instanceFlags & ~INSTANCE_FLAG_VISIBLE;
        Draw_SetLayerDepth(-5);
        GR_DrawEventPass(rect, EVENT_DRAW, EVENT_DRAW_BEGIN, 3);
        EXPECT_EQ(Draw_CurrentDepth(), visible ? 300.0f : -5.0f) << "visible " << visible;
    }
}

TEST_F(RendererTest, TheDrawingAreaTakesTheRoomsPortExtent)
{
    TwoViews(false);
    room->views[1].portWidth = 20; // ports reach x 52 and y 64
    GR_SizeAppSurfaceToRoom(room);
    int32_t w = 0, h = 0;
    GR_GetDrawingAreaSize(&w, &h);
    EXPECT_EQ(w, 52);
    EXPECT_EQ(h, 64);
    room->viewsEnabled = false;
    room->width = 40;
    room->height = 30;
    GR_SizeAppSurfaceToRoom(room);
    GR_GetDrawingAreaSize(&w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    // A room past the display's largest size is clamped first: when the
    // application surface already has that size, the working size stays.
    Renderer_State().appSurfaceCreatedWidth = GR_ClientWidth();
    Renderer_State().appSurfaceCreatedHeight = GR_ClientHeight();
    room->width = GR_ClientWidth() + 100;
    room->height = GR_ClientHeight() + 100;
    GR_SizeAppSurfaceToRoom(room);
    GR_GetDrawingAreaSize(&w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
}

TEST_F(RendererTest, TheRegionCameraShowsARegionAndTheStackPutsItsStateBack)
{
    CCamera* before = CCameraManager::GetActiveCamera();
    EXPECT_EQ(GR_SetRegionCamera(10, 20, 30, 40, 0), before);
    CCamera* region = CCameraManager::GetActiveCamera();
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->viewX, 10);
    EXPECT_EQ(region->viewHeight, 40);
    float first[16];
    region->GetViewMat(first);
    // Other regions, then the first again from the cache: the same matrices.
    for (int i = 0; i < 20; ++i) GR_SetRegionCamera(float(i), 0, 64, 64, 0);
    GR_SetRegionCamera(10, 20, 30, 40, 0);
    float again[16];
    region->GetViewMat(again);
    EXPECT_EQ(std::vector<float>(first, first + 16), std::vector<float>(again, again + 16));
    EXPECT_EQ(region->viewY, 20);

    // A surface target shows the whole surface; the pop puts the region and the draw-all flag back.
    Renderer_State().drawAll = true;
    const int32_t s = GR_Surface_Create(8, 4, -1, 6);
    ASSERT_TRUE(GR_Surface_PushTarget(0, s, -1));
    EXPECT_EQ(CCameraManager::GetActiveCamera()->viewWidth, 8);
    Renderer_State().drawAll = false;
    ASSERT_TRUE(GR_Surface_PopTarget());
    EXPECT_TRUE(Renderer_State().drawAll);
    EXPECT_EQ(CCameraManager::GetActiveCamera()->viewX, 10);
    EXPECT_EQ(CCameraManager::GetActiveCamera()->viewWidth, 30);
    Renderer_State().drawAll = false;
    CCameraManager::SetActiveCamera(-1);
}

TEST_F(RendererTest, PreDrawClearsRightBeforeTheFirstPreDrawEvent)
{
    // Without the application surface the frame is drawn on the back buffer.
    ApplicationSurface_State().on = false;
    room->clearDisplayBuffer = true;
    room->showColour = false;
    Window_SetColour(0xFF0000); // blue
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
    Draw_SetColour(0x0000FF);
    Draw_SetAlpha(1);
    g_drawAction = [](CInstance*) {
        if (g_CurrentEventSubtype == EVENT_DRAW_PRE) Draw_RectangleDrawColour(0, 0, 9, 9, false);
    };
    CInstance* inst = Make(0, 0);
    GR_Clear(0xFF00FF00u, 1.0f, 0, 7);
    DrawingService_Get().renderFrame();
    GR_VertexBatch_Flush();
    EXPECT_EQ(FramePixel(5, 5), Rgba(255, 0, 0)); // drawn after the clear
    EXPECT_EQ(FramePixel(40, 40), Rgba(0, 0, 255)); // the window colour
    // Without a pre-draw event (an invisible instance gets none) the clear comes before the views.
    inst->instanceFlags &= ~INSTANCE_FLAG_VISIBLE;
    GR_Clear(0xFF00FF00u, 1.0f, 0, 7);
    DrawingService_Get().renderFrame();
    GR_VertexBatch_Flush();
    EXPECT_EQ(FramePixel(5, 5), Rgba(0, 0, 255));
}
