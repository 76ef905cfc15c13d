#include "runner/data_file.h"
#include "runner/frame_step.h"

#include <cmath>

#include "core/debugger_service.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/operators.h"
#include "platform/clock.h"
#include "platform/frame_pacer.h"
#include "runner/async_events.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/event_passes.h"
#include "runner/collision_pass.h"
#include "runner/game_header.h"
#include "runner/profiler.h"
#include "runner/room_transition.h"
#include "world/camera.h"
#include "world/collision_tree.h"
#include "world/drawing_service.h"
#include "world/view_ports.h"
#include "builtins/platform_builtins.h"
#include "runner/game_options.h"
#include "runner/program_entry.h"
#include "runner/time_source.h"
#include "runner/timeline_pass.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprites.h"
#include "runner/game_state.h"
#include "builtins/window_service.h"
#include "core/graphics_service.h"
#include "builtins/audio_service.h"
#include "builtins/file_service.h"
#include "runner/network_service.h"
#include "runner/sprite_service.h"
#include "runner/video_service.h"
#include "core/input_service.h"
#include "core/rollback_service.h"
#include "world/layer_effect_service.h"
#include "world/particle_service.h"
#include "world/physics_service.h"
#include "world/sequence_service.h"

namespace
{

constexpr float kPi = 3.1415927f;

struct StepState {
    int64_t lastStepTime = 0;
    FrameOverride override = nullptr;
    void* overrideContext = nullptr;
    int64_t rollbackFrame = 0;
    int64_t confirmedFrame = 0;
    bool rollbackActive = false;
    bool anyTimeline = false; // noted by the previous-state walk
    bool anyPath = false;
};
StepState s_step;

bool RoomChangeRequested()
{
    return g_NewRoomRequest != -1;
}

// The flush after a phase; true when the rest of the update must not run.
bool FlushAndCheck()
{
    Run_FlushDeferred();
    return RoomChangeRequested();
}

// Previous position, previous path position and the animation step of every
// instance on the active list; notes running timelines and paths.
void StepPreviousStateAndAnimation()
{
    s_step.anyTimeline = false;
    s_step.anyPath = false;
    for (CInstance* inst = Instance_ActiveHead(); inst;) {
        CInstance* next = inst->room_list_next;
        if (!(inst->instanceFlags & INSTANCE_FLAGS_GONE)) { // live instances only
            inst->xprevious = inst->x;
            inst->yprevious = inst->y;
            if (CPathAndTimeline* p = inst->path_state) {
                p->path_positionprevious = p->path_position;
                if (p->path_index >= 0) s_step.anyPath = true;
            }
            if (inst->instanceFlags & INSTANCE_FLAG_TIMELINE_RUNNING) s_step.anyTimeline = true;
            Run_StepAnimation(inst);
        }
        inst = next;
    }
}

// Friction, gravity, paths and speed for every instance on the active list.
void StepMotion()
{
    const int64_t stamp = EventPass_TakeStamp();
    for (CInstance* inst = Instance_ActiveHead(); inst;) {
        CInstance* next = inst->room_list_next;
        if (!(inst->instanceFlags & INSTANCE_FLAGS_GONE)) { // live instances only
            Run_ApplyFrictionAndGravity(inst);
            // An instance made during this pass gets no End Of Path from it.
            if (inst->UpdatePath() && inst->creation_stamp <= stamp)
                PerformEventSafe(inst, inst, EVENT_OTHER, EVENT_OTHER_END_OF_PATH);
            inst->SetPosition(inst->x + inst->hspeed, inst->y + inst->vspeed);
        }
        inst = next;
    }
}

} // namespace

// ---- the step ----------------------------------------------------------------------------------

namespace {

// A section of the frame that the debug overlay times (markers nest).
class OverlayTiming {
public:
    OverlayTiming(uint32_t colour, const char* name) { DebuggerService_Get().overlayBeginTiming(colour, name); }
    ~OverlayTiming() { DebuggerService_Get().overlayEndTiming(); }
    OverlayTiming(const OverlayTiming&) = delete;
    OverlayTiming& operator=(const OverlayTiming&) = delete;
};

constexpr uint32_t kTimingCollector = 0xFFFF0000u;

} // namespace

void Run_StepBegin()
{
    const int64_t now = Timing_Microseconds();
    Game_State().deltaTime = now - s_step.lastStepTime;
    s_step.lastStepTime = now;
    { OverlayTiming mark(kTimingCollector, "Garbage Collector"); } // empty: the collector runs at the end
    GraphicsService_Get().applyRenderStates();
    FileService_Get().applyQueuedLoad();
}

void Run_StepInput()
{
    OverlayTiming mark(0xFF00FF00u, "IO&Vuvo");
    InputService_Get().update();
    Platform_UpdatePauseEvent();
}

void Run_UpdateOnce()
{
    Run_Update();
}

void Run_StepDraw()
{
    {
        OverlayTiming mark(0xFF00FFFFu, "Draw");
        GraphicsService_Get().textureLoadUpdate();
        if (CRoom* room = Room_Current()) room->RemoveDeadInstances(false);
        else Instance_RemoveDead();
        if (g_GameGlobals.drawEventEnabled) {
            // The frame (with the views' cameras following their targets).
            DrawingService_Get().renderFrame();
            Run_FlushDeferred();
        }
    }
    VideoService_Get().tick();
    Run_FlushDeferred();
    ++g_GameGlobals.drawnFrames;
}

void Run_StepCollect()
{
    if (RoomChangeRequested()) return;
    OverlayTiming mark(kTimingCollector, "Garbage Collector");
    GC_Collect(-1);
}

bool Run_StepEnd()
{
    return Run_EndOfFrame();
}

void Run_Step()
{
    if (s_step.override) {
        s_step.override(s_step.overrideContext);
        return;
    }
    // A rollback session steps its frames itself.
    if (RollbackService_Get().stepFrame()) return;
    Run_StepBegin();
    Run_StepInput();
    if (Options_Flag(OPTION_PAUSE_INACTIVE) && !WindowService_Get().isActive()) return;
    Run_Update();
    if (RoomChangeRequested()) return;
    Run_StepDraw();
    Run_StepCollect();
}

void Run_Update()
{
    OverlayTiming mark(0xFF0000FFu, "Update");
    StepPreviousStateAndAnimation();
    if (CRoom* room = Room_Current()) room->UpdateLayerAnimation();

    SequenceService_Get().performEventAll(EVENT_STEP, EVENT_STEP_BEGIN);
    Step_Events(EVENT_STEP_BEGIN);
    if (FlushAndCheck()) return;

    NetworkService_Get().socketTick();
    if (FlushAndCheck()) return;

    if (s_step.anyTimeline) Timeline_Events();
    if (FlushAndCheck()) return;

    TimeSource_Tick(Game_State().deltaTime);
    if (FlushAndCheck()) return;

    Alarm_Events();
    if (FlushAndCheck()) return;

    InputService_Get().keyboardEvents();
    if (FlushAndCheck()) return;
    InputService_Get().joystickEvents();
    if (FlushAndCheck()) return;
    InputService_Get().mouseEvents();
    if (FlushAndCheck()) return;

    LayerEffectService_Get().stepHook();
    SequenceService_Get().updateAll();
    SequenceService_Get().performEventAll(EVENT_STEP, EVENT_STEP_NORMAL);
    Step_Events(EVENT_STEP_NORMAL);
    if (FlushAndCheck()) return;

    SequenceService_Get().broadcastSpriteMessages(); // no flush after this phase

    const CRoom* room = Room_Current();
    const bool physics = room && room->hasPhysicsWorld;
    {
        const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_MOTION);
        if (physics)
            PhysicsService_Get().worldStep(FramePacer::GetWholeFPS(), s_step.anyPath);
        else
            StepMotion();
    }
    if (FlushAndCheck()) return;

    Other_Events();
    if (FlushAndCheck()) return;

    Async_Tick();
    if (FlushAndCheck()) return;

    if (!physics) Collision_EventPass();
    if (FlushAndCheck()) return;

    SequenceService_Get().performEventAll(EVENT_STEP, EVENT_STEP_END);
    Step_Events(EVENT_STEP_END);
    if (FlushAndCheck()) return;

    ParticleService_Get().updateAll();
    NetworkService_Get().wallpaperProcess();
}

void Run_FlushDeferred()
{
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_DEFERRED_FLUSH);
    Instance_FlushActivationChanges(); // activation changes and object changes
    // Walking both lists of a large room costs as much as a light frame: only
    // when something may have moved. The walk's own moves leave them in line.
    if (CRoom* room = Room_Current(); room && Instance_ListsUnsettled()) {
        room->UpdateActiveLists();
        Instance_ListsSettled();
    }
    Layer_ApplyPendingMoves();
    ParticleService_Get().destroyPending();
    AudioService_Get().subTick();
}

void Run_ResetStepClock()
{
    s_step.lastStepTime = Timing_Microseconds();
}

// ---- per-instance steps ------------------------------------------------------------------------

// The frames an instance's animation advances this step: image_speed times
// its sprite's playback speed, counted per game frame or per second (over the
// frame rate; nothing while it is 0); without a sprite, image_speed.
static float AnimationStep(const CInstance* inst)
{
    const CSprite* sprite = Sprite_FromIndex(inst->sprite_index);
    if (!sprite) return inst->image_speed;
    if (sprite->playbackSpeedType == SPRITE_SPEED_PER_GAME_FRAME) return inst->image_speed * sprite->playbackSpeed;
    const double fps = FramePacer::GetFPS();
    return fps == 0 ? 0.0f : static_cast<float>(sprite->playbackSpeed / fps * inst->image_speed);
}

// The head of an instance's sprite sequence moved to a place: folded by the
// sequence's loop mode, the frame it shows taken as the image index, and
// (unless silent) the message keys it passed queued for the instance's layer
// element; when the fold ended or wrapped the animation, Animation End.
static void SetSequenceHead(CInstance* inst, const CSequence* sequence, const SpriteSequenceInfo& info,
                            float position, bool silent)
{
    const SequenceService& sequences = SequenceService_Get();
    const float previous = inst->sequence_head_position;
    inst->sequence_head_position_previous = previous;
    float head = position;
    const float step = inst->image_speed * inst->sequence_head_direction;
    float direction = step;
    bool finished = false, wrapped = false;
    sequences.wrapSpriteHead(sequence, &head, &direction, &finished, &wrapped);
    inst->sequence_head_position = head;
    if (direction != step) inst->sequence_head_direction = direction; // a ping-pong turn
    if (info.framesTrack) inst->image_index = sequences.spriteFrameAt(sequence, head);
    if (!silent && info.playbackSpeed != 0 && info.messages)
        if (CRoom* room = Room_Current())
            if (CInstanceElement** element = room->instanceElementMap.Find(inst->id))
                sequences.queueSpriteMessages(sequence, (*element)->id, FramePacer::GetFPS(), inst->image_speed,
                                              inst->sequence_head_direction, previous, head);
    if (finished || wrapped) PerformEventSafe(inst, inst, EVENT_OTHER, EVENT_OTHER_ANIMATION_END);
}

// An instance whose sprite is built on a sequence: the head moves (first to
// where image_index stands, when a script moved the index), the image index
// follows the sequence's frames.
static void StepSequenceAnimation(CInstance* inst, const CSprite* sprite)
{
    const SequenceService& sequences = SequenceService_Get();
    const CSequence* sequence = sprite->sequence;
    const SpriteSequenceInfo info = sequences.spriteSequenceInfo(sequence);
    if (info.framesTrack && info.frameKeys > 0 &&
        std::fabs(double(inst->image_index) - double(sequences.spriteFrameAt(sequence, inst->sequence_head_position))) >
            Math_Epsilon)
        SetSequenceHead(inst, sequence, info,
                        sequences.spriteHeadOfFrame(sequence, inst->image_index, sprite->frameCount), true);
    float speed = info.playbackSpeed;
    if (info.playbackSpeedType == 0) {
        const double fps = FramePacer::GetFPS();
        speed = fps == 0 ? 0.0f : static_cast<float>(speed / fps);
    }
    const float next = inst->sequence_head_position + inst->image_speed * inst->sequence_head_direction * speed;
    SetSequenceHead(inst, sequence, info, next, false);
}

void Run_StepAnimation(CInstance* inst)
{
    if (const CSprite* sprite = Sprite_FromIndex(inst->sprite_index); sprite && sprite->sequence)
        return StepSequenceAnimation(inst, sprite);
    inst->image_index += AnimationStep(inst);
    const float frames = inst->GetImageNumber();
    bool wrapped = false;
    if (inst->image_index >= frames) {
        inst->image_index -= frames;
        inst->image_wrap_carry += frames;
        wrapped = true;
    } else if (inst->image_index < 0) {
        inst->image_index += frames;
        inst->image_wrap_carry -= frames;
        wrapped = true;
    }
    if (wrapped) PerformEventSafe(inst, inst, EVENT_OTHER, EVENT_OTHER_ANIMATION_END);
}

void Run_ApplyFrictionAndGravity(CInstance* inst)
{
    if (inst->friction != 0) {
        const float speed = inst->speed;
        const float next = speed > 0 ? speed - inst->friction : speed + inst->friction;
        if ((speed > 0 && next < 0) || (speed < 0 && next > 0))
            inst->SetSpeed(0);
        else if (speed != 0 && speed != next)
            inst->SetSpeed(next);
    }
    if (inst->gravity != 0) {
        const float r = inst->gravity_direction * kPi / 180.0f;
        inst->hspeed += std::cos(r) * inst->gravity;
        inst->vspeed -= std::sin(r) * inst->gravity;
        inst->UpdateDirectionAndSpeed();
    }
}

// ---- the frame-override hooks ------------------------------------------------------------------

void Run_SetFrameOverride(FrameOverride callback, void* context)
{
    s_step.override = callback;
    s_step.overrideContext = callback ? context : nullptr;
}
void* Run_GetFrameOverrideContext()
{
    return s_step.overrideContext;
}
void Run_SetRollbackFrame(int64_t frame)
{
    s_step.rollbackFrame = frame;
}
int64_t Run_GetRollbackFrame()
{
    return s_step.rollbackFrame;
}
void Run_SetConfirmedFrame(int64_t frame)
{
    s_step.confirmedFrame = frame;
}
int64_t Run_GetConfirmedFrame()
{
    return s_step.confirmedFrame;
}
void Run_SetRollbackActive(bool active)
{
    s_step.rollbackActive = active;
}
bool Run_GetRollbackActive()
{
    return s_step.rollbackActive;
}
