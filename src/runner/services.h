// What the runner drives but does not own: the routines of the areas above
// it (the window and input, graphics and drawing, layer effects,
// sequences and particles, audio, physics and collision, networking and
// HTTP, extensions, the debugger link). Each area installs its routines in
// g_RunnerServices when the program registers it at start-up; until one
// does, the default does the least the frame needs (most do nothing).
//
// Invariants:
// - The runner reaches an area above it only through this table, so no area
//   names one above it and every test can run the runner alone.
// - A routine is replaced as a whole, never half: an area sets every field of
//   its group in its registration function.
// - Defaults touch no instance and allocate nothing.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;
struct PlatformMessage;

struct RunnerServices {
    // ---- window and input (platform shell) ----
    bool (*createWindow)(int32_t width, int32_t height);
    void (*applyPendingWindowSize)();   // Window_ApplyPendingSize
    void (*setPendingWindowSize)(int32_t width, int32_t height); // the size the next resize applies
    bool (*windowIsActive)();           // Window_IsActive (headless: always)
    void (*handleWindowMessage)(const PlatformMessage& message);
    void (*handleThreadMessage)(const PlatformMessage& message);
    void (*ioInit)();                   // IO_Init
    void (*ioUpdate)();                 // IO_Update
    void (*ioFinish)();                 // IO_Finish
    void (*ioClearVirtualKeys)();       // IO_ClearVirtualKeys
    void (*drawVirtualKeys)();          // IO_DrawVirtualKeys
    void (*keyboardEvents)();           // Keyboard_Events
    void (*mouseEvents)();              // Mouse_Events
    void (*joystickEvents)();           // Joystick_Events
    void (*gamepadAnnounce)();          // Gamepad_AnnounceConnected (game restart)
    void (*pauseEventTick)();           // PauseEvent_Tick

    // ---- graphics and drawing ----
    bool (*initGraphics)();             // Runner_InitGraphics
    void (*freeGraphics)();             // Graphics_Free
    void (*beginFrame)();               // GR_BeginFrame
    void (*endFrame)(bool drawFrame);   // GR_EndFrame
    void (*resetDisplay)();             // GR_ResetDisplay
    void (*applyRenderStates)();        // RenderStateManager_ApplyAll
    void (*resetRenderStates)();        // RenderState_ResetAll
    void (*textureLoadUpdate)();        // TextureLoadManager_Update
    // The texture chunks (TGIN, TPAG, TXTR, EMBI) of the game data just read
    // by the chunk pass; false when they are damaged.
    bool (*textureChunksLoad)(const uint8_t* block, uint32_t size);
    // The SHDR chunk was just read (runner/shader_chunk.h): the shader table.
    void (*shadersLoad)();
    void (*renderFrame)();              // GR_RenderFrame (default: the view cameras follow, the view ports are published)
    void (*sizeAppSurfaceToRoom)(CRoom* room);
    bool (*splashAvailable)();          // Splash_Available
    void (*splashDraw)(int32_t frame);  // Splash_Draw
    void (*videoTick)();                // VideoPlayer_Tick
    int32_t (*spineErrorCount)();       // Spine_ErrorCount
    const char* (*spineLastError)();    // Spine_LastError
    void (*deliverSpriteMessages)();    // Sprite_DeliverBroadcastMessages

    // ---- layer effects, sequences and particles ----
    void (*layerEffectsStepHook)();                          // LayerEffects_StepHook
    void (*broadcastEffectEvent)(CRoom* room, const char* event);
    void (*sequencePerformEventAll)(int32_t type, int32_t subtype);
    void (*sequenceUpdateAll)();                             // Sequence_UpdateAll
    void (*particleCreateTextures)();                        // Particle_CreateTextures
    void (*particleUpdateAll)();                             // ParticleSystem_UpdateAll
    void (*particleDestroyPending)();                        // ParticleSystem_DestroyPending
    void (*particleClearRoom)();                             // ParticleSystem_ClearRoom
    void (*particlePrepareRoom)();                           // ParticleSystem_PrepareRoom
    void (*particleEffectsClear)();                          // ParticleEffects_Clear

    // ---- physics and collision ----
    void (*physicsWorldStep)(int32_t frameRate, bool anyPath);
    void (*freePhysicsBody)(CInstance* inst);
    void (*rebuildPhysicsBody)(CInstance* inst, CRoom* room);
    void (*collisionEventPass)();                            // Collision_EventPass
    void (*collisionRebuildTrees)(bool all);
    void (*collisionReset)();

    // ---- audio ----
    bool (*audioIsAvailable)();         // Audio_IsAvailable
    void (*audioTick)();                // Audio_Tick
    void (*audioSubTick)();             // Audio_SubTick
    void (*audioStopAll)();             // Audio_SoundStopAll

    // ---- networking, HTTP, extensions, loading, debugging ----
    void (*socketTick)();               // Socket_Tick
    void (*httpTick)();                 // HTTP_Tick
    // The EXTN chunk in the header pass: the file's bytes and the chunk body's
    // offset and length; false (with the reason reported) fails the load.
    bool (*extensionLoadChunk)(const uint8_t* file, uint32_t fileSize, uint32_t body, uint32_t length);
    bool (*extensionInitialize)();
    bool (*extensionFinalise)();
    void (*applyQueuedLoad)();          // LoadSave_ApplyQueuedLoad
    void (*freeFiles)();                // open files saved, buffers freed (shut-down)
    void (*debugNetworkTick)();         // Debug_NetworkTick
    void (*debugAddMessage)(int32_t kind, const char* text);
};

// The table the runner calls through; areas assign their fields at start-up.
extern RunnerServices g_RunnerServices;

// Puts every field back to its default (tests, restarts).
void RunnerServices_Reset();
