#include "world/event_service.h"

namespace {

// The least each entry does until runner (Runner_Register) installs the service.
constexpr EventService kEventServiceDefaults{
    .performAll = [](int32_t, int32_t) {},
};

constexpr SeamEntry kEventServiceEntries[] = {
    HV_SEAM_ENTRY(EventService, performAll),
};

} // namespace

HV_SERVICE_DEFINE(EventService, "Events", kEventServiceDefaults, kEventServiceEntries)
