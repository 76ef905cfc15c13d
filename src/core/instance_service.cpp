/*
 * Answers questions about instances, objects, rooms and timelines before a world exists, and
 * offers two helpers that forward to whichever service is current. The defaults find nothing and
 * visit nobody, so callers can loop over instances or look up names without first asking whether a
 * world is there.
 */
#include "core/instance_service.h"

namespace {

// No world yet: no instances, objects or rooms.
constexpr InstanceService kInstanceServiceDefaults{
    .findById = [](int32_t) -> CInstance* { return nullptr; },
    .visitActive = [](InstanceVisitor, void*) {},
    .visitObject = [](int32_t, InstanceVisitor, void*) {},
    .collectObjectForWith = [](int32_t, InstanceVisitor, void*) {},
    .findForObject = [](int32_t) -> CInstance* { return nullptr; },
    .findByIdOrObject = [](int32_t) -> CInstance* { return nullptr; },
    .findFirstById = [](CInstance*, CInstance*, int32_t) -> CInstance* { return nullptr; },
    .isVisitable = [](const CInstance*) { return false; },
    .idOf = [](const CInstance*) { return -1; },
    .objectOf = [](const CInstance*) { return -1; },
    .objectName = [](int32_t) -> const char* { return nullptr; },
    .roomName = [](int32_t) -> const char* { return "<undefined>"; },
    .timelineName = [](int32_t) -> const char* { return "<undefined>"; },
};

// Lists the members of InstanceService in declaration order. Adding a member means adding it here
// and to the defaults, where an omitted one would be a null pointer.
constexpr SeamEntry kInstanceServiceEntries[] = {
    HV_SEAM_ENTRY(InstanceService, findById),
    HV_SEAM_ENTRY(InstanceService, visitActive),
    HV_SEAM_ENTRY(InstanceService, visitObject),
    HV_SEAM_ENTRY(InstanceService, collectObjectForWith),
    HV_SEAM_ENTRY(InstanceService, findForObject),
    HV_SEAM_ENTRY(InstanceService, findByIdOrObject),
    HV_SEAM_ENTRY(InstanceService, findFirstById),
    HV_SEAM_ENTRY(InstanceService, isVisitable),
    HV_SEAM_ENTRY(InstanceService, idOf),
    HV_SEAM_ENTRY(InstanceService, objectOf),
    HV_SEAM_ENTRY(InstanceService, objectName),
    HV_SEAM_ENTRY(InstanceService, roomName),
    HV_SEAM_ENTRY(InstanceService, timelineName),
};

} // namespace

HV_SERVICE_DEFINE(InstanceService, "Instances", kInstanceServiceDefaults, kInstanceServiceEntries)

const char* Object_GetName(int32_t objectIndex)
{
    // The service is fetched on each call and not kept. Its objectName may answer null, as the
    // default does, while roomName and timelineName give "<undefined>" themselves; this helper
    // evens out the difference for its callers.
    const char* name = InstanceService_Get().objectName(objectIndex);
    return name ? name : "<undefined>";
}

CInstance* Instance_FindFirstById(CInstance* self, CInstance* other, int32_t id)
{
    return InstanceService_Get().findFirstById(self, other, id);
}
