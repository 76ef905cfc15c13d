#include "runner/event_passes.h"

#include "core/builtin_variable_stand_ins.h"
#include "core/instance.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/event_lists.h"

namespace
{

// The boundary passes also pass over instances with flag 0x2000000.
constexpr uint32_t kSkipBoundary = INSTANCE_FLAGS_GONE | 0x2000000;

// Calls f(instance) for every instance a pass over (type, subtype) visits.
template <typename F> void ForEachListed(int32_t type, int32_t subtype, int64_t stamp, uint32_t skip, F&& f)
{
    const int32_t count = ObjectLists_Count(type, subtype);
    const int32_t* objects = ObjectLists_Items(type, subtype);
    for (int32_t i = 0; i < count; ++i) {
        const ObjectInfo* object = ObjectInfo_Find(objects[i]);
        if (!object) continue;
        for (CObjectInstanceNode* node = object->first; node;) {
            CObjectInstanceNode* next = node->next; // read first: the handler may take the instance off
            CInstance* inst = node->instance;
            if (!(inst->instanceFlags & skip) && inst->creation_stamp <= stamp) f(inst);
            node = next;
        }
    }
}

bool HasSpriteOrMask(const CInstance* inst)
{
    return Sprite_Exists(inst->sprite_index) || Sprite_Exists(inst->mask_index);
}

} // namespace

int64_t EventPass_TakeStamp()
{
    return g_EventPassStamp++;
}

void EventPass_Run(int32_t type, int32_t subtype, int64_t stamp, uint32_t skip)
{
    ForEachListed(type, subtype, stamp, skip,
                  [type, subtype](CInstance* inst) { PerformEventSafe(inst, inst, type, subtype); });
}

void EventPass_RunUngated(int32_t type, int32_t subtype, int64_t stamp)
{
    ForEachListed(type, subtype, stamp, INSTANCE_FLAGS_GONE, [type, subtype](CInstance* inst) {
        PerformEventOnObject(inst, inst, inst->objectIndex, type, subtype);
    });
}

void Step_Events(int32_t kind)
{
    EventPass_Run(EVENT_STEP, kind, EventPass_TakeStamp(), INSTANCE_FLAGS_GONE);
}

void Alarm_Events()
{
    const int64_t stamp = EventPass_TakeStamp();
    for (int32_t n = 0; n < INSTANCE_ALARMS; ++n) {
        ForEachListed(EVENT_ALARM, n, stamp, INSTANCE_FLAGS_GONE, [n](CInstance* inst) {
            const int32_t value = inst->GetAlarm(n);
            if (value >= 0) inst->SetAlarm(n, value - 1);
            if (inst->GetAlarm(n) == 0) PerformEventSafe(inst, inst, EVENT_ALARM, n);
        });
    }
}

void Other_Events()
{
    const CRoom* room = Run_CurrentRoom();
    if (!room) return;
    const float width = static_cast<float>(room->width), height = static_cast<float>(room->height);

    // Outside Room: once per exit, through the was-outside flag.
    ForEachListed(EVENT_OTHER, EVENT_OTHER_OUTSIDE, EventPass_TakeStamp(), INSTANCE_FLAGS_GONE,
                  [width, height](CInstance* inst) {
                      bool outside;
                      if (HasSpriteOrMask(inst)) {
                          if (inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) inst->ComputeBoundingBox(true);
                          outside = inst->bbox_right < 0 || inst->bbox_left > width || inst->bbox_bottom < 0 ||
                                    inst->bbox_top > height;
                      } else {
                          outside = inst->x < 0 || inst->x > width || inst->y < 0 || inst->y > height;
                      }
                      if (!outside) {
                          inst->instanceFlags &= ~INSTANCE_FLAG_OUTSIDE;
                          return;
                      }
                      if (inst->instanceFlags & INSTANCE_FLAG_OUTSIDE) return;
                      inst->instanceFlags |= INSTANCE_FLAG_OUTSIDE;
                      PerformEventSafe(inst, inst, EVENT_OTHER, EVENT_OTHER_OUTSIDE);
                  });

    // Intersect Boundary: every step while any part is outside.
    ForEachListed(EVENT_OTHER, EVENT_OTHER_BOUNDARY, EventPass_TakeStamp(), kSkipBoundary,
                  [width, height](CInstance* inst) {
                      bool crosses;
                      if (HasSpriteOrMask(inst)) {
                          if (inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) inst->ComputeBoundingBox(true);
                          crosses = inst->bbox_left < 0 || inst->bbox_right > width || inst->bbox_top < 0 ||
                                    inst->bbox_bottom > height;
                      } else {
                          crosses = inst->x < 0 || inst->x > width || inst->y < 0 || inst->y > height;
                      }
                      if (crosses) PerformEventSafe(inst, inst, EVENT_OTHER, EVENT_OTHER_BOUNDARY);
                  });
    // The view passes wait for cameras.
}
