#include "builtins/window_service.h"

#include "builtins/platform_builtins.h"
#include "core/graphics_service.h"
#include "platform/backend.h"

namespace {

bool CreateWindowDefault(int32_t width, int32_t height)
{
    WindowOptions options;
    options.openGL = false; // no renderer draws into it yet
    return Platform_Backend().CreateMainWindow(width, height, options);
}

// Without the window code a lost focus still registers the pause event.
void NotePauseRequest(const InputEvent& event)
{
    if (event.kind == InputEventKind::Focus && !event.down) Platform_RequestPauseEvent();
}

void WholeBackBuffer(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)
{
    *left = 0;
    *top = 0;
    GraphicsService_Get().backBufferSize(right, bottom);
}

// The least each entry does until io (IO_Register) installs the service.
constexpr WindowService kWindowServiceDefaults{
    .create = &CreateWindowDefault,
    .isActive = [] { return true; },
    .handleEvent = &NotePauseRequest,
    .drawRect = &WholeBackBuffer,
    .resetCursor = [] {},
    .showCursor = [](bool) {},
};

constexpr SeamEntry kWindowServiceEntries[] = {
    HV_SEAM_ENTRY(WindowService, create),
    HV_SEAM_ENTRY(WindowService, isActive),
    HV_SEAM_ENTRY(WindowService, handleEvent),
    HV_SEAM_ENTRY(WindowService, drawRect),
    HV_SEAM_ENTRY(WindowService, resetCursor),
    HV_SEAM_ENTRY(WindowService, showCursor),
};

} // namespace

HV_SERVICE_DEFINE(WindowService, "Window", kWindowServiceDefaults, kWindowServiceEntries)
