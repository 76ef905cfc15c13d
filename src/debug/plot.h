// A small line-plot layer over Dear ImGui's draw lists, offering what the
// overlay's windows need of a plotting library: a framed plot with axis
// limits (set, or fitted to the data), a legend, lines from arrays (with a
// ring's offset and a stride) or a getter, one registered colormap and the
// frame and plot background colours.
//
// Invariants:
// - Lines are kept only between BeginPlot and EndPlot, in storage that is
//   reused, so a steady frame allocates nothing.
// - Limits set for the frame hold, fitting or not (AxisAutoFit fits only an
//   axis without them); limits that are not finite or empty fall back to
//   the data's range, then 0..1.
// - Main thread only, inside a Dear ImGui window.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>

namespace Plot {

enum AxisFlags : int { AxisNone = 0, AxisNoHighlight = 1, AxisAutoFit = 2 };
enum Axis : int { AxisX1 = 0, AxisY1 = 1 };
enum Location : int { LocationNorthEast = 0 };
enum LegendFlags : int { LegendNone = 0, LegendHorizontal = 1 };
enum Col : int { ColFrameBg = 0, ColPlotBg = 1 };
enum Cond : int { CondAlways = 1 };

using Getter = ImVec2 (*)(int index, void* data);

bool BeginPlot(const char* title, const ImVec2& size = ImVec2(-1, 200), int flags = 0);
void SetupAxes(const char* xLabel, const char* yLabel, int xFlags = 0, int yFlags = 0);
void SetupAxisLimits(Axis axis, double minimum, double maximum, int cond = CondAlways);
void SetupLegend(Location location, int flags = 0);
// count (x, y) pairs read from xs and ys at `stride` bytes, starting at `offset` (a ring's oldest point).
void PlotLine(const char* label, const float* xs, const float* ys, int count, int flags = 0, int offset = 0,
              int stride = sizeof(float));
// count values at x xStart, xStart + xScale, xStart + 2 xScale, ...
void PlotLine(const char* label, const double* values, int count, double xScale = 1, double xStart = 0,
              int flags = 0, int offset = 0, int stride = sizeof(double));
void PlotLine(const char* label, const uint32_t* values, int count, double xScale = 1, double xStart = 0,
              int flags = 0, int offset = 0, int stride = sizeof(uint32_t));
void PlotLineG(const char* label, Getter getter, void* data, int count, int flags = 0);
void EndPlot();

// Registers a colormap once; its colours are used by lines while it is pushed.
int AddColormap(const char* name, const ImU32* colours, int count, bool qualitative = true);
void PushColormap(int colormap);
void PopColormap(int count = 1);
void PushStyleColor(Col col, const ImVec4& colour);
void PopStyleColor(int count = 1);

// The last plot's limits ([axis][min, max]) and points, as drawn (tests).
const double (&LastLimits())[2][2];
const ImVec2* LastPoints(int* count);

// Thins a run of screen points in place as EndPlot draws it and returns the
// count kept: a point is left out when the segment between its kept
// neighbours passes within `tolerance` pixels (vertically) of it and of every
// point left out beside it, so flat or straight stretches of a history become
// one segment each. Only points whose x grows are merged; the first and last
// points are always kept, and a run with nothing to leave out is unchanged.
size_t ThinLine(ImVec2* points, size_t count, float tolerance);

} // namespace Plot
