#include "runner/network_service.h"

namespace {

// The least each entry does until the networking area installs the service.
constexpr NetworkService kNetworkServiceDefaults{
    .socketTick = [] {},
    .freeAll = [] {},
};

constexpr SeamEntry kNetworkServiceEntries[] = {
    HV_SEAM_ENTRY(NetworkService, socketTick),
    HV_SEAM_ENTRY(NetworkService, freeAll),
};

} // namespace

HV_SERVICE_DEFINE(NetworkService, "Network", kNetworkServiceDefaults, kNetworkServiceEntries)
