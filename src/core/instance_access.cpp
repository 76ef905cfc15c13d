/*
 * Holds the global table of functions through which instances, objects and rooms are asked about,
 * filled with answers that fit an empty world. Lookups give null, visits call nobody, and ids come
 * back as -1. The free functions below go through the table on each call, so a changed entry takes
 * effect at once, and a reset puts the empty world back.
 */
#include "core/instance_access.h"

namespace {

// No world yet: no instances, objects or rooms.
InstanceAccess InstanceAccessDefaults()
{
    // Value-initialised first, so a member not assigned below is a null pointer, not garbage.
    InstanceAccess a{};
    a.findById = [](int32_t) -> CInstance* { return nullptr; };
    a.visitActive = [](InstanceVisitor, void*) {};
    a.visitObject = [](int32_t, InstanceVisitor, void*) {};
    a.collectObjectForWith = [](int32_t, InstanceVisitor, void*) {};
    a.findForObject = [](int32_t) -> CInstance* { return nullptr; };
    a.findByIdOrObject = [](int32_t) -> CInstance* { return nullptr; };
    a.findFirstById = [](CInstance*, CInstance*, int32_t) -> CInstance* { return nullptr; };
    a.isVisitable = [](const CInstance*) { return false; };
    a.idOf = [](const CInstance*) { return -1; };
    a.objectOf = [](const CInstance*) { return -1; };
    a.objectName = [](int32_t) -> const char* { return nullptr; };
    a.roomName = [](int32_t) -> const char* { return "<undefined>"; };
    a.isManaged = [](const CInstance*) { return false; };
    a.writesForbidden = [] { return false; };
    a.writeForbiddenReason = [] { return "No error"; };
    return a;
}

} // namespace

InstanceAccess g_InstanceAccess = InstanceAccessDefaults();

// Replaces the whole table, so no entry set earlier survives.
void InstanceAccess_Reset() { g_InstanceAccess = InstanceAccessDefaults(); }

const char* Object_GetName(int32_t objectIndex)
{
    // Only a null name is replaced; an empty one is passed on as it is.
    const char* name = g_InstanceAccess.objectName(objectIndex);
    return name ? name : "<undefined>";
}

CInstance* Instance_FindFirstById(CInstance* self, CInstance* other, int32_t id)
{
    return g_InstanceAccess.findFirstById(self, other, id);
}
