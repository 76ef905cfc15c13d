// Draws that share what the device records for them: a draw in unchanged
// state reuses its record, so constant bytes written between draws must still
// reach the next one; and draws whose vertices all lie beyond the guard band
// are dropped before shading, which must change nothing but the work.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_harness.h"

namespace draw_record_test {

// Clip position = (x, y, z, 1) x the row-major matrix at byte 0 of slot 0.
void VsMatrix(const gpu::ShaderConstants& c, const float* in, float* out, int count)
{
    // A missing or undersized buffer leaves the matrix all zero, so each vertex comes out at (0,
    // 0, 0, 0), w included, rather than the shader reading past the bound bytes.
    float m[16] = {};
    if (c.data[0] && c.size[0] >= sizeof m) std::memcpy(m, c.data[0], sizeof m);
    // Both sides step eight floats a vertex, four of position and four of colour. in[3] is never
    // read: the fourth matrix row is added whole, which is what makes the input w count as 1.
    for (int i = 0; i < count; ++i, in += 8, out += 8) {
        for (int j = 0; j < 4; ++j) out[j] = in[0] * m[j] + in[1] * m[4 + j] + in[2] * m[8 + j] + m[12 + j];
        std::memcpy(out + 4, in + 4, sizeof(float) * 4);
    }
}

// The varying colour times the float4 at byte 0 of slot 0.
void PsTinted(const gpu::PixelContext& c, gpu::PixelSpan& s)
{
    // Without a large enough constant buffer the tint stays white and the colour passes through
    // unchanged.
    float tint[4] = {1, 1, 1, 1};
    if (c.constants.data[0] && c.constants.size[0] >= sizeof tint) std::memcpy(tint, c.constants.data[0], sizeof tint);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < s.count; ++i) s.out[ch][i] = s.in[ch][i] * tint[ch];
}

const gpu::VertexShaderCode kVsPlain{"matrix", VsMatrix, 2, {{"POSITION", 0}, {"COLOR", 0}}, 4};
// Same function and inputs as kVsPlain, plus two trailing arguments that declare where the matrix
// lies. As both shaders compute the same thing, a difference between their results comes from what
// the device does with the declaration.
const gpu::VertexShaderCode kVsDeclared{"matrix_declared", VsMatrix, 2, {{"POSITION", 0}, {"COLOR", 0}}, 4, 0, 0};
const gpu::PixelShaderCode kPsTinted{"tinted", PsTinted, 4};

// 28 bytes with no padding, colour at byte 12. Stage's input layout spells out these offsets while
// Draw takes its stride from sizeof, so moving a field means changing the layout too.
struct In {
    float x, y, z;
    float r, g, b, a;
};

// A 64 x 64 target drawn through the matrix shader (declaring its matrix or not) and the tinted pixel shader.
class Stage {
public:
    Stage(bool declared, bool perspective)
    {
        gpu::Device& d = rig_.Device();
        d.CreateVertexShader(declared ? kVsDeclared : kVsPlain, &vs_);
        d.CreatePixelShader(kPsTinted, &ps_);
        const gpu::InputElementDesc layout[] = {
            {"POSITION", 0, gpu::DXGI_FORMAT_R32G32B32_FLOAT, 0, 0},
            {"COLOR", 0, gpu::DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 12},
        };
        // Built against kVsPlain but used with either shader, which works because their input
        // lists are the same.
        EXPECT_EQ(d.CreateInputLayout(layout, 2, kVsPlain, &layout_), gpu::S_OK);
        // Pixels to clip space, with w growing slowly along x when in perspective (the drop must follow w too).
        const float m[16] = {1.0f / 32, 0, 0, perspective ? 1.0f / 4096 : 0.0f, 0, -1.0f / 32, 0, 0, 0, 0, 1, 0,
                             -1, 1, 0, 1};
        // Pixel x maps to x / 32 - 1 and y to 1 - y / 32, so (0, 0) becomes (-1, 1) and (64, 64)
        // becomes (1, -1) before the divide by w. In perspective w is 1 + x / 4096: about 1.016 at
        // the right edge, but about -243 at x = -1000000. Clip x there is about -31251, and
        // dividing would give about +128.5, on the right of the target instead of the left.
        vsConstants_ = ConstantBuffer(m, sizeof m, gpu::D3D11_USAGE_DEFAULT);
        const float white[4] = {1, 1, 1, 1};
        psConstants_ = ConstantBuffer(white, sizeof white, gpu::D3D11_USAGE_DYNAMIC);
        // The constant buffers are bound only here. The setters rewrite their bytes in place and
        // Draw does not bind them again, so new constants reach a draw with no new binding to
        // announce them.
        gpu::Buffer* vsList[] = {vsConstants_.get()};
        gpu::Buffer* psList[] = {psConstants_.get()};
        rig_.Context().VSSetConstantBuffers(0, 1, vsList);
        rig_.Context().PSSetConstantBuffers(0, 1, psList);
        rig_.Clear(0);
    }

    std::shared_ptr<gpu::Buffer> ConstantBuffer(const void* bytes, uint32_t size, gpu::Usage usage)
    {
        gpu::BufferDesc b;
        b.byteWidth = size;
        b.usage = usage;
        b.bindFlags = gpu::D3D11_BIND_CONSTANT_BUFFER;
        b.cpuAccessFlags = usage == gpu::D3D11_USAGE_DYNAMIC ? gpu::D3D11_CPU_ACCESS_WRITE : 0;
        const gpu::SubresourceData init{bytes, 0, 0};
        std::shared_ptr<gpu::Buffer> buffer;
        EXPECT_EQ(rig_.Device().CreateBuffer(b, &init, &buffer), gpu::S_OK);
        return buffer;
    }

    // The primitives the draw set up.
    uint64_t Draw(gpu::PrimitiveTopology topology, const std::vector<In>& vertices)
    {
        gpu::BufferDesc b;
        b.byteWidth = uint32_t(vertices.size() * sizeof(In));
        b.bindFlags = gpu::D3D11_BIND_VERTEX_BUFFER;
        const gpu::SubresourceData init{vertices.data(), 0, 0};
        // Each call makes a new vertex buffer; the member keeps it alive after the return, until
        // the next draw replaces it.
        EXPECT_EQ(rig_.Device().CreateBuffer(b, &init, &vertices_), gpu::S_OK);
        gpu::Context& c = rig_.Context();
        gpu::Buffer* buffers[] = {vertices_.get()};
        const uint32_t stride = sizeof(In), offset = 0;
        c.IASetVertexBuffers(0, 1, buffers, &stride, &offset);
        c.IASetInputLayout(layout_.get());
        c.IASetPrimitiveTopology(topology);
        c.VSSetShader(vs_.get());
        c.PSSetShader(ps_.get());
        // The context's counter runs on from draw to draw, so the difference belongs to this draw
        // alone.
        const uint64_t before = c.PrimitiveCount();
        c.Draw(uint32_t(vertices.size()), 0);
        return c.PrimitiveCount() - before;
    }

    void SetMatrix(const float* m) { rig_.Context().UpdateSubresource(vsConstants_.get(), 0, nullptr, m, 0, 0); }
    void SetTintByUpdate(const float* tint) { rig_.Context().UpdateSubresource(psConstants_.get(), 0, nullptr, tint, 0, 0); }
    void SetTintByMap(const float* tint)
    {
        gpu::MappedSubresource m;
        // A discarding map leaves the old contents undefined, so all 16 bytes are written. A
        // failed ASSERT_EQ leaves only this helper, not the calling test, and needs a void
        // function; Draw and ConstantBuffer return values and so use EXPECT_EQ.
        ASSERT_EQ(rig_.Context().Map(psConstants_.get(), 0, gpu::D3D11_MAP_WRITE_DISCARD, 0, &m), gpu::S_OK);
        std::memcpy(m.data, tint, sizeof(float) * 4);
        rig_.Context().Unmap(psConstants_.get(), 0);
    }

    gpu_test::Rig& Rig() { return rig_; }

private:
    // Declared first so that it is destroyed last, after the stage has let go of the shaders,
    // layout and buffers made from its device.
    gpu_test::Rig rig_;
    std::shared_ptr<gpu::VertexShader> vs_;
    std::shared_ptr<gpu::PixelShader> ps_;
    std::shared_ptr<gpu::InputLayout> layout_;
    std::shared_ptr<gpu::Buffer> vsConstants_, psConstants_, vertices_;
};

In P(float x, float y) { return In{x, y, 0.5f, 0.2f, 0.6f, 1.0f, 1.0f}; }

std::vector<In> Quad(float x0, float y0, float x1, float y1)
{
    // Top left, top right, bottom left, then bottom left, top right, bottom right: two triangles
    // sharing a diagonal. The sprite cases below depend on this order.
    return {P(x0, y0), P(x1, y0), P(x0, y1), P(x0, y1), P(x1, y0), P(x1, y1)};
}

TEST(DrawRecord, ConstantBytesWrittenBetweenDrawsReachTheNextDraw)
{
    Stage stage(false, false);
    const float green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
    // Drawn with the constructor's white tint. The three quads stand side by side, so each keeps
    // the result of its own draw; a stale tint would leave 0xFFFF9933 in the second as well.
    stage.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Quad(0, 0, 16, 16));
    stage.SetTintByUpdate(green);
    stage.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Quad(16, 0, 32, 16));
    stage.SetTintByMap(blue);
    stage.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Quad(32, 0, 48, 16));
    // 0.2, 0.6, 1.0 as bytes: 51, 153, 255; the tints keep one channel each.
    EXPECT_EQ(stage.Rig().Pixel(8, 8), 0xFFFF9933u);
    // Red is the lowest byte and alpha the highest, so green 153 alone with full alpha reads
    // 0xFF009900.
    EXPECT_EQ(stage.Rig().Pixel(24, 8), 0xFF009900u);
    EXPECT_EQ(stage.Rig().Pixel(40, 8), 0xFFFF0000u);
}

std::vector<In> Concat(std::vector<In> a, const std::vector<In>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DrawRecord, DrawsBeyondTheGuardBandChangeNothingButTheWork)
{
    // Floats near a million are 1/16 apart, so small offsets such as -far + 9 stay exact and the
    // far shapes keep their area.
    const float far = 1.0e6f, nan = std::numeric_limits<float>::quiet_NaN();
    // 'drawn' says whether the draw sets up at least one primitive.
    struct Case {
        const char* what;
        gpu::PrimitiveTopology topology;
        std::vector<In> vertices;
        bool drawn;
    };
    // The triangle across the whole target has no vertex on it and still covers it, so finding
    // every vertex outside is not enough to drop a draw: they must all lie beyond the same side.
    const std::vector<Case> cases = {
        {"triangles far left", gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Quad(-far, 10, -far + 30, 40), false},
        {"triangles far below", gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Quad(10, far, 40, far + 9), false},
        {"one corner on the target", gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         {P(-far, 0), P(-far, 60), P(20, 30)}, true},
        {"across the whole target", gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         {P(-far, -far), P(far, -far), P(0, far)}, true},
        {"lines far above", gpu::D3D11_PRIMITIVE_TOPOLOGY_LINELIST, {P(0, -far), P(60, -far - 5)}, false},
        {"a line strip into the target", gpu::D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP,
         {P(-far, 5), P(-far, 9), P(30, 20)}, true},
        {"points far right", gpu::D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, {P(far, 3), P(far + 1, 9)}, false},
        {"points on the target", gpu::D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, {P(-far, 3), P(7, 9)}, true},
        {"a NaN among far vertices", gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         {P(-far, 0), P(nan, 5), P(-far, 9), P(-far, 20), P(-far, 30), P(-far - 1, 25)}, false},
        // Longer draws: the one vertex on the target at an even, an odd, the last but one and the last place.
        {"many far triangles, one corner on the target at an even place", gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         {P(-far, 0), P(-far, 5), P(-far, 9), P(-far, 20), P(20, 30), P(-far - 1, 25), P(-far, 1), P(-far, 2),
          P(-far, 3)},
         true},
        {"many far triangles, one corner on the target at an odd place", gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         {P(-far, 0), P(-far, 5), P(-far, 9), P(-far, 20), P(-far, 30), P(20, 25), P(-far, 1), P(-far, 2),
          P(-far, 3)},
         true},
        {"a long far line strip ending on the target", gpu::D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP,
         {P(-far, 0), P(-far, 5), P(-far, 9), P(-far, 20), P(-far, 30), P(-far, 25), P(30, 40)}, true},
        {"a long far line strip through the target at its last but one vertex",
         gpu::D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP,
         {P(-far, 0), P(-far, 5), P(-far, 9), P(-far, 20), P(-far, 30), P(-far, 25), P(30, 40), P(-far, 41)}, true},
        {"a long far line strip", gpu::D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP,
         {P(-far, 0), P(-far, 5), P(-far, 9), P(-far, 20), P(-far, 30), P(-far, 25), P(-far, 40)}, false},
        // Quads listed as sprites are (a, b, c, c, b, d), whose box is taken from their corners.
        {"far sprites", gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         Concat(Quad(-far, 0, -far + 9, 9), Quad(-far - 20, 30, -far - 1, 60)), false},
        {"far sprites, the first one's last corner on the target", gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         Concat({P(-far, 0), P(-far + 9, 0), P(-far, 9), P(-far, 9), P(-far + 9, 0), P(20, 30)},
                Quad(-far, 0, -far + 9, 9)),
         true},
        {"a far sprite, then a quad not so listed with its fifth vertex on the target",
         gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         Concat(Quad(-far, 0, -far + 9, 9), {P(-far, 0), P(-far, 5), P(-far, 9), P(-far, 9), P(20, 30), P(-far, 25)}),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh pair for each case, so both targets start cleared and no counts carry over. The
        // plain stage gives the reference results.
        Stage plain(false, true), declared(true, true);
        const uint64_t primitives = plain.Draw(c.topology, c.vertices);
        EXPECT_EQ(declared.Draw(c.topology, c.vertices), primitives);
        EXPECT_EQ(primitives > 0, c.drawn);
        EXPECT_EQ(declared.Rig().Pixels(), plain.Rig().Pixels());
        // Each stage was asked for one draw, and the counts must agree even where one of them
        // dropped it.
        EXPECT_EQ(plain.Rig().Context().DrawCount(), declared.Rig().Context().DrawCount());
    }
}

TEST(DrawRecord, TheGuardBandFollowsTheMatrixRewrittenBetweenDraws)
{
    // Pixels to clip space as the stage's, then the same moved right by 'far' pixels.
    const float far = 1.0e6f;
    const float moved[16] = {1.0f / 32, 0, 0, 0, 0, -1.0f / 32, 0, 0, 0, 0, 1, 0, far / 32 - 1, 1, 0, 1};
    // x runs from -999992 to -999960. The stage's own matrix puts that near clip x -31250; the
    // moved one gives x / 32 + 31249, which is -0.75 to 0.25, or pixels 8 to 40.
    const std::vector<In> quad = Quad(-far + 8, 8, -far + 40, 40);
    Stage plain(false, false), declared(true, false);
    for (Stage* stage : {&plain, &declared}) {
        EXPECT_EQ(stage->Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, quad), 0u);
        stage->SetMatrix(moved);
        // The vertices are the same, so only the matrix bytes differ. A drop decision or matrix
        // copy kept from the first draw would give 0 here instead of the quad's two triangles.
        EXPECT_EQ(stage->Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, quad), 2u);
    }
    EXPECT_EQ(declared.Rig().Pixels(), plain.Rig().Pixels());
    // Inside the square from 8 to 40 on both axes, in the untinted vertex colour. Without this
    // check, two equally blank targets would pass the comparison above.
    EXPECT_EQ(declared.Rig().Pixel(20, 20), 0xFFFF9933u);
}

} // namespace draw_record_test
