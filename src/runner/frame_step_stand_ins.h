// The services of later subsystems that the frame step calls: drawing, input,
// sequences, layers, physics, particles, sockets, video, audio and the
// keyboard, mouse, joystick, view and collision passes. Until those
// subsystems exist each body is the least the frame needs (most do nothing);
// each subsystem takes its functions over.
//
// Invariant: none of these touches an instance or allocates.
#pragma once

#include <cstdint>

class CInstance;

// ---- safe point and input ------------------------------------------------------------------
void RenderStateManager_ApplyAll();
void LoadSave_ApplyQueuedLoad();
void IO_Update();
void PauseEvent_Tick();
// Whether the main window is the active window (headless: always).
bool Window_IsActive();

// ---- drawing and video --------------------------------------------------------------------
void TextureLoadManager_Update();
void GR_RenderFrame();
void VideoPlayer_Tick();

// ---- rooms, layers, sequences -------------------------------------------------------------
void Room_UpdateLayers();
// Step kind: 0 step, 1 begin step, 2 end step.
void Sequence_PerformEventAll(int32_t type, int32_t subtype);
void LayerEffects_StepHook();
void Sequence_UpdateAll();
// The sprite broadcast messages queued during the frame (none without sequences).
void Sprite_DeliverBroadcastMessages();
// The layer-move list: instances waiting to move to another layer.
void Layer_ApplyPendingMoves();
void Layer_ForgetInstance(CInstance* inst);

// ---- motion -------------------------------------------------------------------------------
// One step of the room's physics world.
void Physics_WorldStep(int32_t frameRate, bool anyPath);

// ---- the other passes -----------------------------------------------------------------------
void Socket_Tick();
void Keyboard_Events();
void Joystick_Events();
void Mouse_Events();
void Collision_EventPass();
void ParticleSystem_UpdateAll();
// The particle-system destroy list.
void ParticleSystem_DestroyPending();
void Audio_SubTick();
// Lets HTTP request threads finish and starts waiting ones.
void HTTP_Tick();
