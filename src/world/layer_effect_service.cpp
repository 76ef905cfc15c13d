/*
 * Gives the layer effect service a fallback table whose calls do nothing and the list of its
 * entries, so callers can go through it before anything is installed; until then no fx value
 * counts as an effect instance.
 */
#include "world/layer_effect_service.h"

namespace {

// The least each entry does until the graphics layer installs the service.
constexpr LayerEffectService kLayerEffectServiceDefaults{
    .stepHook = [] {},
    .broadcastEvent = [](CRoom*, const char*) {},
    .isEffectInstance = [](const RValue*) { return false; },
    .init = [] {},
    .clear = [] {},
};

constexpr SeamEntry kLayerEffectServiceEntries[] = {
    HV_SEAM_ENTRY(LayerEffectService, stepHook),
    HV_SEAM_ENTRY(LayerEffectService, broadcastEvent),
    HV_SEAM_ENTRY(LayerEffectService, isEffectInstance),
    HV_SEAM_ENTRY(LayerEffectService, init),
    HV_SEAM_ENTRY(LayerEffectService, clear),
};

} // namespace

HV_SERVICE_DEFINE(LayerEffectService, "LayerEffects", kLayerEffectServiceDefaults, kLayerEffectServiceEntries)
