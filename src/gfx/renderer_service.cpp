/*
 * Supplies the default functions of the renderer service and the list of its entries, then passes
 * both to the service definition under the name "Renderer". Only the camera defaults have an
 * effect; the flag and scale defaults give fixed answers.
 */
#include "gfx/renderer_service.h"

#include "gfx/frame.h"
#include "world/camera.h"

namespace {

void CameraShowsRegion(float x, float y, float width, float height, float angle, CCamera* camera)
{
    if (camera == nullptr) return;
    camera->SetViewRect(x, y, width, height, angle);
    // The rectangle comes in by its corner, but the matrices are built around its centre: x 100
    // with width 640 gives 420.
    camera->BuildMatrices(x + width / 2, y + height / 2);
    camera->ApplyMatrices();
}

// The least each entry does until the renderer installs the service.
constexpr RendererService kRendererServiceDefaults{
    .setRegionCamera = &GR_SetDefaultView,
    .applyRegionToCamera = &CameraShowsRegion,
    .drawAll = [] { return false; },
    .setDrawAll = [](bool) {},
    .inGUIPass = [] { return false; },
    .viewPortScale = [](float* x, float* y) { *x = *y = 1.0f; },
};

constexpr SeamEntry kRendererServiceEntries[] = {
    HV_SEAM_ENTRY(RendererService, setRegionCamera),
    HV_SEAM_ENTRY(RendererService, applyRegionToCamera),
    HV_SEAM_ENTRY(RendererService, drawAll),
    HV_SEAM_ENTRY(RendererService, setDrawAll),
    HV_SEAM_ENTRY(RendererService, inGUIPass),
    HV_SEAM_ENTRY(RendererService, viewPortScale),
};

} // namespace

HV_SERVICE_DEFINE(RendererService, "Renderer", kRendererServiceDefaults, kRendererServiceEntries)
