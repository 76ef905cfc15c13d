// A test game for the renderer's tests: the areas the frame needs registered
// as the program does, the compiled test program as the game's code, a data
// file read through both passes, and a 64 x 64 stand-in room entered with the
// renderer's state fresh.
#pragma once

#include "datafile/writer.h"

class CRoom;

// The stand-in room, or null when the file does not load.
CRoom* RendererGame_Start(const DataFile::Image& image);
// Frees the game, its instances, surfaces and builtins; the render states back at their defaults.
void RendererGame_Stop();
// Views 0 and 1 side by side over the frame, each showing the room's left
// half, with cameras made from them or none.
void RendererGame_TwoViews(CRoom* room, bool cameras);
