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

// CSequenceInstance::CreateTrackInstances, OverrideObject,
// CreateAudioEmitters, ReleaseAudioEmitters, DetachInstances and
// ReleaseInstances (sequence_object.h) are defined here.
// With an override object (an object index, or kSequenceOverrideAll for
// every key), CreateTrackInstances gives the keys of that object the
// replacement instead: the instance made for such a key goes; an object
// below kSequenceFirstInstanceId is made in its place at the next set-up, a
// larger value is an existing instance's id, used and never destroyed.
constexpr int32_t kSequenceOverrideAll = -3;
constexpr int32_t kSequenceFirstInstanceId = 10000;
// Stops every sound (a play-once end); `freeEmitters` also frees the emitters.
void Sequence_StopSounds(CSequenceInstance* instance, bool freeEmitters);
void Sequence_PauseSounds(CSequenceInstance* instance, bool pause);
// Release: the particle systems of its particle tracks end.
void Sequence_DestroyParticleSystems(CSequenceInstance* instance);
