/*
 * Carries the evaluated values of audio, instance and particle tracks over to emitters, game
 * instances and particle systems. The set-up walks go down the track tree, pushing track,
 * keyframe, key and nested sequence on SequenceStack, and file what they make in soundMap or
 * instanceMap under a copy of that path. The audio and instance evaluators make no entries: they
 * push keyframe and key on the path their caller has built and look up the same entry, so set-up
 * must come first and both walks must push in the same order. Release goes through the maps
 * instead of the tracks and needs no stack.
 */
#include "anim/sequence_drive.h"

#include <cmath>

#include "anim/sequence_eval.h"
#include "anim/sequence_manager.h"
#include "anim/sprite_sequence.h"
#include "audio/emitters.h"
#include "audio/voices.h"
#include "core/error.h"
#include "core/gc.h"
#include "runner/instance_commands.h"
#include "sound/audio_front.h"
#include "sound/audio_structs.h"
#include "world/instance.h"
#include "world/sprites.h"
#include "world/layer.h"
#include "world/particle_service.h"

namespace
{

// Sequence_EvaluateInstanceTrack sets both bits together and LetGo clears both; DetachInstances
// clears only INSTANCE_FLAG_IN_SEQUENCE.
constexpr uint32_t kHeldBySequence = INSTANCE_FLAG_IN_SEQUENCE | 0x800000;

// Visits every keyframe and channel key of a store with both pushed on
// SequenceStack: visit(keyframe index, key).
template <typename Visit> void ForEachKeyPath(CKeyFrameStore* store, Visit&& visit)
{
    if (!store) return;
    for (int32_t i = 0; i < store->keyCount; ++i) {
        Keyframe* k = store->keys[i];
        SequenceStackScope keyframeEntry(k);
        // Channels sit in a slot table with gaps, so the walk runs over the capacity and skips
        // slots that are not live. The scopes pop key and keyframe at the end of their turn, which
        // leaves the path as the caller had it.
        for (int32_t slot = 0; slot < k->channels.Capacity(); ++slot) {
            if (!k->channels.IsLive(slot)) continue;
            CTrackKeyBase* key = k->channels.ElementAt(slot).value;
            SequenceStackScope keyEntry(key);
            visit(i, key);
        }
    }
}

// The nested sequences a sequence track's keys name, each pushed with its
// keyframe and key: visit(sequence).
template <typename Visit> void ForEachNestedSequence(CSequenceBaseTrack* track, Visit&& visit)
{
    ForEachKeyPath(track->store, [&](int32_t, CTrackKeyBase* key) {
        CSequence* nested = CSequenceManager::GetSequence(static_cast<CSequenceTrackKey*>(key)->sequenceIndex);
        // A sequence whose keys lead back to itself would recurse without end. Each level of the
        // walks here adds four entries (track, keyframe, key, sequence), so the depth test ends
        // such a chain.
        if (!nested || SequenceStack_Depth() > 3 * kSequenceMaxNesting) return;
        SequenceStackScope sequenceEntry(nested);
        visit(nested);
    });
}

void SoundStop(int32_t sound)
{
    Audio_Do("Audio_SoundStop", [&] { return VVAL_AudioStop(sound); });
}

// A key's sound stops; its track's bus lets go of the emitters.
void StopKeySound(SequenceSoundEntry& e, CSequenceBaseTrack* track)
{
    // An id of -1 marks the key as silent; the next evaluation that finds its keyframe active
    // starts the sound anew.
    SoundStop(e.soundId);
    e.soundId = -1;
    if (track->bus) Audio_BusClearEmitters(track->bus);
}

// The audio track's effect tracks take the bus's slots from 7 down, in list
// order; slots below the last taken are emptied and the emitter feeds the bus.
void RouteThroughBus(CSequenceBaseTrack* track, int32_t emitter)
{
    // With eight slots, two effect tracks take 7 and 6, and the loop at the end empties 5 to 0. An
    // effect removed from the tracks therefore leaves the bus at the next call.
    int32_t slot = kAudioBusSlotCount - 1;
    for (CSequenceBaseTrack* c = track->firstChild; c; c = c->next) {
        if (c->type != TRACK_AUDIO_EFFECT || !c->effect) continue;
        // The bus is asked for only once an effect track is found. A track without effects uses
        // track->bus as it stands and returns below if that is null.
        AudioBusStruct* bus = SequenceTrack_Bus(track);
        if (!bus) return;
        // A ninth effect track finds slot at -1: it is reported and the walk ends, with the first
        // eight still in place.
        if (slot < 0) {
            Runtime_ReportError("Failed to assign effect to bus. Audio tracks cannot hold more than %d audio "
                                "effect tracks\n",
                                kAudioBusSlotCount);
            break;
        }
        // This runs at each evaluation of a playing key, so a slot is written only when its effect
        // differs.
        if (bus->GetEffect(slot) != c->effect) bus->SetEffect(slot, c->effect);
        --slot;
    }
    AudioBusStruct* bus = track->bus;
    if (!bus) return;
    for (; slot >= 0; --slot)
        if (bus->GetEffect(slot)) bus->SetEffect(slot, nullptr);
    if (Audio_EmitterGetBus(emitter) != bus) Audio_EmitterSetBus(emitter, bus);
}

// Ids below 0 mean no emitter and are answered here without asking the audio side.
bool EmitterExists(int32_t emitter)
{
    return emitter >= 0 && Audio_EmitterExists(emitter);
}

void EmitterFree(int32_t emitter)
{
    Audio_Do("Audio_EmitterFree", [&] { return VVAL_EmitterFree(emitter); });
}

// A live instance, or null (one a script destroyed is gone for the sequence).
CInstance* LiveInstance(int32_t id)
{
    CInstance* x = id >= 0 ? Instance_FindById(id) : nullptr;
    return x && !(x->instanceFlags & INSTANCE_FLAG_DESTROYED) ? x : nullptr;
}

void LetGo(CInstance* x)
{
    x->instanceFlags &= ~kHeldBySequence;
    x->sequence_instance = nullptr;
}

CInstance* MakeInstance(CSequenceInstance* owner, int32_t object, int32_t layerId)
{
    // Without a layer (-1) the instance is created by depth, at 0. Either way it starts at 0, 0
    // and is placed later, when Sequence_EvaluateInstanceTrack has a position to give it.
    return layerId == -1 ? Command_CreateAtDepth(object, 0.0f, 0.0f, 0.0f, owner, nullptr)
                         : Command_CreateOnLayer(object, 0.0f, 0.0f, layerId, owner, nullptr);
}

} // namespace

// ---- audio ----

void Sequence_EvaluateAudioTrack(SequenceEvalContext& ctx, CSequence* s, TrackEvalNode* node, const float* world,
                                 CSequenceBaseTrack* track, float head, float previousHead, float direction)
{
    // Cleared first, so a node whose track has no active key names no emitter or sound.
    node->emitterIndex = -1;
    node->soundIndex = -1;
    CSequenceInstance* inst = ctx.instance;
    CKeyFrameStore* store = track->GetLinkedKeyframeStore();
    if (!store || !inst) return;
    int32_t active = store->KeyAtTime(head, s->length);
    // No keyframe has index -1, so the walk below takes each one as inactive and stops whatever
    // the track still plays.
    if (inst->paused || inst->finished || !track->IsVisible()) active = -1;
    const TrackEvalValues& v = node->values;
    // The three volumes multiply: a track gain of 0.5, an instance volume of 0.8 and a sequence
    // volume of 1 give 0.4.
    const float gain = v.gain * inst->volume * s->volume;
    const float x = world[12], y = world[13];
    ForEachKeyPath(store, [&](int32_t i, CTrackKeyBase* base) {
        SequenceSoundEntry* e = inst->soundMap.Find(SequenceStack_View());
        if (!e) return;
        if (i != active) {
            if (e->soundId != -1) StopKeySound(*e, track);
            return;
        }
        const auto* key = static_cast<const CAudioTrackKey*>(base);
        // A head that stands still or turned round restarts the sound.
        if (e->soundId != -1 && (e->headDirection * direction <= 0.0f ||
                                 (head - previousHead) * static_cast<float>(e->headDirection) <= 0.0f))
            StopKeySound(*e, track);
        // Reached for a silent key and for one just stopped above. A forward head that loops from
        // 59 to 0 gives (0 - 59) * 1, below zero, so the sound restarts; a step from 10 to 12
        // gives 2 and lets it play on.
        if (e->soundId == -1) {
            e->headDirection = static_cast<int32_t>(direction);
            // An existing bus is set before the sound starts, since RouteThroughBus runs only
            // after it.
            if (track->bus) Audio_EmitterSetBus(e->emitterId, track->bus);
            SoundPlayParams play;
            InitSoundPlayParams(&play);
            play.kind = 2;
            play.sound = key->soundIndex;
            play.gain = 1.0;
            play.loop = key->playbackMode == 1 ? 1 : 0;
            play.emitter = e->emitterId;
            e->soundId = Audio_SoundPlay(play);
            const Keyframe* k = store->keys[i];
            // Frames already played. For a key at frame 10 with length 20 and the head at 15,
            // forward play gives 5 and backward play 10 + 20 - 1 - 15 = 14. A head between the
            // last frame, 29, and the key's end would give less than zero, hence the fmax.
            const float o = e->headDirection > 0 ? head - k->frame
                                                 : std::fmax(0.0f, k->frame + k->length - 1.0f - head);
            const double r = static_cast<double>(inst->speedScale) * s->playbackSpeed;
            double seconds = o;
            // Turns frames into seconds: 30 frames at a rate of 60 give 0.5. With speed type 1 a
            // rate of 1 leaves 30 game frames, and 60 fps again gives 0.5. The test keeps a rate
            // of 0 out of the division.
            if (r > 0.0) {
                seconds = o / r;
                // Frames per game frame: the offset is in game frames until divided by the game speed.
                if (s->playbackSpeedType == 1) seconds = ctx.fps > 0.0 ? seconds / ctx.fps : 0.0;
            }
            const int32_t sound = e->soundId;
            if (sound >= 0)
                Audio_Do("Audio_SoundSetPlaybackPosition",
                         [&] { return VVAL_AudioSetPlaybackPosition(sound, static_cast<float>(seconds)); });
        }
        // Written at every evaluation while the key sounds, not just at the start, so animated
        // gain, pitch, falloff and position are heard as they change.
        if (e->soundId != -1 && EmitterExists(e->emitterId)) {
            const int32_t em = e->emitterId;
            Audio_Do("Audio_EmitterSetGain", [&] { return VVAL_EmitterSetGain(em, gain); });
            Audio_Do("Audio_EmitterSetPitch", [&] { return VVAL_EmitterSetPitch(em, v.pitch); });
            Audio_Do("Audio_EmitterSetFalloff",
                     [&] { return VVAL_EmitterSetFalloff(em, v.falloffRef, v.falloffMax, v.falloffFactor); });
            Audio_Do("Audio_EmitterSetPosition", [&] { return VVAL_EmitterSetPosition(em, x, y, 0.0); });
            RouteThroughBus(track, em);
        }
        node->emitterIndex = e->emitterId;
        node->soundIndex = e->soundId;
    });
}

// Makes one emitter for each audio key that names a sound. Keys already in soundMap are left
// alone, so the walk can be repeated and only adds what is not there yet.
void CSequenceInstance::CreateAudioEmitters(CSequenceBaseTrack* first)
{
    for (CSequenceBaseTrack* t = first; t; t = t->next) {
        SequenceStackScope trackEntry(t);
        if (t->type == TRACK_AUDIO) {
            ForEachKeyPath(t->store, [&](int32_t, CTrackKeyBase* key) {
                if (static_cast<CAudioTrackKey*>(key)->soundIndex == -1) return;
                if (soundMap.Find(SequenceStack_View())) return;
                int32_t emitter = -1;
                Audio_Do("Audio_EmitterCreate", [&] { return VVAL_EmitterCreate(&emitter); });
                // Without an emitter no entry is made, so a later walk tries this key again.
                if (!EmitterExists(emitter)) return;
                SequenceSoundEntry entry;
                entry.emitterId = emitter;
                // The stack changes as the walk goes on, so the map needs its own copy of the path
                // as key.
                soundMap.Insert(SequenceStack_Copy(), entry);
            });
        } else if (t->type == TRACK_CLIPMASK) {
            // The mask's sounds get their emitters before the subject's; the
            // walk of all sub-tracks below then finds them made.
            for (const int32_t part : {TRACK_CLIPMASK_MASK, TRACK_CLIPMASK_SUBJECT}) {
                // If the part is absent, `from` ends null and the call does nothing. Otherwise the
                // call goes on through the siblings after `from`. The path holds the clip mask in
                // both walks, so their keys match.
                CSequenceBaseTrack* from = t->firstChild;
                while (from && from->type != part) from = from->next;
                CreateAudioEmitters(from);
            }
        } else if (t->type == TRACK_SEQUENCE) {
            // Emitters of nested sequences belong to this instance too. A sequence named by two
            // keys is entered once for each, as the paths differ.
            ForEachNestedSequence(t, [&](CSequence* nested) { CreateAudioEmitters(nested->firstTrack); });
        }
        CreateAudioEmitters(t->firstChild);
    }
}

// Without `freeEmitters` the emitters stay in the map, ready for the sounds to start again; with
// it, both ids in the entry go to -1.
void Sequence_StopSounds(CSequenceInstance* instance, bool freeEmitters)
{
    if (!instance) return;
    instance->soundMap.ForEach([&](const EvalPath&, SequenceSoundEntry& e) {
        if (freeEmitters && !EmitterExists(e.emitterId)) return;
        if (e.soundId != -1) SoundStop(e.soundId);
        e.soundId = -1;
        // A finished sequence's buses let go of their emitters (the main bus keeps its own).
        if (!freeEmitters && EmitterExists(e.emitterId)) {
            AudioBusStruct* bus = Audio_EmitterGetBus(e.emitterId);
            if (bus && bus != Audio_GetMainBusStruct()) Audio_BusClearEmitters(bus);
        }
        if (freeEmitters) {
            EmitterFree(e.emitterId);
            e.emitterId = -1;
        }
    });
}

// Unlike Sequence_StopSounds this also empties soundMap, so a later CreateAudioEmitters starts
// from nothing.
void CSequenceInstance::ReleaseAudioEmitters()
{
    soundMap.ForEach([&](const EvalPath&, SequenceSoundEntry& e) {
        if (e.soundId != -1) SoundStop(e.soundId);
        if (EmitterExists(e.emitterId)) EmitterFree(e.emitterId);
    });
    soundMap.Clear();
}

void CSequenceInstance::PreFree()
{
    // The maps hold the ids by which emitters and particle systems are ended, so both calls come
    // before the base class takes its turn.
    ReleaseAudioEmitters();
    Sequence_DestroyParticleSystems(this);
    CSequenceBaseClass::PreFree();
}

void Sequence_PauseSounds(CSequenceInstance* instance, bool pause)
{
    if (!instance) return;
    instance->soundMap.ForEach([&](const EvalPath&, SequenceSoundEntry& e) {
        const int32_t sound = e.soundId;
        // Silent keys and sounds already in the wanted state are skipped, so repeating a pause or
        // a resume does nothing.
        if (sound < 0 || Audio_SoundIsPaused(sound) == pause) return;
        if (pause) Audio_Do("Audio_SoundPause", [&] { return VVAL_AudioPause(sound); });
        else Audio_Do("Audio_SoundResume", [&] { return VVAL_AudioResume(sound); });
    });
}

// ---- instances ----

namespace
{

// The key on SequenceStack takes the replacement: the instance the sequence
// made for it goes, and an object (below 10000) is made at the next set-up,
// an instance id (from 10000) is used as it is, never owned.
void OverrideKey(CSequenceInstance* instance, int32_t replacement)
{
    SequenceInstanceEntry entry;
    if (replacement < kSequenceFirstInstanceId) {
        entry.overrideObject = replacement;
        // Set before the instance exists: CreateTrackInstances later fills in only the id, and
        // ReleaseInstances destroys only what is marked as created.
        entry.created = 1;
    } else {
        entry.instanceId = replacement;
    }
    SequenceInstanceEntry* e = instance->instanceMap.Find(SequenceStack_View());
    if (!e) {
        instance->instanceMap.Insert(SequenceStack_Copy(), entry);
        return;
    }
    // The old id is read before the entry is overwritten, and the entry is complete before Destroy
    // runs events. `e` is not used after that, as those events may change the map.
    const int32_t made = e->created ? e->instanceId : -1;
    *e = entry;
    // Still the sequence's while its Destroy and Clean Up events run.
    if (CInstance* x = LiveInstance(made)) x->Destroy();
}

} // namespace

// Each key that names an object goes one of three ways: an override match replaces its entry, an
// existing entry at most has its pending override object made, and a key without an entry gets a
// new instance. Children and nested sequences follow with the same arguments.
void CSequenceInstance::CreateTrackInstances(CSequenceBaseTrack* first, int32_t layerId, int32_t overrideObject,
                                             int32_t replacement)
{
    for (CSequenceBaseTrack* t = first; t; t = t->next) {
        SequenceStackScope trackEntry(t);
        if (t->type == TRACK_INSTANCE) {
            ForEachKeyPath(t->store, [&](int32_t, CTrackKeyBase* base) {
                const int32_t object = static_cast<CInstanceTrackKey*>(base)->objectIndex;
                if (object == -1) return;
                // The comparison is with the object named in the key, not with an earlier
                // replacement, so an overridden key can be overridden again by its original
                // object.
                if (overrideObject == kSequenceOverrideAll || overrideObject == object) {
                    OverrideKey(this, replacement);
                    return;
                }
                if (SequenceInstanceEntry* e = instanceMap.Find(SequenceStack_View())) {
                    // An override object without an instance is one OverrideKey left to be made.
                    // Any other entry stays as it is, so repeating the set-up does not make a
                    // second instance.
                    if (e->overrideObject != -1 && e->instanceId == -1)
                        if (CInstance* made = MakeInstance(this, e->overrideObject, layerId)) e->instanceId = made->id;
                    return;
                }
                CInstance* made = MakeInstance(this, object, layerId);
                // A failed creation leaves no entry, and the next set-up tries again.
                if (!made) return;
                SequenceInstanceEntry entry;
                entry.instanceId = made->id;
                entry.created = 1;
                instanceMap.Insert(SequenceStack_Copy(), entry);
            });
        } else if (t->type == TRACK_SEQUENCE) {
            ForEachNestedSequence(t, [&](CSequence* nested) {
                CreateTrackInstances(nested->firstTrack, layerId, overrideObject, replacement);
            });
        }
        CreateTrackInstances(t->firstChild, layerId, overrideObject, replacement);
    }
}

void CSequenceInstance::OverrideObject(CSequenceBaseTrack* first, int32_t object, int32_t replacement,
                                       int32_t layerId)
{
    // Keys that do not match pass through the ordinary set-up in the same walk, which is why the
    // layer is needed here.
    CreateTrackInstances(first, layerId, object, replacement);
}

// A pause lets go of the instances but leaves the creator's mark (0x800000),
// with which the layer's draw keeps leaving them to the sequence.
void CSequenceInstance::DetachInstances()
{
    // The entries keep their ids, so the next Sequence_EvaluateInstanceTrack marks and links the
    // same instances again.
    instanceMap.ForEach([&](const EvalPath&, SequenceInstanceEntry& e) {
        if (CInstance* x = LiveInstance(e.instanceId)) {
            x->instanceFlags &= ~INSTANCE_FLAG_IN_SEQUENCE;
            x->sequence_instance = nullptr;
        }
    });
}

void CSequenceInstance::ReleaseInstances()
{
    instanceMap.ForEach([&](const EvalPath&, SequenceInstanceEntry& e) {
        const int32_t id = e.instanceId;
        // The id is taken out before Destroy runs events, so a release started from one of them
        // finds nothing left to destroy.
        e.instanceId = -1;
        CInstance* x = LiveInstance(id);
        if (!x) return;
        LetGo(x);
        // An instance put in by id was not created by the sequence; it is let go but lives on.
        if (e.created) x->Destroy();
    });
}

namespace
{

// An instance whose sprite has its own sequence shows the frame of that
// sequence at the node's image time.
void ImageIndexFromImageTime(const SequenceEvalContext& ctx, const CSequence* s, const TrackEvalValues& v, CInstance* x)
{
    const CSprite* sprite = Sprite_FromIndex(x->sprite_index);
    float frame = 0.0f;
    // With no sprite, or no frame found, image_index keeps its value.
    if (sprite && SpriteSequence_FrameAtImageTime(sprite->sequence, s, v.imageTime, ctx.fps, &frame))
        x->image_index = frame;
}

} // namespace

void Sequence_EvaluateInstanceTrack(SequenceEvalContext& ctx, CSequence* s, TrackEvalNode* node, const float* w,
                                    CSequenceBaseTrack* track, float head)
{
    // Stays -4 unless the active keyframe turns out to have a live instance.
    node->instanceID = -4;
    CSequenceInstance* inst = ctx.instance;
    CKeyFrameStore* store = track->GetLinkedKeyframeStore();
    if (!store || !inst) return;
    const TrackEvalValues& v = node->values;
    // Angle and scale are read back from the matrix axes. An x axis of (0, 1) gives atan2 = 90
    // degrees, negated to -90. The scales are lengths and so never negative; a mirrored matrix
    // needs the correction below.
    float angle = std::atan2(w[1], w[0]) * -57.295776f;
    float sx = std::sqrt(w[0] * w[0] + w[1] * w[1]);
    float sy = std::sqrt(w[4] * w[4] + w[5] * w[5]);
    // A negative determinant means one axis is mirrored. With rotation 0 and scale (-1, 1) the
    // angle comes out as -180, not 0, so x is the mirrored one: the angle becomes -360, the same
    // direction as 0, and sx -1. With scale (1, -1) the angle agrees and sy is negated.
    if (w[0] * w[5] - w[1] * w[4] < 0.0f) {
        if (std::fabs(angle - v.rotation) > 0.0001f) {
            angle -= 180.0f;
            sx = -sx;
        } else {
            sy = -sy;
        }
    }
    const int32_t active = store->KeyAtTime(head, s->length);
    const CSequenceElement* el = ctx.element;
    const uint64_t force = el ? el->changeMask : 0;
    const uint32_t blend = el ? el->blend : 0xFFFFFFu;
    const float alpha = el ? el->alpha : 1.0f;
    // A parameter counts as given if the track sets it or the element's changeMask holds its bit,
    // so an element moved by script moves instances whose tracks have no position.
    auto given = [&](int32_t p) { return ((v.setMask | force) & ParamBit(p)) != 0; };
    ForEachKeyPath(store, [&](int32_t i, CTrackKeyBase*) {
        SequenceInstanceEntry* e = inst->instanceMap.Find(SequenceStack_View());
        if (!e) return;
        CInstance* x = LiveInstance(e->instanceId);
        if (!x) {
            // Destroyed by a script: forgotten, so nothing writes to it or releases it again.
            e->instanceId = -1;
            return;
        }
        // Done for inactive keyframes too, and renewed each time, which undoes a DetachInstances
        // once evaluation goes on.
        x->instanceFlags |= kHeldBySequence;
        // The collector is told of the new reference only when the link really changes.
        if (x->sequence_instance != inst) {
            x->sequence_instance = inst;
            GC_WriteBarrier(x, inst);
        }
        if (i != active) {
            // Instances of the other keyframes are hidden, not destroyed, so they are there when
            // the head reaches them.
            x->instanceFlags &= ~INSTANCE_FLAG_VISIBLE;
            return;
        }
        node->instanceID = x->id;
        x->instanceFlags |= INSTANCE_FLAG_VISIBLE;
        // With no position given and no layer offset the instance stays where it is. Rotation and
        // scale below are likewise left alone unless given.
        if (given(PARAM_POSITION) || ctx.layerX != 0.0f || ctx.layerY != 0.0f) x->SetPosition(w[12], w[13]);
        if (given(PARAM_ROTATION)) x->SetImageAngle(angle);
        if (given(PARAM_SCALE)) {
            x->SetImageXScale(sx);
            x->SetImageYScale(sy);
        }
        const bool white = (blend & 0xFFFFFFu) == 0xFFFFFFu;
        // If neither the track nor the element tints, the instance keeps its own blend and alpha.
        if ((v.setMask & ParamBit(PARAM_BLEND_MULTIPLY)) || !white || alpha != 1.0f) {
            float rgb[3] = {v.colourMultiply[0], v.colourMultiply[1], v.colourMultiply[2]};
            if (!white)
                for (int c = 0; c < 3; ++c)
                    rgb[c] *= static_cast<float>((blend >> (8 * c)) & 0xFFu) / 255.0f;
            auto byte = [](float f) { return static_cast<uint32_t>(static_cast<int32_t>(f * 255.0f)) & 0xFFu; };
            // Red is the lowest byte, the order in which `blend` was read above. Fractions are cut
            // off: 0.5 gives 127.5 and is stored as 127.
            x->image_blend = byte(rgb[2]) << 16 | byte(rgb[1]) << 8 | byte(rgb[0]);
            x->UpdatePlainDrawFlag();
            x->image_alpha = alpha * v.colourMultiply[3];
            x->UpdatePlainDrawFlag();
        }
        if (v.setMask & ParamBit(PARAM_IMAGE_SPEED)) {
            x->image_speed = v.imageSpeed;
            // An image index set by the track wins, so the frame is worked out from the image time
            // only when there is none.
            if (!(v.setMask & ParamBit(PARAM_IMAGE_INDEX))) ImageIndexFromImageTime(ctx, s, v, x);
        }
        if (v.setMask & ParamBit(PARAM_IMAGE_INDEX)) x->image_index = v.imageIndex;
    });
}

void Sequence_EvaluateParticleTrack(SequenceEvalContext& ctx, CSequence* s, TrackEvalNode*, const float* world,
                                    CSequenceBaseTrack* track, float head)
{
    CSequenceInstance* inst = ctx.instance;
    CKeyFrameStore* store = track->GetLinkedKeyframeStore();
    if (!inst || !store) return;
    const int32_t k = store->KeyAtTime(head, s->length);
    // Only the keyframe under the head counts. With none there, the system is not stepped but
    // stays in particleMap, which is keyed by track id and so needs no SequenceStack path.
    const auto* key = k >= 0 ? static_cast<const CParticleTrackKey*>(store->keys[k]->GetFirstKey()) : nullptr;
    // Drawing makes the system of the active key; until then there is none to step.
    const int32_t* system = inst->particleMap.Find(track->id);
    if (!key || !system || *system == -1) return;
    ParticleService_Get().stepTrackSystem(*system, world, inst->headWrapped);
}

void Sequence_DestroyParticleSystems(CSequenceInstance* instance)
{
    if (!instance) return;
    const ParticleService& particles = ParticleService_Get();
    instance->particleMap.ForEach([&](int32_t, int32_t& system) {
        if (system != -1) particles.destroySystem(system);
        system = -1;
    });
    // Both maps are emptied together, so neither keeps an entry for a system that has ended.
    instance->particleMap.Clear();
    instance->particleAssetMap.Clear();
}
