// Interim state behind the builtin variables; see the header.
#include "world/stand_ins.h"

#include "core/hash_map.h"
#include "core/memory.h"
#include "core/value.h"
#include "platform/input_state.h"
#include "world/instance.h"

namespace {

IntHashMap<CSprite*>* s_sprites = nullptr;
int32_t s_spriteCount = 0;

struct RoomStandIn {
    IntHashMap<int32_t>* managedObjects = nullptr;
    bool writesForbidden = false;
    const char* forbidReason = "No error";
    IntHashMap<int32_t>* eventsPerformed = nullptr;
    int32_t messageBoxes = 0;
};
RoomStandIn s_room;

GameState MakeGameDefaults()
{
    GameState g{};
    g.lives = -1;
    g.health = 100;
    g.cursorSprite = -1;
    g.asyncLoad = -1;
    g.eventData = -1;
    g.displayAA = 2 | 4 | 8;
    g.applicationSurface = -1;
    g.fontTexturePageSize = 1024;
    g.dateLocalTime = true;
    g.displayName = "";
    g.projectName = "";
    g.savePrefix = "";
    g.programDirectory = "";
    return g;
}
GameState s_game = MakeGameDefaults();

void ReleaseText(RefString*& s)
{
    if (s) RefString_Release(s);
    s = nullptr;
}

} // namespace

// ---- instances --------------------------------------------------------------------------------

bool Physics_HasBody(const CInstance*) { return false; }

// ---- sprites ------------------------------------------------------------------------------------

CSprite* Sprite_FromIndex(int32_t index)
{
    if (!s_sprites || index < 0) return nullptr;
    CSprite** found = s_sprites->Find(index);
    return found ? *found : nullptr;
}

bool Sprite_Exists(int32_t index) { return Sprite_FromIndex(index) != nullptr; }
int32_t Sprite_Count() { return s_spriteCount; }

void Sprite_StandInDefine(int32_t index, int32_t width, int32_t height, int32_t xorigin, int32_t yorigin,
                          int32_t frames)
{
    if (index < 0) return;
    if (!s_sprites) s_sprites = new IntHashMap<CSprite*>(8);
    CSprite* s = Sprite_FromIndex(index);
    if (!s) {
        s = static_cast<CSprite*>(MEM_ALLOC(sizeof(CSprite)));
        s_sprites->Insert(index, s);
    }
    *s = CSprite{width,
                 height,
                 xorigin,
                 yorigin,
                 frames,
                 0.0f,
                 0.0f,
                 static_cast<float>(width - 1),
                 static_cast<float>(height - 1),
                 0,
                 1.0f,
                 SPRITE_SPEED_PER_GAME_FRAME};
    if (index >= s_spriteCount) s_spriteCount = index + 1;
}

void Sprite_StandInReset()
{
    if (!s_sprites) return;
    s_sprites->ForEach([](const int32_t&, CSprite* s) { MEM_FREE(s); });
    delete s_sprites;
    s_sprites = nullptr;
    s_spriteCount = 0;
}

// ---- input ---------------------------------------------------------------------------------------

namespace {
void WindowPosition(int32_t device, double* x, double* y)
{
    *x = Input_GetDeviceX(device);
    *y = Input_GetDeviceY(device);
}
DeviceMouseRoomMapping s_deviceMapping = &WindowPosition;

double DeviceMouseRoom(int32_t device, bool wantY)
{
    double x = 0, y = 0;
    s_deviceMapping(device, &x, &y);
    return wantY ? y : x;
}
} // namespace

double IO_DeviceMouseRoomX(int32_t device) { return DeviceMouseRoom(device, false); }
double IO_DeviceMouseRoomY(int32_t device) { return DeviceMouseRoom(device, true); }
void IO_SetDeviceMouseRoomMapping(DeviceMouseRoomMapping mapping)
{
    s_deviceMapping = mapping ? mapping : &WindowPosition;
}

// ---- the game --------------------------------------------------------------------------------------

GameState& Game_State() { return s_game; }

void (*g_PerformEventAllHook)(int32_t type, int32_t subtype) = nullptr;

void PerformEventAll(int32_t type, int32_t subtype)
{
    if (!s_room.eventsPerformed) s_room.eventsPerformed = new IntHashMap<int32_t>(8);
    const int32_t key = type * 1000 + subtype;
    int32_t* n = s_room.eventsPerformed->Find(key);
    s_room.eventsPerformed->Insert(key, n ? *n + 1 : 1);
    if (g_PerformEventAllHook) g_PerformEventAllHook(type, subtype);
}

int32_t PerformEventAll_Count(int32_t type, int32_t subtype)
{
    if (!s_room.eventsPerformed) return 0;
    const int32_t* n = s_room.eventsPerformed->Find(type * 1000 + subtype);
    return n ? *n : 0;
}

void ShowMessageBox(const char* text)
{
    ++s_room.messageBoxes;
    VM_DebugPrint("%s\n", text ? text : "");
}

int32_t ShowMessageBox_Count() { return s_room.messageBoxes; }

void Audio_GetBusMain(RValue* out)
{
    RValue_FreeIfRef(out);
    RValue_InitUndefined(out);
}

void Game_StandInReset()
{
    ReleaseText(s_game.captionScore);
    ReleaseText(s_game.captionLives);
    ReleaseText(s_game.captionHealth);
    VM_Free(s_game.workingDirectory);
    s_game = MakeGameDefaults();
    delete s_room.eventsPerformed;
    s_room.eventsPerformed = nullptr;
    s_room.messageBoxes = 0;
    delete s_room.managedObjects;
    s_room.managedObjects = nullptr;
    s_room.writesForbidden = false;
    s_room.forbidReason = "No error";
}

// ---- rollback ----------------------------------------------------------------------------------------

bool Rollback_IsManaged(const CInstance* inst)
{
    return inst && s_room.managedObjects && s_room.managedObjects->Find(inst->objectIndex);
}
bool Rollback_WritesForbidden() { return s_room.writesForbidden; }
const char* Rollback_WriteForbiddenReason() { return s_room.forbidReason; }

void Rollback_StandInSetManagedObject(int32_t objectIndex, bool managed)
{
    if (!s_room.managedObjects) s_room.managedObjects = new IntHashMap<int32_t>(8);
    if (managed) s_room.managedObjects->Insert(objectIndex, 1);
    else s_room.managedObjects->Delete(objectIndex);
}

void Rollback_StandInForbidWrites(bool forbid, const char* reason)
{
    s_room.writesForbidden = forbid;
    s_room.forbidReason = reason ? reason : "No error";
}
