#include "runner/event_passes.h"

#include "world/sprites.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/camera.h"
#include "world/instance.h"
#include "platform/support.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/event_lists.h"
#include "runner/profiler.h"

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

// What the view passes test against: the integer bounds of a visible view
// and, with a camera, its four corners (clockwise from the top left on
// screen). A point is on the outer side of an edge when the cross product
// of the edge and the point's offset from the edge's start is negative.
struct ViewArea {
    bool visible = false;
    bool hasCamera = false;
    float cx[4] = {}, cy[4] = {};
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    bool Outer(int edge, float px, float py) const
    {
        const int next = (edge + 1) & 3;
        const float ex = cx[next] - cx[edge], ey = cy[next] - cy[edge];
        return (py - cy[edge]) * ex - (px - cx[edge]) * ey < 0;
    }
    bool PointOutside(float px, float py) const
    {
        if (px < left || px > right || py < top || py > bottom) return true;
        if (hasCamera)
            for (int e = 0; e < 4; ++e)
                if (Outer(e, px, py)) return true;
        return false;
    }
    bool BoxOverlaps(const CInstance* i) const
    {
        return !(i->bbox_right < left || i->bbox_left > right || i->bbox_bottom < top || i->bbox_top > bottom);
    }
    // How many of the box's corners lie on the outer side of the edge.
    int OuterCorners(int edge, const CInstance* i) const
    {
        return Outer(edge, i->bbox_left, i->bbox_top) + Outer(edge, i->bbox_right, i->bbox_top) +
               Outer(edge, i->bbox_right, i->bbox_bottom) + Outer(edge, i->bbox_left, i->bbox_bottom);
    }
    bool BoxOutside(const CInstance* i) const
    {
        if (!BoxOverlaps(i)) return true;
        if (hasCamera)
            for (int e = 0; e < 4; ++e)
                if (OuterCorners(e, i) == 4) return true;
        return false;
    }
    bool BoxOnBoundary(const CInstance* i) const
    {
        if (!BoxOverlaps(i)) return false;
        if (!hasCamera)
            return i->bbox_right >= right || i->bbox_left <= left || i->bbox_bottom >= bottom || i->bbox_top <= top;
        bool anyOuter = false;
        for (int e = 0; e < 4; ++e) {
            const int n = OuterCorners(e, i);
            if (n == 4) return false;
            anyOuter = anyOuter || n > 0;
        }
        return anyOuter;
    }
};

void ViewAreas(const CRoom* room, ViewArea (&areas)[ROOM_VIEW_COUNT])
{
    for (int32_t n = 0; n < ROOM_VIEW_COUNT; ++n) {
        ViewArea& a = areas[n];
        a = ViewArea{};
        const CRoomView& view = room->views[n];
        a.visible = room->viewsEnabled && view.visible;
        if (!a.visible) continue;
        CCamera* camera = CCameraManager::GetCamera(view.cameraId);
        if (!camera) continue; // bounds 0, 0, 0, 0
        if (camera->IsDirty()) camera->Rebuild();
        float m[16];
        camera->GetInvViewProjMat(m);
        const float ax = m[0], ay = m[1], bx = m[4], by = m[5], ox = m[12], oy = m[13];
        // Row 0 of the inverse is the view's half-width axis, row 1 its
        // half-height axis pointing down the screen, row 3 its centre.
        const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1}; // C - A - B, C + A - B, C + A + B, C - A + B
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
        for (int k = 0; k < 4; ++k) {
            a.cx[k] = ox + sx[k] * ax + sy[k] * bx;
            a.cy[k] = oy + sx[k] * ay + sy[k] * by;
            if (k == 0 || a.cx[k] < minX) minX = a.cx[k];
            if (k == 0 || a.cx[k] > maxX) maxX = a.cx[k];
            if (k == 0 || a.cy[k] < minY) minY = a.cy[k];
            if (k == 0 || a.cy[k] > maxY) maxY = a.cy[k];
        }
        // A camera far out (or a degenerate matrix) gives corners beyond the
        // integer range, or NaN: the bounds saturate instead.
        a.left = Saturate_Int32(minX);
        a.top = Saturate_Int32(minY);
        a.right = Saturate_Int32(maxX);
        a.bottom = Saturate_Int32(maxY);
        a.hasCamera = true;
    }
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

void EventPass_Visit(int32_t type, int32_t subtype, int64_t stamp, uint32_t skip,
                     void (*visit)(CInstance* inst, void* context), void* context)
{
    ForEachListed(type, subtype, stamp, skip, [visit, context](CInstance* inst) { visit(inst, context); });
}

void EventPass_RunUngated(int32_t type, int32_t subtype, int64_t stamp)
{
    ForEachListed(type, subtype, stamp, INSTANCE_FLAGS_GONE, [type, subtype](CInstance* inst) {
        PerformEventOnObject(inst, inst, inst->objectIndex, type, subtype);
    });
}

void Step_Events(int32_t kind)
{
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_STEP_EVENTS);
    EventPass_Run(EVENT_STEP, kind, EventPass_TakeStamp(), INSTANCE_FLAGS_GONE);
}

void Alarm_Events()
{
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_ALARM);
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
    const CRoom* room = Room_Current();
    if (!room) return;
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_OTHER);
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

    ViewArea areas[ROOM_VIEW_COUNT];
    ViewAreas(room, areas);
    // Outside View n: every step while outside the view.
    const int64_t outsideStamp = EventPass_TakeStamp();
    for (int32_t n = 0; n < ROOM_VIEW_COUNT; ++n) {
        const ViewArea& area = areas[n];
        if (!area.visible) continue;
        ForEachListed(EVENT_OTHER, EVENT_OTHER_OUTSIDE_VIEW0 + n, outsideStamp, kSkipBoundary,
                      [&area, n](CInstance* inst) {
                          bool outside;
                          if (HasSpriteOrMask(inst)) {
                              if (inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) inst->ComputeBoundingBox(true);
                              outside = area.BoxOutside(inst);
                          } else {
                              outside = area.PointOutside(inst->x, inst->y);
                          }
                          if (outside) PerformEventSafe(inst, inst, EVENT_OTHER, EVENT_OTHER_OUTSIDE_VIEW0 + n);
                      });
    }
    // Boundary View n: every step while a box with a sprite or mask crosses the view's edge.
    const int64_t boundaryStamp = EventPass_TakeStamp();
    for (int32_t n = 0; n < ROOM_VIEW_COUNT; ++n) {
        const ViewArea& area = areas[n];
        if (!area.visible) continue;
        ForEachListed(EVENT_OTHER, EVENT_OTHER_BOUNDARY_VIEW0 + n, boundaryStamp, kSkipBoundary,
                      [&area, n](CInstance* inst) {
                          if (!HasSpriteOrMask(inst)) return;
                          if (inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) inst->ComputeBoundingBox(true);
                          if (area.BoxOnBoundary(inst))
                              PerformEventSafe(inst, inst, EVENT_OTHER, EVENT_OTHER_BOUNDARY_VIEW0 + n);
                      });
    }
}
