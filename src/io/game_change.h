// The game change: the window's state goes into the hand-over block, the
// next game starts as a new process of this executable (or of a given
// program) with the launch parameters in the chosen working directory, and
// this process releases its resources and waits for the new one to take the
// window over before it ends.
#pragma once

#include <cstdint>
#include <sys/types.h>

// Records the window in the block, leaves exclusive full screen (the block
// still says full screen, so the next game enters it again) and starts the
// next game; the block is final before the child exists. The child's process
// id, or -1 (the game goes on after the message, back in full screen).
pid_t IO_StartNextGame(const char* program, const char* parameters, const char* workingDirectory);
// Releases audio, graphics, buffers, the collector and data structures, in
// that order; no Game End or Room End event runs.
void IO_ReleaseForGameChange();
// Releases (as above), waits for the child's hand-over (or its end, or the
// time-out) and ends the process.
[[noreturn]] void IO_FinishGameChange(pid_t child, int32_t countBefore);
// game_change: both, with this executable; returns only when the start failed.
void Platform_ChangeGame(const char* workingDirectory, const char* parameters);
