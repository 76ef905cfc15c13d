#include "debug/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace Plot {
namespace {

struct Line {
    // A copy: callers may build every line's label in one buffer before EndPlot draws the legend.
    char label[64];
    size_t first, count; // into the shared point store
    ImU32 colour;
};

struct Colormap {
    std::string name;
    std::vector<ImU32> colours;
};

struct PlotState {
    bool open = false;
    ImVec2 min, max;
    double limits[2][2] = {{0, 1}, {0, 1}};
    bool limitsSet[2] = {false, false};
    int axisFlags[2] = {0, 0};
    bool legend = false;
    std::vector<ImVec2> points; // every line's points, reused
    std::vector<ImVec2> run;    // a line's visible run in screen pixels, reused
    std::vector<Line> lines;
    std::vector<Colormap> colormaps;
    std::vector<int> colormapStack;
    ImVec4 colours[2] = {ImVec4(0.1f, 0.1f, 0.1f, 1), ImVec4(0.05f, 0.05f, 0.05f, 1)};
    struct Saved {
        int col;
        ImVec4 colour;
    };
    std::vector<Saved> colourStack;
};

PlotState& P()
{
    static PlotState state;
    return state;
}

ImU32 NextColour()
{
    PlotState& p = P();
    static const ImU32 kDefault[] = {0xFFFFA040u, 0xFF40A0FFu, 0xFF60E060u, 0xFFE060E0u, 0xFF40E0E0u, 0xFFE0E040u};
    const size_t n = p.lines.size();
    if (!p.colormapStack.empty()) {
        const std::vector<ImU32>& c = p.colormaps[size_t(p.colormapStack.back())].colours;
        if (!c.empty()) return c[n % c.size()];
    }
    return kDefault[n % (sizeof kDefault / sizeof kDefault[0])];
}

void AddLine(const char* label, size_t first)
{
    PlotState& p = P();
    Line line{{}, first, p.points.size() - first, NextColour()};
    std::snprintf(line.label, sizeof line.label, "%s", label ? label : "");
    p.lines.push_back(line);
}

template <typename T>
void PlotValues(const char* label, const T* values, int count, double xScale, double xStart, int offset, int stride)
{
    PlotState& p = P();
    if (!p.open || !values || count <= 0 || stride <= 0) return;
    const size_t first = p.points.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(values);
    for (int i = 0; i < count; ++i) {
        const int at = (offset + i) % count;
        p.points.push_back(ImVec2(float(xStart + double(i) * xScale),
                                  float(*reinterpret_cast<const T*>(bytes + size_t(at) * size_t(stride)))));
    }
    AddLine(label, first);
}

bool Usable(double lo, double hi) { return std::isfinite(lo) && std::isfinite(hi) && hi > lo; }

// Window pixels a thinned line may pass from a point it leaves out: far
// below what a smoothed line of one pixel shows.
constexpr float kThinning = 0.125f;

} // namespace

bool BeginPlot(const char* title, const ImVec2& size, int)
{
    PlotState& p = P();
    p.open = false;
    ImGui::PushID(title);
    const float width = size.x < 0 ? ImGui::GetContentRegionAvail().x : size.x;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    p.min = at;
    p.max = ImVec2(at.x + std::max(width, 1.0f), at.y + std::max(size.y, 1.0f));
    ImGui::Dummy(ImVec2(p.max.x - p.min.x, p.max.y - p.min.y));
    if (!ImGui::IsItemVisible()) {
        ImGui::PopID();
        return false;
    }
    p.open = true;
    p.limitsSet[0] = p.limitsSet[1] = false;
    p.axisFlags[0] = p.axisFlags[1] = 0;
    p.legend = false;
    p.points.clear();
    p.lines.clear();
    return true;
}

void SetupAxes(const char*, const char*, int xFlags, int yFlags)
{
    P().axisFlags[0] = xFlags;
    P().axisFlags[1] = yFlags;
}

void SetupAxisLimits(Axis axis, double minimum, double maximum, int)
{
    PlotState& p = P();
    const int a = axis == AxisX1 ? 0 : 1;
    p.limits[a][0] = minimum;
    p.limits[a][1] = maximum;
    p.limitsSet[a] = true;
}

void SetupLegend(Location, int) { P().legend = true; }

void PlotLine(const char* label, const float* xs, const float* ys, int count, int, int offset, int stride)
{
    PlotState& p = P();
    if (!p.open || !xs || !ys || count <= 0 || stride <= 0) return;
    const size_t first = p.points.size();
    const auto* bx = reinterpret_cast<const unsigned char*>(xs);
    const auto* by = reinterpret_cast<const unsigned char*>(ys);
    for (int i = 0; i < count; ++i) {
        const size_t at = size_t((offset + i) % count) * size_t(stride);
        p.points.push_back(ImVec2(*reinterpret_cast<const float*>(bx + at), *reinterpret_cast<const float*>(by + at)));
    }
    AddLine(label, first);
}

void PlotLine(const char* label, const double* values, int count, double xScale, double xStart, int, int offset,
              int stride)
{
    PlotValues(label, values, count, xScale, xStart, offset, stride);
}

void PlotLine(const char* label, const uint32_t* values, int count, double xScale, double xStart, int, int offset,
              int stride)
{
    PlotValues(label, values, count, xScale, xStart, offset, stride);
}

void PlotLineG(const char* label, Getter getter, void* data, int count, int)
{
    PlotState& p = P();
    if (!p.open || !getter || count <= 0) return;
    const size_t first = p.points.size();
    for (int i = 0; i < count; ++i) p.points.push_back(getter(i, data));
    AddLine(label, first);
}

void EndPlot()
{
    PlotState& p = P();
    if (!p.open) return;
    p.open = false;
    // Unset axes take the data's range; limits set for the frame hold against fitting.
    for (int a = 0; a < 2; ++a) {
        if (p.limitsSet[a] && Usable(p.limits[a][0], p.limits[a][1])) continue;
        double lo = INFINITY, hi = -INFINITY;
        for (const ImVec2& v : p.points) {
            const double c = a == 0 ? v.x : v.y;
            if (!std::isfinite(c)) continue;
            lo = std::min(lo, c);
            hi = std::max(hi, c);
        }
        if (lo == hi) hi = lo + 1;
        p.limits[a][0] = Usable(lo, hi) ? lo : 0;
        p.limits[a][1] = Usable(lo, hi) ? hi : 1;
    }
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 frameBg = ImGui::ColorConvertFloat4ToU32(p.colours[ColFrameBg]);
    const ImU32 plotBg = ImGui::ColorConvertFloat4ToU32(p.colours[ColPlotBg]);
    const ImVec2 inner(p.min.x + 4, p.min.y + 4), outer(p.max.x - 4, p.max.y - 4);
    if ((plotBg & IM_COL32_A_MASK) == IM_COL32_A_MASK && inner.x < outer.x && inner.y < outer.y) {
        // An opaque plot background hides the frame's under it: the frame is
        // drawn around it only (the same pixels, one pass less over the plot).
        draw->AddRectFilled(p.min, ImVec2(p.max.x, inner.y), frameBg);
        draw->AddRectFilled(ImVec2(p.min.x, outer.y), p.max, frameBg);
        draw->AddRectFilled(ImVec2(p.min.x, inner.y), ImVec2(inner.x, outer.y), frameBg);
        draw->AddRectFilled(ImVec2(outer.x, inner.y), ImVec2(p.max.x, outer.y), frameBg);
    } else {
        draw->AddRectFilled(p.min, p.max, frameBg);
    }
    draw->AddRectFilled(inner, outer, plotBg);
    draw->PushClipRect(inner, outer, true);
    const double sx = double(outer.x - inner.x) / (p.limits[0][1] - p.limits[0][0]);
    const double sy = double(outer.y - inner.y) / (p.limits[1][1] - p.limits[1][0]);
    const auto map = [&](const ImVec2& v) {
        return ImVec2(float(inner.x + (v.x - p.limits[0][0]) * sx), float(outer.y - (v.y - p.limits[1][0]) * sy));
    };
    // A segment wholly past one side of the clip rectangle, its width and
    // smoothed edge included, would draw nothing: it is left out (the scrolling
    // plot's older points are most of its line).
    constexpr float kReach = 4.0f;
    const auto hidden = [&](const ImVec2& a, const ImVec2& b) {
        return (a.x < inner.x - kReach && b.x < inner.x - kReach) || (a.x > outer.x + kReach && b.x > outer.x + kReach) ||
               (a.y < inner.y - kReach && b.y < inner.y - kReach) || (a.y > outer.y + kReach && b.y > outer.y + kReach);
    };
    // Runs of drawn segments are thinned: a history of 1,000 points over a
    // few hundred pixels is mostly flat or straight stretches, and every
    // segment costs the device its set-up however few pixels it covers.
    // The tolerance in window pixels: the overlay's scale enlarges what is drawn.
    const ImVec2 fb = ImGui::GetIO().DisplayFramebufferScale;
    const float tolerance = kThinning / std::max({1.0f, fb.x, fb.y}); // a scale that is not a number counts as 1
    const auto drawRun = [&](ImU32 colour) {
        const size_t n = ThinLine(p.run.data(), p.run.size(), tolerance);
        for (size_t i = 1; i < n; ++i) draw->AddLine(p.run[i - 1], p.run[i], colour, 1.0f);
        p.run.clear();
    };
    p.run.reserve(p.points.size());
    for (const Line& line : p.lines) {
        for (size_t i = 1; i < line.count; ++i) {
            const ImVec2 a = p.points[line.first + i - 1], b = p.points[line.first + i];
            bool drawn = std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y);
            const ImVec2 ma = drawn ? map(a) : ImVec2(), mb = drawn ? map(b) : ImVec2();
            drawn = drawn && !hidden(ma, mb);
            if (!drawn) {
                drawRun(line.colour);
                continue;
            }
            if (p.run.empty()) p.run.push_back(ma);
            p.run.push_back(mb);
        }
        drawRun(line.colour);
    }
    draw->PopClipRect();
    if (p.legend) {
        float x = outer.x;
        for (auto it = p.lines.rbegin(); it != p.lines.rend(); ++it) {
            const char* label = it->label;
            x -= ImGui::CalcTextSize(label).x + 8;
            draw->AddText(ImVec2(x, inner.y), it->colour, label);
        }
    }
    ImGui::PopID();
}

size_t ThinLine(ImVec2* points, size_t count, float tolerance)
{
    if (count < 3 || !(tolerance >= 0)) return count;
    size_t kept = 1; // points[0] is the first anchor
    ImVec2 anchor = points[0], last = points[0];
    bool pending = false; // last is a candidate end of a segment from anchor
    // The slopes from anchor that pass within tolerance of every point since it.
    float lo = -INFINITY, hi = INFINITY;
    for (size_t i = 1; i < count; ++i) {
        const ImVec2 q = points[i];
        if (pending) {
            bool fits = q.x > last.x;
            if (fits) {
                const float slope = (q.y - anchor.y) / (q.x - anchor.x);
                fits = slope >= lo && slope <= hi;
            }
            if (!fits) {
                points[kept++] = last;
                anchor = last;
                pending = false;
                lo = -INFINITY;
                hi = INFINITY;
            }
        }
        const float dx = q.x - anchor.x;
        if (dx > 0) {
            lo = std::max(lo, (q.y - tolerance - anchor.y) / dx);
            hi = std::min(hi, (q.y + tolerance - anchor.y) / dx);
            last = q;
            pending = true;
        } else {
            // A step straight up or down, or back: kept as it is.
            points[kept++] = q;
            anchor = last = q;
        }
    }
    if (pending) points[kept++] = last;
    return kept;
}

int AddColormap(const char* name, const ImU32* colours, int count, bool)
{
    PlotState& p = P();
    Colormap map{name ? name : "", {}};
    if (colours && count > 0) map.colours.assign(colours, colours + count);
    p.colormaps.push_back(std::move(map));
    return int(p.colormaps.size()) - 1;
}

void PushColormap(int colormap)
{
    PlotState& p = P();
    if (colormap >= 0 && colormap < int(p.colormaps.size())) p.colormapStack.push_back(colormap);
    else p.colormapStack.push_back(p.colormapStack.empty() ? 0 : p.colormapStack.back());
}

void PopColormap(int count)
{
    PlotState& p = P();
    while (count-- > 0 && !p.colormapStack.empty()) p.colormapStack.pop_back();
}

void PushStyleColor(Col col, const ImVec4& colour)
{
    PlotState& p = P();
    const int c = col == ColPlotBg ? 1 : 0;
    p.colourStack.push_back({c, p.colours[c]});
    p.colours[c] = colour;
}

void PopStyleColor(int count)
{
    PlotState& p = P();
    while (count-- > 0 && !p.colourStack.empty()) {
        p.colours[p.colourStack.back().col] = p.colourStack.back().colour;
        p.colourStack.pop_back();
    }
}

const double (&LastLimits())[2][2] { return P().limits; }

const ImVec2* LastPoints(int* count)
{
    *count = int(P().points.size());
    return P().points.data();
}

} // namespace Plot
