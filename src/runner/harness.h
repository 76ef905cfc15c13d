// The headless harness: runs a game the way the program entry does, but on
// the headless backend with the manual clock, one frame tick at a time, so
// tests can start a game, run N frames and look at the result.
//
// Use:
//   Harness_Start("/tmp/x/game.win");   // start-up sequence; true when the game runs
//   Harness_RunFrames(10);               // ten ticks; the clock moves one frame each
//   Harness_Stop();                      // game end (when ended), finish, shut-down
//
// Invariants:
// - One harness run at a time, on the calling thread (it becomes the main thread).
// - The manual clock starts at 0 and moves only through pumping sleeps (the
//   tick's timing wait) and Harness_Backend().AdvanceClock.
// - Harness_Stop restores the real clock and removes the backend.
#pragma once

#include <cstdint>

class HeadlessBackend;

// Installs the headless backend with the manual clock, parses
// "-game <dataFile> <extraArguments>" from fresh command-line settings and
// runs early initialisation and the start-up sequence (the path may not hold
// a double quote). Answers whether the game is running (false when it is
// missing or failed to start).
bool Harness_Start(const char* dataFile, const char* extraArguments = "");
// The same on a real backend (SDL2 when a display is there) with the real
// clock; Harness_Backend() is then not available.
bool Harness_StartOnDisplay(const char* dataFile, const char* extraArguments = "");
// Runs up to count frame ticks, pumping messages after each, while the game
// runs. Answers the number of ticks run.
int32_t Harness_RunFrames(int32_t count);
// Ends the run: the game-end path when the game stopped, then finish and shut-down.
void Harness_Stop();
// The headless backend of the current run (messages, pads, the clock); valid
// until Harness_Stop, for runs started by Harness_Start.
HeadlessBackend& Harness_Backend();
