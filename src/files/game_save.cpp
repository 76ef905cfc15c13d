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
#include "platform/input_file.h"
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
IBuffer* s_queuedBuffer = nullptr;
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
    // Every value is written even after one that did not fit: a smaller one
    // after it may still fit.
    const GameState& g = Game_State();
    bool ok = IBuffer_WriteS32(b, kGameSaveTag);
    ok &= IBuffer_WriteS32(b, g.gameId);
    ok &= IBuffer_WriteS32(b, g_CurrentRoomIndex);
    ok &= IBuffer_WriteS32(b, g_NewRoomRequest);
    ok &= IBuffer_WriteS32(b, g.transitionKind);
    ok &= IBuffer_WriteS32(b, static_cast<int64_t>(g.score));
    ok &= IBuffer_WriteS32(b, g.showScore);
    ok &= IBuffer_WriteS32(b, g_GameGlobals.showScoreSetByScript);
    ok &= b->WriteString(GsText(g.captionScore)) == BUFFER_OK;
    ok &= IBuffer_WriteS32(b, static_cast<int64_t>(g.lives));
    ok &= IBuffer_WriteS32(b, g.showLives);
    ok &= b->WriteString(GsText(g.captionLives)) == BUFFER_OK;
    ok &= IBuffer_WriteF64(b, g.health);
    ok &= IBuffer_WriteS32(b, g.showHealth);
    ok &= b->WriteString(GsText(g.captionHealth)) == BUFFER_OK;
    ok &= IBuffer_WriteS32(b, g.cursorSprite);
    ok &= IBuffer_WriteS32(b, g_GameGlobals.drawnFrames);
    ok &= IBuffer_WriteS32(b, g_GameGlobals.drawEventEnabled);
    return ok;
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

// The queued buffer, unless the script deleted it meanwhile (its slot may
// hold another buffer by now).
IBuffer* GsQueued()
{
    IBuffer* b = GetIBuffer(s_queuedIndex);
    return b == s_queuedBuffer ? b : nullptr;
}

void GsRelease()
{
    if (s_queueOwns && GsQueued()) FreeBuffer(s_queuedIndex);
    s_queuedIndex = -1;
    s_queuedBuffer = nullptr;
}

void GsQueue(int32_t index, bool owned)
{
    s_queuedIndex = index;
    s_queuedBuffer = GetIBuffer(index);
    s_queueOwns = owned;
    GsFlowLine("Load game");
}

} // namespace

bool GameSave_Write(IBuffer* b)
{
    // Every part is written in order, whether or not the one before fitted.
    bool ok = GameSave_WriteHeader(b);
    ok &= Variable_SaveGlobals(b);
    // The rooms' share: the cameras, then the live rooms with their views,
    // layers and instances.
    CCameraManager::Save(b);
    Room_SaveLiveRooms(b);
    ok &= InputService_Get().saveVirtualKeys(b);
    return ok;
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
    // The state is gathered in a buffer of the table, freed once written.
    const int32_t index = CreateBuffer(131072, BUFFER_GROW, 1);
    IBuffer* b = GetIBuffer(index);
    if (!b) return false;
    GameSave_Write(b);
    GsFlowLine("Save game");
    const bool written = LoadSave_WriteToSaveArea(name, b->data, static_cast<size_t>(b->position));
    FreeBuffer(index);
    return written;
}

bool GameLoad_FromBuffer(int32_t index)
{
    if (!GetIBuffer(index)) {
        g_DebugConsole.Output("WARNING: No buffer available for %d\n", index);
        return false;
    }
    if (s_queuedIndex >= 0) {
        g_DebugConsole.Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    // The script keeps the buffer: it may delete it before the safe point,
    // and then nothing is loaded.
    GsQueue(index, false);
    return true;
}

void GameLoad_FromFile(const char* name)
{
    if (!name) {
        g_DebugConsole.Output("WARNING: Game load failed, null filename passed\n");
        return;
    }
    // The path: the save area's file, else the game folder's, else none when
    // the name exists in neither.
    char path[kSandboxMaxPath] = "";
    if (LoadSave_ExistsInSaveArea(name)) LoadSave_MapToSaveArea(path, sizeof path, name);
    else if (LoadSave_ExistsInGameFolder(name)) LoadSave_MapToGameFolder(path, sizeof path, name);
    InputFile file;
    if (!*path || file.Open(path) != InputFile::kOpen) {
        g_DebugConsole.Output("WARNING: Game load failed, %s not found\n", path);
        return;
    }
    if (file.Size() > static_cast<uint64_t>(kBufferMaxSize)) {
        g_DebugConsole.Output("WARNING: Game load failed, %s is too large\n", path);
        return;
    }
    const int32_t size = static_cast<int32_t>(file.Size());
    auto* b = new IBuffer(size, BUFFER_GROW, 1);
    // With errors suppressed a failed allocation comes back as an empty
    // buffer: the memory manager has reported it, and nothing is queued.
    if (size > 0 && !b->data) {
        delete b;
        return;
    }
    const bool read = size == 0 || file.ReadAt(0, b->data, static_cast<uint64_t>(size));
    file.Close();
    if (!read) {
        delete b;
        g_DebugConsole.Output("WARNING: Game load failed, %s not found\n", path);
        return;
    }
    b->usedSize = b->size;
    if (s_queuedIndex >= 0) {
        delete b;
        g_DebugConsole.Output("WARNING: Load game being ignored due to load game already queued\n");
        return;
    }
    const int32_t index = Buffer_Adopt(b);
    if (index < 0) {
        g_DebugConsole.Output("WARNING: No buffer available for %d\n", index);
        return;
    }
    GsQueue(index, true);
}

bool GameLoad_Apply()
{
    if (s_queuedIndex < 0) return false;
    IBuffer* b = GsQueued();
    // A buffer the script deleted meanwhile: nothing to load.
    if (b) {
        if (b->position != 0) b->Seek(0, 0);
        GameLoad_Read(b);
    }
    GsRelease();
    return true;
}

void GameLoad_Reset() { GsRelease(); }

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
