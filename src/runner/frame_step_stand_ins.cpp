/*
 * Gives the frame step something to call for each service it uses: the bodies are empty except
 * PauseEvent_Tick, which forwards to the platform, and Window_IsActive, which answers a constant.
 */
#include "runner/frame_step_stand_ins.h"

#include "builtins/platform_builtins.h"

void RenderStateManager_ApplyAll() {}
void LoadSave_ApplyQueuedLoad() {}
void IO_Update() {}
void PauseEvent_Tick() { Platform_UpdatePauseEvent(); }
// A constant true means a caller that tests for focus takes its active-window path.
bool Window_IsActive() { return true; }

void TextureLoadManager_Update() {}
void GR_RenderFrame() {}
void VideoPlayer_Tick() {}

void Room_UpdateLayers() {}
void Sequence_PerformEventAll(int32_t, int32_t) {}
void LayerEffects_StepHook() {}
void Sequence_UpdateAll() {}
void Sprite_DeliverBroadcastMessages() {}
void Layer_ApplyPendingMoves() {}
void Layer_ForgetInstance(CInstance*) {}

void Physics_WorldStep(int32_t, bool) {}

void Socket_Tick() {}
void Keyboard_Events() {}
void Joystick_Events() {}
void Mouse_Events() {}
void Collision_EventPass() {}
void ParticleSystem_UpdateAll() {}
void ParticleSystem_DestroyPending() {}
void Audio_SubTick() {}
void HTTP_Tick() {}
