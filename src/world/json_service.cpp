#include "world/json_service.h"

namespace {

// The least each entry does until files (Files_Register) installs the service.
constexpr JsonService kJsonServiceDefaults{
    .parse = [](RValue*, const char*, std::string* error) {
        *error = "no JSON reader";
        return false;
    },
};

constexpr SeamEntry kJsonServiceEntries[] = {
    HV_SEAM_ENTRY(JsonService, parse),
};

} // namespace

HV_SERVICE_DEFINE(JsonService, "Json", kJsonServiceDefaults, kJsonServiceEntries)
