// Forwarding header for code written against the former interim instance
// model: include "core/instance.h" instead. The old building helpers map onto
// the real operations; this header goes once no file includes it.
#pragma once

#include "core/instance.h"

using CObject = ObjectInfo;

static inline ObjectInfo* Object_FindByIndex(int32_t index)
{
    return ObjectInfo_Find(index);
}
static inline void Object_StandInDefine(int32_t index, int32_t parentIndex, const char* name)
{
    ObjectInfo_Define(index, parentIndex, name);
}
static inline CInstance* Instance_StandInCreate(int32_t objectIndex)
{
    return Instance_Create(0, 0, objectIndex);
}
static inline void Instance_StandInDestroy(CInstance* inst)
{
    Instance_Destroy(inst);
}
static inline void Instance_StandInNoteActivationChange(int list, CInstance* inst)
{
    Instance_NoteActivationChange(list, inst);
}
static inline void Instance_StandInReset()
{
    Instance_Reset();
}
