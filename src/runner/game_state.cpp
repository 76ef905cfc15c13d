// The game record and its builtin variables; see the header.
#include "runner/game_state.h"

#include <cstring>

#include "builtins/sandbox.h"
#include "core/arg.h"
#include "core/builtin_variable.h"
#include "core/event_context.h"
#include "core/memory.h"
#include "core/value.h"
#include "platform/folders.h"
#include "world/room_list.h"
#include "runner/event_dispatch.h"
#include "runner/game_header.h"

namespace {

// The empty braces zero every field first, so captions start null, the show flags false and
// debugWord 0, which debug_mode reads as 1. Only the fields whose start value is not zero are set
// afterwards.
GameState MakeGameDefaults()
{
    GameState g{};
    g.lives = -1;
    g.health = 100;
    g.cursorSprite = -1;
    g.asyncLoad = -1;
    g.eventData = -1;
    return g;
}
GameState s_game = MakeGameDefaults();

// Takes the pointer by reference and nulls it, so releasing the same field twice does nothing the
// second time.
void ReleaseText(RefString*& s)
{
    if (s) RefString_Release(s);
    s = nullptr;
}

using G = BuiltinVariableGetter;
using S = BuiltinVariableSetter;

} // namespace

// The record is reset in place, so this reference stays good across Game_StateReset; a caption
// pointer copied out of it does not.
GameState& Game_State() { return s_game; }

// The captions must go first: the assignment at the end overwrites their raw pointers with null,
// and any reference still held there would be lost.
void Game_StateReset()
{
    ReleaseText(s_game.captionScore);
    ReleaseText(s_game.captionLives);
    ReleaseText(s_game.captionHealth);
    s_game = MakeGameDefaults();
}

namespace {

// The three show flags and the three captions share their routines.
template <bool GameState::*Flag>
bool GameFlagGet(CInstance*, int32_t, RValue* out)
{
    return Variable_OutNumber(out, Game_State().*Flag);
}
// The field is a template argument, not a captured value, so every flag gets its own plain
// function with the signature the binding table takes.
template <bool GameState::*Flag>
bool GameFlagSet(CInstance*, int32_t, RValue* v)
{
    Game_State().*Flag = Variable_Flag(v);
    return true;
}
template <RefString* GameState::*Caption>
bool GameCaptionGet(CInstance*, int32_t, RValue* out)
{
    return Variable_OutHolder(out, Game_State().*Caption);
}
template <RefString* GameState::*Caption>
bool GameCaptionSet(CInstance*, int32_t, RValue* v)
{
    // Whatever the field holds after this is released by Game_StateReset.
    Variable_TakeHolder(Game_State().*Caption, v);
    return true;
}

} // namespace

// A null or empty project name gives null without asking for a directory. Otherwise the folder is
// looked up on each call, and the grants are added only while the write grant is missing.
const char* Game_CacheDirectory()
{
    const char* project = Game_ProjectName();
    const char* dir = project && *project ? CacheDirectory_Get(project) : nullptr;
    // Scripts read and write in it like in the save area (grants only grow: once).
    if (dir && !GrantedPaths_HasFolderPrefix(GRANT_WRITE, dir)) {
        // Both grants go in together, which is why the test looks up the write grant alone.
        GrantedPaths_Add(GRANT_READ, dir, true);
        GrantedPaths_Add(GRANT_WRITE, dir, true);
    }
    return dir;
}

// The plus sign turns each captureless lambda into a plain function pointer. Such a function can
// carry no state, so each one fetches the record through Game_State() when it is called. Variables
// whose last argument is null get no setter here.
void Game_BindBuiltinVariables()
{
    auto reg = [](const char* name, G g, S s) { Variable_BuiltIn_Bind(name, g, s); };

    reg("async_load", +[](CInstance*, int32_t, RValue* out) -> bool {
        // The index is passed on unchecked, so with no map a script gets a reference holding -1.
        return Variable_OutRef(out, 0x2000002, Game_State().asyncLoad);
    }, nullptr);
    reg("event_data", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Variable_OutRef(out, 0x2000002, Game_State().eventData);
    }, nullptr);
    reg("delta_time", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Variable_OutNumber(out, static_cast<double>(Game_State().deltaTime));
    }, nullptr);
    reg("argument_relative", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Variable_OutNumber(out, Game_State().relativeAction ? 1 : 0);
    }, nullptr);
    reg("debug_mode", +[](CInstance*, int32_t, RValue* out) -> bool {
        // The bit is inverted on the way out: a debugWord of 0 or 2 reads as 1, and a debugWord of
        // 1 reads as 0.
        return Variable_OutNumber(out, (Game_State().debugWord & 1) == 0 ? 1 : 0);
    }, nullptr);
    reg("room", +[](CInstance*, int32_t, RValue* out) -> bool { return Variable_OutRef(out, REFKIND_ROOM, g_CurrentRoomIndex); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            // The setter leaves g_CurrentRoomIndex alone and only files a request, so the getter
            // follows the actual room and not the last value written.
            Room_RequestChange(Arg_GetInt32(v, 0), Game_State().transitionKind);
            return true;
        });
    reg("transition_kind", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Variable_OutNumber(out, Game_State().transitionKind);
    }, +[](CInstance*, int32_t, RValue*) -> bool {
        // A write is accepted but always stores 0: after assigning 5 the variable reads 0, and the
        // next write to room passes 0 as its transition kind.
        VM_DebugPrint("SV_TransitionKind :: room transitions are not supported\n");
        Game_State().transitionKind = 0;
        return true;
    });
    // Reads give 0, and writes succeed without storing anything, so scripts that set it keep
    // running.
    reg("transition_steps", +[](CInstance*, int32_t, RValue* out) -> bool { return Variable_OutNumber(out, 0); },
        +[](CInstance*, int32_t, RValue*) -> bool { return true; });
    reg("score", +[](CInstance*, int32_t, RValue* out) -> bool { return Variable_OutNumber(out, Game_State().score); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            Game_State().score = Variable_Round(v);
            return true;
        });
    reg("lives", +[](CInstance*, int32_t, RValue* out) -> bool { return Variable_OutNumber(out, Game_State().lives); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            GameState& g = Game_State();
            // The old value is kept because the event belongs to the crossing and not to the
            // state. Going from 1 to 0 fires it; going from 3 to 2, from 0 to -1, or from the
            // default -1 to 0 does not.
            const double old = g.lives;
            g.lives = Variable_Round(v);
            // The new value is stored before the event runs, so handlers read it. A handler that
            // sets lives from 0 back to 3 does not fire the event again, since the old value is
            // then 0.
            if (old > 0 && g.lives < 1) PerformEventAll(7, 6);
            return true;
        });
    reg("health", +[](CInstance*, int32_t, RValue* out) -> bool { return Variable_OutNumber(out, Game_State().health); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            GameState& g = Game_State();
            const double old = g.health;
            // Unlike score and lives, health is not rounded, so a fraction such as 0.5 still
            // counts as above zero. Going from 10 to -5 fires the event once, and a further drop
            // to -8 is silent.
            g.health = RValue_AsReal(v);
            if (old > 0 && g.health <= 0) PerformEventAll(7, 9);
            return true;
        });
    reg("game_id", +[](CInstance*, int32_t, RValue* out) -> bool { return Variable_OutNumber(out, Game_State().gameId); }, nullptr);
    reg("game_display_name", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Variable_OutText(out, Game_DisplayName());
    }, nullptr);
    reg("game_project_name", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Variable_OutText(out, Game_ProjectName());
    }, nullptr);
    reg("cache_directory", +[](CInstance*, int32_t, RValue* out) -> bool {
        const char* dir = Game_CacheDirectory();
        // A missing directory reads as undefined, so scripts can tell it from a path.
        return dir ? Variable_OutText(out, dir) : Variable_OutUndefined(out);
    }, nullptr);
    reg("cursor_sprite", +[](CInstance*, int32_t, RValue* out) -> bool { return Variable_OutNumber(out, Game_State().cursorSprite); },
        +[](CInstance*, int32_t, RValue* v) -> bool {
            Game_State().cursorSprite = Variable_RoundInt(v);
            return true;
        });
    reg("show_score", &GameFlagGet<&GameState::showScore>, &GameFlagSet<&GameState::showScore>);
    reg("show_lives", &GameFlagGet<&GameState::showLives>, &GameFlagSet<&GameState::showLives>);
    reg("show_health", &GameFlagGet<&GameState::showHealth>, &GameFlagSet<&GameState::showHealth>);
    reg("caption_score", &GameCaptionGet<&GameState::captionScore>, &GameCaptionSet<&GameState::captionScore>);
    reg("caption_lives", &GameCaptionGet<&GameState::captionLives>, &GameCaptionSet<&GameState::captionLives>);
    reg("caption_health", &GameCaptionGet<&GameState::captionHealth>, &GameCaptionSet<&GameState::captionHealth>);
    // The integer frame count of the last second, while fps_real below gives a separate double;
    // neither is computed here, the getters just hand out what the record holds.
    reg("fps", +[](CInstance*, int32_t, RValue* out) -> bool { return Variable_OutNumber(out, Game_State().fps); }, nullptr);
    reg("fps_real", +[](CInstance*, int32_t, RValue* out) -> bool { return Variable_OutNumber(out, Game_State().fpsReal); }, nullptr);
    reg("event_action", +[](CInstance*, int32_t, RValue* out) -> bool { return Variable_OutNumber(out, Game_State().eventAction); },
        nullptr);
}
