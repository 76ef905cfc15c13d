// Layer effects and filters through the renderer, on a test-built game with a
// FEDS chunk, a filter shader written in C++ and a script effect's
// constructor: golden frames of a single-layer and a whole-target filter over
// a two-layer room in two views (the GUI pass untouched), parameters from
// fx_set_parameter and from room data, a filter without its shader, the
// events a script effect receives in order, and the pool of temporary surfaces.
#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "gfx/allocation_probe.h"
#include "gfx/builtin_call.h"
#include "core/builtin.h"
#include "core/compiled.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/script_table.h"
#include "core/seams.h"
#include "datafile/code.h"
#include "datafile/effects.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/rooms.h"
#include "datafile/shaders.h"
#include "draw/draw.h"
#include "draw/frame_renderer.h"
#include "draw/primitives.h"
#include "gfx/effect_instance.h"
#include "gfx/effects_manager.h"
#include "gfx/filter_host.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/gfx_harness.h"
#include "renderer_game.h"
#include "gfx/render_state.h"
#include "gfx/shader_program.h"
#include "gfx/shader_resource.h"
#include "gfx/shader_fixture.h"
#include "gfx/surface.h"
#include "gpu/shader.h"
#include "gpu/shader_registry.h"
#include "platform/clock.h"
#include "runner/compiled_code.h"
#include "runner/data_file.h"
#include "runner/event.h"
#include "runner/event_lists.h"
#include "runner/instance_commands.h"
#include "runner/loader_fixture.h"
#include "runner/program_entry.h"
#include "runner/startup.h"
#include "world/camera.h"
#include "world/drawing_service.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_effect_service.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprite_fixture.h"
#include "world/sprites.h"
#include "world/world.h"

using namespace DataFile;
using namespace gfx_test;

namespace {

std::function<void(CInstance*)> g_fxDraw;
std::vector<std::string> g_fxTrace;

HVL_FUNCTION(fxt_draw)
{
    HVL_FRAME("fxt_draw", 0);
    if (g_fxDraw) g_fxDraw(self);
    return result;
}
HVL_REGISTER(fxt_draw, "hvl_Object_fxt_obj_Draw_0");
HVL_FUNCTION(fxt_gui)
{
    HVL_FRAME("fxt_gui", 0);
    if (g_fxDraw) g_fxDraw(self);
    return result;
}
HVL_REGISTER(fxt_gui, "hvl_Object_fxt_obj_Draw_64");

// The script effect: each event method notes its name (and the pass for the layer events).
template <const char* Name>
void NoteEvent(RValue&, CInstance*, CInstance*, int argc, RValue*)
{
    std::string what = Name;
    if (argc == 1) what += " " + std::to_string(g_CurrentEventType) + "," + std::to_string(g_CurrentEventSubtype);
    g_fxTrace.push_back(what);
}
constexpr char kRoomStart[] = "room_start", kStep[] = "step", kLayerBegin[] = "layer_begin",
               kLayerEnd[] = "layer_end", kRoomEnd[] = "room_end", kCleanup[] = "cleanup";

// function effect_trace() constructor { room_start = ...; step = ...; ... }
HVL_CONSTRUCTOR(effect_trace, unused)
{
    (void)unused;
    struct Method {
        const char* name;
        BuiltinRoutine routine;
    };
    static constexpr Method kMethods[] = {{kRoomStart, NoteEvent<kRoomStart>}, {kStep, NoteEvent<kStep>},
                                          {kLayerBegin, NoteEvent<kLayerBegin>}, {kLayerEnd, NoteEvent<kLayerEnd>},
                                          {kRoomEnd, NoteEvent<kRoomEnd>},     {kCleanup, NoteEvent<kCleanup>}};
    auto* object = reinterpret_cast<VVObjectBase*>(self);
    for (const Method& m : kMethods) {
        RValue method;
        RValue_InitUndefined(&method);
        VM_MakeNativeMethod(&method, m.routine, m.name);
        object->AddRValue(m.name, &method);
        RValue_FreeIfRef(&method);
    }
    return result;
}

// ---- the filter shader: each texel times "g_Tint" -------------------------------------------------------

// POSITION, COLOR, TEXCOORD: the position as given (the filter draws under identity matrices).
void FxVertex(const gpu::ShaderConstants&, const float* in, float* out, int count)
{
    for (int i = 0; i < count; ++i, in += 12, out += 6) {
        out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 1.0f;
        out[4] = in[8], out[5] = in[9];
    }
}

// What the filter shader last received as "g_Counts" (two integers) and "g_PicDimensions".
int32_t g_seenCounts[2];
float g_seenPicDimensions[2];

void FxTint(const gpu::PixelContext& c, gpu::PixelSpan& s)
{
    for (int i = 0; i < 2; ++i) {
        const float bits = shader_test::ConstantFloat(c.constants, 0, 40 + 4 * uint32_t(i));
        std::memcpy(&g_seenCounts[i], &bits, 4);
        g_seenPicDimensions[i] = shader_test::ConstantFloat(c.constants, 0, 48 + 4 * uint32_t(i));
    }
    const gpu::SampleGradients g{s.ddx[0], s.ddx[1], s.ddy[0], s.ddy[1]};
    c.Sample(0, 0, s.in[0], s.in[1], s.count, g, s.out[0], s.out[1], s.out[2], s.out[3]);
    for (int ch = 0; ch < 4; ++ch) {
        const float tint = shader_test::ConstantFloat(c.constants, 0, 4 * uint32_t(ch));
        for (int i = 0; i < s.count; ++i) s.out[ch][i] *= tint;
    }
}

const gpu::VertexShaderCode kFxVertex{"fxt_vs", FxVertex, 3, {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}}, 2};
const gpu::PixelShaderCode kFxPixel{"fxt_ps", FxTint, 2};
const gpu::ShaderBufferInfo kFxBuffers[] = {{"PSConstants", 0, 64}};
const gpu::ShaderConstantInfo kFxConstants[] = {
    {"g_Tint", 0, 0, 16, 3, 4, 1, 0},
    {"hv_pPreMultiplyAlpha", 0, 16, 4, 3, 1, 1, 0},
    {"hv_pSurfaceDimensions", 0, 24, 8, 3, 2, 1, 0},
    {"hv_pTime", 0, 32, 4, 3, 1, 1, 0},
    {"g_Amount", 0, 36, 4, 3, 1, 1, 0},
    {"g_Counts", 0, 40, 8, 2, 2, 1, 0},
    {"g_PicDimensions", 0, 48, 8, 3, 2, 1, 0},
};
const gpu::ShaderSamplerInfo kFxSamplers[] = {{"hv_BaseTexture", 0}};

ShaderDesc FilterShader(const char* name)
{
    gpu::ShaderRegistry_Add({"fxt_vs", &kFxVertex, nullptr, nullptr, 0, nullptr, 0, nullptr, 0});
    gpu::ShaderRegistry_Add({"fxt_ps", nullptr, &kFxPixel, kFxBuffers, 1, kFxConstants, uint32_t(std::size(kFxConstants)),
                             kFxSamplers, 1});
    ShaderDesc d;
    d.name = name;
    d.vertex = shader_test::ProgramOf("fxt_vs");
    d.pixel = shader_test::ProgramOf("fxt_ps");
    d.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
    return d;
}

constexpr const char* kTintInfo =
    R"({"name":"_filter_tint","displayname":"Tint","type":"filter","parameters":[)"
    R"({"name":"g_Tint","type":"float","elements":4,"defaults":[1,0,0,1]},)"
    R"({"name":"g_Amount","type":"float","elements":1,"default":0.5,"convertValueToTimeModulated":1}]})";

// An integer array and a sampler the shader has no stage for.
constexpr const char* kCountInfo =
    R"({"name":"_filter_count","type":"filter","parameters":[)"
    R"({"name":"g_Counts","type":"int","elements":2,"defaults":[0,0]},)"
    R"({"name":"g_Pic","type":"sampler"}]})";

constexpr uint32_t kBlue = 0xFF0000, kWhite = 0xFFFFFF;

class LayerEffects : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ObjectDesc o;
        o.name = "fxt_obj";
        o.events.push_back({EVENT_DRAW, 0, hvl::CodeIndexOf("hvl_Object_fxt_obj_Draw_0")});
        o.events.push_back({EVENT_DRAW, 64, hvl::CodeIndexOf("hvl_Object_fxt_obj_Draw_64")});
        Writer w;
        AddGen8(w, Gen8Desc{});
        AddObjt(w, {o});
        AddScpt(w, {ScriptDesc{"hvl_Script_effect_trace", uint32_t(hvl::CodeIndexOf("hvl_Script_effect_trace")), true}});
        ShaderDesc broken = FilterShader("_filter_broken_shader");
        broken.pixel->code = gpu::ShaderRegistry_ByteCode("fxt_not_registered");
        AddShdr(w, {FilterShader("_filter_tint_shader"), broken, FilterShader("_filter_count_shader")});
        AddFeds(w, {EffectDesc{"_filter_tint", kTintInfo}, std::nullopt, EffectDesc{"_filter_count", kCountInfo}});
        // A template room whose layers carry effects as room data gives them.
        RoomLayerDesc tinted, effectLayer, named;
        tinted.name = "Tinted";
        tinted.id = 1;
        tinted.effectType = "_filter_tint";
        tinted.params = {RoomEffectParamDesc{1, "g_Tint", "#FF00FF00"}};
        effectLayer.name = "FxLayer";
        effectLayer.id = 2;
        effectLayer.type = 6;
        effectLayer.effectType = "_filter_tint";
        named.name = "filter_glow";
        named.id = 3;
        RoomDesc data;
        data.name = "rm_fx";
        data.recordVersion = 2;
        data.layers = {tinted, effectLayer, named};
        AddRoom(w, {data});
        room = RendererGame_Start(w.Build());
        ASSERT_NE(room, nullptr) << (LoadGame_LastError() ? LoadGame_LastError() : "");
        ASSERT_TRUE(Script_PrepareAll());
        back = CLayerManager::AddLayer(room, 100, "Back");
        front = CLayerManager::AddLayer(room, 0, "Front");
        g_fxTrace.clear();
        LayerEffectService_Get().init();
        RendererGame_TwoViews(room, false);
        Make(back, 0);
        Make(front, 1);
        // The back layer fills the room blue, the front one draws a white square, the GUI one more.
        g_fxDraw = [this](CInstance* self) {
            const bool gui = g_CurrentEventSubtype == 64;
            if (self->layer_id == back->id && !gui) Draw_RectangleColour(0, 0, 64, 64, kBlue, kBlue, kBlue, kBlue, false);
            if (self->layer_id == front->id && !gui && drawFront)
                Draw_RectangleColour(8, 8, 23, 23, kWhite, kWhite, kWhite, kWhite, false);
            if (self->layer_id == front->id && gui && drawGui)
                Draw_RectangleColour(44, 44, 59, 59, kWhite, kWhite, kWhite, kWhite, false);
        };
    }
    void TearDown() override
    {
        g_fxDraw = nullptr;
        LayerEffectService_Get().clear();
        RendererGame_Stop();
        GfxTest::TearDown();
    }
    void Make(CLayer* layer, float x)
    {
        CInstance* inst = Instance_Create(x, 0, 0);
        CLayerManager::RemoveInstance(room, inst);
        CLayerManager::AddInstanceToLayer(room, layer, inst);
    }
    std::vector<uint32_t> Render()
    {
        EXPECT_TRUE(GR_BeginFrame());
        LayerEffectService_Get().stepHook();
        DrawingService_Get().renderFrame();
        std::vector<uint32_t> f = Frame();
        GR_EndFrame(false);
        return f;
    }
    // The layer's effect becomes a new FX object of that name.
    EffectInstance* Attach(CLayer* layer, const char* name)
    {
        BuiltinResult made = CallBuiltin("fx_create", {callbyname::Str(name)});
        EXPECT_EQ(made.error, "");
        layer->SetFX(made.value.get());
        room->AddEffectLayer(layer->id);
        return EffectInstance_FromValue(&layer->fx);
    }
    // The unfiltered frame, the frame without the front square and the frame without the GUI square.
    void References()
    {
        const RValue saved = front->fx;
        front->fx.kind = RV_UNDEFINED;
        plain = Render();
        drawFront = false;
        noFront = Render();
        drawFront = true;
        drawGui = false;
        noGui = Render();
        drawGui = true;
        front->fx = saved;
    }
    CRoom* room = nullptr;
    CLayer* back = nullptr;
    CLayer* front = nullptr;
    bool drawFront = true, drawGui = true;
    std::vector<uint32_t> plain, noFront, noGui;
};

// Each channel times 0 or 1.
uint32_t Tinted(uint32_t p, const float tint[4])
{
    uint32_t out = 0;
    for (int ch = 0; ch < 4; ++ch) out |= (tint[ch] != 0 ? (p >> (8 * ch)) & 0xFF : 0u) << (8 * ch);
    return out;
}

} // namespace

TEST_F(LayerEffects, SingleLayerFilterTintsOnlyItsLayerInEachViewAndNotTheGuiPass)
{
    EffectInstance* fx = Attach(front, "_filter_tint");
    ASSERT_NE(fx, nullptr);
    fx->SetSingleLayer(true);
    References();
    const std::vector<uint32_t> got = Render();
    const float red[4] = {1, 0, 0, 1};
    int tinted[2] = {0, 0}; // in each view's port
    for (size_t i = 0; i < got.size(); ++i) {
        const bool layerPixel = plain[i] != noFront[i] && plain[i] == noGui[i];
        tinted[i % 64 >= 32] += layerPixel;
        ASSERT_EQ(got[i], layerPixel ? Tinted(plain[i], red) : plain[i]) << i % 64 << "," << i / 64;
    }
    EXPECT_GT(tinted[0], 0);
    EXPECT_EQ(tinted[0], tinted[1]); // the square in both views
    // The pool lends one surface of the target's size and has it back.
    ASSERT_EQ(Effects_Manager().TempSurfaces().size(), 1u);
    EXPECT_FALSE(Effects_Manager().TempSurfaces()[0].inUse);
    EXPECT_EQ(fx->Target() ? static_cast<FilterHost*>(fx->Target())->TempSurface() : 0, -1);

    // A new tint through fx_set_parameter, as a script gives it.
    callbyname::Value handle;
    RValue_Assign(handle.get(), &front->fx);
    EXPECT_EQ(CallBuiltin("fx_set_parameter", {handle, callbyname::Str("g_Tint"), callbyname::Num(0), callbyname::Num(1),
                                               callbyname::Num(0), callbyname::Num(1)})
                  .error,
              "");
    const std::vector<uint32_t> green = Render();
    const float g[4] = {0, 1, 0, 1};
    for (size_t i = 0; i < green.size(); ++i) {
        const bool layerPixel = plain[i] != noFront[i] && plain[i] == noGui[i];
        ASSERT_EQ(green[i], layerPixel ? Tinted(plain[i], g) : plain[i]) << i % 64 << "," << i / 64;
    }
}

// An integer array parameter converts each number as a single integer
// parameter does (out of range: the smallest integer; fractions truncated),
// and a sampler the shader has no stage for still sets its dimensions.
TEST_F(LayerEffects, IntArraysConvertLikeSingleValuesAndAStagelessSamplerKeepsItsDimensions)
{
    Attach(front, "_filter_count");
    callbyname::Value handle;
    RValue_Assign(handle.get(), &front->fx);
    using callbyname::Num, callbyname::Str;
    EXPECT_EQ(CallBuiltin("fx_set_parameter", {handle, Str("g_Counts"), Num(3e9), Num(-2.5)}).error, "");
    TestSprite_Define(0, 16, 16, 0, 0, 0);
    EXPECT_EQ(CallBuiltin("fx_set_parameter", {handle, Str("g_Pic"), Num(0)}).error, "");
    g_seenCounts[0] = g_seenCounts[1] = 7;
    g_seenPicDimensions[0] = g_seenPicDimensions[1] = 0;
    Render();
    EXPECT_EQ(g_seenCounts[0], INT32_MIN);
    EXPECT_EQ(g_seenCounts[1], -2);
    EXPECT_EQ(g_seenPicDimensions[0], 16.0f);
    EXPECT_EQ(g_seenPicDimensions[1], 16.0f);
    Sprite_FreeAll();
}

TEST_F(LayerEffects, WholeTargetFilterFromRoomDataTintsEverythingDrawnSoFar)
{
    // The front layer's effect as room data gives it: a colour parameter of four floats.
    auto* info = static_cast<LayerEffectInfo*>(MEM_ALLOC(sizeof(LayerEffectInfo)));
    auto* param = static_cast<LayerEffectParam*>(MEM_ALLOC(sizeof(LayerEffectParam)));
    auto* values = static_cast<float*>(MEM_ALLOC(4 * sizeof(float)));
    const float yellow[4] = {1, 1, 0, 1};
    std::memcpy(values, yellow, sizeof yellow);
    *param = LayerEffectParam{MemoryManager_Strdup("g_Tint"), 1, 4, values};
    *info = LayerEffectInfo{MemoryManager_Strdup("_filter_tint"), 1, param, false};
    front->effectInfo = info;
    Effects_Manager().SetupLayerEffect(room, front);
    EffectInstance* fx = EffectInstance_FromValue(&front->fx);
    ASSERT_NE(fx, nullptr);
    EXPECT_FALSE(fx->SingleLayer());
    References();
    const std::vector<uint32_t> got = Render();
    for (size_t i = 0; i < got.size(); ++i) {
        const bool gui = plain[i] != noGui[i];
        ASSERT_EQ(got[i], gui ? plain[i] : Tinted(plain[i], yellow)) << i % 64 << "," << i / 64;
    }
    // One pooled surface serves both views.
    EXPECT_EQ(Effects_Manager().TempSurfaces().size(), 1u);
}

TEST_F(LayerEffects, AFilterWithoutAProgramDrawsItsLayerUnfilteredWithOneLine)
{
    EffectInstance* fx = Attach(front, "_filter_broken");
    ASSERT_NE(fx, nullptr) << "the shader exists; only its program is missing";
    fx->SetSingleLayer(true);
    References();
    EXPECT_EQ(Render(), plain);
    EXPECT_EQ(Render(), plain);
    size_t lines = 0;
    for (size_t at = console.find("_filter_broken_shader is not available"); at != std::string::npos;
         at = console.find("_filter_broken_shader is not available", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
}

TEST_F(LayerEffects, ScriptEffectReceivesItsEventsInOrder)
{
    EffectInstance* fx = Attach(front, "effect_trace");
    ASSERT_NE(fx, nullptr);
    room->viewsEnabled = false;
    LayerEffectService_Get().broadcastEvent(room, "room_start");
    Render();
    LayerEffectService_Get().broadcastEvent(room, "room_end");
    // Disposal: the layer lets go and the collector runs the dispose hook.
    RValue undefined;
    RValue_InitUndefined(&undefined);
    front->SetFX(&undefined);
    room->ClearEffectLayers();
    g_GameRunning = true;
    g_CommandLineHeadless = false; // the headless run collects nothing on request
    GC_CollectAll();
    g_CommandLineHeadless = true;
    g_GameRunning = false;
    // No object has a pre-draw event: that pass visits no layer.
    const std::vector<std::string> want = {"room_start", "step", "layer_begin 8,0", "layer_end 8,0",
                                           "layer_begin 8,64", "layer_end 8,64", "room_end", "cleanup"};
    EXPECT_EQ(g_fxTrace, want);
}

// While no layer script has run, an event that one object with one instance
// handles brackets only that instance's layer; two instances walk every layer.
TEST_F(LayerEffects, AnEventOfOneInstanceVisitsOnlyItsLayer)
{
    ASSERT_NE(Attach(back, "effect_trace"), nullptr);
    room->viewsEnabled = false;
    CInstance* onBack = nullptr;
    for (CLayerElement* e = back->elements.head; e; e = e->next)
        if (e->kind == LAYER_ELEMENT_INSTANCE) onBack = static_cast<CInstanceElement*>(e)->instance;
    ASSERT_NE(onBack, nullptr);
    Render(); // both instances: the GUI pass brackets the back layer too
    EXPECT_EQ(g_fxTrace,
              (std::vector<std::string>{"step", "layer_begin 8,0", "layer_end 8,0", "layer_begin 8,64", "layer_end 8,64"}));
    g_fxTrace.clear();
    Instance_Destroy(onBack, onBack, onBack->id, true, true);
    room->RemoveDeadInstances(false);
    Render(); // the one left is on the front layer: the GUI pass leaves the back one alone
    EXPECT_EQ(g_fxTrace, (std::vector<std::string>{"step", "layer_begin 8,0", "layer_end 8,0"}));
}

TEST_F(LayerEffects, AnEffectOnTwoLayersStepsOncePerFrame)
{
    EffectInstance* fx = Attach(front, "effect_trace");
    ASSERT_NE(fx, nullptr);
    RValue v;
    RValue_InitObject(&v, fx);
    back->SetFX(&v);
    room->AddEffectLayer(back->id);
    LayerEffectService_Get().stepHook();
    LayerEffectService_Get().stepHook();
    EXPECT_EQ(std::count(g_fxTrace.begin(), g_fxTrace.end(), "step"), 2);
    // A disabled effect takes effect at the next step.
    front->fxEnabled = back->fxEnabled = false;
    EXPECT_TRUE(front->fxActive);
    LayerEffectService_Get().stepHook();
    EXPECT_FALSE(front->fxActive);
    EXPECT_EQ(std::count(g_fxTrace.begin(), g_fxTrace.end(), "step"), 2);
}

TEST_F(LayerEffects, FedsDescriptionsAndTheirFaults)
{
    const auto tint = Effects_Manager().GetDescription("_filter_tint");
    EXPECT_EQ(tint->type, kEffectFilter);
    EXPECT_EQ(tint->shaderOrScript, "_filter_tint_shader");
    ASSERT_EQ(tint->parameters.size(), 2u);
    EXPECT_EQ(tint->parameters[0].defaults, (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(tint->parameters[1].defaults, (std::vector<double>{0.5}));
    EXPECT_EQ(tint->parameters[1].timeModulation, 1.0f);
    // A global text named after the effect with "_info" describes it when FEDS does not.
    GC_GlobalObject()->AddString("_filter_shine_info", R"({"name":"_filter_shine","type":"filter","parameters":[{"name":"g_Tint","type":"float","elements":4}]})");
    const auto shine = Effects_Manager().GetDescription("_filter_shine");
    EXPECT_TRUE(ConsoleHas("Info string found for filter/effect \"_filter_shine\":\n{"));
    ASSERT_EQ(shine->parameters.size(), 1u);
    EXPECT_EQ(shine->parameters[0].ValueCount(), 4);
}

TEST_F(LayerEffects, AnInfoTextThatIsNotJsonRaisesAndMakesNothing)
{
    GC_GlobalObject()->AddString("_filter_torn_info", R"({"name":"_filter_torn",)");
    EXPECT_EQ(CallBuiltin("fx_create", {callbyname::Str("_filter_torn")}).error, "JSON parse error");
    EXPECT_TRUE(ConsoleHas("Info string found for filter/effect \"_filter_torn\""));
    // Where errors are suppressed the report returns: the description stays
    // empty and nothing is made of it.
    g_bSuppressErrors = true;
    const BuiltinResult made = CallBuiltin("fx_create", {callbyname::Str("_filter_torn")});
    g_bSuppressErrors = false;
    g_bErrorPending = false;
    EXPECT_EQ(made.number, -1);
    const auto torn = Effects_Manager().GetDescription("_filter_torn");
    EXPECT_EQ(torn->type, kEffectOther);
    EXPECT_EQ(torn->name, "");
}

class LayerEffectsLoad : public GfxTest {};

TEST_F(LayerEffectsLoad, AFedsTextThatIsNotJsonRaisesAndEndsTheLoad)
{
    for (const std::string& text : {std::string("{\"name\": \"_filter_bad\", "), std::string(kFedsMaxTextBytes + 1, ' ')}) {
        Writer w;
        AddGen8(w, Gen8Desc{});
        AddFeds(w, {EffectDesc{"_filter_tint", kTintInfo}, EffectDesc{"_filter_bad", text}});
        std::string message;
        try {
            RendererGame_Start(w.Build());
        } catch (const VVHVLException& e) {
            message = e.Message();
        }
        RendererGame_Stop();
        EXPECT_EQ(message, "JSON parse error") << text.size();
    }
}

TEST_F(LayerEffects, TempSurfacesAreReusedSweptAndRemadeAfterADisplayReset)
{
    EffectsManager& m = Effects_Manager();
    const int32_t a = m.AcquireTempSurface(16, 8);
    m.ReleaseTempSurface(a);
    EXPECT_EQ(m.AcquireTempSurface(16, 8), a);
    const int32_t b = m.AcquireTempSurface(16, 8); // a is in use: another
    EXPECT_NE(b, a);
    m.ReleaseTempSurface(a);
    m.ReleaseTempSurface(b);
    m.ReleaseTempSurface(b);
    EXPECT_TRUE(ConsoleHas("released while not in use"));
    m.Step(room);
    m.Step(room);
    EXPECT_EQ(m.TempSurfaces().size(), 2u); // released one frame ago: kept
    m.Step(room);
    EXPECT_TRUE(m.TempSurfaces().empty());
    EXPECT_FALSE(GR_Surface_IsValid(a));
    // Surfaces go before a display reset; the pool makes a new one at the new size.
    const int32_t c = m.AcquireTempSurface(16, 8);
    m.ReleaseTempSurface(c);
    GR_EndFrame(false);
    GR_ResetDisplay();
    EXPECT_TRUE(m.TempSurfaces().empty());
    EXPECT_FALSE(GR_Surface_IsValid(c));
    const int32_t d = m.AcquireTempSurface(32, 32);
    EXPECT_NE(d, c);
    EXPECT_TRUE(GR_Surface_IsValid(d));
    EXPECT_EQ(GR_Surface_GetWidth(d), 32);
}

TEST_F(LayerEffects, LayerFxBuiltinsSetGetEnableAndClear)
{
    using callbyname::Num;
    using callbyname::Str;
    const auto listed = [&] {
        return std::find(room->effectLayers.begin(), room->effectLayers.end(), back->id) != room->effectLayers.end();
    };
    callbyname::Value fx = CallBuiltin("fx_create", {Str("_filter_tint")}).value;
    EXPECT_EQ(CallBuiltin("layer_set_fx", {Str("back"), fx}).number, -1); // names match without case
    EXPECT_TRUE(RValue_IsEffectInstance(CallBuiltin("layer_get_fx", {Str("Back")}).value.get()));
    EXPECT_TRUE(listed());
    EXPECT_EQ(CallBuiltin("layer_fx_is_enabled", {Str("Back")}).number, 1);
    CallBuiltin("layer_enable_fx", {Str("Back"), Num(0)});
    EXPECT_EQ(CallBuiltin("layer_fx_is_enabled", {Str("Back")}).number, 0);
    EXPECT_EQ(CallBuiltin("layer_fx_is_enabled", {Str("Nowhere")}).number, 1);
    EXPECT_EQ(CallBuiltin("layer_get_fx", {Str("Nowhere")}).number, -1);
    CallBuiltin("layer_clear_fx", {Str("Back")});
    EXPECT_EQ(CallBuiltin("layer_get_fx", {Str("Back")}).number, -1);
    EXPECT_FALSE(listed());
    const struct {
        const char* name;
        std::vector<callbyname::Value> args;
        const char* error;
    } errors[] = {
        {"layer_set_fx", {Str("Back"), Num(1)}, "layer_set_fx() - second parameter should be an FX object"},
        {"layer_set_fx", {Str("Back")}, "layer_set_fx() - wrong number of arguments"},
        {"layer_clear_fx", {}, "layer_get_fx() - wrong number of arguments"},
        {"layer_enable_fx", {Str("Back")}, "layer_enable_fx() - wrong number of arguments"},
    };
    for (const auto& e : errors) EXPECT_EQ(CallBuiltin(e.name, e.args).error, e.error) << e.name;
}

TEST_F(LayerEffects, FxBuiltinsRegisterInOrderWithTheirArgumentCounts)
{
    const std::pair<const char*, int> want[] = {
        {"fx_create", 1},          {"fx_get_name", 1},         {"fx_get_parameter_names", 1},
        {"fx_get_parameter", 2}, {"fx_get_parameters", 1}, {"fx_get_single_layer", 1},
        {"fx_set_parameter", -1},  {"fx_set_parameters", 2},   {"fx_set_single_layer", 2},
    };
    int first = -1;
    ASSERT_TRUE(Code_FunctionIdByName("fx_create", &first));
    for (size_t i = 0; i < std::size(want); ++i) {
        const char* name = nullptr;
        BuiltinRoutine routine = nullptr;
        int argc = 0;
        Code_Function_GetEntry(first + int(i), &name, &routine, &argc);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, want[i].first);
        EXPECT_EQ(argc, want[i].second) << name;
    }
}

TEST_F(LayerEffects, FxBuiltinsCheckTheirArgumentsAndParameterValues)
{
    using callbyname::Num;
    using callbyname::Str;
    callbyname::Value fx = CallBuiltin("fx_create", {Str("_filter_tint")}).value;
    ASSERT_TRUE(RValue_IsEffectInstance(fx.get()));
    // Names without a shader or script make nothing; errors name the builtin.
    EXPECT_EQ(CallBuiltin("fx_create", {Str("_filter_nothing")}).number, -1);
    EXPECT_EQ(CallBuiltin("fx_create", {Str("effect_nothing")}).number, -1);
    const struct {
        const char* name;
        std::vector<callbyname::Value> args;
        const char* error;
    } errors[] = {
        {"fx_create", {}, "fx_create() - wrong number of arguments"},
        {"fx_get_name", {Num(3)}, "fx_get_name() - parameter should be an FX object"},
        {"fx_get_parameter", {fx}, "fx_get_parameter() - wrong number of arguments"},
        {"fx_get_parameter", {Num(1), Str("g_Tint")}, "fx_get_parameter() - first parameter should be an FX object"},
        {"fx_set_parameter", {fx, Str("g_Tint")}, "fx_set_parameter() - wrong number of arguments"},
        {"fx_set_parameters", {fx, Num(1)}, "fx_set_parameters() - second parameter should be a parameter struct"},
        {"fx_get_single_layer", {Str("x")}, "fx_get_single_layer() - parameter should be an FX object"},
    };
    for (const auto& e : errors) EXPECT_NE(CallBuiltin(e.name, e.args).error.find(e.error), std::string::npos) << e.name;

    BuiltinResult name = CallBuiltin("fx_get_name", {fx});
    EXPECT_EQ(name.text, "_filter_tint");
    EXPECT_EQ(CallBuiltin("fx_get_parameter_names", {fx}).isArray, true);
    EXPECT_EQ(CallBuiltin("fx_get_parameter", {fx, Str("g_Tint")}).items, (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(CallBuiltin("fx_get_parameter", {fx, Str("g_Nothing")}).number, -1);
    // Values are stored as given (more than one value as one array); only a
    // value the filter drawing could not read as its type changes nothing.
    const struct {
        std::vector<callbyname::Value> values;
        std::vector<double> items; // empty: a single number
        double number;
    } rows[] = {
        {{Num(0), Num(1)}, {0, 1}, 0},
        {{Num(0.5), Num(0.25), Num(1), Num(0), Num(7)}, {0.5, 0.25, 1, 0, 7}, 0},
        {{Num(0.75), Num(0.5), Num(0.25)}, {0.75, 0.5, 0.25}, 0},
        {{Num(0.75)}, {}, 0.75},
        {{Str("red")}, {}, 0.75},
        {{Num(1), Str("red")}, {}, 0.75},
    };
    for (const auto& r : rows) {
        std::vector<callbyname::Value> args{fx, Str("g_Tint")};
        args.insert(args.end(), r.values.begin(), r.values.end());
        EXPECT_EQ(CallBuiltin("fx_set_parameter", args).number, -1);
        const BuiltinResult got = CallBuiltin("fx_get_parameter", {fx, Str("g_Tint")});
        EXPECT_EQ(got.isArray, !r.items.empty()) << r.values.size();
        if (r.items.empty()) EXPECT_EQ(got.number, r.number) << r.values.size();
        else EXPECT_EQ(got.items, r.items) << r.values.size();
    }
    EXPECT_TRUE(ConsoleHas("Value of the wrong type (string) for parameter \"g_Tint\""));
    // A one-value parameter given an array keeps the array.
    CallBuiltin("fx_set_parameter", {fx, Str("g_Amount"), callbyname::Arr({Num(2), Num(3)})});
    EXPECT_EQ(CallBuiltin("fx_get_parameter", {fx, Str("g_Amount")}).items, (std::vector<double>{2, 3}));
    // Values from data take the count they come with, whatever the parameter's.
    EffectInstance* instance = EffectInstance_FromValue(fx.get());
    const double two[] = {0.5, 0.25}, three[] = {1, 2, 3};
    instance->SetParameterFromData("g_Tint", kFxParamFloat, 2, two, nullptr);
    EXPECT_EQ(CallBuiltin("fx_get_parameter", {fx, Str("g_Tint")}).items, (std::vector<double>{0.5, 0.25}));
    instance->SetParameterFromData("g_Amount", kFxParamFloat, 3, three, nullptr);
    EXPECT_EQ(CallBuiltin("fx_get_parameter", {fx, Str("g_Amount")}).items, (std::vector<double>{1, 2, 3}));
    // Several at once from a struct; copies back as "EffectParameterObject".
    callbyname::Value params = CallBuiltin("fx_get_parameters", {fx}).value;
    ASSERT_EQ(RValue_Kind(params.get()), RV_OBJECT);
    EXPECT_STREQ(params.get()->obj->ClassName(), "EffectParameterObject");
    // Its prototype is shared: kind 29, extensible, with "toString".
    const VVObjectBase* proto = params.get()->obj->prototype;
    ASSERT_NE(proto, nullptr);
    EXPECT_STREQ(proto->ClassName(), "[[EffectParameterObject]]");
    EXPECT_EQ(proto->OBJECT_KIND, OBJKIND_PROTOTYPE);
    EXPECT_TRUE(proto->flags & OBJFLAG_EXTENSIBLE);
    EXPECT_TRUE(const_cast<VVObjectBase*>(proto)->FindMemberByName("toString"));
    EXPECT_EQ(CallBuiltin("fx_get_parameters", {fx}).value.get()->obj->prototype, proto);
    RValue amount;
    RValue_InitReal(&amount, 0.125);
    params.get()->obj->AddRValue("g_Amount", &amount);
    CallBuiltin("fx_set_parameters", {fx, params});
    EXPECT_EQ(CallBuiltin("fx_get_parameter", {fx, Str("g_Amount")}).number, 0.125);
    // The switch is kept as a bool parameter is, a 32-bit integer 0 or 1, as
    // a script that reads the effect's members sees it: from creation on.
    const RValue* single = EffectInstance_FromValue(fx.get())->Target()->FindMemberByName(kFxSingleLayerMember);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(RValue_Kind(single), RV_INT32);
    EXPECT_EQ(RValue_AsInt32(single), 0);
    EXPECT_EQ(CallBuiltin("fx_get_single_layer", {fx}).number, 0);
    CallBuiltin("fx_set_single_layer", {fx, Num(1)});
    EXPECT_EQ(CallBuiltin("fx_get_single_layer", {fx}).number, 1);
    single = EffectInstance_FromValue(fx.get())->Target()->FindMemberByName(kFxSingleLayerMember);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(RValue_Kind(single), RV_INT32);
    EXPECT_EQ(RValue_AsInt32(single), 1);
}

// A script effect's parameters are members its own script reads: whatever
// value is set is stored as it is.
TEST_F(LayerEffects, AScriptEffectsParametersTakeAnyValue)
{
    using callbyname::Num;
    using callbyname::Str;
    GC_GlobalObject()->AddString(
        "effect_trace_info",
        R"({"name":"effect_trace","type":"effect","parameters":[{"name":"g_Speed","type":"float","elements":1,"default":2}]})");
    callbyname::Value fx = CallBuiltin("fx_create", {Str("effect_trace")}).value;
    ASSERT_TRUE(RValue_IsEffectInstance(fx.get()));
    EXPECT_EQ(CallBuiltin("fx_get_parameter", {fx, Str("g_Speed")}).number, 2);
    CallBuiltin("fx_set_parameter", {fx, Str("g_Speed"), Str("fast")});
    EXPECT_EQ(CallBuiltin("fx_get_parameter", {fx, Str("g_Speed")}).text, "fast");
    CallBuiltin("fx_set_parameter", {fx, Str("g_Speed"), Num(1), Str("two")});
    const BuiltinResult both = CallBuiltin("fx_get_parameter", {fx, Str("g_Speed")});
    EXPECT_TRUE(both.isArray);
}

TEST_F(LayerEffects, FilterUniformsCarryTimeSizeAndModulatedParameters)
{
    EffectInstance* fx = Attach(front, "_filter_tint");
    ASSERT_NE(fx, nullptr);
    auto* host = static_cast<FilterHost*>(fx->Target());
    // Elapsed time from the host's first step: 1.5 s.
    LayerEffectService_Get().stepHook();
    Timing_AdvanceManualClock(1500000);
    Render();
    EXPECT_EQ(host->ElapsedMicroseconds(), 1500000);
    const ShaderResource* shader = Shader_FromIndex(Shader_FindByName("_filter_tint_shader"));
    const ShaderProgram* program = ShaderProgram_Get(shader->program);
    const std::vector<uint8_t>& bytes = program->buffers[0].data;
    auto f = [&](uint32_t at) {
        float v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    EXPECT_EQ(f(16), 0.0f); // whole-target: not premultiplied
    EXPECT_EQ(f(24), 64.0f);
    EXPECT_EQ(f(28), 64.0f);
    EXPECT_EQ(f(32), 1.5f);
    // g_Amount 0.5 with modulation 1: a saw of period 2 s, at 1.5 s 0.75; a
    // negative value saws below zero, and 0 stays 0.
    EXPECT_EQ(f(36), 0.75f);
    const struct {
        double value;
        float uploaded;
    } rows[] = {{-0.5, -0.75f}, {0.0, 0.0f}, {1.0, 0.5f}};
    for (const auto& r : rows) {
        fx->SetParameter("g_Amount", callbyname::Num(r.value).get());
        Render();
        EXPECT_EQ(f(36), r.uploaded) << r.value;
    }
}

// A layer's shader is in effect while the layer's instances draw, and no
// longer after the layer.
TEST_F(LayerEffects, ALayersShaderIsInEffectForItsLayerOnly)
{
    ShaderResource* shader = Shader_FromIndex(Shader_FindByName("_filter_tint_shader"));
    ASSERT_NE(shader, nullptr);
    front->shader = shader->index;
    std::vector<std::pair<int32_t, const ShaderResource*>> seen;
    g_fxDraw = [&](CInstance* self) {
        if (g_CurrentEventSubtype == 0) seen.emplace_back(self->layer_id, Shader_InEffect());
    };
    Render();
    front->shader = -1;
    ASSERT_FALSE(seen.empty());
    for (const auto& [layer, inEffect] : seen) EXPECT_EQ(inEffect, layer == front->id ? shader : nullptr) << layer;
    EXPECT_EQ(Shader_InEffect(), nullptr);
    EXPECT_EQ(Shader_Requested(), nullptr);
}

// The filter selects its shader for its drawing and then puts back the
// shader that was in effect before, not one only requested.
TEST_F(LayerEffects, AFilterPutsBackTheShaderInEffectBeforeIt)
{
    ASSERT_NE(Attach(front, "_filter_tint"), nullptr);
    Shader_Set(Shader_FromIndex(Shader_FindByName("_filter_tint_shader")));
    ASSERT_EQ(Shader_InEffect(), nullptr);
    Render();
    EXPECT_EQ(Shader_InEffect(), nullptr);
    EXPECT_EQ(Shader_Requested(), nullptr);
}

TEST_F(LayerEffects, ASteadyFrameWithFiltersAllocatesNothing)
{
    Attach(front, "_filter_tint")->SetSingleLayer(true);
    Attach(back, "_filter_tint");
    auto frame = [] {
        ASSERT_TRUE(GR_BeginFrame());
        LayerEffectService_Get().stepHook();
        DrawingService_Get().renderFrame();
        ASSERT_TRUE(GR_EndFrame(true));
    };
    for (int i = 0; i < 8; ++i) frame(); // the batch ring and the pool settle over the first frames
    const int64_t news = AllocationProbe_Count(), blocks = MemoryManager::AllocationCount();
    frame();
    frame();
    EXPECT_EQ(AllocationProbe_Count() - news, 0);
    EXPECT_EQ(MemoryManager::AllocationCount() - blocks, 0);
}

TEST_F(LayerEffects, RoomDataEffectsAreMadeBeforeTheFirstRoomAndDroppedAtGameEnd)
{
    CRoom* data = Room_Data(0);
    ASSERT_NE(data, nullptr);
    auto layerNamed = [&](const char* name) {
        for (CLayer* l = data->layers.head; l; l = l->next)
            if (std::strcmp(l->name, name) == 0) return l;
        return static_cast<CLayer*>(nullptr);
    };
    auto tint = [](EffectInstance* fx) {
        callbyname::Value v;
        fx->GetParameter("g_Tint", v.get());
        std::vector<double> out;
        for (int32_t i = 0; RValue_Kind(v.get()) == RV_ARRAY && i < v.get()->arr->Length(); ++i)
            out.push_back(v.get()->arr->ItemAt(i)->val);
        return out;
    };
    for (int pass = 0; pass < 2; ++pass) {
        EffectInstance* tinted = EffectInstance_FromValue(&layerNamed("Tinted")->fx);
        EffectInstance* whole = EffectInstance_FromValue(&layerNamed("FxLayer")->fx);
        ASSERT_NE(tinted, nullptr);
        ASSERT_NE(whole, nullptr);
        // An effect on an ordinary layer affects that layer only; an effect layer's, everything before it.
        EXPECT_TRUE(tinted->SingleLayer());
        EXPECT_FALSE(whole->SingleLayer());
        for (auto [fx, on] : {std::pair{tinted, 1}, std::pair{whole, 0}}) {
            const RValue* single = fx->Target()->FindMemberByName(kFxSingleLayerMember);
            ASSERT_NE(single, nullptr);
            EXPECT_EQ(RValue_Kind(single), RV_INT32);
            EXPECT_EQ(RValue_AsInt32(single), on);
        }
        EXPECT_EQ(tint(tinted), (std::vector<double>{0, 1, 0, 1}));
        EXPECT_EQ(tint(whole), (std::vector<double>{1, 0, 0, 1}));
        // A layer named for a filter whose shader does not exist gets a description but no effect.
        EXPECT_EQ(RValue_Kind(&layerNamed("filter_glow")->fx), RV_UNDEFINED);
        EXPECT_EQ(Effects_Manager().GetDescription("_filter_glow")->type, kEffectFilter);
        EXPECT_EQ(data->effectLayers.size(), 2u);
        // Game end lets every layer go; the next start makes them again.
        LayerEffectService_Get().clear();
        EXPECT_EQ(RValue_Kind(&layerNamed("Tinted")->fx), RV_UNDEFINED);
        EXPECT_TRUE(data->effectLayers.empty());
        EXPECT_FALSE(Effects_Manager().Initialised());
        LayerEffectService_Get().init();
    }
}
