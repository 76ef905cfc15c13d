// The video_ builtins over the video player; video_draw owns the surface the
// frames are written into.
#pragma once

// Registers the video part of "Vuvo..", after the platform block.
void Video_RegisterBuiltins();
// Frees the frame surface and its pixels (tests, shut-down).
void Video_ReleaseSurface();
