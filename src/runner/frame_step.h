// The frame step: the body of one frame under the frame lock. It applies the
// work of the safe point, polls input, runs the Update phases in their fixed
// order (each followed by the deferred-work flush), draws, and runs one
// collector step. A room change requested in any phase cuts the rest of the
// frame short; the tick applies it afterwards.
//
// Invariants:
// - Main thread only, inside the tick's frame lock.
// - After every phase's flush the pending lists are empty.
// - A frame override, once installed, replaces the whole step.
#pragma once

#include <cstdint>

class CInstance;

// The step's own state lives with the game: `delta_time` in Game_State().deltaTime,
// the drawn-frame counter in g_GameGlobals.drawnFrames, the draw-event switch in
// g_GameGlobals.drawEventEnabled.

// One frame step.
void Run_Step();
// The Update phases.
void Run_Update();
// Applies the deferred work: activation and object changes (then the current
// room's two lists brought in line), layer moves, particle-system destruction,
// queued audio operations.
void Run_FlushDeferred();
// The step's clock starts at now (the start of the main loop).
void Run_ResetStepClock();

// The per-instance animation step of the Update phases: image_index advances
// and wraps, sending Animation End on a wrap.
void Run_StepAnimation(CInstance* inst);
// Friction and gravity of one instance (the motion phase).
void Run_ApplyFrictionAndGravity(CInstance* inst);

// ---- pieces for a layer that drives the frame itself --------------------------------------------
using FrameOverride = void (*)(void* context);
void Run_StepBegin();
void Run_StepInput();
void Run_UpdateOnce();
void Run_StepDraw();
void Run_StepCollect();
bool Run_StepEnd();
// Installs (or, with null, removes) the callback that replaces the frame step.
void Run_SetFrameOverride(FrameOverride callback, void* context);
void* Run_GetFrameOverrideContext();
void Run_SetRollbackFrame(int64_t frame);
int64_t Run_GetRollbackFrame();
void Run_SetConfirmedFrame(int64_t frame);
int64_t Run_GetConfirmedFrame();
void Run_SetRollbackActive(bool active);
bool Run_GetRollbackActive();
