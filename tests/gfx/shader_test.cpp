// Script shaders from a test SHDR chunk: the table and its compile errors,
// uniforms at their reflected offsets in the constant-buffer bytes, drawing
// through the shader, samplers and stage textures, the built-in uniforms on
// every shader change, and the light builtins reaching the built-in lit
// shader; all called as compiled code calls the builtins.
#include <cstring>
#include <string>
#include <vector>

#include "allocation_probe.h"
#include "builtin_call.h"
#include "builtins/call_by_name.h"
#include "builtins/lights.h"
#include "core/ibuffer.h"
#include "core/matrix.h"
#include "files/buffer_table.h"
#include "gfx/frame.h"
#include "gfx/light_table.h"
#include "gfx/render_state.h"
#include "gfx/shader_builtins.h"
#include "gfx/shader_program.h"
#include "gfx/shader_resource.h"
#include "gfx/texture_page.h"
#include "gfx/vertex_format.h"
#include "gfx_harness.h"
#include "gpu/device.h"
#include "gpu/shader_registry.h"
#include "shader_fixture.h"

using namespace gfx_test;
using callbyname::Num;
using callbyname::Str;
using callbyname::Value;

namespace shader_tests {

using Result = BuiltinResult;

// Calls a builtin by name and returns its result, error text included, so refused calls can be
// compared like values.
Result Builtin(const char* name, std::vector<Value> args)
{
    // A function-local static runs its initialiser on the first call and not again, so both
    // builtin families are registered once however many tests run.
    static const bool registered = [] {
        Shader_RegisterBuiltins();
        GFX_RegisterLightBuiltins();
        return true;
    }();
    (void)registered;
    return CallBuiltin(name, std::move(args));
}

// Wraps plain doubles into one array argument, as the *_array builtins take.
Value Numbers(const std::vector<double>& values)
{
    std::vector<Value> items;
    for (double d : values) items.push_back(Num(d));
    return callbyname::Arr(items);
}

// Copies the bytes out instead of casting the pointer, which keeps the read valid at whatever
// alignment the offset has.
float F(const uint8_t* bytes, uint32_t at)
{
    float f;
    std::memcpy(&f, bytes + at, 4);
    return f;
}
int32_t I(const uint8_t* bytes, uint32_t at)
{
    int32_t i;
    std::memcpy(&i, bytes + at, 4);
    return i;
}

// Constant-buffer indices of the test shaders' programs (vertex buffers first).
constexpr int kVSMatrices = 0, kVSExtra = 1, kPSConstants = 2, kPSLights = 3;

// Gives each test an open frame on a cleared black target and a reset light table. The helpers
// draw quads and look into a program's constant buffers in two places: the CPU copy that uniform
// calls write, and the device copy that a draw brings up to date.
class Shaders : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        LightTable_Reset();
        // Tests draw straight away, so the frame is opened here. Those that restart the device
        // must end it themselves first.
        ASSERT_TRUE(GR_BeginFrame());
        GR_Clear(0xFF000000u, 1.0f, 0, 7);
    }
    void TearDown() override
    {
        // Shaders go first, while the device that owns their objects is still up; the base class's
        // tear-down comes last.
        Shader_Free();
        GR_EndFrame(false);
        LightTable_Reset();
        // The render states are global, so fog, alpha test or lighting set by one test would
        // otherwise carry over into the next. Blending is then switched on explicitly.
        g_RenderStateManager.Reset();
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        GfxTest::TearDown();
    }
    // A 16 x 16 quad at (x, y) in the 16-byte layout, drawn at once.
    static void Quad(float x, float y, uint32_t colour = 0xFFFFFFFFu)
    {
        // Four vertices in strip order, left-right then top-bottom, make the two triangles of the
        // square.
        auto* v = static_cast<V16*>(GR_VertexBatch_Reserve(PR_TRIANGLESTRIP, nullptr, VF_POSITION_COLOUR, 4));
        ASSERT_NE(v, nullptr);
        v[0] = V16{x, y, 0, colour};
        v[1] = V16{x + 16, y, 0, colour};
        v[2] = V16{x, y + 16, 0, colour};
        v[3] = V16{x + 16, y + 16, 0, colour};
        // Without the flush the quad could wait in the batch, and the tests that count draws or
        // read pixels right afterwards would see the old state.
        GR_VertexBatch_Flush();
    }
    // Goes through the shader's program id, so it needs an index whose table entry exists: a hole
    // in the table must not be passed.
    static ShaderProgram* Program(int32_t shader) { return ShaderProgram_Get(Shader_FromIndex(shader)->program); }
    // The pointer goes straight into the buffer's storage. Tests keep it across uniform calls and
    // see later writes through it.
    static const uint8_t* Cpu(int32_t shader, int buffer) { return Program(shader)->buffers[size_t(buffer)].data.data(); }
    static const uint8_t* Device(int32_t shader, int buffer)
    {
        return Program(shader)->buffers[size_t(buffer)].device->Data();
    }
    // Looks in shader 0, whichever shader is in effect; a name that is not found gives -1.
    static double Handle(const char* name) { return Builtin("shader_get_uniform", {Num(0), Str(name)}).number; }
};

// Loads six entries, of which index 0 compiles, 1 is a hole in the table, and 2 to 5 each fail for
// a different reason. Failing entries keep their place and name, and their errors come out when
// they are set, not when they are loaded.
TEST_F(Shaders, TheTableAndWhatCannotBeCompiled)
{
    using DataFile::ShaderDesc;
    ShaderDesc foreign = shader_test::TestShader("sh_foreign");
    // Code that begins like a Direct3D byte-code container instead of naming a registered shader.
    // The pixel half stays good, so the failure is the vertex shader's.
    foreign.vertex->code = {'D', 'X', 'B', 'C', 0x12, 0x34, 0x56, 0x78, 1, 0, 0, 0};
    ShaderDesc unknown = shader_test::TestShader("sh_unknown");
    // Here the vertex half stays good and the pixel half names a shader that was not registered,
    // so the error has to be reported for the pixel stage.
    unknown.pixel->code = gpu::ShaderRegistry_ByteCode("no_such_shader");
    ShaderDesc failed;
    failed.name = "sh_error";
    // Has no program at all, just the error text stored with the entry; that text is what
    // shader_set must raise.
    failed.pixelError = "ERROR: 0:3: syntax error";
    ShaderDesc none;
    // Neither program nor error text: this is the one entry expected to be reported on the console
    // at load time.
    none.name = "sh_none";
    ASSERT_TRUE(shader_test::LoadShaders({shader_test::TestShader("sh_main"), std::nullopt, foreign, unknown, failed, none}));
    // The hole counts too, so indices match positions in the list.
    ASSERT_EQ(Shader_Count(), 6);
    EXPECT_TRUE(ConsoleHas("Invalid shader (is it marked as incompatible type for this target?) \"sh_none\":\n"));
    const double compiled[] = {1, 0, 0, 0, 0, 0};
    // The hole at 1 is a legal handle that answers 0, whereas 6, one past the end, is an error.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Builtin("shader_is_compiled", {Num(i)}).number, compiled[i]) << i;
    EXPECT_EQ(Builtin("shader_is_compiled", {Num(6)}).error, "Illegal shader handle");
    EXPECT_EQ(Builtin("shader_get_name", {Num(2)}).text, "sh_foreign");
    EXPECT_EQ(Builtin("shader_get_name", {Num(9)}).error, "Illegal shader index 9");
    EXPECT_STREQ(Shader_GetName(-1), "<undefined>");
    EXPECT_STREQ(Shader_GetName(1), "<undefined>");
    EXPECT_EQ(Shader_FindByName("sh_error"), 4);
    EXPECT_EQ(Shader_FindByName("sh_nope"), -1);
    std::vector<int32_t> ids;
    Shader_GetIds(ids);
    // Index 1 is left out because the hole has no shader.
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2, 3, 4, 5}));
    EXPECT_EQ(Builtin("shaders_are_supported", {}).number, 1);

    // Each failed shader raises its text when it is made to take effect.
    struct Row {
        int index;
        const char* error;
        bool pixel;
    };
    // Index, expected error, and whether the pixel stage is to blame. An entry with no program and
    // no text of its own falls to the general message and is not blamed on the pixel stage.
    const Row rows[] = {{2, "Vertex shader not compatible with this device", false},
                        {3, "Pixel shader not compatible with this device", true},
                        {4, "ERROR: 0:3: syntax error", true},
                        {5, "Invalid shader", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.error);
        // Goes back to the built-in shaders between rows, so each error belongs to the set that
        // follows.
        Builtin("shader_reset", {Num(0)});
        EXPECT_EQ(Builtin("shader_set", {Num(r.index)}).error, r.error);
        // The error context must name the shader and the stage, as the message text alone does not
        // say which shader failed.
        EXPECT_STREQ(Shader_ErrorContextName(), Shader_GetName(r.index));
        EXPECT_EQ(Shader_ErrorContextIsPixel(), r.pixel);
        // It stays in effect, without a program: drawing goes on with the stand-in pair.
        EXPECT_EQ(Shader_InEffect(), Shader_FromIndex(r.index));
        const uint64_t draws = GR_D3D_Context->DrawCount();
        Quad(0, 0);
        // Exactly one more draw: the quad is neither dropped nor drawn twice.
        EXPECT_EQ(GR_D3D_Context->DrawCount(), draws + 1);
    }

    // With six entries 7 is out of range; the last row's shader, 5, must remain current.
    EXPECT_EQ(Builtin("shader_set", {Num(7)}).error, "Illegal shader handle");
    EXPECT_EQ(Builtin("shader_current", {}).number, 5) << "a refused handle changes nothing";
    EXPECT_TRUE(Builtin("shader_set", {Num(0)}).error.empty());
    EXPECT_EQ(Builtin("shader_current", {}).number, 0);
    Builtin("shader_reset", {Num(0)});
    EXPECT_EQ(Builtin("shader_current", {}).number, -1);
    EXPECT_EQ(Shader_InEffect(), nullptr);
    // Shader 0 is selected first so that -1 has something to undo.
    Builtin("shader_set", {Num(0)});
    Builtin("shader_set", {Num(-1)});
    EXPECT_EQ(Builtin("shader_current", {}).number, -1);
    EXPECT_EQ(Shader_InEffect(), nullptr) << "-1 selects the built-in shaders as shader_reset does";
    // The shader just left names stage 2 for its base texture, so 0 shows that deselecting
    // restores the stage as well.
    EXPECT_EQ(Shader_BaseTextureStage(), 0);
}

// Sets uniforms of different shapes and checks the bytes in the CPU copies against the reflection
// tables: padding between array elements, dropped surplus values, integer truncation and
// transposition. Refused calls follow, which must leave those bytes alone.
TEST_F(Shaders, UniformsLandAtTheirReflectedOffsets)
{
    ASSERT_TRUE(shader_test::LoadShaders({shader_test::TestShader("sh_main")}));
    Builtin("shader_set", {Num(0)});
    const double tint = Handle("u_tint"), scale = Handle("u_scale"), weights = Handle("u_weights"),
                 vec3s = Handle("u_vec3s"), ints = Handle("u_ints"), matrix = Handle("u_matrix"),
                 offset = Handle("u_offset");
    EXPECT_EQ(Handle("u_nothing"), -1);
    // Second of the six vertex constants, hence handle 1. The pixel constants continue the
    // numbering at 6, which is u_tint.
    EXPECT_EQ(offset, 1) << "vertex constants come first";
    EXPECT_EQ(tint, 6);
    EXPECT_EQ(scale, 7) << "\"_u_scale\" is found as \"u_scale\"";
    EXPECT_EQ(Builtin("shader_get_uniform", {Num(3), Str("u_tint")}).error, "Illegal shader handle");

    Builtin("shader_set_uniform_f", {Num(tint), Num(0.25), Num(0.5), Num(0.75), Num(1)});
    // Values past the uniform's size and past the fourth are dropped.
    Builtin("shader_set_uniform_f", {Num(scale), Num(3), Num(99), Num(99), Num(99), Num(99)});
    Builtin("shader_set_uniform_f", {Num(offset)}); // no value: nothing
    // Six floats fill three float2 elements, one per 16-byte register: 1, 2 at bytes 32 and 36, 3,
    // 4 at 48 and 52, 5, 6 at 64 and 68.
    Builtin("shader_set_uniform_f_array", {Num(weights), Numbers({1, 2, 3, 4, 5, 6})});
    Builtin("shader_set_uniform_f_array", {Num(vec3s), Numbers({7, 8, 9, 10})});
    // Fractions are cut towards zero, 3.9 to 3 and -4.9 to -4. The two-element array call after it
    // replaces the first two values and keeps the rest, giving 5, 6, 3, -4.
    Builtin("shader_set_uniform_i", {Num(ints), Num(1), Num(-2), Num(3.9), Num(-4.9)});
    Builtin("shader_set_uniform_i_array", {Num(ints), Numbers({5, 6})});
    std::vector<double> twenty;
    // Four more than the 16 floats the matrix holds; the surplus is dropped without an error.
    for (int i = 0; i < 20; ++i) twenty.push_back(i);
    Builtin("shader_set_uniform_matrix_array", {Num(matrix), Numbers(twenty)});

    const uint8_t* ps = Cpu(0, kPSConstants);
    EXPECT_EQ(F(ps, 0), 0.25f);
    EXPECT_EQ(F(ps, 12), 1.0f);
    EXPECT_EQ(F(ps, 16), 3.0f);
    EXPECT_EQ(F(ps, 20), 0.0f) << "nothing beyond the uniform's bytes";
    const uint32_t weightAt[] = {32, 36, 48, 52, 64, 68};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(F(ps, weightAt[k]), float(k + 1)) << k;
    // Bytes 40 to 47 are padding between elements 0 and 1 and must not receive the third float.
    EXPECT_EQ(F(ps, 40), 0.0f);
    EXPECT_EQ(F(ps, 80), 7.0f);
    EXPECT_EQ(F(ps, 88), 9.0f);
    EXPECT_EQ(F(ps, 96), 10.0f) << "the fourth float starts element 1";
    EXPECT_EQ(F(ps, 100), 0.0f);
    EXPECT_EQ((std::vector<int32_t>{I(ps, 112), I(ps, 116), I(ps, 120), I(ps, 124)}),
              (std::vector<int32_t>{5, 6, 3, -4}));
    const uint8_t* vs = Cpu(0, kVSExtra);
    // The u_offset call without a value left its bytes at zero.
    EXPECT_EQ(F(vs, 0), 0.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(F(vs, 32 + 4 * (4 * r + c)), float(c * 4 + r)) << "kind 1: transposed";

    // Only a draw uploads; then the device holds the CPU copy.
    EXPECT_EQ(F(Device(0, kPSConstants), 0), 0.0f);
    // The draw is what copies the changed buffers to the device. The comparisons below cover both
    // buffers in full, 160 and 96 bytes.
    Quad(0, 0);
    EXPECT_EQ(std::memcmp(Device(0, kPSConstants), ps, 160), 0);
    EXPECT_EQ(std::memcmp(Device(0, kVSExtra), vs, 96), 0);

    // The family's checks.
    struct Row {
        const char* builtin;
        std::vector<Value> args;
        const char* error;
    };
    // Four floats need 16 bytes, so the first buffer is one byte short and the second fits
    // exactly.
    const int32_t small = CreateBuffer(15, BUFFER_FIXED, 1), floats = CreateBuffer(16, BUFFER_FIXED, 1);
    ASSERT_GE(small, 0);
    ASSERT_GE(floats, 0);
    const float four[4] = {1.5f, 2.5f, 3.5f, 4.5f};
    // Written into the storage directly, which leaves the buffer's position at 0 for the check
    // further down.
    std::memcpy(GetIBuffer(floats)->data, four, 16);
    Value smallRef, floatsRef;
    Buffer_MakeRef(smallRef.get(), small);
    Buffer_MakeRef(floatsRef.get(), floats);
    // The array rows sit just past the limits: seven floats for three float2, five integers for
    // four, fifteen values for a matrix that needs sixteen, and an empty array.
    const Row rows[] = {
        {"shader_set_uniform_f_array", {Num(weights), Numbers({1, 2, 3, 4, 5, 6, 7})},
         "shader_set_uniform_f_array: Array too large for shader"},
        {"shader_set_uniform_i_array", {Num(ints), Numbers({1, 2, 3, 4, 5})},
         "shader_set_uniform_i_array: Array too large for shader"},
        {"shader_set_uniform_f_array", {Num(weights), Num(1)}, "Illegal argument type"},
        {"shader_set_uniform_i_array", {Num(ints), Numbers({})}, "Illegal array count"},
        {"shader_set_uniform_matrix_array", {Num(matrix), Numbers(std::vector<double>(15, 1))}, "Illegal array count"},
        {"shader_set_uniform_f_buffer", {Num(tint), smallRef, Num(0), Num(4)},
         "Illegal Buffer Count 4. Trying to read outside of the buffer."},
        {"shader_set_uniform_f_buffer", {Num(tint), floatsRef, Num(-1), Num(1)}, "Illegal Buffer Offset -1"},
    };
    for (const Row& r : rows) EXPECT_EQ(Builtin(r.builtin, r.args).error, r.error) << r.builtin;
    // The buffer goes through the checked reference reader: an index past the
    // table is an invalid reference; a freed slot inside it has no buffer.
    EXPECT_NE(Builtin("shader_set_uniform_f_buffer", {Num(tint), Num(77), Num(0), Num(1)})
                  .error.find("argument 2 invalid reference to (buffer) - requested 77"),
              std::string::npos);
    const int32_t freed = CreateBuffer(16, BUFFER_FIXED, 1);
    FreeBuffer(freed);
    // Freeing may or may not shrink the table. If it did, the index would count as past the table,
    // the case tested above, so the message for an empty slot is checked just when the index is
    // still inside.
    if (freed < Buffer_Count()) {
        EXPECT_EQ(Builtin("shader_set_uniform_f_buffer", {Num(tint), Num(freed), Num(0), Num(1)}).error,
                  "Illegal Buffer Index " + std::to_string(freed));
    }
    EXPECT_EQ(F(ps, 0), 0.25f) << "refused calls write nothing";
    EXPECT_TRUE(Builtin("shader_set_uniform_f_buffer", {Num(tint), floatsRef, Num(0), Num(4)}).error.empty());
    EXPECT_EQ((std::vector<float>{F(ps, 0), F(ps, 4), F(ps, 8), F(ps, 12)}), (std::vector<float>{1.5f, 2.5f, 3.5f, 4.5f}));
    EXPECT_EQ(GetIBuffer(floats)->position, 0) << "the buffer's position does not move";

    // shader_set_uniform_matrix takes the world matrix.
    float world[16];
    Matrix_Identity(world);
    // Elements 12 and 13 hold the x and y translation. Transposed, they become the last entries of
    // rows 0 and 1, at bytes 12 and 28 of the uniform.
    world[12] = 5;
    world[13] = 6;
    GR_Matrix_Set(MATRIX_WORLD, world);
    Builtin("shader_set_uniform_matrix", {Num(matrix)});
    EXPECT_EQ(F(vs, 32 + 12), 5.0f);
    EXPECT_EQ(F(vs, 32 + 16 + 12), 6.0f);
    // Puts the world matrix back, so the translation does not move what is drawn later.
    Matrix_Identity(world);
    GR_Matrix_Set(MATRIX_WORLD, world);

    // With no shader in effect, uploads are silent no-ops.
    Builtin("shader_reset", {Num(0)});
    EXPECT_TRUE(Builtin("shader_set_uniform_f", {Num(tint), Num(9)}).error.empty());
    // The value left by the buffer upload is still there, so the 9 went nowhere.
    EXPECT_EQ(F(ps, 0), 1.5f);
    FreeBuffer(small);
    FreeBuffer(floats);
}

// Checks by pixel that the shader in effect does the drawing, with two vertex layouts it can read
// and one it cannot, and that the built-in pair takes over after a reset and for partial clears.
TEST_F(Shaders, DrawingGoesThroughTheShaderInEffect)
{
    ASSERT_TRUE(shader_test::LoadShaders({shader_test::TestShader("sh_main")}));
    GR_Clear(0xFF000000u, 1.0f, 0, 1);
    Builtin("shader_set", {Num(0)});
    Builtin("shader_set_uniform_f", {Num(Handle("u_tint")), Num(1), Num(0.5), Num(0), Num(1)});
    // The quad spans x 0 to 16 and ends up at 32 to 48. Pixel (40, 8) is then inside it, while (8,
    // 8), where it would have been, keeps the clear colour.
    Builtin("shader_set_uniform_f", {Num(Handle("u_offset")), Num(32), Num(0)});
    Quad(0, 0);
    const uint32_t moved = FramePixel(40, 8);
    // Red is in the low byte. White times the tint (1, 0.5, 0) gives 255, about 127.5 and 0; the
    // tolerance allows either rounding of the half.
    EXPECT_EQ(moved & 0xFF, 255u);
    EXPECT_NEAR(double((moved >> 8) & 0xFF), 127.5, 1.0);
    EXPECT_EQ((moved >> 16) & 0xFF, 0u);
    EXPECT_EQ(FramePixel(8, 8), 0xFF000000u) << "the shader moved the quad";
    // The 24-byte layout carries what the shader reads too.
    auto* v = static_cast<V24*>(GR_VertexBatch_Reserve(PR_TRIANGLESTRIP, nullptr, VF_TEXTURE_COLOUR_POSITION, 4));
    // Texture coordinates, then colour, then position. The rows at y 32 to 48 keep this quad clear
    // of the first, and the same offset puts its middle at (40, 40).
    v[0] = V24{0, 0, 0xFFFFFFFFu, 0, 32, 0};
    v[1] = V24{0, 0, 0xFFFFFFFFu, 16, 32, 0};
    v[2] = V24{0, 0, 0xFFFFFFFFu, 0, 48, 0};
    v[3] = V24{0, 0, 0xFFFFFFFFu, 16, 48, 0};
    GR_VertexBatch_Flush();
    EXPECT_EQ(FramePixel(40, 40), moved);
    // A format without the shader's colour input has no layout: one message per format.
    ASSERT_TRUE(VertexFormat_Begin());
    // Position alone is three floats, 12 bytes a vertex, which makes the 36 bytes cleared for
    // three vertices below.
    ASSERT_TRUE(VertexFormat_Add(VT_FLOAT3, VU_POSITION));
    const uint32_t format = VertexFormat_End();
    console.clear();
    // Drawn twice with the same format, since a message per draw would show up only on the second.
    for (int k = 0; k < 2; ++k) {
        void* at = GR_VertexBatch_Reserve(PR_TRIANGLELIST, nullptr, format, 3);
        std::memset(at, 0, 36);
        GR_VertexBatch_Flush();
    }
    const char* mismatch = "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n";
    // Equal first and last positions mean the text is not repeated.
    EXPECT_EQ(console.find(mismatch), console.rfind(mismatch));
    EXPECT_TRUE(ConsoleHas("Draw failed due to invalid input layout\n"));
    // Back to the built-in shaders.
    Builtin("shader_reset", {Num(0)});
    // The green quad lands at its own position in its own colour, so neither offset nor tint is
    // applied any more.
    Quad(0, 0, 0xFF00FF00u);
    EXPECT_EQ(FramePixel(8, 8), 0xFF00FF00u);
    // A partial clear draws with the built-in pair and leaves the shader in effect.
    Builtin("shader_set", {Num(0)});
    // A viewport and scissor smaller than the target make the clear a partial one. They are opened
    // up again before the pixel is read.
    GR_SetViewportAndScissor(0, 0, 32, 32);
    GR_Clear(0xFF0000FFu, 1.0f, 0, 1);
    GR_SetViewportAndScissor(0, 0, kSide, kSide);
    // This pixel was green from the quad before, so red shows that the clear reached it.
    EXPECT_EQ(FramePixel(8, 8), 0xFF0000FFu);
    EXPECT_EQ(Shader_InEffect(), Shader_FromIndex(0));
}

// Stops and restarts the device under a loaded shader. The device objects go and are made again,
// while the table, the handles, the uniform values and the selected shader carry over.
TEST_F(Shaders, ProgramsComeBackWithANewDevice)
{
    ASSERT_TRUE(shader_test::LoadShaders({shader_test::TestShader("sh_main")}));
    Builtin("shader_set", {Num(0)});
    Builtin("shader_set_uniform_f", {Num(Handle("u_tint")), Num(0), Num(0), Num(1), Num(1)});
    // The frame opened by SetUp has to end before the device goes away; a new one is begun after
    // the restart.
    GR_EndFrame(false);
    Stop();
    EXPECT_EQ(Program(0)->vertexShader, nullptr);
    // Handle 6 is u_tint, valid before the stop and valid again after the start.
    EXPECT_FALSE(Shader_SetUniformF(6, 1, 0, 0, 0, 0)) << "no uniforms while there is no device";
    ASSERT_TRUE(Start());
    ASSERT_TRUE(GR_BeginFrame());
    EXPECT_NE(Program(0)->vertexShader, nullptr);
    EXPECT_EQ(Handle("u_tint"), 6);
    // Byte 8 is the third component, the blue 1 set before the restart.
    EXPECT_EQ(F(Cpu(0, kPSConstants), 8), 1.0f) << "the uniform values are kept";
    GR_Clear(0xFF000000u, 1.0f, 0, 1);
    Quad(0, 0);
    // White times a tint of pure blue. No shader_set was made since the restart, so the shader is
    // still in effect and its kept values reached the new device.
    EXPECT_EQ(FramePixel(8, 8), 0xFFFF0000u);
}

// A constant buffer's size comes from the file: one larger than the device
// offers is refused before anything of its size is allocated.
TEST_F(Shaders, OversizedBuffersAreRefusedBeforeTheirCopiesAreMade)
{
    // Each pass enlarges the first buffer of one stage and leaves the other stage good, so both
    // size checks are exercised separately.
    for (const bool pixel : {false, true}) {
        SCOPED_TRACE(pixel ? "pixel" : "vertex");
        DataFile::ShaderDesc big = shader_test::TestShader("sh_big");
        (pixel ? big.pixel : big.vertex)->buffers[0].size = kShaderMaxBufferBytes * 256;
        // Reset after the description is built, so the probe sees the load alone. The file stores
        // the size as a number, so the large value by itself makes no large image.
        AllocationProbe_ResetLargest();
        ASSERT_TRUE(shader_test::LoadShaders({big}));
        // The oversized buffer is 256 times the limit; copying it even once would push the largest
        // allocation far above this bound.
        EXPECT_LE(AllocationProbe_Largest(), size_t(kShaderMaxBufferBytes));
        EXPECT_EQ(Builtin("shader_is_compiled", {Num(0)}).number, 0);
    }
}

// Covers sampler lookup by name, the two kinds of texture number the builtins accept (a texture id
// and a page-entry handle), and which stage each binding reaches.
TEST_F(Shaders, SamplersBindToTheirStages)
{
    ASSERT_TRUE(shader_test::LoadShaders({shader_test::TestShader("sh_main")}));
    // The reflected name is "sampler__u_extra"; the prefix is dropped for lookup, and the result
    // is the stage, not a position in the sampler table.
    EXPECT_EQ(Builtin("shader_get_sampler_index", {Num(0), Str("u_extra")}).number, 3);
    EXPECT_EQ(Builtin("shader_get_sampler_index", {Num(0), Str("hv_BaseTexture")}).number, 2);
    EXPECT_EQ(Builtin("shader_get_sampler_index", {Num(0), Str("u_none")}).number, -1);
    EXPECT_EQ(Builtin("shader_get_sampler_index", {Num(4), Str("u_extra")}).error, "Illegal shader handle");
    // Four pixels serve both sizes, 2 x 2 and 4 x 1, and take 16 bytes either way. The unequal
    // sides give texel sizes of 1/2, 1/4 and 1, so mixing up width and height would show.
    const std::vector<uint32_t> green(4, 0xFF00FF00u), red(4, 0xFF0000FFu);
    const int32_t greenId = Texture_CreateFromData(2, 2, reinterpret_cast<const uint8_t*>(green.data()), 16, 6);
    const int32_t redId = Texture_CreateFromData(4, 1, reinterpret_cast<const uint8_t*>(red.data()), 16, 6);
    TexturePageEntry entry{};
    // The entry points at the red texture, so its handle must lead to the same texture as the id
    // does.
    entry.texture = int16_t(redId);
    const double redHandle = TPE_Handle(TPE_Add(entry));
    EXPECT_EQ(Builtin("texture_get_texel_width", {Num(greenId)}).number, 0.5);
    EXPECT_EQ(Builtin("texture_get_texel_height", {Num(redHandle)}).number, 1.0);
    EXPECT_EQ(Builtin("texture_get_texel_width", {Num(redHandle)}).number, 0.25);
    EXPECT_EQ(Builtin("texture_get_texel_width", {Num(123456789)}).number, 1.0) << "not a texture: the default";

    Builtin("shader_set", {Num(0)});
    EXPECT_EQ(Shader_BaseTextureStage(), 2);
    // Uniforms start at zero, which would multiply every colour to black; a tint of ones lets the
    // texel through unchanged.
    Builtin("shader_set_uniform_f", {Num(Handle("u_tint")), Num(1), Num(1), Num(1), Num(1)});
    Builtin("texture_set_stage", {Num(3), Num(greenId)});
    EXPECT_EQ(GR_StageTexture(3), Texture_GetEntry(greenId)->texture);
    Quad(0, 0);
    EXPECT_EQ(FramePixel(8, 8), 0xFF00FF00u);
    Builtin("texture_set_stage", {Num(3), Num(redHandle)});
    EXPECT_EQ(GR_StageTexture(3), Texture_GetEntry(redId)->texture);
    // Numbers that name neither a texture nor an entry bind nothing and touch no memory.
    for (double junk : {123456789.0, 1073741824.0 + 999, 5e12}) {
        // The last value does not fit in 32 bits. In each case the stage keeps the red texture
        // bound before the loop.
        Builtin("texture_set_stage", {Num(3), Num(junk)});
        EXPECT_EQ(GR_StageTexture(3), Texture_GetEntry(redId)->texture) << junk;
    }
    // Each quad goes to a fresh place, so its pixel cannot be left over from the one before.
    Quad(16, 0);
    EXPECT_EQ(FramePixel(24, 8), 0xFF0000FFu);
    // -1 empties the stage. The pixel shader then takes 1.0 in place of the texel, so the next
    // quad comes out white.
    Builtin("texture_set_stage", {Num(3), Num(-1)});
    EXPECT_EQ(GR_StageTexture(3), nullptr);
    Quad(32, 0);
    EXPECT_EQ(FramePixel(40, 8), 0xFFFFFFFFu);
    // The batch binds its texture on the shader's base-texture stage.
    GRTexture* t = Texture_GetEntry(greenId)->texture;
    // The texture travels with the batch and is bound at the flush, on stage 2 rather than 0
    // because the shader's hv_BaseTexture sits there.
    auto* v = static_cast<V24*>(GR_VertexBatch_Reserve(PR_TRIANGLELIST, t, VF_TEXTURE_COLOUR_POSITION, 3));
    v[0] = V24{0, 0, 0xFFFFFFFFu, 0, 40, 0};
    v[1] = V24{1, 0, 0xFFFFFFFFu, 8, 40, 0};
    v[2] = V24{0, 1, 0xFFFFFFFFu, 0, 48, 0};
    GR_VertexBatch_Flush();
    EXPECT_EQ(GR_StageTexture(2), t);
}

// An array of short elements takes whole elements only, each in a register of
// its own: less than one element, or more elements than its registers hold,
// is dropped with a line naming the uniform.
TEST_F(Shaders, ShortElementArraysRefuseTooLittleOrTooMuchData)
{
    ASSERT_TRUE(shader_test::LoadShaders({shader_test::TestShader("sh_main")}));
    Builtin("shader_set", {Num(0)});
    // Brings the selected shader into effect before the uniform functions are called directly
    // instead of through the builtins.
    Shader_ApplyPending();
    const int32_t weights = int32_t(Handle("u_weights")); // three float2 elements at 32
    const uint8_t* ps = Cpu(0, kPSConstants);
    console.clear();
    // One float is half a float2 element. The call still returns true: the console line is what
    // tells that the data was dropped.
    EXPECT_TRUE(Shader_SetUniformF(weights, 1, 5, 0, 0, 0));
    EXPECT_TRUE(ConsoleHas("Trying to set too little data for shader uniform u_weights...\n"));
    float sixteen[16];
    // Starts at 1, so a stray write of the first value could not pass for the zero expected below.
    for (int i = 0; i < 16; ++i) sixteen[i] = float(i + 1);
    console.clear();
    EXPECT_TRUE(Shader_SetUniformMatrices(weights, 1, sixteen)); // eight elements into three
    EXPECT_TRUE(ConsoleHas("Trying to set too much data for shader uniform u_weights...\n"));
    // Steps over all ten floats from 32 to 68, the padding between elements included.
    for (uint32_t at = 32; at < 72; at += 4) EXPECT_EQ(F(ps, at), 0.0f) << "nothing written at " << at;
    // Three floats: element 0, then the third float begins element 1.
    console.clear();
    // Unlike the calls above this one is accepted: 7 and 8 fill element 0, 9 goes to byte 48, and
    // byte 52, the unsupplied half of element 1, keeps its zero.
    EXPECT_TRUE(Shader_SetUniformF(weights, 3, 7, 8, 9, 0));
    EXPECT_EQ(console, "");
    EXPECT_EQ((std::vector<float>{F(ps, 32), F(ps, 36), F(ps, 40), F(ps, 48), F(ps, 52)}),
              (std::vector<float>{7, 8, 0, 9, 0}));
}

// The graphics start-up binds the batch's textures on stage 0 again, whatever
// stage the shader in effect before it named.
TEST_F(Shaders, TheGraphicsStartUpBindsOnStageZeroAgain)
{
    ASSERT_TRUE(shader_test::LoadShaders({shader_test::TestShader("sh_main")}));
    Builtin("shader_set", {Num(0)});
    // Without this the final 0 would prove nothing, since 0 is also the stage when no shader is in
    // effect.
    ASSERT_EQ(Shader_BaseTextureStage(), 2);
    GR_EndFrame(false);
    Stop();
    ASSERT_TRUE(Start());
    EXPECT_EQ(Shader_BaseTextureStage(), 0);
}

// Sets fog, alpha test and lights first, then selects shaders and reads the built-in uniforms from
// their buffers. sh_a is of kind 1 and sh_b of kind 0, which differ in how matrices are stored.
TEST_F(Shaders, BuiltinUniformsFollowEveryShaderChange)
{
    ASSERT_TRUE(shader_test::LoadShaders({shader_test::TestShader("sh_a", 1), shader_test::TestShader("sh_b", 0)}));
    RenderStateManager& r = g_RenderStateManager;
    r.SetRenderState(RS_FOGENABLE, 1);
    r.SetRenderState(RS_FOGCOLOR, 0x336699);
    // Render states are 32-bit words, so the distances go in as float bits. A range of 10 to 30
    // makes the reciprocal 1 / 20.
    r.SetRenderState(RS_FOGSTART, FloatBits(10));
    r.SetRenderState(RS_FOGEND, FloatBits(30));
    r.SetRenderState(RS_ALPHATESTENABLE, 1);
    r.SetRenderState(RS_ALPHAREF, 51);
    // The direction reaches the shader normalised and negated, with the enabled factor as fourth
    // component: (0, 0, 2) becomes (0, 0, -1, 1).
    Builtin("draw_light_define_direction", {Num(0), Num(0), Num(0), Num(2), Num(0x0000FF)});
    Builtin("draw_light_enable", {Num(0), Num(1)});
    // Defined but left disabled until later in the test, to show how the enabled factor acts on
    // the range.
    Builtin("draw_light_define_point", {Num(3), Num(10), Num(20), Num(30), Num(100), Num(0x00FF00)});
    Builtin("draw_light_define_ambient", {Num(0x80402010)});
    Builtin("draw_set_lighting", {Num(1)});

    Builtin("shader_set", {Num(0)});
    const uint8_t* vs = Cpu(0, kVSExtra);
    EXPECT_EQ(F(vs, 16), 10.0f);
    EXPECT_EQ(F(vs, 20), 1.0f / 20.0f);
    EXPECT_EQ(I(vs, 24), 1);
    const uint8_t* ps = Cpu(0, kPSConstants);
    // Colours keep red in the low byte, so 0x336699 unpacks to 0x99, 0x66, 0x33; the missing top
    // byte gives an alpha of 0.
    EXPECT_EQ((std::vector<float>{F(ps, 128), F(ps, 132), F(ps, 136), F(ps, 140)}),
              (std::vector<float>{0x99 * (1.0f / 255.0f), 0x66 * (1.0f / 255.0f), 0x33 * (1.0f / 255.0f), 0.0f}));
    EXPECT_EQ(I(ps, 144), 1);
    EXPECT_EQ(F(ps, 148), 51 / 255.0f);
    EXPECT_EQ(I(ps, 152), 1);
    EXPECT_EQ(I(ps, 156), 1);
    const uint8_t* lights = Cpu(0, kPSLights);
    EXPECT_EQ((std::vector<float>{F(lights, 0), F(lights, 4), F(lights, 8), F(lights, 12)}),
              (std::vector<float>{0, 0, -1, 1}));
    // Each light takes 16 bytes in an array, so light 3 is 48 bytes into it; the position array
    // itself begins at 128.
    EXPECT_EQ((std::vector<float>{F(lights, 128 + 48), F(lights, 132 + 48), F(lights, 136 + 48), F(lights, 140 + 48)}),
              (std::vector<float>{10, 20, 30, 0}))
        << "a disabled light's range is multiplied by 0";
    EXPECT_EQ(F(lights, 256), 1.0f);
    EXPECT_EQ(F(lights, 256 + 48 + 4), 1.0f);
    EXPECT_EQ((std::vector<float>{F(lights, 384), F(lights, 388), F(lights, 392), F(lights, 396)}),
              (std::vector<float>{0x10 / 255.0f, 0x20 / 255.0f, 0x40 / 255.0f, 0x80 / 255.0f}));
    float m[5][16];
    for (int i = 0; i < 5; ++i) GR_Matrix_Get(i, m[i]);
    const uint8_t* a = Cpu(0, kVSMatrices);
    // Index k runs along the stored matrix while the source is read by columns: k = 1 expects
    // m[4][4], k = 4 expects m[4][1].
    for (int k = 0; k < 16; ++k) EXPECT_EQ(F(a, 256 + 4 * k), m[4][(k % 4) * 4 + k / 4]) << "kind 1: transposed";

    // Changes after the apply reach the next shader that takes effect.
    r.SetRenderState(RS_FOGCOLOR, 0x0000FF);
    // Light 3 is now enabled, so its range appears as 100 in the shader selected next.
    Builtin("draw_light_enable", {Num(3), Num(1)});
    Builtin("shader_set", {Num(1)});
    const uint8_t* psB = Cpu(1, kPSConstants);
    EXPECT_EQ(F(psB, 128), 1.0f);
    EXPECT_EQ(F(Cpu(1, kPSLights), 128 + 48 + 12), 100.0f);
    const uint8_t* b = Cpu(1, kVSMatrices);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(F(b, 256 + 4 * k), m[4][k]) << "other kinds: as they are";
    EXPECT_EQ(F(ps, 128), 0x99 * (1.0f / 255.0f)) << "a shader not in effect keeps what it had";
    // Selecting the first shader again refreshes its built-in uniforms, the fog colour changed
    // meanwhile among them.
    Builtin("shader_set", {Num(0)});
    EXPECT_EQ(F(ps, 128), 1.0f);

    // Matrices set while a shader is in effect reach it at once.
    float world[16];
    Matrix_Identity(world);
    world[12] = 5;
    GR_Matrix_Set(MATRIX_WORLD, world);
    // The world matrix is the third in the buffer, at byte 128. The x translation, source element
    // 12, is at byte 12 of the transposed form, and no shader_set was needed to get it there.
    EXPECT_EQ(F(a, 128 + 12), 5.0f);
    Matrix_Identity(world);
    GR_Matrix_Set(MATRIX_WORLD, world);
}

// Checks the light builtins by themselves, with no shader loaded: defaults, argument errors, and
// what draw_light_get returns after each kind of definition.
TEST_F(Shaders, LightBuiltins)
{
    // 0xFF000000 as a number: opaque black.
    EXPECT_EQ(Builtin("draw_light_get_ambient", {}).number, 4278190080.0);
    EXPECT_EQ(Builtin("draw_get_lighting", {}).number, 0);
    const char* range = "Light index out of range - must be between 0 and 7 (inclusive)";
    EXPECT_EQ(Builtin("draw_light_define_direction", {Num(8), Num(0), Num(0), Num(1), Num(0)}).error, range);
    EXPECT_EQ(Builtin("draw_light_define_direction", {Num(-1), Num(0), Num(0), Num(1), Num(0)}).error, range);
    EXPECT_EQ(Builtin("draw_light_define_point", {Num(8), Num(0), Num(0), Num(1), Num(1), Num(0)}).error, range);
    EXPECT_EQ(Builtin("draw_light_enable", {Num(8), Num(1)}).error, range);
    EXPECT_FALSE(Builtin("draw_light_define_point", {Num(1), Num(0)}).error.empty()) << "too few arguments are refused";
    EXPECT_EQ(Builtin("draw_light_get", {}).error, "draw_light_get() - wrong number of arguments - should take light index");
    EXPECT_EQ(Builtin("draw_light_get", {Num(9)}).error, "draw_light_get() - light index out of range");

    Builtin("draw_light_define_direction", {Num(2), Num(0), Num(0), Num(2), Num(0x0000FF)});
    // The items are enabled, 0 for a directional or 1 for a point light, x, y, z, range and
    // colour. The direction comes back normalised but not negated, a directional light has 1 in
    // the range place, and the colour gains a full alpha.
    EXPECT_EQ(Builtin("draw_light_get", {Num(2)}).items, (std::vector<double>{0, 0, 0, 0, 1, 1, 0xFF0000FFu}));
    EXPECT_EQ(Light_Table().vector[2][2], 1.0f) << "the built-in constants get the direction as given, normalised";
    Builtin("draw_light_define_point", {Num(3), Num(10), Num(20), Num(30), Num(100), Num(0xFFFFFF)});
    EXPECT_EQ(Builtin("draw_light_get", {Num(3)}).items, (std::vector<double>{0, 1, 10, 20, 30, 100, 0xFFFFFFFFu}));
    Builtin("draw_light_enable", {Num(5), Num(1)});
    // Enabled without having been defined. -0.0 compares equal to 0.0, so the sign of the zeros is
    // not tested here.
    EXPECT_EQ(Builtin("draw_light_get", {Num(5)}).items, (std::vector<double>{1, 0, -0.0, -0.0, -0.0, 1, 0}));
    Builtin("draw_light_define_direction", {Num(5), Num(1), Num(0), Num(0), Num(0)});
    EXPECT_EQ(Builtin("draw_light_get", {Num(5)}).items[0], 1) << "redefining keeps the enabled factor";
    Builtin("draw_light_define_ambient", {Num(0x00123456)});
    // 0x00123456 as a number. Ambient keeps the top byte it was given, unlike the light colours
    // above.
    EXPECT_EQ(Builtin("draw_light_get_ambient", {}).number, 1193046);
    Builtin("draw_set_lighting", {Num(1)});
    EXPECT_EQ(Builtin("draw_get_lighting", {}).number, 1);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_LIGHTING), 1u);
}

// The lit scene drawn with the light builtins matches the one drawn with the
// built-in light constants set directly, pixel for pixel.
TEST_F(Shaders, LightsReachTheBuiltInLitShader)
{
    // Both passes draw through this one lambda, so a difference between the frames can only come
    // from the lighting.
    auto scene = [] {
        GR_Clear(0xFF000000u, 1.0f, 0, 1);
        // A strip of 16 x 16 whose four normals point along z. Its sign decides whether the
        // surface faces a light shining towards positive z.
        auto quad = [](float x0, float nz, uint32_t colour) {
            auto* v = static_cast<V36*>(
                GR_VertexBatch_Reserve(PR_TRIANGLESTRIP, nullptr, VF_POSITION_NORMAL_COLOUR_TEXTURE, 4));
            v[0] = V36{x0, 0, 0, 0, 0, nz, colour, 0, 0};
            v[1] = V36{x0 + 16, 0, 0, 0, 0, nz, colour, 0, 0};
            v[2] = V36{x0, 16, 0, 0, 0, nz, colour, 0, 0};
            v[3] = V36{x0 + 16, 16, 0, 0, 0, nz, colour, 0, 0};
            GR_VertexBatch_Flush();
        };
        quad(0, -1, 0xFF204080);  // faces the light
        quad(16, 1, 0xFF204080);  // faces away: ambient only
        quad(40, -1, 0xFF808080); // lit by the point light near it
    };
    Builtin("draw_set_lighting", {Num(1)});
    Builtin("draw_light_define_ambient", {Num(0x102030)});
    // A length of 3 is meant to make no difference after normalising; the direct calls further
    // down pass length 1 and must match.
    Builtin("draw_light_define_direction", {Num(0), Num(0), Num(0), Num(3), Num(0xFFFFFF)});
    Builtin("draw_light_enable", {Num(0), Num(1)});
    Builtin("draw_light_define_point", {Num(1), Num(48), Num(8), Num(-10), Num(20), Num(0x00FF00)});
    Builtin("draw_light_enable", {Num(1), Num(1)});
    scene();
    const uint32_t lit = FramePixel(8, 8);
    // Facing the light squarely gives the full vertex colour, with ambient added on top: 0x80 +
    // 0x30 for red. The point light has a range of 20 and is more than 30 away from this quad.
    EXPECT_NEAR(double(lit & 0xFF), 0x80 + 0x30, 1.0);
    EXPECT_NEAR(double((lit >> 8) & 0xFF), 0x40 + 0x20, 1.0);
    EXPECT_NEAR(double((lit >> 16) & 0xFF), 0x20 + 0x10, 1.0);
    EXPECT_EQ(FramePixel(24, 8), Rgba(0x30, 0x20, 0x10));
    EXPECT_GT((FramePixel(48, 8) >> 8) & 0xFF, 0x80u + 0x20u - 2u) << "green from the point light";
    // The whole frame is kept, as the reference for the pass made with direct calls.
    const std::vector<uint32_t> viaBuiltins = Frame();

    // Clears what the builtins set, so the second pass cannot match merely by inheriting it.
    Light_Reset();
    GR_SetLighting(0);
    scene();
    // The unlit frame must differ, or the equality at the end would hold even if lighting had no
    // effect.
    EXPECT_NE(Frame(), viaBuiltins) << "unlit";
    GR_SetLighting(1);
    GR_Light_SetAmbient(0x102030);
    GR_Light_SetDirectional(0, 0, 0, 1, 0xFFFFFF);
    GR_Light_Enable(0, true);
    GR_Light_SetPoint(1, 48, 8, -10, 20, 0x00FF00);
    GR_Light_Enable(1, true);
    scene();
    EXPECT_EQ(Frame(), viaBuiltins);
}

} // namespace shader_tests
