#include "runner/network_service.h"

namespace {

// The least each entry does until the networking subsystem (not built yet) installs the service.
constexpr NetworkService kNetworkServiceDefaults{
    .socketTick = [] {},
};

constexpr SeamEntry kNetworkServiceEntries[] = {
    HV_SEAM_ENTRY(NetworkService, socketTick),
};

} // namespace

HV_SERVICE_DEFINE(NetworkService, "Network", kNetworkServiceDefaults, kNetworkServiceEntries)
