/*
 * Moves the sequences placed in the current room forward once per update and evaluates their track
 * trees. Update runs UpdateElement over the room's sequence elements, which queues the messages
 * and moments passed, and handles both queues only after the last element. The other functions
 * make the instance behind an element, run its events, tear it down, and add a room's listed
 * sequences on a layer of their own. Elements know their instance by number and look it up again
 * on each use, so a vanished instance is simply skipped.
 */
#include "anim/sequence_update.h"

#include "anim/sequence_drive.h"
#include "anim/sequence_eval.h"
#include "anim/sequence_manager.h"
#include "anim/sequence_playback.h"
#include "core/gc.h"
#include "core/matrix.h"
#include "platform/frame_pacer.h"
#include "runner/event.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/room.h"
#include "world/room_list.h"

namespace
{

// The element's transform: origin, scale, rotation, then its place.
void ElementMatrix(const CSequence* s, const CSequenceElement* e, float layerX, float layerY, float* m)
{
    Matrix_Identity(m);
    // At place 0, angle 0 and scale 1, with no origin or layer offset, the identity already is the
    // answer. One differing value, such as an xscale of 2, needs the full build.
    const bool plain = s->xorigin == 0.0f && s->yorigin == 0.0f && e->x == 0.0f && e->y == 0.0f &&
                       e->angle == 0.0f && layerX == 0.0f && layerY == 0.0f && e->xscale == 1.0f &&
                       e->yscale == 1.0f;
    if (plain) return;
    SequenceMatrix_Build(m, layerX + e->x, layerY + e->y, e->xscale, e->yscale, e->angle, s->xorigin, s->yorigin);
}

} // namespace

void CSequenceManager::UpdateElement(CSequenceElement* element, bool evaluateOnly)
{
    if (!element) return;
    CSequenceInstance* inst = CSequenceManager::GetInstance(element->instanceId);
    if (!inst) return;
    // A set change mask skips these exits. Without it, a paused instance still gets through once
    // while it is not started, so its tracks are set up and its first pose is evaluated.
    if (element->changeMask == 0) {
        if (evaluateOnly) return;
        if (inst->paused && inst->started) return;
        if (inst->finished) return;
    }
    const double fps = FramePacer::GetFPS();
    inst->headWrapped = false;
    const int32_t layerId = element->layer ? element->layer->id : -1;
    if (!inst->started) {
        if (CSequence* s = CSequenceManager::GetSequence(inst->sequenceIndex)) {
            SequenceStackScope entry(s);
            inst->CreateTrackInstances(s->firstTrack, layerId);
            inst->CreateAudioEmitters(s->firstTrack);
        }
        // Set even when the sequence was not found, so the setup is not tried again later.
        inst->started = true;
    }
    CSequence* s = CSequenceManager::GetSequence(inst->sequenceIndex);
    if (!s) return;
    SequenceStackScope entry(s);
    // A forced update of a paused or finished instance evaluates at the head where it stands,
    // without advancing it or queueing anything.
    const bool moving = !evaluateOnly && !inst->paused && !inst->finished;
    inst->lastHeadPosition = inst->headPosition;
    if (moving) {
        float speed = s->playbackSpeed;
        // Type 0 counts per second: speed 30 at 60 fps gives 0.5 per update. With speedScale 2 and
        // direction -1 the head then goes from 10 to 9. Other types use the speed as it is.
        if (s->playbackSpeedType == 0) speed = fps != 0.0 ? static_cast<float>(s->playbackSpeed / fps) : 0.0f;
        inst->headPosition = inst->speedScale * inst->headDirection * speed + inst->lastHeadPosition;
    }
    bool finished = false;
    s->WrapHeadPosition(&inst->headPosition, &inst->headDirection, &finished, &inst->headWrapped);
    const float layerX = element->layer ? element->layer->x : 0.0f;
    const float layerY = element->layer ? element->layer->y : 0.0f;
    float world[16];
    ElementMatrix(s, element, layerX, layerY, world);
    SequenceEvalContext ctx;
    ctx.element = element;
    ctx.instance = inst;
    ctx.layerX = layerX;
    ctx.layerY = layerY;
    ctx.fps = fps;
    ctx.collectKeys = moving;
    EvaluateTrackTree(ctx, s, &inst->firstNode, nullptr, inst, world, nullptr, s->firstTrack,
                               inst->headPosition, inst->lastHeadPosition, inst->headDirection, false);
    if (moving) {
        inst->QueueMessageEvents(s, element->id, fps);
        inst->QueueMoments(s, fps);
    }
    // Comes after the evaluation, so the final head position is still applied before the instances
    // are detached.
    if (finished) {
        inst->DetachInstances();
        Sequence_StopSounds(inst, false);
    }
    // Written on each full pass, so a forced update also clears the flag if the wrap no longer
    // reports an end.
    inst->finished = finished;
    element->changeMask = 0;
}

void CSequenceManager::Update()
{
    CRoom* room = Room_Current();
    if (!room) return;
    Sequence_ClearPending();
    // The size is read again on each pass, which keeps the index in range if the list changes
    // during an update.
    for (size_t i = 0; i < room->sequenceElements.size(); ++i) {
        CLayerElement* e = CLayerManager::GetElementFromID(room, room->sequenceElements[i]);
        if (e && e->kind == LAYER_ELEMENT_SEQUENCE) UpdateElement(static_cast<CSequenceElement*>(e), false);
    }
    Sequence_BroadcastMessages();
    Sequence_RunMoments();
}

int32_t Sequence_CreateElementInstance(CRoom*, CSequenceElement* element)
{
    if (!element) return -1;
    // An element whose sequence is gone still gets its (idle) instance: it is
    // realised once, not retried every time the room starts.
    CSequenceInstance* inst = CSequenceManager::CreateInstance();
    if (!inst) return -1;
    inst->sequenceIndex = element->sequence;
    // Both heads start equal, so no distance counts as travelled before the first update.
    inst->headPosition = inst->lastHeadPosition = element->headPosition;
    if (CSequence* sequence = CSequenceManager::GetSequence(element->sequence)) {
        GC_WriteBarrier(inst, sequence); // the instance's marking reaches its sequence
        inst->speedScale = element->speed;
    }
    inst->elementID = element->id;
    return inst->index;
}

void Sequence_ElementInstanceCreated(int32_t instanceId)
{
    if (CSequenceInstance* inst = CSequenceManager::GetInstance(instanceId))
        Sequence_PerformEvent(inst, EVENT_CREATE, 0);
}

void CSequenceManager::DestroyInstance(CSequenceInstance* instance)
{
    if (!instance) return;
    instance->ReleaseInstances();
    Sequence_StopSounds(instance, true);
    Sequence_DestroyParticleSystems(instance);
    // Last, because the releases above still work on the instance.
    RemoveInstance(instance);
}

void Sequence_DestroyElementInstance(int32_t instanceId)
{
    CSequenceInstance* inst = CSequenceManager::GetInstance(instanceId);
    if (!inst) return;
    Sequence_PerformEvent(inst, EVENT_CLEANUP, 0);
    // The clean-up member may have released it already.
    if (CSequenceManager::GetInstance(instanceId) == inst) CSequenceManager::DestroyInstance(inst);
}

void Sequence_AddRoomSequences(CRoom* room, const int32_t* sequences, int32_t count)
{
    if (!room || !sequences || count <= 0) return;
    CLayer* layer = CLayerManager::AddLayer(room, 0, "Sequence");
    if (!layer) return;
    if (layer->id > Layers_HighestLoadedId()) Layers_SetHighestLoadedId(layer->id);
    for (int32_t i = 0; i < count; ++i) {
        // The layer has been added by now, so a list without a known sequence leaves it empty.
        if (!CSequenceManager::GetSequence(sequences[i])) continue;
        auto* e = LayerElement_TakeAs<CSequenceElement>(LAYER_ELEMENT_SEQUENCE);
        if (!e) continue;
        e->sequence = sequences[i];
        e->instanceId = -1;
        CLayerManager::AddElementToLayer(room, layer, e, false);
    }
}
