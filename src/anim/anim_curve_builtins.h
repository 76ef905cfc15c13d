// The animation-curve builtins of the resource family: curves found, made
// and destroyed (animcurve_get, animcurve_create, animcurve_destroy,
// animcurve_exists), their channels found and evaluated
// (animcurve_get_channel, animcurve_get_channel_index,
// animcurve_channel_evaluate) and new channels and points
// (animcurve_channel_new, animcurve_point_new): rows of the curves and
// sequences part of "Resource.." (sequence_resource_builtins registers it).
//
// Invariants:
// - A curve that came with the game data is never destroyed by a script.
// - Main thread only.
#pragma once

class CAnimCurve;
class CInstance;
struct RValue;

// The curve an argument names: a curve struct, or a curve reference or
// number; null for anything else and for an empty slot.
CAnimCurve* AnimCurve_FromArg(const RValue* args, int index);

void F_CurveGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CurveGetChannel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CurveGetChannelIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ChannelEvaluate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CurveCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CurveDestroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CurveExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ChannelNew(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_PointNew(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
