// Skeleton instances: construction, tracks, frames and time, the update, the
// world transform, the copy and the events; see the header.
#include "draw/skeleton_instance.h"

#include <cmath>
#include <cstring>

#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "core/maths.h"
#include "core/operators.h"
#include "draw/skeleton_skin.h"
#include "draw/skeleton_sprite.h"
#include "platform/console.h"
#include "platform/frame_pacer.h"
#include "runner/event_dispatch.h"
#include "runner/game_state.h"
#include "skeleton/skeleton_kit.h"
#include "world/instance.h"

namespace {

// The first number goes to PerformEventSafe as the event type, the other two as the event within
// it. Animation Event is raised from the listener below, Animation Update from Update.
constexpr int32_t kSkeletonEventOther = 7;
constexpr int32_t kSkeletonAnimationUpdate = 58;
constexpr int32_t kSkeletonAnimationEvent = 59;

// The instance whose skeleton is being updated, set through SkeletonOwnerScope. The listener drops
// events while it is null, so an update outside a scope raises no Animation Event.
CInstance* s_skeletonOwner = nullptr;

// Wraps a into the length b. A length of zero, a negative one or a NaN returns a unchanged, so a
// track without an animation keeps its raw position; a value already in [0, b) also skips the
// wrap.
float SkeletonWrapModulo(float a, float b)
{
    if (!(b > 0) || (a >= 0 && a < b)) return a;
    return Maths_Wrap(a, b);
}

// The whole-number game rate, used where a track position or length is given in game frames.
// Skeleton_SecondsPerFrame and GetEventFrames use the unrounded rate instead.
int32_t SkeletonGameFrames() { return FramePacer::GetWholeFPS(); }

// The kit's listener: an event key reached while the owner's skeleton is
// updated becomes Animation Event with its map, deleted after the call.
void SkeletonEvents_Listener(spAnimationState*, spEventType type, spTrackEntry* entry, spEvent* event)
{
    if (type != SP_ANIMATION_EVENT || !event || !s_skeletonOwner) return;
    // The string set on the key itself wins, then the default in the event's data, then an empty
    // string, so the map entry never gets a null.
    const char* text = event->stringValue       ? event->stringValue
                       : event->data && event->data->stringValue ? event->data->stringValue
                                                                 : "";
    const DSMapTriple triples[] = {
        {"name", 0, event->data && event->data->name ? event->data->name : ""},
        {"track", double(entry ? entry->trackIndex : 0), nullptr},
        {"integer", double(event->intValue), nullptr},
        {"float", double(event->floatValue), nullptr},
        {"string", 0, text},
    };
    GameState& g = Game_State();
    // The map is reachable through the global eventData only for the length of the call; the -1 at
    // the end marks that there is none.
    g.eventData = DS_MapBuild(5, triples);
    PerformEventSafe(s_skeletonOwner, s_skeletonOwner, kSkeletonEventOther, kSkeletonAnimationEvent);
    if (g.eventData >= 0) {
        DsMutex_Enter();
        // The event's own code may already have destroyed the map, so it is looked up again before
        // it is destroyed here. Lookup and destruction share one lock.
        if (DS_GetMap(g.eventData)) DS_MapDestroy(g.eventData);
        DsMutex_Leave();
    }
    g.eventData = -1;
}

// Rewinds the chain an entry mixes from by dt (negative).
void SkeletonRewindMixingFrom(spTrackEntry* e, float dt)
{
    spTrackEntry* m = e->mixingFrom;
    if (!m) return;
    // Goes to the far end of the chain first, then moves each older entry back at its own time
    // scale, stopping at 0. With dt = -0.1, a time scale of 2 and a track time of 0.15, the result
    // would be -0.05 and becomes 0. The mix time still grows by 0.1, so a blend goes on towards
    // its end while the animation plays backwards.
    SkeletonRewindMixingFrom(m, dt);
    m->trackTime = std::max(0.0f, m->trackTime + dt * m->timeScale);
    e->mixTime += std::fabs(dt);
}

} // namespace

// Sprites with a speed per second use their own rate; a null sprite or a speed per game frame uses
// the game's rate. At 30 frames per second one frame is 1/30 s.
double Skeleton_SecondsPerFrame(const CSprite* sprite)
{
    if (sprite && sprite->playbackSpeedType != SPRITE_SPEED_PER_GAME_FRAME) return 1.0 / sprite->playbackSpeed;
    return 1.0 / FramePacer::GetFPS();
}

CInstance* Skeleton_OwnerInstance() { return s_skeletonOwner; }
// Keeps the former owner and puts it back on destruction, so an update started inside another
// instance's event returns the events to the outer instance afterwards.
SkeletonOwnerScope::SkeletonOwnerScope(CInstance* inst) : previous_(s_skeletonOwner) { s_skeletonOwner = inst; }
SkeletonOwnerScope::~SkeletonOwnerScope() { s_skeletonOwner = previous_; }

// With a null sprite, or one without skeleton data, the instance stays empty. Clone relies on this
// and lets Copy do the Init.
CSkeletonInstance::CSkeletonInstance(const CSkeletonSprite* sprite)
{
    if (sprite && sprite->skeletonData) Init(sprite->skeletonData);
}

// Builds skeleton, state data and state in that order, since each needs the one before; a failure
// returns early and leaves the later pointers unset. The data is shared and not owned. The
// pointers are overwritten without being freed, so the instance must be empty when this is called.
void CSkeletonInstance::Init(spSkeletonData* data)
{
    skeletonData = data;
    skeleton = spSkeleton_create(data);
    if (!skeleton) return;
    stateData = spAnimationStateData_create(data);
    if (!stateData) return;
    state = spAnimationState_create(stateData);
    if (!state) return;
    state->rendererObject = this;
    state->listener = &SkeletonEvents_Listener;
    // A null name on track 0 selects the first animation in the data, so a new instance has a
    // running, looping animation whenever there is one.
    if (data->animationsCount > 0) SetAnimation(nullptr, true, nullptr);
    SetSkin(nullptr);
    bounds = spSkeletonBounds_create();
    // Never posed yet: the first update poses it even where nothing differs
    // from a new skeleton's place (0, 0, scale 1, angle 0).
    dirty = true;
}

// Releases what the instance owns and nulls the pointers. The skeleton data is left alone because
// the sprite and other instances use it too.
void CSkeletonInstance::Free()
{
    ReleaseSkinObject();
    // The state refers to the state data and goes first. The skeleton goes before the custom
    // attachments, because its slots may still point at them.
    if (state) spAnimationState_dispose(state);
    if (stateData) spAnimationStateData_dispose(stateData);
    if (skeleton) {
        if (bounds) spSkeletonBounds_dispose(bounds);
        spSkeleton_dispose(skeleton);
    }
    // customAtlases runs parallel to customAttachments: entry i of one belongs to entry i of the
    // other, so both must grow and shrink together.
    for (size_t i = 0; i < customAttachments.size(); ++i) {
        spAtlas_dispose(customAtlases[i]);
        spAttachment_dispose(customAttachments[i]);
    }
    customAttachments.clear();
    customAtlases.clear();
    customPages.clear();
    state = nullptr, stateData = nullptr, bounds = nullptr, skeleton = nullptr;
    currentAnimation = nullptr;
}

// Null covers a missing state, an index out of range and a gap in the track array, so callers need
// a single test.
spTrackEntry* CSkeletonInstance::Track(int32_t track) const
{
    if (!state || track < 0 || track >= state->tracksCount) return nullptr;
    return state->tracks[track];
}

// Starts an animation on a track. The result is true only when track 0 begins a blend from its
// former animation; false means an immediate start as well as a failure or another track, so it
// can't serve as an error check.
bool CSkeletonInstance::SetAnimationExt(const char* name, int32_t track, bool loop, CInstance* inst)
{
    if (!skeletonData || !state || track < 0) return false;
    // A null name means the first animation, but only on track 0; on the other tracks it finds
    // nothing and the call ends without a change.
    spAnimation* animation = name ? spSkeletonData_findAnimation(skeletonData, name)
                             : track == 0 && skeletonData->animationsCount > 0 ? skeletonData->animations[0]
                                                                                : nullptr;
    if (!animation) return false;
    const spTrackEntry* current = Track(track);
    // Without a mix time between the two animations, the track is first switched to the empty
    // animation with no fade. An instance whose image_speed is 0 also gets a tiny step of 0.001 s
    // at this point.
    if (current && current->animation && spAnimationStateData_getMix(stateData, current->animation, animation) == 0) {
        spAnimationState_setEmptyAnimation(state, track, 0);
        if (inst && inst->image_speed == 0) spAnimationState_update(state, 0.001f);
    }
    const spTrackEntry* entry = spAnimationState_setAnimation(state, track, animation, loop);
    if (track != 0) return false;
    currentAnimation = animation;
    // Without a blend the animation starts over at frame 0, and dirty makes the next Update pose
    // it even if the position given is 0 as well. With a blend, frame keeps its value.
    if (!entry || entry->mixDuration == 0) {
        frame = 0;
        dirty = true;
        return false;
    }
    return true;
}

bool CSkeletonInstance::SetAnimation(const char* name, bool loop, CInstance* inst)
{
    return SetAnimationExt(name, 0, loop, inst);
}

// With reset the track fades to the empty animation over duration. Without it the track is dropped
// at once, duration is ignored and the skeleton keeps the pose last applied.
void CSkeletonInstance::ClearTrack(int32_t track, bool reset, float duration)
{
    if (!state || track < 0 || track >= state->tracksCount) return;
    if (reset)
        spAnimationState_setEmptyAnimation(state, track, duration);
    else
        spAnimationState_clearTrack(state, track);
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float duration)
{
    if (stateData && from && to) spAnimationStateData_setMixByName(stateData, from, to, duration);
}

const char* CSkeletonInstance::GetAnimationName(int32_t track) const
{
    const spTrackEntry* e = Track(track);
    return e && e->animation && e->animation->name ? e->animation->name : "";
}

// The track time runs on past the end, so it is compared with the duration directly. A looping
// track is never finished, and a missing track reports false.
bool CSkeletonInstance::IsFinished(int32_t track) const
{
    const spTrackEntry* e = Track(track);
    return e && !e->loop && e->animation && e->trackTime >= e->animation->duration;
}

bool CSkeletonInstance::IsLooping(int32_t track) const
{
    const spTrackEntry* e = Track(track);
    return e && e->loop;
}

// The length of the track's animation in the sprite's own frames, not rounded: 1.5 s at 30 frames
// per second gives 45.
float CSkeletonInstance::GetAnimationFrames(const CSprite* sprite, int32_t track) const
{
    const spTrackEntry* e = Track(track);
    if (!e || !e->animation) return 0;
    return float(e->animation->duration / Skeleton_SecondsPerFrame(sprite));
}

// The track time counts on through the loops, so it is wrapped over the length: at 60 frames per
// second, 2.5 s into a 2 s animation is frame 150 wrapped over 120.
float CSkeletonInstance::GetFramePosition(int32_t track) const
{
    const spTrackEntry* e = Track(track);
    const float F = float(SkeletonGameFrames());
    if (!e || !e->animation || F <= 0) return 0;
    return SkeletonWrapModulo(F * e->trackTime, F * e->animation->duration);
}

// The reverse of GetFramePosition, writing the track time in seconds. The member frame stays as it
// is; dirty makes the next Update apply the new time even when its position has not changed.
void CSkeletonInstance::SetFramePosition(int32_t track, float position)
{
    spTrackEntry* e = Track(track);
    const float F = float(SkeletonGameFrames());
    if (!e || !e->animation || F <= 0) return;
    e->trackTime = SkeletonWrapModulo(position, F * e->animation->duration) / F;
    dirty = true;
}

double CSkeletonInstance::GetDuration(const char* name) const
{
    const spAnimation* a = skeletonData && name ? spSkeletonData_findAnimation(skeletonData, name) : nullptr;
    if (!a) {
        g_DebugConsole.Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
        return 0;
    }
    return a->duration;
}

int32_t CSkeletonInstance::GetFrames(const char* name) const
{
    const spAnimation* a = skeletonData && name ? spSkeletonData_findAnimation(skeletonData, name) : nullptr;
    if (!a) {
        g_DebugConsole.Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
        return 0;
    }
    // Adding 0.5 before the cut rounds to the nearest frame: 1.51 s at 60 frames per second is
    // 90.6 and gives 91.
    return int32_t(float(SkeletonGameFrames()) * a->duration + 0.5f);
}

// Lists the frames at which the named event is keyed, in key order and with fractions kept. The
// search ends at the first event timeline, whether or not it holds the name; every empty result
// comes with a warning.
std::vector<float> CSkeletonInstance::GetEventFrames(const char* animation, const char* event) const
{
    const char* a = animation ? animation : "";
    const char* ev = event ? event : "";
    const spAnimation* anim = skeletonData ? spSkeletonData_findAnimation(skeletonData, a) : nullptr;
    if (!anim) {
        g_DebugConsole.Output("WARNING: Could not find animation \"%s\"\n", a);
        return {};
    }
    if (!anim->timelines) {
        g_DebugConsole.Output("WARNING: Animation \"%s\" has no timelines\n", a);
        return {};
    }
    for (int i = 0; i < anim->timelinesCount; ++i) {
        const spTimeline* t = anim->timelines[i];
        if (t->type != SP_TIMELINE_EVENT) continue;
        const auto* events = reinterpret_cast<const spEventTimeline*>(t);
        std::vector<float> out;
        for (int k = 0; k < t->frameCount; ++k) {
            const spEvent* e = events->events[k];
            // A key takes up frameEntries floats in the array and its time comes first, hence the
            // stride.
            if (e && e->data && e->data->name && std::strcmp(e->data->name, ev) == 0)
                out.push_back(float(FramePacer::GetFPS()) * t->frames[k * t->frameEntries]); // the rate unrounded
        }
        if (out.empty())
            g_DebugConsole.Output("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n", ev, a);
        return out;
    }
    g_DebugConsole.Output("WARNING: Could not find any events in animation \"%s\"\n", a);
    return {};
}

// Moves the tracks by the difference between the position a and the stored frame, applies the pose
// and rebuilds the world transform. Returns true only if a pose was applied. Passing inst raises
// Animation Update and refreshes the world transform even when nothing changed; without inst an
// unchanged call returns early.
bool CSkeletonInstance::Update(float a, float x, float y, float xscale, float yscale, float newAngle, CInstance* inst,
                               const CSprite* sprite)
{
    if (!skeleton) return false;
    const bool moved = std::fabs(double(frame) - double(a)) > Math_Epsilon;
    // Exact comparisons: a NaN counts as a change.
    const bool changed = dirty || moved || !(x == skeleton->x) || !(y == skeleton->y) ||
                         !(xscale == skeleton->scaleX) || !(yscale == skeleton->scaleY) || !(newAngle == angle);
    bool posed = false;
    if (!changed && !inst) return false;
    if (changed && state) {
        if (!sprite && inst) sprite = Sprite_FromIndex(inst->sprite_index);
        const double spf = Skeleton_SecondsPerFrame(sprite);
        const spTrackEntry* t0 = Track(0);
        // The length of track 0 in frames, the measure for loops and direction below; 0 when there
        // is no animation.
        const float L = t0 && t0->animation ? float(t0->animation->duration / spf) : 0.0f;
        const float v = frame;
        if (dirty && L == 0) {
            spAnimationState_update(state, 1.0f);
        } else if (moved && a != v) {
            // A step shorter than half the length sets the direction for the next call; a longer
            // one leaves it unknown (0), since it may be a jump or a loop.
            const int32_t newDirection = L / 2 > std::fabs(a - v) ? (a > v ? 1 : -1) : 0;
            float delta = a - v;
            // A position that falls while playing forwards is taken as a passed loop end: with L =
            // 30, going from 29 to 1 is a step of (1 + 30) - 29 = 2 and not -28. Backwards is the
            // mirror image: from 1 to 29 is 29 - (1 + 30) = -2.
            if (direction == 1 && a < v)
                delta = (a + L) - v;
            else if (direction == -1 && a > v)
                delta = a - (v + L);
            const float dt = float(delta * spf);
            if (dt >= 0) {
                spAnimationState_update(state, dt);
            } else {
                for (int i = 0; i < state->tracksCount; ++i) {
                    spTrackEntry* e = state->tracks[i];
                    if (!e) continue;
                    // For a step backwards the track times are set by hand, together with the
                    // entries they mix from. The update by 0 that follows lets the state take them
                    // over without adding time.
                    e->trackTime += dt;
                    SkeletonRewindMixingFrom(e, dt);
                    if (!(e->trackTime >= 0)) {
                        const float d = e->animation ? e->animation->duration : 0;
                        // A looping track re-enters from its end: -0.5 s in a 2 s animation
                        // becomes 1.5 s. A track that does not loop stops at 0.
                        e->trackTime = e->loop && d > 0 ? d - std::fmod(-e->trackTime, d) : 0;
                    }
                }
                spAnimationState_update(state, 0);
            }
            frame = SkeletonWrapModulo(a, L);
            direction = newDirection;
        } else if (dirty && a == v) {
            // The position is the same but something else was altered, such as a track time or a
            // new animation, so the state is refreshed without moving time.
            spAnimationState_update(state, 0);
        }
        spAnimationState_apply(state, skeleton);
        skeleton->x = x, skeleton->y = y, skeleton->scaleX = xscale, skeleton->scaleY = yscale;
        angle = newAngle;
        dirty = false;
        posed = true;
    }
    // This must stay between applying the animation and UpdateWorld: bone changes made in the
    // event override the animated pose and still reach the world transform and the bounds.
    if (inst && CInstance_ObjectKind(inst) == OBJKIND_INSTANCE)
        PerformEventSafe(inst, inst, kSkeletonEventOther, kSkeletonAnimationUpdate);
    UpdateWorld();
    return posed;
}

// Poses the skeleton from the instance's own image and transform variables; inst must not be null.
// The carry is added once and cleared, so the next update does not count it again. Key events go
// to inst through the owner scope, but Update gets a null instance and so raises no Animation
// Update.
bool CSkeletonInstance::UpdateFromInstance(CInstance* inst)
{
    const float position = inst->GetImageIndex() + inst->image_wrap_carry;
    inst->image_wrap_carry = 0;
    SkeletonOwnerScope owner(inst);
    return Update(position, inst->x, inst->y, inst->image_xscale, inst->image_yscale, inst->image_angle, nullptr,
                  Sprite_FromIndex(inst->sprite_index));
}

// Computes the bones' world transforms and then turns the bounding polygons about the skeleton's
// position, as the skeleton itself carries no angle. spSkeletonBounds_update rewrites the polygons
// unrotated each time, so the turn does not add up over calls.
void CSkeletonInstance::UpdateWorld()
{
    if (!skeleton) return;
    spSkeleton_updateWorldTransform(skeleton);
    if (!bounds) return;
    spSkeletonBounds_update(bounds, skeleton, 1);
    // The sign is flipped because y points down: at 90 degrees a vertex 10 to the right of the
    // position ends up 10 above it, at cy - 10.
    const double t = -double(angle) * M_PI / 180.0;
    const double c = std::cos(t), s = std::sin(t);
    const double cx = skeleton->x, cy = skeleton->y;
    bool first = true;
    for (int p = 0; p < bounds->count; ++p) {
        spPolygon* poly = bounds->polygons[p];
        for (int i = 0; i + 1 < poly->count; i += 2) {
            const double vx = poly->vertices[i] - cx, vy = poly->vertices[i + 1] - cy;
            const float x = float(cx + c * vx - s * vy), y = float(cy + s * vx + c * vy);
            poly->vertices[i] = x, poly->vertices[i + 1] = y;
            // The box computed by the kit belongs to the unrotated polygons, so the first turned
            // vertex replaces it and the rest widen it.
            if (first) {
                bounds->minX = bounds->maxX = x, bounds->minY = bounds->maxY = y;
                first = false;
            } else {
                bounds->minX = std::min(bounds->minX, x), bounds->maxX = std::max(bounds->maxX, x);
                bounds->minY = std::min(bounds->minY, y), bounds->maxY = std::max(bounds->maxY, y);
            }
        }
    }
}

std::unique_ptr<SkeletonCollider> CSkeletonInstance::Clone() const
{
    auto copy = std::make_unique<CSkeletonInstance>(nullptr);
    copy->Copy(*this);
    return copy;
}

// Rebuilds the source's state on an empty instance from the shared data. The order matters: skin,
// then custom attachments, then the slots' attachments by name, then the mix times, and last the
// pose.
void CSkeletonInstance::Copy(const CSkeletonInstance& source)
{
    Init(source.skeletonData);
    if (!skeleton || !source.state) return;
    // Track 0 already holds the first animation from Init. No mix times have been copied yet, so
    // these changes do not start blends. Track times are not copied; the Update at the end
    // advances the tracks instead.
    for (int t = 0; t < source.state->tracksCount; ++t) {
        const spTrackEntry* e = source.state->tracks[t];
        if (e && e->animation && e->animation->name) SetAnimationExt(e->animation->name, t, true, nullptr);
    }
    const char* skin = source.skeleton && source.skeleton->skin ? source.skeleton->skin->name
                       : skeletonData->defaultSkin                ? skeletonData->defaultSkin->name
                                                                  : nullptr;
    if (source.skinObject) {
        // Shows the same object, which now counts both skeletons.
        SetSkinObject(source.skinObject);
    } else if (skin && !(skeleton->skin && std::strcmp(skeleton->skin->name, skin) == 0)) {
        spSkeleton_setSkinByName(skeleton, skin);
        // Puts the slots back to the attachments of the new skin. Done later, it would undo the
        // attachments copied from the source's slots below.
        spSkeleton_setSlotsToSetupPose(skeleton);
    }
    for (const spAttachment* a : source.customAttachments) {
        if (a->type != SP_ATTACHMENT_REGION) continue;
        const auto* r = reinterpret_cast<const spRegionAttachment*>(a);
        const auto* region = static_cast<const spAtlasRegion*>(r->rendererObject);
        if (!region || !region->page) continue;
        const auto* page = static_cast<const SkeletonPageTexture*>(region->page->rendererObject);
        const float colour[4] = {r->color.r, r->color.g, r->color.b, r->color.a};
        CreateCustomAttachment(a->name, region->page->name, page ? page->Texture() : -1, region->width,
                               region->height, region->u, region->v, region->u2, region->v2, r->x, r->y, r->scaleX,
                               r->scaleY, r->rotation, colour, false);
    }
    for (int i = 0; i < skeletonData->slotsCount && source.skeleton; ++i) {
        // Both skeletons come from the same data, so the slot indexes match.
        const spSlot* from = source.skeleton->slots[i];
        if (from->attachment) SetAttachment(from->data->name, from->attachment->name, false);
    }
    for (int i = 0; i < source.stateData->entriesCount; ++i) {
        const spMixEntry& m = source.stateData->entries[i];
        if (m.from && m.to) spAnimationStateData_setMixByName(stateData, m.from->name, m.to->name, m.duration);
    }
    drawCollision = source.drawCollision;
    // Marked dirty so the update poses the copy even at x = 0 (negating x
    // would change nothing there).
    dirty = true;
    const spSkeleton* s = source.skeleton;
    if (s) Update(source.frame, s->x, s->y, s->scaleX, s->scaleY, source.angle, nullptr, nullptr);
    // The step from frame 0 to the source's frame says nothing about how the copy will play, so
    // its next update must not read a lower position as a passed loop.
    direction = 0;
    dirty = false;
}

CSkeletonInstance* Skeleton_OfInstance(CInstance* inst)
{
    // Every collision skeleton is a CSkeletonInstance (CSkeletonSprite::NewSkeleton).
    return inst ? static_cast<CSkeletonInstance*>(inst->GetSkeleton()) : nullptr;
}

std::unique_ptr<SkeletonCollider> CSkeletonSprite::NewSkeleton() const
{
    return std::make_unique<CSkeletonInstance>(this);
}

// Init puts the first animation on track 0, so this is that animation's length, or 0 without one.
// Each call builds and drops a whole skeleton.
float CSkeletonSprite::AnimationFrames(const CSprite* sprite) const
{
    const CSkeletonInstance temporary(this);
    return temporary.GetAnimationFrames(sprite, 0);
}

namespace {

// Widens the running box (truncated to integers) by world vertices.
void SkeletonWidenBox(float box[4], const float* v, int count, bool& any)
{
    for (int i = 0; i + 1 < count; i += 2) {
        // Truncation goes towards zero: a left edge of -3.6 becomes -3 and a right edge of 7.9
        // becomes 7.
        box[0] = std::trunc(std::min(box[0], v[i])), box[1] = std::trunc(std::min(box[1], v[i + 1]));
        box[2] = std::trunc(std::max(box[2], v[i])), box[3] = std::trunc(std::max(box[3], v[i + 1]));
        any = true;
    }
}

// Measures the region and mesh attachments of slots on active bones; the world transform must be
// up to date. When nothing is visible it returns false and box keeps the inverted start values.
bool SkeletonVisualBounds(spSkeleton* k, float box[4])
{
    // Starts with the minimum above the maximum, so the first vertex sets all four sides.
    box[0] = box[1] = 2147483648.0f;
    box[2] = box[3] = -2147483648.0f;
    bool any = false;
    std::vector<float> scratch;
    for (int i = 0; i < k->slotsCount; ++i) {
        spSlot* slot = k->drawOrder[i];
        spAttachment* a = slot->bone->active ? slot->attachment : nullptr;
        if (!a) continue;
        if (a->type == SP_ATTACHMENT_REGION) {
            float v[8];
            spRegionAttachment_computeWorldVertices(reinterpret_cast<spRegionAttachment*>(a), slot->bone, v, 0, 2);
            SkeletonWidenBox(box, v, 8, any);
        } else if (a->type == SP_ATTACHMENT_MESH) {
            auto* m = reinterpret_cast<spVertexAttachment*>(a);
            scratch.resize(size_t(std::max(m->worldVerticesLength, 0)));
            spVertexAttachment_computeWorldVertices(m, slot, 0, m->worldVerticesLength, scratch.data(), 0, 2);
            SkeletonWidenBox(box, scratch.data(), m->worldVerticesLength, any);
        }
    }
    return any;
}

} // namespace

// The box of the setup pose, since the animation state is never applied to the temporary skeleton.
// If the initial skin shows nothing, the skins are tried in the data's order and the first with
// visible attachments decides.
bool SkeletonInstance_SetupBounds(const CSkeletonSprite* sprite, float out[4])
{
    CSkeletonInstance temp(sprite);
    if (!temp.skeleton) return false;
    spSkeleton_updateWorldTransform(temp.skeleton);
    if (SkeletonVisualBounds(temp.skeleton, out)) return true;
    for (int i = 0; i < temp.skeletonData->skinsCount; ++i) {
        spSkeleton_setSkin(temp.skeleton, temp.skeletonData->skins[i]);
        // A skin can change which bones are active, so the transforms are computed again before
        // measuring.
        spSkeleton_updateWorldTransform(temp.skeleton);
        if (SkeletonVisualBounds(temp.skeleton, out)) return true;
    }
    return false;
}
