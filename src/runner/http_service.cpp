#include "runner/http_service.h"

namespace {

// The least each entry does until requests (Requests_Register) installs the service.
constexpr HttpService kHttpServiceDefaults{
    .tick = [] {},
};

constexpr SeamEntry kHttpServiceEntries[] = {
    HV_SEAM_ENTRY(HttpService, tick),
};

} // namespace

HV_SERVICE_DEFINE(HttpService, "Http", kHttpServiceDefaults, kHttpServiceEntries)
