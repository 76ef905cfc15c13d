#include "files/game_save.h"

#include <cstring>
#include <string>

#include "builtins/argpad.h"
#include "builtins/sandbox.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/event_context.h"
#include "core/ibuffer.h"
#include "core/value.h"
#include "files/buffer_table.h"
#include "platform/console.h"
#include "runner/game_header.h"
#include "runner/program_entry.h"
#include "world/instance.h"
#include "world/camera.h"
#include "core/input_service.h"
#include "world/room_save.h"
#include "runner/game_state.h"
#include "core/debugger_service.h"

namespace
{

// The queued load: the buffer's index, whether the queue made it, -1 none.
int32_t s_queuedIndex = -1;
bool s_queueOwns = false;

const char* GsText(const RefString* s) { return s ? s->Text() : ""; }

// The debugger's event log hears of saves and loads unless the header asks
// for quiet operation, as it does of room switches.
void GsFlowLine(const char* text)
{
    if (g_GameHeader.debug == 0) DebuggerService_Get().addMessage(2, text);
}

bool GameSave_WriteHeader(IBuffer* b)
{
    const GameState& g = Game_State();
    return IBuffer_WriteS32(b, kGameSaveTag) && IBuffer_WriteS32(b, g.gameId) && IBuffer_WriteS32(b, g_CurrentRoomIndex) &&
           IBuffer_WriteS32(b, g_NewRoomRequest) && IBuffer_WriteS32(b, g.transitionKind) && IBuffer_WriteS32(b, static_cast<int64_t>(g.score)) &&
           IBuffer_WriteS32(b, g.showScore) && IBuffer_WriteS32(b, g_GameGlobals.showScoreSetByScript) &&
           b->WriteString(GsText(g.captionScore)) == BUFFER_OK && IBuffer_WriteS32(b, static_cast<int64_t>(g.lives)) &&
           IBuffer_WriteS32(b, g.showLives) && b->WriteString(GsText(g.captionLives)) == BUFFER_OK &&
           IBuffer_WriteF64(b, g.health) && IBuffer_WriteS32(b, g.showHealth) &&
           b->WriteString(GsText(g.captionHealth)) == BUFFER_OK && IBuffer_WriteS32(b, g.cursorSprite) &&
           IBuffer_WriteS32(b, g_GameGlobals.drawnFrames) && IBuffer_WriteS32(b, g_GameGlobals.drawEventEnabled);
}

void GsSetCaption(RefString*& slot, const char* text)
{
    if (slot) RefString_Release(slot);
    slot = RefString_New(text);
}

bool GameLoad_ReadHeader(IBuffer* b)
{
    int32_t tag = 0;
    if (!IBuffer_ReadS32(b, &tag) || tag != kGameSaveTag) return false;
    int32_t v[7] = {};
    for (int32_t& x : v)
        if (!IBuffer_ReadS32(b, &x)) return false;
    GameState& g = Game_State();
    g.gameId = v[0];
    g_CurrentRoomIndex = v[1];
    g_NewRoomRequest = v[2];
    g.transitionKind = v[3];
    g.score = v[4];
    g.showScore = v[5] != 0;
    g_GameGlobals.showScoreSetByScript = v[6] != 0;
    char* text = b->ReadString();
    if (!text) return false;
    GsSetCaption(g.captionScore, text);
    MEM_FREE(text);
    int32_t lives = 0, showLives = 0;
    if (!IBuffer_ReadS32(b, &lives) || !IBuffer_ReadS32(b, &showLives)) return false;
    g.lives = lives;
    g.showLives = showLives != 0;
    if (!(text = b->ReadString())) return false;
    GsSetCaption(g.captionLives, text);
    MEM_FREE(text);
    int32_t showHealth = 0;
    if (!IBuffer_ReadF64(b, &g.health) || !IBuffer_ReadS32(b, &showHealth)) return false;
    g.showHealth = showHealth != 0;
    if (!(text = b->ReadString())) return false;
    GsSetCaption(g.captionHealth, text);
    MEM_FREE(text);
    int32_t cursor = 0, frames = 0, drawEvents = 0;
    if (!IBuffer_ReadS32(b, &cursor) || !IBuffer_ReadS32(b, &frames) || !IBuffer_ReadS32(b, &drawEvents)) return false;
    g.cursorSprite = cursor;
    g_GameGlobals.drawnFrames = frames;
    g_GameGlobals.drawEventEnabled = drawEvents != 0;
    return true;
}

void GsRelease(int32_t index, bool owned)
{
    IBuffer* b = GetIBuffer(index);
    if (!b) return;
    if (b->userCount > 0) --b->userCount;
    if (owned) FreeBuffer(index);
}

} // namespace

bool GameSave_Write(IBuffer* b)
{
    if (!GameSave_WriteHeader(b) || !Variable_SaveGlobals(b)) return false;
    // The rooms' share: the cameras, then the live rooms with their views,
    // layers and instances.
    CCameraManager::Save(b);
    Room_SaveLiveRooms(b);
    return InputService_Get().saveVirtualKeys(b);
}

bool GameLoad_Read(IBuffer* b)
{
    // Each part stops the load when it fails; the parts before stay applied.
    if (!GameLoad_ReadHeader(b) || !Variable_LoadGlobals(b)) return false;
    // The cameras' first-free hint stays where the data file's rooms left it.
    if (!CCameraManager::Load(b)) return false;
    return GameLoad_ReadRooms(b) && InputService_Get().loadVirtualKeys(b);
}

bool GameSave_ToBuffer(int32_t index)
{
    IBuffer* b = GetIBuffer(index);
    if (!b) return false;
    GameSave_Write(b);
    GsFlowLine("Save game");
    return true;
}

bool GameSave_ToFile(const char* name)
{
    IBuffer b(131072, BUFFER_GROW, 1);
    GameSave_Write(&b);
    GsFlowLine("Save game");
    return LoadSave_WriteToSaveArea(name, b.data, static_cast<size_t>(b.position));
}

bool GameLoad_FromBuffer(int32_t index)
{
    IBuffer* b = GetIBuffer(index);
    if (!b) {
        g_DebugConsole.Output("WARNING: No buffer available for %d\n", index);
        return false;
    }
    if (s_queuedIndex >= 0) {
        g_DebugConsole.Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    ++b->userCount;
    s_queuedIndex = index;
    s_queueOwns = false;
    GsFlowLine("Load game");
    return true;
}

void GameLoad_FromFile(const char* name)
{
    if (!name) {
        g_DebugConsole.Output("WARNING: Game load failed, null filename passed\n");
        return;
    }
    SandboxBlock bytes;
    size_t size = 0;
    if (!LoadSave_ReadFromEither(name, bytes, &size) || size > static_cast<size_t>(kBufferMaxSize)) {
        // The line names the path tried: the save area's file, else the game
        // folder's, else none when the name exists in neither.
        char path[kSandboxMaxPath] = "";
        if (LoadSave_ExistsInSaveArea(name)) LoadSave_MapToSaveArea(path, sizeof path, name);
        else if (LoadSave_ExistsInGameFolder(name)) LoadSave_MapToGameFolder(path, sizeof path, name);
        g_DebugConsole.Output("WARNING: Game load failed, %s not found\n", path);
        return;
    }
    if (s_queuedIndex >= 0) {
        g_DebugConsole.Output("WARNING: Load game being ignored due to load game already queued\n");
        return;
    }
    auto* b = new IBuffer(static_cast<int32_t>(size), BUFFER_GROW, 1);
    if (size) std::memcpy(b->data, bytes.get(), size);
    b->usedSize = b->size;
    const int32_t index = Buffer_Adopt(b);
    if (index < 0) {
        g_DebugConsole.Output("WARNING: No buffer available for %d\n", index);
        return;
    }
    ++b->userCount;
    s_queuedIndex = index;
    s_queueOwns = true;
    GsFlowLine("Load game");
}

bool GameLoad_Apply()
{
    if (s_queuedIndex < 0) return false;
    const int32_t index = s_queuedIndex;
    const bool owned = s_queueOwns;
    s_queuedIndex = -1;
    IBuffer* b = GetIBuffer(index);
    if (!b) return true; // the buffer went away meanwhile: nothing to load
    if (b->position != 0) b->Seek(0, 0);
    GameLoad_Read(b);
    GsRelease(index, owned);
    return true;
}

void GameLoad_Reset()
{
    if (s_queuedIndex >= 0) GsRelease(s_queuedIndex, s_queueOwns);
    s_queuedIndex = -1;
}

namespace
{

void F_GameSave(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    GameSave_ToFile(Arg_GetString(a.get(), 0));
}

// The buffer forms answer nothing, whatever happens: their result stays as
// the call left it.
void F_GameSaveBuffer(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    GameSave_ToBuffer(Arg_GetRefIndex(a.get(), 0, REFKIND_BUFFER));
}

void F_GameLoad(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    GameLoad_FromFile(RValue_Kind(a.get()) == RV_STRING ? RValue_GetText(a.get()) : Arg_GetString(a.get(), 0));
}

void F_GameLoadBuffer(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    GameLoad_FromBuffer(Arg_GetRefIndex(a.get(), 0, REFKIND_BUFFER));
}

} // namespace

void GameSave_RegisterBuiltins()
{
    // The game family may have registered these names already (with routines
    // that say saved games are missing): the real routines take their place.
    const struct {
        const char* name;
        BuiltinRoutine routine;
    } rows[] = {{"game_save", F_GameSave},
                {"game_save_buffer", F_GameSaveBuffer},
                {"game_load", F_GameLoad},
                {"game_load_buffer", F_GameLoadBuffer}};
    for (const auto& r : rows) {
        int id = -1;
        if (Code_FunctionIdByName(r.name, &id)) Code_Function_Replace(r.name, r.routine);
        else Code_Function_Add(r.name, r.routine, 1);
    }
}
