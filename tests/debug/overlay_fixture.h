// The graphics layer started at a given size with the overlay's entries of
// the debugging service and of the platform callbacks installed, and the
// overlay at its start around each test.
#pragma once

#include "builtins/debug_builtins.h"
#include "core/debugger_service.h"
#include "debug/overlay_console.h"
#include "debug/overlay_frame.h"
#include "gfx/gfx_harness.h"
#include "io/input_state.h"
#include "platform/platform_callbacks.h"

namespace overlay_test {

class OverlayGfxTest : public gfx_test::GfxTest {
protected:
    OverlayGfxTest(int32_t width, int32_t height) : width_(width), height_(height) {}
    void SetUp() override
    {
        GfxTest::SetUp();
        DebuggerService_Reset();
        DebuggerService service = DebuggerService_Defaults();
        DebugOverlay_FillService(service);
        DebuggerService_Install(service);
        PlatformCallbacks_Install(PlatformCallbacks{.appendToOverlayLog = &OverlayConsole_ForwardLine});
        Stop();
        ASSERT_TRUE(Start(0, width_, height_));
        ResetOverlay();
    }
    void TearDown() override
    {
        ResetOverlay();
        DebuggerService_Reset();
        GfxTest::TearDown();
    }
    virtual void ResetOverlay()
    {
        DebugOverlay_ResetForTests();
        DebugBuiltins_OverlayState() = DebugOverlayState{};
        Input_Reset();
    }

private:
    int32_t width_, height_;
};

} // namespace overlay_test
