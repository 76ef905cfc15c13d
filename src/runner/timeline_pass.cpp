#include "runner/timeline_pass.h"

#include "world/instance.h"
#include "runner/event_dispatch.h"
#include "runner/event_passes.h"
#include "world/timeline.h"

namespace
{

enum class Direction { Forward, Standing, Backward, None };

void StepTimeline(CInstance* inst, int64_t stamp)
{
    if ((inst->instanceFlags & INSTANCE_FLAGS_GONE) || inst->creation_stamp > stamp) return;
    if (!(inst->instanceFlags & INSTANCE_FLAG_TIMELINE_RUNNING)) return;
    CPathAndTimeline* state = inst->path_state;
    if (!state || state->timeline_index < 0) return;
    const int32_t index = state->timeline_index;
    const CTimeLine* timeline = TimeLine_Data(index);
    if (!timeline || timeline->MomentCount() == 0) return;

    // Moments may edit or delete the timeline: the range is fixed here and
    // PerformTimelineMoment looks every moment up again by index.
    // The target is figured as it is stored (a float), so that the next step
    // starts exactly where this one's range ended and no moment runs twice.
    const float speed = state->timeline_speed;
    const float old = state->timeline_position;
    float target = old;
    Direction direction = Direction::None;
    if (speed > 0) {
        direction = Direction::Forward;
        target = old + speed;
        const int32_t end = timeline->FirstAtOrAfter(target);
        for (int32_t i = timeline->FirstAtOrAfter(old); i < end; ++i) PerformTimelineMoment(inst, inst, index, i);
    } else if (speed == 0) {
        direction = Direction::Standing;
        const int32_t end = timeline->FirstAtOrAfter(old);
        for (int32_t i = timeline->FirstAtOrAfter(state->timeline_position_previous); i < end; ++i)
            PerformTimelineMoment(inst, inst, index, i);
    } else if (speed < 0) {
        direction = Direction::Backward;
        target = old + speed;
        const int32_t end = timeline->LastAtOrBefore(target);
        for (int32_t i = timeline->LastAtOrBefore(old); i > end; --i) PerformTimelineMoment(inst, inst, index, i);
    }

    // A moment that moved the position keeps its value.
    if (state->timeline_position == old) state->timeline_position = target;
    state->timeline_position_previous = old;

    if (!(inst->instanceFlags & INSTANCE_FLAG_TIMELINE_LOOP) || direction == Direction::None) return;
    const CTimeLine* now = TimeLine_Data(index);
    if (!now || now->MomentCount() == 0) return;
    const int32_t last = now->MomentTime(now->MomentCount() - 1);
    if (direction == Direction::Backward) {
        if (state->timeline_position < 0) state->timeline_position = static_cast<float>(last);
    } else if (static_cast<double>(state->timeline_position) > last) {
        state->timeline_position = 0;
    }
}

} // namespace

void Timeline_Events()
{
    const int64_t stamp = EventPass_TakeStamp();
    for (CInstance* inst = Instance_ActiveHead(); inst;) {
        CInstance* next = inst->room_list_next; // read first: a moment may take the instance off
        StepTimeline(inst, stamp);
        inst = next;
    }
}
