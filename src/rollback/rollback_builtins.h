// The rollback_ builtins that create, join, start and leave a game, set the
// session's switches, define and read inputs and players, and the rollback_ builtin variables.
#pragma once

// Declares the script-callable entry points with one common signature, so they can be put in the
// function table or called directly. They keep no state here; their effects land in the shared
// RollbackFront and its session. The expected order is definitions and switches first, then create
// or join, then start, and finally leave.
struct RValue;
class CInstance;

// Registers the builtins and the variables (the "Multiplayer.." family).
void Rollback_RegisterFunctions();

void F_RollbackCreateGame(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RollbackJoinGame(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RollbackLeaveGame(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Has an effect only while a session exists that is not running yet.
void F_RollbackStartGame(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RollbackSyncOnFrame(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RollbackUseManualStart(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RollbackUseRandomInput(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RollbackDefineInput(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Reports an error until the game runs; without an argument the player comes from the caller's
// player_id.
void F_RollbackGetInput(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RollbackDefinePlayer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RollbackGetInfo(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RollbackDefineMockInput(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RollbackDefineInputFrameDelay(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RollbackDefineExtraNetworkLatency(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RollbackUseLateJoin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RollbackUsePlayerPrefs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RollbackDisplayEvents(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Needs the preferences switched on first and is refused once the game runs.
void F_RollbackSetPlayerPrefs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RollbackGetPlayerPrefs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RollbackChat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
