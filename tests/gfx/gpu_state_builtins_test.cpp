// The gpu_set_ and gpu_get_ builtins over the render-state record: single
// states, blending, fog, samplers, the stack and the ds_map snapshot.
#include <cstring>
#include <string>
#include <vector>

#include "core/debugger_service.h"
#include "builtins/call_by_name.h"
#include "builtins/ds_map.h"
#include "builtins/debug_builtins.h"
#include "builtins/ds_registry.h"
#include "core/object.h"
#include "gfx/draw_helpers.h"
#include "gfx/gpu_state_builtins.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "builtin_call.h"
#include "gfx_harness.h"
#include "runner/game_header.h"

using namespace gfx_test;
using callbyname::Num;
using callbyname::Value;

namespace {

// Calls the builtins by name, as a script would, and checks their answers and error texts against
// the render-state manager that they write to. GsCall registers the builtins on its first use,
// through a static initialiser that runs once per process, so a test needs no set-up call of its
// own. The tests share one global manager, and the fixture's TearDown clears it after each of
// them. Snapshot flattens the keyed and sampler states into one vector, and Scramble overwrites
// the same states, so whole-state tests compare two vectors. The order of that vector matters,
// since one test computes positions in it.
BuiltinResult GsCall(const char* name, std::vector<Value> args)
{
    static const bool registered = [] {
        GpuState_RegisterBuiltins();
        return true;
    }();
    (void)registered;
    return CallBuiltin(name, std::move(args));
}

RenderStateManager& R() { return g_RenderStateManager; }

class GpuState : public GfxTest {
protected:
    // The manager outlives the fixture, so changed states and pushes left unpopped would otherwise
    // reach the next test. This runs before the base fixture's own teardown.
    void TearDown() override
    {
        R().Reset();
        R().SetRenderState(RS_ALPHABLENDENABLE, 1);
        while (R().StackDepth() > 0) R().PopState(false);
        GfxTest::TearDown();
    }
    // Every keyed render state and every sampler state of every stage.
    static std::vector<uint32_t> Snapshot()
    {
        std::vector<uint32_t> s;
        // Render states without a key are skipped, so a position in the vector is not the state's
        // own index. The sampler states follow, stage by stage.
        for (int32_t i = 0; i < kRenderStates; ++i)
            if (GpuState_RenderKey(i)) s.push_back(R().GetRenderState(i));
        for (int32_t st = 0; st < kSamplerStages; ++st)
            for (int32_t i = 0; i < kSamplerStates; ++i) s.push_back(R().GetSamplerState(st, i));
        return s;
    }
    // Distinct non-default values in every keyed state.
    static void Scramble()
    {
        // State 10 would get 110, for example. Fog start and end get the bits of a real float
        // instead, because a small integer such as 110 read as float bits is a number next to
        // zero.
        for (int32_t i = 0; i < kRenderStates; ++i)
            if (GpuState_RenderKey(i))
                R().SetRenderState(i, (i == RS_FOGSTART || i == RS_FOGEND) ? FloatBits(float(i) * 1.5f)
                                                                           : uint32_t(100 + i));
        // Stage 2, state 4 gets 2 * 16 + 4 + 3 = 39 when it lies outside the mip range. States
        // from SS_MINMIP to SS_MIPBIAS hold float bits.
        for (int32_t st = 0; st < kSamplerStages; ++st)
            for (int32_t i = 0; i < kSamplerStates; ++i)
                R().SetSamplerState(st, i, (i >= SS_MINMIP && i <= SS_MIPBIAS) ? FloatBits(float(st) + 0.25f * i)
                                                                            : uint32_t(st * 16 + i + 3));
    }
};

TEST_F(GpuState, GetStateAndSetStateRoundTripEveryState)
{
    // The defaults (masks of all ones included) and a scrambled state both come back.
    R().Reset();
    const std::vector<uint32_t> defaults = Snapshot();
    const BuiltinResult first = GsCall("gpu_get_state", {});
    Scramble();
    // The map is applied over scrambled states, so a state it failed to carry would keep its
    // scrambled value and show up in the comparison.
    GsCall("gpu_set_state", {Num(first.number)});
    EXPECT_EQ(Snapshot(), defaults);
    DS_MapDestroy(int32_t(first.number));
    Scramble();
    const std::vector<uint32_t> before = Snapshot();
    const BuiltinResult map = GsCall("gpu_get_state", {});
    ASSERT_EQ(map.kind, RV_NUMBER);
    {
        // The lock covers the use of the raw map pointer, and the block releases it before the
        // next builtin is called.
        DsLock lock;
        const CDS_Map* m = DS_GetMap(int32_t(map.number));
        ASSERT_NE(m, nullptr);
        // 26 keyed render states plus 80 sampler values, one entry for each state of each stage.
        EXPECT_EQ(m->Size(), 26 + 80);
    }
    R().Reset();
    // Guards the last comparison: if Reset left the scrambled values in place, the restore would
    // prove nothing.
    EXPECT_NE(Snapshot(), before);
    EXPECT_EQ(GsCall("gpu_set_state", {Num(map.number)}).error, "");
    EXPECT_EQ(Snapshot(), before);
    DS_MapDestroy(int32_t(map.number));
    // One key changes one stage's state; keys of no state and keys that are not text are ignored.
    const int32_t only = DS_MapBuild(0, nullptr);
    // The digit that ends a sampler key selects the stage, so "minfilter3" addresses stage 3.
    const DSMapTriple pairs[] = {{"minfilter3", 1, nullptr}, {"nonsense", 5, nullptr}, {"magfilter", 0, nullptr}};
    for (const DSMapTriple& p : pairs) Support_MapPutNumber(only, p.key, p.number);
    Value numberKey = Num(12), value = Num(3);
    DS_MapPutValue(only, numberKey.get(), value.get());
    R().Reset();
    // Both states start opposite to what the map holds, so each write is visible.
    R().SetSamplerState(3, SS_MINFILTER, 0);
    R().SetSamplerState(0, SS_MAGFILTER, 1);
    std::vector<uint32_t> want = Snapshot();
    GsCall("gpu_set_state", {Num(only)});
    // Skips the 26 render states and three whole stages to reach stage 3.
    want[26 + 3 * kSamplerStates + SS_MINFILTER] = 1;
    want[26 + 0 * kSamplerStates + SS_MAGFILTER] = 0; // no number: stage 0
    EXPECT_EQ(Snapshot(), want);
    DS_MapDestroy(only);
    // The number of a destroyed map is reported as an error.
    EXPECT_NE(GsCall("gpu_set_state", {Num(only)}).error.find("gpu_set_state() - ds_map index is invalid"),
              std::string::npos);
}

TEST_F(GpuState, PushAndPopRestoreTheWholeState)
{
    const std::vector<uint32_t> before = Snapshot();
    GsCall("gpu_push_state", {});
    Scramble();
    // A builtin's change on top of the scramble must be undone by the same pop.
    GsCall("gpu_set_blendmode", {Num(1)});
    EXPECT_NE(Snapshot(), before);
    GsCall("gpu_pop_state", {});
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(R().StackDepth(), 0);
}

TEST_F(GpuState, SingleStatesAndTheirMessages)
{
    const callbyname::NumberRow rows[] = {
        {"gpu_set_zfunc", {Num(12)}, 12},      {"gpu_set_cullmode", {Num(2)}, 2},
        {"gpu_set_alphatestref", {Num(40)}, 40}, {"gpu_set_stencil_ref", {Num(7)}, 7},
        {"gpu_set_stencil_func", {Num(3)}, 3}, {"gpu_set_stencil_pass", {Num(4)}, 4},
        {"gpu_set_zwriteenable", {Num(0)}, 0}, {"gpu_set_blendenable", {Num(0)}, 0},
    };
    for (const auto& r : rows) {
        BuiltinResult set = GsCall(r.name, r.args);
        EXPECT_EQ(set.error, "") << r.name;
        EXPECT_EQ(set.number, -1) << r.name;
        std::string getter = r.name;
        // Characters 4 to 6 hold "set", so "gpu_set_zfunc" becomes "gpu_get_zfunc".
        getter.replace(4, 3, "get");
        EXPECT_EQ(GsCall(getter.c_str(), {}).number, r.want) << getter;
    }
    EXPECT_NE(GsCall("gpu_set_stencil_pass", {Num(9)}).error.find("Invalid argument stencil_op"), std::string::npos);
    EXPECT_NE(GsCall("gpu_set_stencil_fail", {Num(0)}).error.find("Invalid argument stencil_op"), std::string::npos);
    EXPECT_NE(GsCall("gpu_set_stencil_func", {Num(0)}).error.find("Invalid argument cmp_func"), std::string::npos);
    // The refused 9 left the 4 from the table above in place.
    EXPECT_EQ(GsCall("gpu_get_stencil_pass", {}).number, 4);
    EXPECT_NE(GsCall("gpu_get_zfunc", {Num(1)}).error.find("gpu_get_zfunc() - shouldn't take any arguments"),
              std::string::npos);
    EXPECT_NE(GsCall("gpu_set_cullmode", {}).error.find("gpu_set_cullmode() - should be passed a single parameter"),
              std::string::npos);
}

TEST_F(GpuState, BlendModesEquationsAndMasks)
{
    // The mode read back is not always the one set: 5 reads as 1, 4 as -1 and 9 as 0.
    const struct {
        int mode;
        double back;
    } modes[] = {{5, 1}, {4, -1}, {9, 0}, {3, 3}, {2, 2}};
    for (const auto& m : modes) {
        GsCall("gpu_set_blendmode", {Num(m.mode)});
        EXPECT_EQ(GsCall("gpu_get_blendmode", {}).number, m.back) << m.mode;
    }
    // The builtin's numbering differs from the stored one: 3 is stored as 1 for both colour and
    // alpha, and the getter maps it back to 3.
    GsCall("gpu_set_blendequation", {Num(3)});
    EXPECT_EQ(R().GetRenderState(RS_BLENDOP), 1u);
    EXPECT_EQ(R().GetRenderState(RS_BLENDOPALPHA), 1u);
    EXPECT_EQ(GsCall("gpu_get_blendequation", {}).number, 3);
    // 7 is no known equation and reads back as 1.
    GsCall("gpu_set_blendequation", {Num(7)});
    EXPECT_EQ(GsCall("gpu_get_blendequation", {}).number, 1);
    GsCall("gpu_set_blendequation_sepalpha", {Num(2), Num(5)});
    EXPECT_EQ(GsCall("gpu_get_blendequation_sepalpha", {}).items, std::vector<double>({2, 5}));
    EXPECT_EQ(R().GetRenderState(RS_SEPARATEALPHABLENDENABLE), 1u);
    // Only the first two values count, and they serve for colour and alpha alike; the 9 is
    // ignored. A shorter array is an error.
    GsCall("gpu_set_blendmode_ext", {callbyname::Arr({Num(2), Num(3), Num(9)})});
    EXPECT_EQ(GsCall("gpu_get_blendmode_ext_sepalpha", {}).items, std::vector<double>({2, 3, 2, 3}));
    EXPECT_NE(GsCall("gpu_set_blendmode_ext", {callbyname::Arr({Num(2)})})
                  .error.find("gpu_set_blendmode_ext() - invalid array (must be 2 values)"),
              std::string::npos);
    GsCall("gpu_set_blendmode_ext_sepalpha", {Num(1), Num(2), Num(3), Num(4)});
    EXPECT_EQ(GsCall("gpu_get_blendmode_ext", {}).items, std::vector<double>({1, 2}));
    EXPECT_EQ(GsCall("gpu_get_blendmode_destalpha", {}).number, 4);
    // The first flag is bit 0 and the third bit 2, so 1, 0, 1, 0 gives 1 + 4 = 5.
    GsCall("gpu_set_colourwriteenable", {Num(1), Num(0), Num(1), Num(0)});
    EXPECT_EQ(R().GetRenderState(RS_COLORWRITEENABLE), 5u);
    EXPECT_EQ(GsCall("gpu_get_colourwriteenable", {}).items, std::vector<double>({1, 0, 1, 0}));
    EXPECT_NE(GsCall("gpu_set_colorwriteenable", {callbyname::Arr({Num(1), Num(1), Num(1)})})
                  .error.find("invalid array (must be 4 values)"),
              std::string::npos);
    // Fog off keeps the colour and range.
    GsCall("gpu_set_fog", {Num(1), Num(0x123456), Num(10), Num(20)});
    GsCall("gpu_set_fog", {callbyname::Arr({Num(0), Num(0xFFFFFF), Num(1), Num(2)})});
    // The colour comes back with its top byte set to 0xFF, and the second call's colour and range
    // are dropped.
    EXPECT_EQ(GsCall("gpu_get_fog", {}).items, std::vector<double>({0, double(0xFF123456u), 10, 20}));
    EXPECT_NE(GsCall("gpu_set_fog", {Num(1), Num(2)}).error.find("gpu_set_fog() - wrong number of parameters"),
              std::string::npos);
}

TEST_F(GpuState, SamplerBuiltins)
{
    // Without "_ext" the setter writes every stage; stage 5 stands for the rest.
    GsCall("gpu_set_tex_filter", {Num(0)});
    EXPECT_EQ(R().GetSamplerState(5, SS_MINFILTER), 0u);
    EXPECT_EQ(GsCall("gpu_get_texfilter", {}).number, 0);
    GsCall("gpu_set_texfilter_ext", {Num(2), Num(1)});
    EXPECT_EQ(GsCall("gpu_get_tex_filter_ext", {Num(2)}).number, 1);
    // Stage 8 is out of range and answers 0 without failing the test call; the mip bias getter
    // below answers -1 instead.
    EXPECT_EQ(GsCall("gpu_get_texfilter_ext", {Num(8)}).number, 0);
    GsCall("gpu_set_texrepeat", {Num(1)});
    // Repeat on is stored as address mode 0, so the flag and the stored value are opposites.
    EXPECT_EQ(R().GetSamplerState(7, SS_ADDRESSV), 0u);
    EXPECT_EQ(GsCall("gpu_get_tex_repeat", {}).number, 1);
    GsCall("gpu_set_tex_mip_bias_ext", {Num(1), Num(-0.5)});
    EXPECT_EQ(GsCall("gpu_get_tex_mip_bias_ext", {Num(1)}).number, -0.5);
    EXPECT_EQ(GsCall("gpu_get_tex_mip_bias_ext", {Num(8)}).number, -1);
    GsCall("gpu_set_tex_max_mip", {Num(3)});
    EXPECT_EQ(GsCall("gpu_get_tex_max_mip_ext", {Num(6)}).number, 3);
    // Cleared so that the message found below can only come from the calls that follow.
    console.clear();
    const std::vector<uint32_t> before = [] {
        std::vector<uint32_t> s;
        for (int32_t st = 0; st < kSamplerStages; ++st) s.push_back(R().GetSamplerState(st, SS_MAXANISOTROPY));
        return s;
    }();
    GsCall("gpu_set_tex_max_aniso", {Num(0)});
    EXPECT_TRUE(ConsoleHas("gpu_set_tex_max_aniso() - value must be between 1 and 16"));
    // Neither the value 0 nor stage 9 may change a stage, which the loop below checks against the
    // values taken before.
    GsCall("gpu_set_tex_max_aniso_ext", {Num(9), Num(4)});
    for (int32_t st = 0; st < kSamplerStages; ++st) EXPECT_EQ(R().GetSamplerState(st, SS_MAXANISOTROPY), before[size_t(st)]);
    GsCall("gpu_set_tex_max_aniso_ext", {Num(3), Num(4)});
    EXPECT_EQ(GsCall("gpu_get_tex_max_aniso_ext", {Num(3)}).number, 4);
    GsCall("gpu_set_tex_mip_enable", {Num(1)});
    EXPECT_EQ(GsCall("gpu_get_tex_mip_enable", {}).number, 1);
    // The message spells the name "texminmip" although the call used "tex_min_mip".
    EXPECT_NE(GsCall("gpu_get_tex_min_mip", {Num(1)}).error.find("gpu_get_texminmip() - shouldn't take any parameters"),
              std::string::npos);
    EXPECT_NE(GsCall("gpu_set_tex_mip_filter_ext", {Num(1)})
                  .error.find("gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"),
              std::string::npos);
}

TEST_F(GpuState, DepthCullScissor)
{
    // The depth is kept as given, also beyond the layers' range of -16000..16000.
    for (double depth : {-250.5, 20000.0, -1e6}) {
        GsCall("gpu_set_depth", {Num(depth)});
        EXPECT_EQ(GsCall("gpu_get_depth", {}).number, depth);
    }
    GsCall("gpu_set_sprite_cull", {Num(0)});
    EXPECT_EQ(GsCall("gpu_get_sprite_cull", {}).number, 0);
    GsCall("gpu_set_sprite_cull", {Num(1)});
    EXPECT_EQ(GsCall("gpu_get_sprite_cull", {}).number, 1);
    GsCall("gpu_set_scissor", {Num(3), Num(4), Num(20), Num(10)});
    int32_t r[4];
    GR_GetScissor(r);
    EXPECT_EQ(std::vector<int32_t>(r, r + 4), std::vector<int32_t>({3, 4, 20, 10}));
    // A struct without "h" changes nothing; fewer than four numbers are refused unread.
    Value partial;
    RValue_NewStruct(partial.get());
    InitStructObject(partial.get()->obj);
    partial.get()->obj->AddReal("x", 1);
    partial.get()->obj->AddReal("y", 1);
    partial.get()->obj->AddReal("w", 1);
    // The incomplete struct raises no error, unlike too few numbers.
    EXPECT_EQ(GsCall("gpu_set_scissor", {partial}).error, "");
    GR_GetScissor(r);
    EXPECT_EQ(r[0], 3);
    // Adding the missing member to the same struct makes it take effect.
    partial.get()->obj->AddReal("h", 5);
    GsCall("gpu_set_scissor", {partial});
    GR_GetScissor(r);
    EXPECT_EQ(std::vector<int32_t>(r, r + 4), std::vector<int32_t>({1, 1, 1, 5}));
    EXPECT_NE(GsCall("gpu_set_scissor", {Num(1), Num(2)}).error, "");
    GsCall("gpu_set_depth", {Num(0)});
}

// The hook below captures nothing, so it needs a global to store its messages in.
std::vector<std::string> g_debuggerMessages;

TEST_F(GpuState, TextureFlushTellsTheDebuggerUnlessTheDataFileIsQuiet)
{
    g_debuggerMessages.clear();
    const DebuggerService saved = DebuggerService_Get();
    // A copy with one hook replaced keeps the service's other members as they were.
    DebuggerService service = saved;
    service.addMessage = [](int32_t category, const char* text) {
        g_debuggerMessages.push_back(std::to_string(category) + " " + text);
    };
    DebuggerService_ReplaceForTest(service);
    EXPECT_EQ(GsCall("draw_texture_flush", {}).number, 0);
    g_GameHeader.debug = 1;
    GsCall("draw_texture_flush", {});
    g_GameHeader.debug = 0;
    DebuggerService_ReplaceForTest(saved);
    // Exactly one message from two flushes shows that the first, made before debug was set to 1,
    // sent none.
    EXPECT_EQ(g_debuggerMessages, std::vector<std::string>{"4 Flushed all textures"});
}

} // namespace
