#include "world/sequence_service.h"

namespace {

// The least each entry does until the sequence subsystem (not built yet) installs the service.
constexpr SequenceService kSequenceServiceDefaults{
    .performEventAll = [](int32_t, int32_t) {},
    .updateAll = [] {},
    .exists = [](int32_t) { return false; },
    .createInstance = [](CRoom*, CSequenceElement*) { return -1; },
    .destroyInstance = [](int32_t) {},
    .addRoomSequences = [](CRoom*, const int32_t*, int32_t) {},
};

constexpr SeamEntry kSequenceServiceEntries[] = {
    HV_SEAM_ENTRY(SequenceService, performEventAll),
    HV_SEAM_ENTRY(SequenceService, updateAll),
    HV_SEAM_ENTRY(SequenceService, exists),
    HV_SEAM_ENTRY(SequenceService, createInstance),
    HV_SEAM_ENTRY(SequenceService, destroyInstance),
    HV_SEAM_ENTRY(SequenceService, addRoomSequences),
};

} // namespace

HV_SERVICE_DEFINE(SequenceService, "Sequences", kSequenceServiceDefaults, kSequenceServiceEntries)
