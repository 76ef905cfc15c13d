// The least state of the subsystems the builtin variables read and write
// (the lists around instances, sprites, rooms and views, input, the frame loop,
// audio, physics, rollback), until those subsystems exist. Each later
// subsystem replaces its part; the builtin variables only use these names.
//
// Invariants:
// - Nothing here holds per-instance properties: those are CInstance's fields.
// - Main thread only.
#pragma once

#include <cstdint>


struct RValue;
struct RefString;
class CInstance;

// ---- instances ------------------------------------------------------------------------------
// Per-instance state lives in CInstance (core/instance.h); only the lists and
// subsystems around instances that do not exist yet are kept here.

// Whether the instance has a physics body (no physics subsystem yet: never).
bool Physics_HasBody(const CInstance* inst);

// ---- sprites ------------------------------------------------------------------------------------

struct CSprite {
    int32_t width, height, xorigin, yorigin, frames;
    float bboxLeft, bboxTop, bboxRight, bboxBottom; // inclusive pixel bounds of the mask
    int32_t collisionKind;                          // 0 rectangle, 1 precise, 2 rotated rectangle
    float playbackSpeed;                            // frames per game frame or per second
    int32_t speedType;                              // SPRITE_SPEED_*
    // Per-frame mask bits, rows of (width + 7) / 8 bytes, frame after frame;
    // null: every pixel inside the bounding rectangle is set. Owned by the table.
    uint8_t* masks;

    // Mask tests in room space (the sprite placed at x, y with scales and angle;
    // frames wrap). A pixel counts when its centre lies in the shape.
    static bool MaskBitAt(const CSprite* s, int32_t frame, int32_t px, int32_t py);
    static bool PointInMask(const CSprite* s, int32_t frame, float x, float y, float sx, float sy, float angle,
                            float px, float py);
    static bool RectangleMask(const CSprite* s, int32_t frame, float x, float y, float sx, float sy, float angle,
                              float x1, float y1, float x2, float y2);
    static bool LineMask(const CSprite* s, int32_t frame, float x, float y, float sx, float sy, float angle, float x1,
                         float y1, float x2, float y2);
    static bool EllipseMask(const CSprite* s, int32_t frame, float x, float y, float sx, float sy, float angle,
                            float x1, float y1, float x2, float y2);
    static bool CollisionMaskMask(const CSprite* s1, int32_t frame1, float x1, float y1, float sx1, float sy1,
                                  float angle1, const CSprite* s2, int32_t frame2, float x2, float y2, float sx2,
                                  float sy2, float angle2);
};
constexpr int32_t SPRITE_SPEED_PER_SECOND = 0;
constexpr int32_t SPRITE_SPEED_PER_GAME_FRAME = 1;
// The sprite with this index, or null.
CSprite* Sprite_FromIndex(int32_t index);
bool Sprite_Exists(int32_t index);
int32_t Sprite_Count();
// Defines (or redefines) a sprite: tests and the later loader. Its mask is the
// whole frame, a plain rectangle; it plays one frame per game frame.
void Sprite_StandInDefine(int32_t index, int32_t width, int32_t height, int32_t xorigin, int32_t yorigin,
                          int32_t frames);
void Sprite_StandInReset();
// Sets the collision kind and (bits not null) the masks of every frame:
// frames * height rows of (width + 7) / 8 bytes, copied.
void Sprite_StandInSetCollision(int32_t index, int32_t collisionKind, const uint8_t* bits);

// ---- input ------------------------------------------------------------------------------------
// Keyboard and mouse state are the platform's (platform/input_state.h). A
// device pointer in room coordinates needs the window, the application
// surface and the views: the input service maps it (world/input_service.h).
double IO_DeviceMouseRoomX(int32_t device);
double IO_DeviceMouseRoomY(int32_t device);

// ---- the game, the frame loop and the rest ----------------------------------------------------

struct GameState {
    double score, lives, health;
    bool showScore, showLives, showHealth;
    RefString* captionScore;
    RefString* captionLives;
    RefString* captionHealth;
    int32_t cursorSprite;
    int32_t transitionKind;
    int32_t gameId;
    const char* displayName;
    const char* projectName;
    uint32_t debugWord;          // bit 0 clear: debug mode
    int32_t asyncLoad;           // the async_load map, -1 none
    int32_t eventData;           // the event_data map, -1 none
    int32_t eventAction;
    int32_t fps;                 // frames counted in the last second
    double fpsReal;
    int64_t deltaTime;           // microseconds between the last two frames
    int32_t displayAA;           // supported multisample levels as bits
    int32_t applicationSurface;
    int32_t fontTexturePageSize;
    bool relativeAction;         // kept at 0 by the event runner
    bool dateLocalTime;          // the date builtins' time zone: local (else UTC)
    char* workingDirectory;      // null until set
    const char* savePrefix;
    const char* programDirectory;
};
GameState& Game_State();
// The event performed on every active instance of the room: counted, then
// dispatched through the event service (world/event_service.h).
void PerformEventAll(int32_t type, int32_t subtype);
int32_t PerformEventAll_Count(int32_t type, int32_t subtype);
// A top-most message box (headless: the console).
void ShowMessageBox(const char* text);
int32_t ShowMessageBox_Count();
// The main audio bus struct (undefined without audio).
void Audio_GetBusMain(RValue* out);
void Game_StandInReset();

// ---- rollback ---------------------------------------------------------------------------------

// Whether instances of marked objects are managed, and the write lock.
bool Rollback_IsManaged(const CInstance* inst);
bool Rollback_WritesForbidden();
const char* Rollback_WriteForbiddenReason();
void Rollback_StandInSetManagedObject(int32_t objectIndex, bool managed);
void Rollback_StandInForbidWrites(bool forbid, const char* reason);
