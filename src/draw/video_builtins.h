// The video_ builtins over the video player; video_draw owns the surface the
// frames are written into.
#pragma once

// Replaces the platform block's stand-ins (registered in its family).
void Video_RegisterBuiltins();
// Frees the frame surface and its pixels (tests, shut-down).
void Video_ReleaseSurface();
