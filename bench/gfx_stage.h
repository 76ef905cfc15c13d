// The graphics layer started for benchmarks: a headless platform, the
// software device behind a client area of the given size, a frame begun.
#pragma once

#include <cstdint>

#include "gfx/display.h"
#include "gfx/frame.h"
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
        GFX_BeginFrame();
    }
    ~Stage()
    {
        GFX_EndFrame(false);
        GR_D3D_Shutdown();
    }
};
