#include "builtins/asset_service.h"

namespace {

// The least each entry does while the asset registry (Asset_InstallService)
// has not installed the service: there is no asset.
constexpr AssetService kAssetServiceDefaults{
    .name = [](uint32_t, int32_t) -> const char* { return nullptr; },
    .find = [](uint32_t, const char*) { return int32_t{-1}; },
};

constexpr SeamEntry kAssetServiceEntries[] = {
    HV_SEAM_ENTRY(AssetService, name),
    HV_SEAM_ENTRY(AssetService, find),
};

} // namespace

HV_SERVICE_DEFINE(AssetService, "Assets", kAssetServiceDefaults, kAssetServiceEntries)
