// The graphics layer started for benchmarks: a headless platform, the
// software device behind a client area of the given size, a frame begun;
// and the sprites the drawing benchmarks draw.
#pragma once

#include <cstdint>
#include <cstring>

#include "gfx/display.h"
#include "gfx/frame.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "gpu/device.h"
#include "platform/backend.h"
#include "platform/main_thread.h"
#include "runner/frame_tick.h"

// The graphics layer on a headless platform with a client area of the given size.
class Stage {
public:
    Stage(int32_t width, int32_t height, int threads)
    {
        Thread_MarkMainThread();
        Backend_Init(BackendChoice::Headless);
        SharedRunnerBlock_Get() = SharedRunnerBlock{};
        SharedRunnerBlock_Get().clientWidth = width;
        SharedRunnerBlock_Get().clientHeight = height;
        g_Display = GR_DisplayState{};
        g_FrameTiming.timingMethod = 2;
        g_FrameTiming.verticalSync = false;
        GR_D3D_Init(nullptr, width, height, 0);
        GR_D3D_Context->SetThreadCount(threads);
        GR_BeginFrame();
    }
    ~Stage()
    {
        GR_EndFrame(false);
        GR_D3D_Shutdown();
    }
};

// A sprite texture of random colours: mostly opaque with soft edges (alpha 96
// on the first four rows and columns), or half transparent throughout.
inline GRTexture* SpriteTexture(int32_t side, uint32_t seed, bool halfTransparent = false)
{
    GRTexture* t = GR_Texture_Create(side, side, 0, 0, 6);
    for (int32_t i = 0; i < side * side; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t a = halfTransparent ? 128 : (i % side < 4 || i / side < 4) ? 96 : 255;
        const uint32_t p = (seed >> 8 & 0xFFFFFF) | a << 24;
        std::memcpy(t->pixels.data() + size_t(i) * 4, &p, 4);
    }
    return t;
}

// A white textured quad of the whole texture at (x, y), side pixels square.
inline void Sprite(GRTexture* t, float x, float y, float side)
{
    struct V24 {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    V24* v = static_cast<V24*>(GR_VertexBatch_Reserve(PR_TRIANGLELIST, t, VF_TEXTURE_COLOUR_POSITION, 6));
    const V24 a{0, 0, 0xFFFFFFFFu, x, y, 0}, b{1, 0, 0xFFFFFFFFu, x + side, y, 0}, c{0, 1, 0xFFFFFFFFu, x, y + side, 0},
        d{1, 1, 0xFFFFFFFFu, x + side, y + side, 0};
    v[0] = a, v[1] = b, v[2] = c, v[3] = c, v[4] = b, v[5] = d;
}
