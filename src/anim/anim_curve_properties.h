// The script-visible members of animation curves, their channels and points:
// native properties on "AnimationCurvePrototype" (name, channels),
// "AnimationCurveChannelPrototype" (name, type, iterations, points) and
// "CurvePointPrototype" (posx, value).
//
// Invariants:
// - Writes take a stamp, so holders of the samples rebuild them; writing a
//   channel's type, iterations or points drops its samples.
// - A rejected write reports a script error and changes nothing.
// - The prototypes are made on first use and forgotten by Sequence_Shutdown.
#pragma once

class VVObjectBase;

VVObjectBase* AnimCurveProperties_CurvePrototype();
VVObjectBase* AnimCurveProperties_ChannelPrototype();
VVObjectBase* AnimCurveProperties_PointPrototype();
void AnimCurveProperties_Forget();
