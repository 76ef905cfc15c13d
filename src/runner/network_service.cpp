#include "runner/network_service.h"

namespace {

// The least each entry does until the networking area installs the service.
constexpr NetworkService kNetworkServiceDefaults{
    .socketTick = [] {},
    .freeAll = [] {},
    .wallpaperStart = [] {},
    .wallpaperProcess = [] {},
};

constexpr SeamEntry kNetworkServiceEntries[] = {
    HV_SEAM_ENTRY(NetworkService, socketTick),
    HV_SEAM_ENTRY(NetworkService, freeAll),
    HV_SEAM_ENTRY(NetworkService, wallpaperStart),
    HV_SEAM_ENTRY(NetworkService, wallpaperProcess),
};

} // namespace

HV_SERVICE_DEFINE(NetworkService, "Network", kNetworkServiceDefaults, kNetworkServiceEntries)
