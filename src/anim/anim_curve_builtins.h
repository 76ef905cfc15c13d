// The animation-curve builtins of the resource family: curves found, made
// and destroyed (animcurve_get, animcurve_create, animcurve_destroy,
// animcurve_exists), their channels found and evaluated
// (animcurve_get_channel, animcurve_get_channel_index,
// animcurve_channel_evaluate) and new channels and points
// (animcurve_channel_new, animcurve_point_new), handed over with
// ResourceBuiltins_Provide.
//
// Invariants:
// - A curve that came with the game data is never destroyed by a script.
// - Main thread only.
#pragma once

class CAnimCurve;
struct RValue;

// The curve an argument names: a curve struct, or a curve reference or
// number; null for anything else and for an empty slot.
CAnimCurve* AnimCurve_FromArg(const RValue* args, int index);

void AnimCurveBuiltins_Provide();
