// Tracks that act on objects outside the sequence: audio tracks play their
// keys' sounds on emitters, instance tracks make, show and move game
// instances, particle tracks keep, move and step their particle systems; and
// the set-up and release of what a playing instance owns.
//
// Invariants:
// - soundMap and instanceMap are keyed by the evaluation path of a keyframe
//   channel: lookups go through a view of SequenceStack, only an insert copies.
// - An owned game instance is destroyed at most once: its entry's id becomes
//   -1 when it is released, and an instance that went meanwhile (destroyed by
//   a script) is forgotten, never written to.
// - Audio goes through the guarded audio front; particle systems through the
//   particle service.
// - Main thread only.
#pragma once

#include <cstdint>

#include "anim/sequence_eval.h"

void Sequence_EvaluateAudioTrack(SequenceEvalContext& ctx, CSequence* sequence, TrackEvalNode* node,
                                 const float* world, CSequenceBaseTrack* track, float head, float previousHead,
                                 float direction);
void Sequence_EvaluateInstanceTrack(SequenceEvalContext& ctx, CSequence* sequence, TrackEvalNode* node,
                                    const float* world, CSequenceBaseTrack* track, float head);
void Sequence_EvaluateParticleTrack(SequenceEvalContext& ctx, CSequence* sequence, TrackEvalNode* node,
                                    const float* world, CSequenceBaseTrack* track, float head);

// On an instance's first update (its sequence on SequenceStack): the game
// instances of its instance keys (layer -1: at depth 0) and one emitter per
// audio key path, through nested sequences.
// With an override object (an object index, or kSequenceOverrideAll for
// every key), the keys of that object take the replacement instead: the
// instance made for such a key goes; an object below kSequenceFirstInstanceId
// is made in its place at the next set-up, a larger value is an existing
// instance's id, used and never destroyed.
constexpr int32_t kSequenceOverrideAll = -3;
constexpr int32_t kSequenceFirstInstanceId = 10000;
void Sequence_CreateTrackInstances(CSequenceInstance* instance, CSequenceBaseTrack* first, int32_t layerId,
                                   int32_t overrideObject = -1, int32_t replacement = -1);
void Sequence_CreateAudioEmitters(CSequenceInstance* instance, CSequenceBaseTrack* first);
// Finishing and pausing: the instances are no longer held (kept in the map).
void Sequence_DetachInstances(CSequenceInstance* instance);
// Release: each recorded instance let go once, the owned ones destroyed.
void Sequence_ReleaseInstances(CSequenceInstance* instance);
// Stops every sound (a play-once end); `freeEmitters` also frees the emitters.
void Sequence_StopSounds(CSequenceInstance* instance, bool freeEmitters);
void Sequence_PauseSounds(CSequenceInstance* instance, bool pause);
// Release: the particle systems of its particle tracks end.
void Sequence_DestroyParticleSystems(CSequenceInstance* instance);
