// Pictures of a pour: a column of water let go into a container, drawn with
// physics_particle_draw at frames 0, 60 and 180. The quads the builtin makes
// are put through the graphics layer's vertex batch (the software device) and
// the frame compared pixel for pixel with a PNG golden beside the tests
// (physics/golden/), headless and again in an SDL2 window on a display (a
// private Xvfb when none is set), where the window must show the same frame.
//
// A mismatch writes "<name>.actual.png" into the working directory; with
// HV_UPDATE_GOLDENS=1 the golden is rewritten instead.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "gfx/display.h"
#include "gfx/frame.h"
#include "gfx/image_decode.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "gpu/swap_chain.h"
#include "platform/backend.h"
#include "platform/shared_block.h"
#include "physics/physics_test_fixture.h"
#include "runner/frame_tick.h"
#include "support/virtual_display.h"
#include "world/sprite_fixture.h"

using namespace phys;

namespace {

constexpr int32_t kWidth = 160, kHeight = 120;
constexpr int32_t kDot = 1; // the sprite particles are drawn with: 3 x 3 pixels about the particle

struct Vertex {
    float x, y, z;
    uint32_t colour; // red in the low byte, alpha in the high
};

std::string GoldenPath(const std::string& name) { return std::string(HV_PHYSICS_GOLDEN_DIR) + "/" + name + ".png"; }

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> png;
    ASSERT_TRUE(PNG_Encode(rgba.data(), kWidth, kHeight, png));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// Compares RGBA rows with the golden (alpha too unless rgbOnly).
void ExpectGolden(const std::string& name, const std::vector<uint8_t>& rgba, bool rgbOnly)
{
    if (const char* update = std::getenv("HV_UPDATE_GOLDENS"); update && std::strcmp(update, "1") == 0 && !rgbOnly) {
        WriteFile(GoldenPath(name), rgba);
        std::printf("golden %s rewritten\n", name.c_str());
        return;
    }
    const std::vector<uint8_t> bytes = ReadFile(GoldenPath(name));
    DecodedImage golden;
    ASSERT_TRUE(!bytes.empty() && PNG_Decode(bytes.data(), bytes.size(), golden)) << "no golden " << GoldenPath(name);
    ASSERT_EQ(golden.width, kWidth);
    ASSERT_EQ(golden.height, kHeight);
    size_t differ = 0;
    for (size_t i = 0; i < rgba.size(); ++i) differ += (!rgbOnly || i % 4 != 3) && golden.pixels[i] != rgba[i];
    if (differ != 0) WriteFile(name + ".actual.png", rgba);
    EXPECT_EQ(differ, 0u) << name << ": bytes differ from the golden";
}

class ParticlePictures : public PhysicsTest {
protected:
    // Where the frames go: the headless device, or an SDL2 window.
    bool StartGraphics(bool window)
    {
        PlatformBackend& backend = Backend_Init(window ? BackendChoice::Sdl : BackendChoice::Headless);
        if (window && backend.IsHeadless()) {
            Backend_Init(BackendChoice::Headless);
            return false;
        }
        WindowOptions options;
        options.openGL = false;
        if (!backend.CreateMainWindow(kWidth, kHeight, options)) return false;
        SharedRunnerBlock_Get() = SharedRunnerBlock{};
        SharedRunnerBlock_Get().clientWidth = kWidth;
        SharedRunnerBlock_Get().clientHeight = kHeight;
        g_MainWindow = MainWindowState{};
        g_Display = GR_DisplayState{};
        g_FrameTiming.timingMethod = 2;
        g_FrameTiming.verticalSync = false;
        g_FrameTiming.swapInterval = 0;
        g_FrameTiming.resizeCountdown = 0;
        m_window = window;
        return GR_D3D_Init(window ? backend.NativeWindow() : nullptr, kWidth, kHeight, 0);
    }
    void StopGraphics()
    {
        GR_D3D_Shutdown();
        if (m_window) Platform_Backend().DestroyMainWindow();
        Backend_Init(BackendChoice::Headless);
    }

    // The pour: a container of edges and a column of water at its left.
    void MakeScene()
    {
        MakeWorld(0.1f);
        Call("physics_particle_set_radius", {Num(1)});
        TestSprite_Define(1, 2 * kDot + 1, 2 * kDot + 1, kDot, kDot, 1);
        CInstance* holder = Make(0, 0, GROUND);
        const float corners[][2] = {{10, 20}, {10, 110}, {150, 110}, {150, 20}};
        for (int i = 0; i < 3; ++i) {
            const double def = Call("physics_fixture_create", {}).num;
            Call("physics_fixture_set_edge_shape",
                 {Num(def), Num(corners[i][0]), Num(corners[i][1]), Num(corners[i + 1][0]), Num(corners[i + 1][1])});
            Call("physics_fixture_bind", {Num(def), Num(holder->id)});
            Call("physics_fixture_delete", {Num(def)});
        }
        Call("physics_particle_group_begin", {Num(0), Num(0), Num(30), Num(72), Num(0), Num(0), Num(0), Num(0),
                                              Num(0xFF9030), Num(1), Num(1), Num(0)});
        Call("physics_particle_group_box", {Num(18), Num(36)});
        Call("physics_particle_group_end", {});
    }

    // One frame: the container in grey and the particles as physics_particle_draw makes them.
    std::vector<uint8_t> Draw()
    {
        ClearDrawCalls();
        EXPECT_EQ(Call("physics_particle_draw", {Num(0), Num(0), Num(1), Num(0)}).error, "");
        std::vector<Vertex> v;
        auto quad = [&](float l, float t, float r, float b, uint32_t colour) {
            const Vertex tl{l, t, 0, colour}, tr{r, t, 0, colour}, br{r, b, 0, colour}, bl{l, b, 0, colour};
            v.insert(v.end(), {tl, tr, br, br, bl, tl});
        };
        const uint32_t grey = 0xFF808080u;
        quad(8, 20, 10, 112, grey);
        quad(150, 20, 152, 112, grey);
        quad(8, 110, 152, 112, grey);
        for (const DrawCall& c : DrawCalls()) {
            EXPECT_EQ(c.kind, DrawCall::SpriteQuad);
            quad(c.v[0], c.v[1], c.v[4], c.v[5], c.colour | uint32_t(c.alpha) << 24);
        }
        EXPECT_TRUE(GR_BeginFrame());
        GR_Clear(0xFF000000u, 1.0f, 0, 7);
        void* at = GR_VertexBatch_Reserve(PR_TRIANGLELIST, nullptr, VF_POSITION_COLOUR, int32_t(v.size()));
        EXPECT_NE(at, nullptr);
        if (at) std::memcpy(at, v.data(), v.size() * sizeof(Vertex));
        EXPECT_TRUE(GR_EndFrame(true));
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        EXPECT_TRUE(GR_Texture_Readback(GR_FrameTarget(), 0, 0, kWidth, kHeight, pixels.data()));
        std::vector<uint8_t> rgba(pixels.size() * 4);
        std::memcpy(rgba.data(), pixels.data(), rgba.size());
        return rgba;
    }

    // The window's surface as RGBA (alpha 255).
    std::vector<uint8_t> WindowPixels()
    {
        std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4, 255);
        SDL_Surface* surface = SDL_GetWindowSurface(static_cast<SDL_Window*>(Platform_Backend().NativeWindow()));
        EXPECT_NE(surface, nullptr);
        if (!surface || SDL_LockSurface(surface) != 0) return rgba;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                uint32_t p;
                std::memcpy(&p, static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * 4, 4);
                uint8_t* out = &rgba[(size_t(y) * kWidth + size_t(x)) * 4];
                SDL_GetRGB(p, surface->format, &out[0], &out[1], &out[2]);
            }
        SDL_UnlockSurface(surface);
        return rgba;
    }

    void RunPour(bool window)
    {
        LoadGame();
        MakeScene();
        int32_t frame = 0;
        for (int32_t shot : {0, 60, 180}) {
            while (frame < shot) {
                Step();
                ++frame;
            }
            const std::string name = "pour_" + std::to_string(shot);
            const std::vector<uint8_t> rgba = Draw();
            ExpectGolden(name, rgba, false);
            if (window) {
                EXPECT_TRUE(g_SwapChain->ShownInWindow());
                ExpectGolden(name, WindowPixels(), true);
            }
        }
    }

    bool m_window = false;
};

TEST_F(ParticlePictures, APourAtFrames0_60And180)
{
    ASSERT_TRUE(StartGraphics(false));
    RunPour(false);
    StopGraphics();
}

TEST_F(ParticlePictures, APourAtFrames0_60And180InAnSdlWindow)
{
    if (test_support::UnderAddressSanitizer())
        GTEST_SKIP() << "not under the address sanitizer: the system's display libraries keep memory to the end";
    test_support::VirtualDisplay xvfb;
    if (!test_support::EnsureDisplay(xvfb, kWidth, kHeight)) GTEST_SKIP() << "no display and no Xvfb: the window does not run";
    if (!StartGraphics(true)) GTEST_SKIP() << "SDL2 could not open the display: the window does not run";
    RunPour(true);
    StopGraphics();
}

} // namespace
