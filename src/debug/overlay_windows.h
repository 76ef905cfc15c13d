// The overlay's built-in information windows: "FPS" (bit 0x2: this frame's
// timing markers as a bar on the title and a scrolling plot of frame times)
// and "Memory" (bit 0x200: memory in use and free, the collector's
// statistics and switches, with plots of the last 999 frames).
//
// Invariants:
// - Histories are rings or capped vectors reserved once: a steady frame
//   allocates nothing.
// - Main thread only, drawn inside the overlay frame.
#pragma once

#include <memory>

class HVDebugWindowBase;

// The bar's span in microseconds (one fifteenth of a second).
constexpr float kFpsBarSpan = 66666.664f;
constexpr int kFpsHistoryPoints = 2000;
constexpr int kMemoryHistory = 1000;

std::unique_ptr<HVDebugWindowBase> OverlayWindows_MakeFPS();
std::unique_ptr<HVDebugWindowBase> OverlayWindows_MakeMemory();
