// The game record: the state of the game as scripts see it (score, lives
// and health with their captions, the transition kind, the
// frame's timing and the asynchronous event's maps) and the builtin variables
// that read and write it. The runner owns it: the frame loop, the event
// runner and the asynchronous events fill it; the game save stores it.
//
// Invariant: main thread only.
#pragma once

#include <cstdint>

struct RefString;

struct GameState {
    double score, lives, health;
    bool showScore, showLives, showHealth;
    RefString* captionScore;
    RefString* captionLives;
    RefString* captionHealth;
    int32_t cursorSprite;
    int32_t transitionKind;
    int32_t gameId;
    uint32_t debugWord;          // bit 0 clear: debug mode
    int32_t asyncLoad;           // the async_load map, -1 none
    int32_t eventData;           // the event_data map, -1 none
    int32_t eventAction;
    int32_t fps;                 // frames counted in the last second
    double fpsReal;
    int64_t deltaTime;           // microseconds between the last two frames
    bool relativeAction;         // kept at 0 by the event runner
};
GameState& Game_State();
// Back to the defaults, captions released.
void Game_StateReset();
// Binds the game record's builtin variables, the frame's and `room` (whose
// writes request a room change with the record's transition kind).
void Game_BindBuiltinVariables();
// The cache directory of the game's project (cache_directory), made on first
// use and granted to the file sandbox for reading and writing; null without
// a project name or when it cannot be made.
const char* Game_CacheDirectory();
