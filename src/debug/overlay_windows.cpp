/*
 * Draws five ImGui windows of the debug overlay: frame timing, memory and collector figures,
 * texture pages, mixed audio blocks with their voices, and a flex layout that can be edited as
 * JSON. Every window derives from HVDebugWindowBase and is made by a factory function near the
 * end; its Draw() gathers the figures, opens the ImGui window, fills it, and finishes with
 * StoreCollapsed() and End(). Histories and settings live in the window objects, so they advance
 * with Draw() and vanish with the object. Three file-level pointers can replace the live memory,
 * audio and texture inputs with fixed ones. The texture window also queues callbacks that run
 * after Draw() has returned, when the draw list is rendered.
 */
#include "debug/overlay_windows.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/voices.h"
#include "builtins/debug_builtins.h"
#include "core/gc.h"
#include "core/memory_usage.h"
#include "core/object_table.h"
#include "debug/debug_ref.h"
#include "debug/overlay_frame.h"
#include "files/json.h"
#include "debug/plot.h"
#include "gfx/display.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/texture_group.h"
#include "gfx/texture_page.h"
#include "gfx/vertex_batch.h"
#include "world/flexpanel.h"

#include <json-c/json.h>

namespace {

// A fixed-capacity ring of points; offset is the oldest once full.
struct ScrollingBuffer {
    // Also the modulus in AddPoint(), so it has to stay above zero.
    int capacity = kFpsHistoryPoints;
    int offset = 0;
    std::vector<ImVec2> points;
    ScrollingBuffer() { points.reserve(size_t(capacity)); }
    void AddPoint(float x, float y)
    {
        if (int(points.size()) < capacity) {
            points.push_back(ImVec2(x, y));
            return;
        }
        points[size_t(offset)] = ImVec2(x, y);
        // The slot just written held the oldest point, so the next one is now the oldest. With a
        // capacity of 4, offset goes 0, 1, 2, 3 and back to 0. Until the ring is full offset stays
        // 0 and the points lie in plain order.
        offset = (offset + 1) % capacity;
    }
};

// Marker times are in microseconds. A marker that is still open has an end of 0, which is not past
// its start, so it counts as 0 seconds and not as a large negative time.
double Seconds(const OverlayMarker& m) { return m.end > m.start ? double(m.end - m.start) / 1000000.0 : 0.0; }

// Shows the overlay's markers twice: as coloured spans in the title bar for the current frame, and
// as scrolling lines for the last seconds. Record() runs before anything is drawn, so the plot
// already includes this frame.
class HVFPSWindow : public HVDebugWindowBase {
public:
    HVFPSWindow() : HVDebugWindowBase("FPS", kOverlayWindowFPS) {}
    void Draw() override
    {
        // The first frames after the overlay starts carry its own set-up: none is shown.
        if (warmUp > 0) {
            --warmUp;
            // Leaves before Begin(), so there is no window to end, and these frames never reach
            // the history either.
            return;
        }
        int32_t n = 0;
        const OverlayMarker* markers = DebugOverlay_Markers(&n);
        Record(markers, n);
        ImGui::SetNextWindowSize(ImVec2(0.8f * float(GR_ClientWidth()), -1), ImGuiCond_FirstUseEver);
        char title[256];
        // ImGui takes a window's identity from the part after "###" alone. The counters in front
        // can change each frame without ImGui treating the result as a new window and losing its
        // position and size.
        std::snprintf(title, sizeof title, "FPS - tswaps=%d, vbatches=%d, %dfps###%s", GR_TextureSwapCount(),
                      GR_VertexBatch_Stats().batches, int(DebugOverlay_FpsReal()), name.c_str());
        const bool shown = ImGui::Begin(title, &open, 0);
        // Drawn even when Begin() reports a collapsed window, because the title bar is still
        // visible then. Only the plot depends on shown, and End() is due in both cases.
        DrawBar(title, markers, n);
        if (shown) DrawPlot(markers, n);
        StoreCollapsed();
        ImGui::End();
    }

private:
    void Record(const OverlayMarker* markers, int32_t n)
    {
        if (n <= 0) return;
        // A changed number of markers drops every history, since a buffer is tied to its marker by
        // index alone. The check also makes the buffers on the first recorded frame.
        if (int32_t(buffers.size()) != n) {
            buffers.assign(size_t(n), ScrollingBuffer());
            std::vector<ImU32> colours(size_t(n), 0xFFFFFFFFu);
            // The first and last entries keep the white they were filled with; only the markers
            // between them bring their own colour.
            for (int32_t i = 1; i + 1 < n; ++i) colours[size_t(i)] = markers[i].colour;
            // Registered once per window; the index is kept for DrawPlot() to push.
            if (colormap < 0) colormap = Plot::AddColormap("FPS", colours.data(), n);
        }
        // Seconds summed over the recorded frames. This is the x axis of all the lines, and its
        // newest value is the right edge of the plot.
        time += ImGui::GetIO().DeltaTime;
        buffers[0].AddPoint(time, float(Seconds(markers[0])));
        double sum = 0;
        for (int32_t i = 1; i < n; ++i) {
            // Each line holds the running total up to its marker, so the lines lie on top of one
            // another. Markers of 4 ms and 6 ms are stored as 0.004 and 0.010, and the gap between
            // two lines is the time of the upper one.
            sum += Seconds(markers[i]);
            buffers[size_t(i)].AddPoint(time, float(sum));
        }
        // The axis top is the next power of ten at or above the total and never shrinks: 0.004 s
        // gives 0.01, 0.016 s gives 0.1. Frames of a thirtieth of a second or longer are left out,
        // so a single hitch does not flatten the plot. The test for a positive sum keeps log10
        // away from 0.
        if (sum > 0 && sum < 1.0 / 30.0) maxY = std::max(maxY, std::pow(10.0, std::ceil(std::log10(sum))));
    }

    // This frame's markers as spans of the title bar: the bar spans a
    // fifteenth of a second, a longer marker runs on to the window's edge.
    static void DrawBar(const char* title, const OverlayMarker* markers, int32_t n)
    {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        // The whole title, the part after "###" included.
        const ImVec2 text = ImGui::CalcTextSize(title, nullptr, false, -1.0f);
        const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        // The last argument stops ImGui from intersecting this with the current clip rectangle,
        // which covers the window's contents and would cut off whatever is drawn in the title bar.
        draw->PushClipRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), false);
        // Rounds up to the next multiple of 75 beyond the text: a width of 200 gives 225, and
        // exactly 225 gives 300. The bar therefore starts clear of the title and holds still while
        // the digits change width slightly.
        const int left = (int(text.x) + 75) / 75 * 75;
        // Leaves 75 pixels free at the right. A window 800 wide with left at 225 gets a bar of
        // 500.
        const int width = int(size.x - 75 - float(left));
        const float x0 = float(int(pos.x + float(left))), y0 = pos.y + ImGui::GetStyle().FramePadding.y;
        const float h = float(int(text.y));
        const int64_t origin = DebugOverlay_FrameStart();
        // Starts at 1: marker 0 is the one plotted as "FrameTime" and gets no span of its own
        // here.
        for (int32_t i = 1; i < n; ++i) {
            const OverlayMarker& m = markers[i];
            // A marker still open has no end yet: nothing of it is drawn.
            const int64_t end = m.end ? m.end : m.start;
            // Both ends become fractions of the bar's span, measured from the start of the frame.
            // A marker that starts a sixtieth of a second in lies at 0.25, which on a bar of 500
            // pixels is pixel 125, right on the second tick.
            const double a = double(m.start - origin) / kFpsBarSpan, b = double(end - origin) / kFpsBarSpan;
            draw->AddRectFilled(ImVec2(x0 + float(double(width) * a), y0), ImVec2(x0 + float(double(width) * b), y0 + h),
                                m.colour);
        }
        // Ticks at 0, 1/60, 1/30, 1/20 and 1/15 of a second.
        const int step = width / 4;
        for (int k = 0; k <= 4; ++k)
            draw->AddLine(ImVec2(x0 + float(k * step), y0), ImVec2(x0 + float(k * step), y0 + h), 0xFFFFFFFFu, 1.0f);
        draw->PopClipRect();
    }

    void DrawPlot(const OverlayMarker* markers, int32_t n)
    {
        ImGui::BeginGroup();
        ImGui::Checkbox("Stacked", &stacked);
        ImGui::SameLine(0, -1);
        ImGui::TextUnformatted("       ");
        ImGui::SameLine(0, -1);
        ImGui::SliderFloat("History", &history, 1.0f, 30.0f, "%.1f s", 0);
        ImGui::EndGroup();
        const float alpha = float(DebugBuiltins_OverlayState().alpha);
        Plot::PushStyleColor(Plot::ColFrameBg, ImVec4(0.2f, 0.2f, 0.2f, alpha));
        Plot::PushStyleColor(Plot::ColPlotBg, ImVec4(0.2f, 0.2f, 0.2f, alpha));
        if (Plot::BeginPlot("##Scrolling")) {
            Plot::SetupLegend(Plot::LocationNorthEast, Plot::LegendHorizontal);
            Plot::SetupAxes(nullptr, nullptr, Plot::AxisNoHighlight, Plot::AxisNoHighlight);
            // The visible range is the last `history` seconds and ends at the newest sample, which
            // is what makes the plot scroll.
            Plot::SetupAxisLimits(Plot::AxisX1, time - history, time);
            Plot::SetupAxisLimits(Plot::AxisY1, 0, maxY);
            if (stacked) {
                Plot::PushColormap(colormap);
                // Bounded by the buffers as well as by n, since the buffers are sized by Record()
                // and not here.
                for (int32_t i = 1; i < n && i < int32_t(buffers.size()); ++i) Line(markers[i].name, buffers[size_t(i)]);
                Plot::PopColormap(1);
            }
            // The whole frame's time is drawn in both modes; the checkbox only adds the lines of
            // the single markers.
            if (!buffers.empty()) Line("FrameTime", buffers[0]);
            Plot::EndPlot();
        }
        Plot::PopStyleColor(2);
    }

    static void Line(const char* label, const ScrollingBuffer& b)
    {
        // Taking the address of points[0] below needs at least one point.
        if (b.points.empty()) return;
        // x and y sit side by side in each ImVec2, hence the stride. The offset makes the line
        // start at the oldest point; without it a full ring would be drawn with a stroke from its
        // newest point back to its oldest.
        Plot::PlotLine(label, &b.points[0].x, &b.points[0].y, int(b.points.size()), 0, b.offset, sizeof(ImVec2));
    }

    std::vector<ScrollingBuffer> buffers;
    double maxY = 0;
    float time = 0;
    float history = 10.0f;
    bool stacked = false;
    int warmUp = kFpsWarmUpFrames;
    int colormap = -1;
};

// While set, these figures replace the live ones in HVMemoryView::Figures(). Only the pointer is
// kept, so the caller's object has to outlive its use here.
const OverlayMemoryFigures* s_fixedMemoryFigures = nullptr;

// Keeps a history of four figures, one sample per Draw(), and plots them against the frame number.
// Figures() is static so that the same snapshot can be had without a window.
class HVMemoryView : public HVDebugWindowBase {
public:
    HVMemoryView() : HVDebugWindowBase("Memory", kOverlayWindowMemory)
    {
        allocated.reserve(kMemoryHistory);
        freeBytes.reserve(kMemoryHistory);
        touched.reserve(kMemoryHistory);
        collected.reserve(kMemoryHistory);
    }
    void Draw() override
    {
        const OverlayMemoryFigures f = Figures();
        // Sampled before Begin(), so the graphs go on filling while the window is collapsed.
        Push(allocated, double(f.used) / 1048576.0, freeBytes, double(f.freeBytes) / 1048576.0);
        // The casts give both arguments the vectors' element type; Push() deduces a single T from
        // all four parameters.
        Push(touched, uint32_t(f.touched), collected, uint32_t(f.collected));

        ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
        if (ImGui::Begin("Memory", &open, 0)) {
            // A negative scroll leaves the window wherever the user has scrolled it.
            if (f.scroll >= 0) ImGui::SetScrollY(f.scroll);
            // Frame number at the left edge of the graphs: 0 until more than kMemoryHistory frames
            // have been drawn, then moving on by one with each frame.
            const int start = std::max(0, frames - kMemoryHistory);
            ImGui::Columns(1, nullptr, true);
            if (ImGui::CollapsingHeader("Memory##header", ImGuiTreeNodeFlags_DefaultOpen)) {
                // Two columns from here on: Row(), Text() and Number() each fill a label cell and
                // a value cell and step past both. The count goes back to 1 before a graph, so
                // that it gets the full width.
                ImGui::Columns(2, nullptr, true);
                Row("Allocated memory", f.used);
                Row("Free memory", f.freeBytes);
                ImGui::Columns(1, nullptr, true);
                if (Plot::BeginPlot("Memory Graph")) {
                    Plot::SetupLegend(Plot::LocationNorthEast, Plot::LegendHorizontal);
                    Plot::SetupAxes("frames", "MB", Plot::AxisAutoFit | Plot::AxisNoHighlight,
                                    Plot::AxisAutoFit | Plot::AxisNoHighlight);
                    Plot::SetupAxisLimits(Plot::AxisX1, start, start + kMemoryHistory);
                    // The values carry no x of their own. The first is placed at start and the
                    // rest follow one frame apart.
                    Plot::PlotLine("alloc", allocated.data(), int(allocated.size()), 1, start);
                    Plot::PlotLine("free", freeBytes.data(), int(freeBytes.size()), 1, start);
                    Plot::EndPlot();
                }
            }
            if (ImGui::CollapsingHeader("Garbage Collector##header", ImGuiTreeNodeFlags_DefaultOpen)) {
                // The buttons act in the middle of the drawing, after f was read, so their effect
                // on the figures shows in a later frame at the earliest.
                if (ImGui::Button("Force Collection")) OverlayWindows_ForceCollection();
                ImGui::SameLine(0, -1);
                if (ImGui::Button("Toggle GC")) OverlayWindows_ToggleCollector();
                ImGui::Columns(2, nullptr, true);
                Text("GC Enabled", f.collectorEnabled ? "true" : "false");
                Number("Objects Touched", f.touched);
                Number("Objects Collected", f.collected);
                Number("Traversal Time", f.traversalMicroseconds);
                Number("Collection Time", f.collectionMicroseconds);
                Number("GC Frame", f.collectorFrame);
                Number("Generation Collected", f.generation);
                for (int32_t g = 0; g < kOverlayGenerations; ++g) {
                    ImGui::Text("Generation %d", g);
                    ImGui::NextColumn();
                    ImGui::Text("%d", f.generationCounts[g]);
                    ImGui::NextColumn();
                }
                ImGui::Columns(1, nullptr, true);
                if (Plot::BeginPlot("GC graph")) {
                    Plot::SetupLegend(Plot::LocationNorthEast, Plot::LegendHorizontal);
                    Plot::SetupAxes("frames", "num objects", Plot::AxisAutoFit | Plot::AxisNoHighlight,
                                    Plot::AxisAutoFit | Plot::AxisNoHighlight);
                    Plot::SetupAxisLimits(Plot::AxisX1, start, start + kMemoryHistory);
                    Plot::PlotLine("touched", touched.data(), int(touched.size()), 1, start);
                    Plot::PlotLine("collected", collected.data(), int(collected.size()), 1, start);
                    Plot::EndPlot();
                }
            }
        }
        StoreCollapsed();
        ImGui::End();
        // Counted for a collapsed window too, in step with the samples pushed above.
        ++frames;
    }

    static OverlayMemoryFigures Figures()
    {
        // Fixed figures are returned whole, without asking the allocator, the collector or the
        // object table for anything.
        if (s_fixedMemoryFigures != nullptr) return *s_fixedMemoryFigures;
        OverlayMemoryFigures f;
        int64_t peak = 0;
        // The call reports a peak as well, which is not part of the figures.
        GetMemoryUsage(&f.used, &f.freeBytes, &peak);
        f.generation = GC_LastCollected();
        // Statistics are fetched only for a generation from 0 to 4. With another value, touched,
        // collected and both times stay as OverlayMemoryFigures initialises them.
        if (f.generation >= 0 && f.generation <= 4) {
            const GCGenerationStats stats = GC_GetGenerationStats(f.generation);
            f.touched = stats.touched;
            f.collected = stats.freed;
            f.traversalMicroseconds = stats.timeMicroseconds;
            // The collector keeps one time per generation: that of its last collection.
            f.collectionMicroseconds = int32_t(std::min<int64_t>(stats.timeMicroseconds, INT32_MAX));
        }
        // The live objects by generation, walking the table until all are counted.
        const ObjectTableEntry* entries = ObjectTable_Entries();
        const int32_t live = ObjectTable_LiveCount(), capacity = ObjectTable_Capacity();
        // Ends at the last live object and not at the end of the table, which saves time when the
        // live entries sit near the front. Without a table the loop does not run.
        for (int32_t i = 0, seen = 0; entries && i < capacity && seen < live; ++i) {
            // A zero entry is an empty slot and must not count towards seen, or the walk would
            // stop before reaching every live object.
            if (entries[i] == 0) continue;
            ++seen;
            const int32_t g = ObjectTable_EntryInfo(entries[i]) & OBJINFO_GENERATION;
            // The bound protects the array. An object whose generation has no row still counts as
            // seen, but appears in none of the counts.
            if (g < kOverlayGenerations) ++f.generationCounts[g];
        }
        f.collectorFrame = GC_CollectorFrame();
        f.collectorEnabled = GC_IsAutomatic();
        return f;
    }
private:
    // One sample each; the oldest go first once a history is full.
    template <typename T>
    static void Push(std::vector<T>& a, T va, std::vector<T>& b, T vb)
    {
        // The two vectors are always pushed and trimmed together, so the size of one stands for
        // both. Trimming starts one short of kMemoryHistory: with a history of 5 the length
        // settles at 4. The storage reserved in the constructor is therefore enough and push_back
        // never reallocates.
        if (a.size() + 1 >= size_t(kMemoryHistory)) {
            a.erase(a.begin());
            b.erase(b.begin());
        }
        a.push_back(va);
        b.push_back(vb);
    }
    static void Row(const char* label, int64_t bytes)
    {
        ImGui::TextUnformatted(label);
        ImGui::NextColumn();
        // Shows the same number three ways: 1572864 appears as 1572864, 0x00180000 and 1.50MB.
        ImGui::Text("%lld (0x%08llx) bytes %.2fMB", static_cast<long long>(bytes), static_cast<unsigned long long>(bytes),
                    double(bytes) / 1048576.0);
        ImGui::NextColumn();
    }
    static void Text(const char* label, const char* value)
    {
        ImGui::TextUnformatted(label);
        ImGui::NextColumn();
        ImGui::TextUnformatted(value);
        ImGui::NextColumn();
    }
    static void Number(const char* label, int64_t value)
    {
        ImGui::TextUnformatted(label);
        ImGui::NextColumn();
        ImGui::Text("%lld", static_cast<long long>(value));
        ImGui::NextColumn();
    }

    std::vector<double> allocated, freeBytes;
    std::vector<uint32_t> touched, collected;
    int frames = 0;
};

// Packs a colour for ImGui's draw lists: opaque alpha in the top byte, then blue, green and red,
// with red lowest. Components are clamped to 0..1 and truncated, so 0.5 becomes 127 and a grey of
// 0.5 becomes 0xFF7F7F7F.
ImU32 Packed(const float c[3])
{
    const auto byte = [](float f) { return uint32_t(std::clamp(f, 0.0f, 1.0f) * 255.0f) & 0xFF; };
    return 0xFF000000u | byte(c[0]) | byte(c[1]) << 8 | byte(c[2]) << 16;
}

// While set, these values overwrite the window's own at the start of every Draw(), so changes made
// through the widgets do not last into the next frame. The pointed-to object stays the caller's
// and has to remain alive.
const OverlayTextureSettings* s_textureSettings = nullptr;

// Shows one texture page by index, with its properties, its image and a magnifier under the mouse.
// The image needs its own filter and blend states, which are set and put back by callbacks queued
// in the draw list among the shapes.
class HVTextureView : public HVDebugWindowBase {
public:
    HVTextureView() : HVDebugWindowBase("Texture", kOverlayWindowTexture) {}
    void Draw() override
    {
        if (s_textureSettings != nullptr) {
            index = s_textureSettings->index;
            grid = s_textureSettings->grid;
            drawAlpha = s_textureSettings->drawAlpha;
            tooltipZoom = s_textureSettings->tooltipZoom;
            zoom = s_textureSettings->zoom;
        }
        ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
        if (ImGui::Begin("Textures", &open, 0)) DrawContents();
        StoreCollapsed();
        ImGui::End();
    }

private:
    void DrawContents()
    {
        ImGui::Columns(2, nullptr, true);
        // The page of the index as it stood before the slider: the rows below describe it.
        TexturePage* page = Texture_Fetch(index, false, false, false, false);
        // A page counts as shown only if it also has a texture; this is the value
        // OverlayWindows_TextureShownForTests() hands out.
        shown = page && page->texture ? index : -1;
        ImGui::TextUnformatted("Texture Index");
        ImGui::NextColumn();
        // Changes index for the next frame; page and shown still belong to the old value for the
        // rest of this one.
        ImGui::SliderInt("##1", &index, 0, Texture_TableCount() - 1, "%d", 0);
        ImGui::NextColumn();
        if (shown < 0) {
            // An index that names no page (none made yet, or typed past the last).
            ImGui::TextUnformatted("texture is NULL");
            return;
        }
        Row("width", page->width);
        Row("height", page->height);
        const TextureGroup* group = TextureGroup_Get(page->group);
        ImGui::TextUnformatted("group");
        ImGui::NextColumn();
        ImGui::TextUnformatted(group ? group->name.c_str() : "<unknown>");
        ImGui::NextColumn();
        Row("index in group", page->fileNumber);
        Row("num mips", page->mips);
        ImGui::Columns(1, nullptr, true);
        ImGui::Checkbox("Grid Enable", &grid);
        ImGui::SameLine(0, -1);
        ImGui::ColorEdit3("dark", dark, ImGuiColorEditFlags_NoInputs);
        ImGui::SameLine(0, -1);
        ImGui::ColorEdit3("light", light, ImGuiColorEditFlags_NoInputs);
        ImGui::SameLine(0, -1);
        ImGui::Checkbox("Draw Alpha Enable", &drawAlpha);
        ImGui::SameLine(0, -1);
        ImGui::Checkbox("Tooltip Zoom Enable", &tooltipZoom);
        ImGui::TextUnformatted("zoom");
        ImGui::SameLine(0, -1);
        ImGui::SliderInt("##2", &zoom, 1, 5, "%d", 0);
        // ImGui lets a value typed into a slider go past its limits, and fixed settings bypass the
        // slider altogether. The shift by zoom further down relies on 1 to 5.
        zoom = std::clamp(zoom, 1, 5);

        const int32_t content = int32_t(ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x);
        const int32_t d = OverlayWindows_TextureSide(content);
        // Covers a window too narrow for an image, and a page width of zero, which the next line
        // would divide by.
        if (d <= 0 || page->width <= 0) return;
        // The width is d whatever the page's size, and the height follows its proportions: a page
        // of 512 x 256 at d = 256 is drawn 128 high.
        const float e = float(page->height) * float(d) / float(page->width);
        const ImVec2 o = ImGui::GetCursorScreenPos();
        // Kept in screen coordinates, so a test can place the mouse over the image.
        shownAt[0] = o.x, shownAt[1] = o.y, shownAt[2] = float(d), shownAt[3] = e;
        const auto texture = static_cast<ImTextureID>(page->texture);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        DrawImage(draw, texture, o, float(d), e, 32, ImVec2(0, 0), ImVec2(1, 1), false);
        // A magnified part of the texture under the mouse.
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        if (!tooltipZoom || mouse.x < o.x || mouse.y < o.y || mouse.x > o.x + float(d) || mouse.y > o.y + e) return;
        // r is the side of the magnified square, in pixels of the image as drawn: 64 at zoom 1, 16
        // at zoom 3, 4 at zoom 5.
        const float z = float(1 << zoom), r = 128.0f / z;
        // Centres the square on the mouse and then pushes it back inside the image. With d = 256
        // and r = 64, a mouse at 10 gives 0 instead of -22, and one at 250 gives 192 instead of
        // 218. The outer max comes last, so an image smaller than the square gives 0 and not a
        // negative position.
        const float rx = std::max(0.0f, std::min(mouse.x - o.x - r / 2, float(d) - r));
        const float ry = std::max(0.0f, std::min(mouse.y - o.y - r / 2, e - r));
        // 128 pixels at zoom 1 and 256 from zoom 2 on. With the shrinking r this magnifies the
        // drawn image 2, 8, 16, 32 and 64 times for zoom 1 to 5.
        const float side = std::min(64.0f * z, 256.0f);
        ImGui::BeginTooltip();
        const ImVec2 t = ImGui::GetCursorScreenPos();
        // The square is turned into fractions of the drawn image, which are its texture
        // coordinates: at d = 256, rx = 192 and r = 64 span 0.75 to 1.
        DrawImage(ImGui::GetWindowDrawList(), texture, t, side, side, 16, ImVec2(rx / float(d), ry / e),
                  ImVec2((rx + r) / float(d), (ry + r) / e), true);
        ImGui::EndTooltip();
    }

    // The image at o, w x h, between the save and restore callbacks: the
    // checkerboard (whole squares of `square` pixels, the last row and column
    // running past the image) behind it when grid is on,
    // and the alpha channel as grey over white when draw alpha is on. The
    // main view draws straight into the list at o; the tooltip's image
    // (inLayout) takes its place in the tooltip's layout.
    void DrawImage(ImDrawList* draw, ImTextureID texture, ImVec2 o, float w, float h, int32_t square, ImVec2 uv0,
                   ImVec2 uv1, bool inLayout)
    {
        // Only queued here. The list keeps the bare pointer to this view, so the view has to stay
        // alive until the list has been rendered. A callback also splits the list's draw commands,
        // so its state change falls exactly between the shapes added before and after it.
        draw->AddCallback(&TextureView_SaveFilter, this);
        draw->AddCallback(&TextureView_SaveBlend, this);
        if (grid) {
            for (int32_t y = 0; float(y) < h; y += square)
                for (int32_t x = 0; float(x) < w; x += square) {
                    const bool lit = ((x / square) + (y / square)) % 2 == 0;
                    draw->AddRectFilled(ImVec2(o.x + float(x), o.y + float(y)),
                                        ImVec2(o.x + float(x + square), o.y + float(y + square)),
                                        Packed(lit ? light : dark));
                }
        }
        // The white has to be drawn under the ordinary blend states and before the switch, because
        // the alpha view works by darkening what is already there.
        if (drawAlpha) {
            draw->AddRectFilled(o, ImVec2(o.x + w, o.y + h), 0xFFFFFFFFu);
            draw->AddCallback(&TextureView_AlphaBlend, this);
        }
        // An Image() item takes up space, which is what gives the tooltip its size; shapes added
        // straight to the draw list would leave it empty.
        if (inLayout) ImGui::Image(texture, ImVec2(w, h), uv0, uv1, ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
        else draw->AddImage(texture, o, ImVec2(o.x + w, o.y + h), uv0, uv1, 0xFFFFFFFFu);
        // Queued on every path, since nothing returns after the saves. Without the restores, the
        // rest of the overlay would be drawn with this image's states.
        draw->AddCallback(&TextureView_RestoreBlend, this);
        draw->AddCallback(&TextureView_RestoreFilter, this);
    }

    // The callbacks run while the overlay draws: the batch drawn so far goes
    // out first, under the state it was made for.
    static HVTextureView& Of(const ImDrawCmd* cmd) { return *static_cast<HVTextureView*>(cmd->UserCallbackData); }
    static void TextureView_SaveFilter(const ImDrawList*, const ImDrawCmd* cmd)
    {
        GR_VertexBatch_Flush();
        HVTextureView& v = Of(cmd);
        // One slot per view is enough, because DrawImage() calls do not nest: the main image's
        // restore is queued before the tooltip's save.
        v.savedFilter[0] = int32_t(g_RenderStateManager.GetSamplerState(0, SS_MINFILTER));
        v.savedFilter[1] = int32_t(g_RenderStateManager.GetSamplerState(0, SS_MAGFILTER));
        g_RenderStateManager.SetSamplerState(0, SS_MINFILTER, 0);
        g_RenderStateManager.SetSamplerState(0, SS_MAGFILTER, 0);
    }
    static void TextureView_SaveBlend(const ImDrawList*, const ImDrawCmd* cmd)
    {
        GR_VertexBatch_Flush();
        HVTextureView& v = Of(cmd);
        for (int i = 0; i < 4; ++i) v.savedBlend[i] = int32_t(g_RenderStateManager.GetRenderState(kBlendStates[i]));
    }
    // Zero, zero, source alpha, one: the image's alpha as grey over the white.
    static void TextureView_AlphaBlend(const ImDrawList*, const ImDrawCmd*)
    {
        GR_VertexBatch_Flush();
        static constexpr uint32_t kAlphaView[4] = {1, 1, 5, 2};
        // The image's own colour is multiplied by zero and the white beneath it by the image's
        // alpha, so an alpha of 0.5 leaves mid grey. The target's own alpha is kept as it was.
        for (int i = 0; i < 4; ++i) g_RenderStateManager.SetRenderState(kBlendStates[i], kAlphaView[i]);
    }
    static void TextureView_RestoreBlend(const ImDrawList*, const ImDrawCmd* cmd)
    {
        GR_VertexBatch_Flush();
        const HVTextureView& v = Of(cmd);
        for (int i = 0; i < 4; ++i) g_RenderStateManager.SetRenderState(kBlendStates[i], uint32_t(v.savedBlend[i]));
    }
    static void TextureView_RestoreFilter(const ImDrawList*, const ImDrawCmd* cmd)
    {
        GR_VertexBatch_Flush();
        const HVTextureView& v = Of(cmd);
        g_RenderStateManager.SetSamplerState(0, SS_MINFILTER, uint32_t(v.savedFilter[0]));
        g_RenderStateManager.SetSamplerState(0, SS_MAGFILTER, uint32_t(v.savedFilter[1]));
    }
    // The order that savedBlend and kAlphaView follow: colour source, alpha source, colour
    // destination, alpha destination. Changing it here means changing kAlphaView as well.
    static constexpr int32_t kBlendStates[4] = {RS_SRCBLEND, RS_SRCBLENDALPHA, RS_DESTBLEND, RS_DESTBLENDALPHA};

    static void Row(const char* label, int32_t value)
    {
        ImGui::TextUnformatted(label);
        ImGui::NextColumn();
        ImGui::Text("%d", value);
        ImGui::NextColumn();
    }

public:
    int shown = -1; // the page drawn last, -1 for none
    // DrawContents() writes this only once an image is about to be drawn, so after an early return
    // it still holds the previous rectangle.
    float shownAt[4] = {}; // where its image went: x, y, width, height

private:
    int index = 0;
    bool grid = true;
    bool drawAlpha = false;
    bool tooltipZoom = true;
    int32_t savedBlend[4] = {};
    int32_t savedFilter[2] = {};
    float dark[3] = {0.125f, 0.125f, 0.125f};
    float light[3] = {0.5f, 0.5f, 0.5f};
    int zoom = 1;
};

// One mixed block's channel as a line: each offset checked against the block first.
struct MixChannel {
    const OutputPeriodRecord* record;
    uint32_t channel;
    // Both pointers lead to the window's running range, which MixSample() widens as a side effect
    // of reading.
    float* lowest;
    float* highest;
};

// Getter for one plotted line: returns sample k of the channel, scaled to about -1..1 for 16-bit
// data and unchanged for 32-bit floats. Anything that cannot be read is drawn as 0.
ImVec2 MixSample(int k, void* data)
{
    const MixChannel& m = *static_cast<const MixChannel*>(data);
    const OutputPeriodRecord& r = *m.record;
    // Widened to 64 bits before multiplying, here and in the offset, so large frame counts cannot
    // wrap and slip past the bounds check.
    const uint64_t samples = uint64_t(r.frames) * r.channels;
    // Samples are interleaved by channel. With 2 channels of 2 bytes, sample 10 of channel 1 is at
    // (10 * 2 + 1) * 2 = byte 42.
    const uint64_t offset = (uint64_t(uint32_t(k)) * r.channels + m.channel) * r.bytesPerSample;
    float y = 0;
    // The whole sample has to lie inside the block, not just its first byte.
    if (r.block && offset + r.bytesPerSample <= samples * r.bytesPerSample) {
        const auto* at = static_cast<const unsigned char*>(r.block) + offset;
        if (r.bytesPerSample == 2) {
            int16_t v;
            // Copied because the byte address need not be aligned for the type.
            std::memcpy(&v, at, sizeof v);
            y = float(v) / 32768.0f;
        } else if (r.bytesPerSample == 4) {
            std::memcpy(&y, at, sizeof y);
            // An infinity would otherwise stay in the running range for good, and the axis with
            // it.
            if (!std::isfinite(y)) y = 0;
        }
    }
    *m.lowest = std::min(*m.lowest, y);
    *m.highest = std::max(*m.highest, y);
    return ImVec2(float(k), y);
}

// While set, both the mixed blocks and the voices come from here and the audio engine is not
// asked. Only the pointer is kept.
const OverlayAudioFigures* s_fixedAudioFigures = nullptr;

class HVAudioWindow : public HVDebugWindowBase {
public:
    HVAudioWindow() : HVDebugWindowBase("Audio", kOverlayWindowAudio) {}
    void Draw() override
    {
        ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
        if (ImGui::Begin("Audio", &open, 0)) {
            ImGui::BeginChild("##Audio", ImVec2(0, 0), false, 0);
            DrawMixes();
            DrawVoices();
            ImGui::EndChild();
        }
        StoreCollapsed();
        ImGui::End();
    }

private:
    void DrawMixes()
    {
        // Both stay 0 with fixed figures, whose own recordCount is used below instead.
        uint32_t count = 0, highWater = 0;
        const OutputPeriodRecord* records = s_fixedAudioFigures ? s_fixedAudioFigures->records
                                                                : OutputPeriodList_Records(&count, &highWater);
        // The live count is set back to 0 after every period: the records up
        // to the high-water mark are the ones the mixer has filled.
        const uint32_t shown = s_fixedAudioFigures ? s_fixedAudioFigures->recordCount : std::max(count, highWater);
        for (uint32_t i = 0; records && i < shown; ++i) {
            const OutputPeriodRecord& r = records[i];
            // A record without a block has nothing to plot. The label uses i, so the remaining
            // blocks keep their numbers when one is skipped.
            if (!r.block || r.channels == 0) continue;
            char label[32];
            std::snprintf(label, sizeof label, "mix%u", i);
            if (!ImGui::CollapsingHeader(label, ImGuiTreeNodeFlags_DefaultOpen)) continue;
            // The "##" hides the plot's title, since the header above already names the block,
            // while the rest still gives each plot an identity of its own.
            std::snprintf(label, sizeof label, "##mix%u", i);
            if (!Plot::BeginPlot(label)) continue;
            Plot::SetupLegend(Plot::LocationNorthEast, Plot::LegendHorizontal);
            Plot::SetupAxes(nullptr, nullptr, Plot::AxisNoHighlight, Plot::AxisNoHighlight);
            // The limits are set before this frame's samples are read, so they come from the
            // samples seen so far, and a new extreme counts from the next plot on.
            Plot::SetupAxisLimits(Plot::AxisY1, lowest, highest);
            for (uint32_t j = 0; j < r.channels; ++j) {
                char name[16];
                std::snprintf(name, sizeof name, "ch%u", j);
                // Lives for one pass of the loop only, so the getter has to be done with it by the
                // time PlotLineG() returns.
                MixChannel m{&r, j, &lowest, &highest};
                // The plot takes its count as an int; a larger frame count is cut to the largest
                // int instead of turning negative.
                Plot::PlotLineG(name, MixSample, &m, int(std::min<uint32_t>(r.frames, INT32_MAX)));
            }
            Plot::EndPlot();
        }
    }

    void DrawVoices()
    {
        // EndTable() may only follow a BeginTable() that returned true, hence the return without
        // it.
        if (!ImGui::BeginTable("##AudioTable", 8, 0, ImVec2(0, 0), 0)) return;
        for (const char* column : {"source", "buffer", "syncSource", "numQueued", "gain"})
            ImGui::TableSetupColumn(column, ImGuiTableColumnFlags_WidthFixed, 50);
        ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed, 0);
        ImGui::TableSetupColumn("pos", ImGuiTableColumnFlags_WidthFixed, 100);
        ImGui::TableHeadersRow();
        int32_t count = 0;
        if (s_fixedAudioFigures) {
            count = std::max(s_fixedAudioFigures->voiceCount, 0);
            // A negative count has become 0 above, so the range is never reversed.
            voices.assign(s_fixedAudioFigures->voices, s_fixedAudioFigures->voices + count);
        } else {
            VVAL_EngineGetDebugInfoCount(&count);
            // The fill call below is given no length, so the vector must already have room for the
            // number of voices just reported.
            voices.resize(size_t(std::max(count, 0)));
            if (count > 0) VVAL_EngineGetDebugInfo(voices.data());
        }
        static const ImVec4 kColours[6] = {{0, 0, 0, 0}, {1, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 0, 1}};
        for (const VVAL_DebugSourceInfo& v : voices) {
            // Skips voices in other states and at the same time keeps the index into kColours
            // within bounds; its entry 0 is only there so that the state can be used as the index
            // directly.
            if (v.state < 1 || v.state > 5) continue;
            const ImVec4& c = kColours[v.state];
            ImGui::TableNextRow();
            const int values[5] = {v.source, v.buffer, v.linked, v.queued, v.gain};
            for (int value : values) {
                ImGui::TableNextColumn();
                ImGui::TextColored(c, "%d", value);
            }
            ImGui::TableNextColumn();
            // A voice need not have a label, and a null string must not reach the format.
            ImGui::TextColored(c, "%-10s", v.label ? v.label : "none");
            ImGui::TableNextColumn();
            ImGui::TextColored(c, "%08x", unsigned(v.cursor));
        }
        ImGui::EndTable();
    }

    // The range of all samples plotted so far, shared by every block and channel. It is never
    // reset, so it can only widen while the window exists.
    float lowest = 3.4028235e38f, highest = 1.1754944e-38f;
    std::vector<VVAL_DebugSourceInfo> voices;
};

// The layout the FlexPanel window starts with.
const char* const kDefaultFlexLayout =
    "{\r\n"
    "  \"width\": 250,\r\n"
    "  \"height\": 475,\r\n"
    "  \"padding\": 10,\r\n"
    "  \"nodes\": [\r\n"
    "    {\r\n"
    "      \"flex\": 1,\r\n"
    "      \"rowGap\": 10,\r\n"
    "      \"nodes\": [\r\n"
    "        { \"height\": 60 },\r\n"
    "        { \"flex\": 1, \"marginInline\": 10 },\r\n"
    "        { \"flex\": 2, \"marginInline\": 10 },\r\n"
    "        {\r\n"
    "          \"position\": \"absolute\",\r\n"
    "          \"width\": \"100%\",\r\n"
    "          \"bottom\": 0,\r\n"
    "          \"height\": 64,\r\n"
    "          \"flexDirection\": \"row\",\r\n"
    "          \"alignItems\": \"center\",\r\n"
    "          \"justifyContent\": \"space-around\",\r\n"
    "          \"nodes\": [\r\n"
    "            { \"width\": 40, \"height\": 40 },\r\n"
    "            { \"width\": 40, \"height\": 40 },\r\n"
    "            { \"width\": 40, \"height\": 40 },\r\n"
    "            { \"width\": 40, \"height\": 40 }\r\n"
    "          ]\r\n"
    "        }\r\n"
    "      ]\r\n"
    "    }\r\n"
    "  ]\r\n"
    "}\r\n";

// Same byte order as Packed() produces, red lowest: 0xFF000080 is a dark red. DrawNode() goes
// through the list in turn and starts again after the fourteenth.
constexpr ImU32 kFlexColours[14] = {0xFF808080, 0xFF000080, 0xFF008000, 0xFF800000, 0xFF008080, 0xFF808000, 0xFF800080,
                                    0xFFC0C0C0, 0xFF0000C0, 0xFF00C000, 0xFFC00000, 0xFF00C0C0, 0xFFC0C000, 0xFFC000C0};

// Edits a layout as text on the left and paints the resulting tree on the right. The nodes live in
// the shared panel table and the window holds only an id and a pointer, so each use goes through
// Root(), which returns null if the tree is no longer this window's. The tree is built at the
// first drawing, since dirty starts out true.
class HVFlexPanelView : public HVDebugWindowBase {
public:
    HVFlexPanelView() : HVDebugWindowBase("FlexPanel", kOverlayWindowFlexPanel)
    {
        // The layout goes in as an argument, not as the format, because it contains a percent sign
        // ("100%").
        std::snprintf(text, sizeof text, "%s", kDefaultFlexLayout);
    }
    void Draw() override
    {
        ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
        if (ImGui::Begin("FlexPanel", &open, 0)) DrawContents();
        StoreCollapsed();
        ImGui::End();
    }

private:
    void DrawContents()
    {
        ImGui::Columns(2, nullptr, true);
        ImGui::BeginGroup();
        const ImVec2 a = ImGui::GetContentRegionAvail();
        bool changed = false;
        // The box is left out for the one frame in which new text is waiting. ImGui keeps its own
        // copy of the text while a box is being edited and could write that copy back over the new
        // text.
        if (!dirty)
            changed = ImGui::InputTextMultiline("##flexpanelsource", text, sizeof text,
                                                ImVec2(-FLT_MIN, a.y - ImGui::GetTextLineHeight()),
                                                ImGuiInputTextFlags_AllowTabInput);
        if (dirty || changed) Rebuild();
        // Passed through "%s" since the message may contain percent signs.
        ImGui::Text("%s", error.empty() ? "ok" : error.c_str());
        ImGui::EndGroup();
        ImGui::NextColumn();
        if (FlexPanelNode* root = Root()) DrawTree(root);
        ImGui::Columns(1, nullptr, true);
    }

    // A fresh tree from the text, so an edit never keeps nodes the text dropped.
    // The window's tree, looked up by id: the panel table may have been emptied
    // (game end) and its ids given out again since the tree was made.
    FlexPanelNode* Root() const
    {
        FlexPanelNode* node = FlexPanel_Get(rootId);
        // Three checks, as one alone can mislead: the id may now belong to another node, that node
        // may have got the old address, and the name tells the two apart. rootNode is only
        // compared and never followed, because it may point to a node that is gone.
        return node && node == rootNode && node->name && std::strcmp(node->name.get(), kRootName) == 0 ? node : nullptr;
    }

    void Rebuild()
    {
        // Cleared before parsing, so text that fails is not parsed again each frame; the next
        // attempt waits for an edit or SetText().
        dirty = false;
        // Text that is no JSON shows json-c's reason and keeps the last good layout.
        json_tokener_error failure = json_tokener_success;
        json_object* parsed = json_tokener_parse_verbose(text, &failure);
        if (!parsed) {
            // The text "null" is valid JSON that json-c also returns as a null pointer, but with
            // success as the result. The error is then empty, the status reads "ok" and the old
            // layout stays.
            error = failure != json_tokener_success ? json_tokener_error_desc(failure) : "";
            return;
        }
        DebugValue value;
        JSONToRValue("", parsed, &value.v);
        // Gives back the parse tree's reference once it has been converted; the code below works
        // on value alone.
        json_object_put(parsed);
        // Deleted only now that the text has parsed, which is how the last good layout outlives a
        // typing error. Root() makes sure that a node which has since gone to someone else is not
        // deleted.
        if (FlexPanelNode* old = Root()) FlexPanel_DeleteNode(old, true);
        FlexPanelNode* root = FlexPanel_CreateNode();
        rootId = root ? root->id : -1;
        rootNode = root;
        error.clear();
        std::string message;
        // By this point the old tree is gone. If the struct is rejected, the window shows the
        // error together with whatever the new root has taken in.
        if (root && !FlexPanel_NodeFromStruct(root, &value.v, &message)) error = message.empty() ? "error" : message;
        // Done even after an error. Without this name Root() would not recognise the node, and it
        // would be neither drawn nor deleted by the next rebuild.
        if (root) FlexPanel_SetName(root, kRootName);
    }

public:
    // Tests: a new text, taken in at the next drawing; the shown status and node count.
    void SetText(const char* newText)
    {
        // Cuts text that does not fit in the 16384 bytes of the buffer and always terminates it.
        std::snprintf(text, sizeof text, "%s", newText);
        // The tree is rebuilt in the next DrawContents(), so Status() and NodeCount() describe the
        // old text until then.
        dirty = true;
    }
    std::string Status() const { return error.empty() ? "ok" : error; }
    int32_t NodeCount() const
    {
        const FlexPanelNode* root = Root();
        return root ? Count(&root->node) : 0;
    }

private:
    // Counts the node itself and everything below it: a root with two childless children gives 3.
    static int32_t Count(const flex::Node* node)
    {
        int32_t n = 1;
        for (int32_t i = 0; i < node->childCount(); ++i) n += Count(node->child(i));
        return n;
    }

    void DrawTree(FlexPanelNode* root)
    {
        const ImVec2 b = ImGui::GetContentRegionAvail();
        // Laid out for 1920 x 1080 whatever the size of the window; fitting it into the column is
        // left to the scale below.
        flex::CalculateLayout(&root->node, 1920, 1080, flex::kLTR);
        float right = -1, bottom = -1;
        // Measures descendants only. A root without children leaves both values at -1, and the
        // scale stays 1.
        Extent(&root->node, root->node.layout().left, root->node.layout().top, 0, &right, &bottom);
        float scale = 1;
        if (right > b.x && right > 0) scale = b.x / right;
        // Multiplied onto the horizontal factor, so one scale serves both axes and keeps the
        // proportions. If the layout is twice as wide and twice as high as the space, the scale
        // becomes 0.5 * 0.5 = 0.25.
        if (bottom > b.y && bottom > 0) scale *= b.y / bottom;
        int colour = 0;
        // The colour counter is shared by the whole recursion, so colours follow the order of
        // drawing and not the depth.
        DrawNode(ImGui::GetWindowDrawList(), &root->node, ImGui::GetCursorScreenPos(), scale, &colour, 0);
    }

    // Finds the right and bottom edges, rounded down, of all nodes below this one. The depth limit
    // matches the one in DrawNode(), so the nodes measured are the ones painted, apart from the
    // root.
    static void Extent(const flex::Node* node, float x, float y, int depth, float* right, float* bottom)
    {
        for (int32_t i = 0; i < node->childCount() && depth < kFlexPanelMaxDepth; ++i) {
            const flex::Node* c = node->child(i);
            // A node's position is relative to its parent, so the offsets are summed on the way
            // down.
            const float cx = x + c->layout().left, cy = y + c->layout().top;
            if (cx + c->layout().width > *right) *right = std::floor(cx + c->layout().width);
            if (cy + c->layout().height > *bottom) *bottom = std::floor(cy + c->layout().height);
            Extent(c, cx, cy, depth + 1, right, bottom);
        }
    }

    static void DrawNode(ImDrawList* draw, const flex::Node* node, ImVec2 origin, float scale, int* colour, int depth)
    {
        const flex::Layout& l = node->layout();
        const ImVec2 p0(origin.x + l.left * scale, origin.y + l.top * scale);
        const ImVec2 p1(p0.x + l.width * scale, p0.y + l.height * scale);
        // Painted before the children, so that they appear on top of their parent.
        draw->AddRectFilled(p0, p1, kFlexColours[*colour % 14]);
        draw->AddRect(p0, p1, 0xFF000000u, 0, 0, 1.0f);
        ++*colour;
        // The node at the limit is still painted, but nothing below it; this bounds the recursion
        // for deeply nested text.
        if (depth >= kFlexPanelMaxDepth) return;
        // p0 is already scaled and in screen coordinates, so a child adds only its own scaled
        // offset.
        for (int32_t i = 0; i < node->childCount(); ++i) DrawNode(draw, node->child(i), p0, scale, colour, depth + 1);
    }

    // Marks the root as this window's own; Rebuild() sets it and Root() checks for it.
    static constexpr const char* kRootName = "@@overlay flex panel@@";
    char text[16384] = {};
    int32_t rootId = -1;
    const FlexPanelNode* rootNode = nullptr;
    std::string error;
    bool dirty = true;
};

} // namespace

// Like the other factories, hands the new window over to the caller, who owns it from then on.
std::unique_ptr<HVDebugWindowBase> OverlayWindows_MakeFlexPanel() { return std::make_unique<HVFlexPanelView>(); }

std::unique_ptr<HVDebugWindowBase> OverlayWindows_MakeAudio() { return std::make_unique<HVAudioWindow>(); }

// The largest power of two below contentWidth: 500 gives 256, 512 also gives 256, and 513 gives
// 512. A width of 1 or less gives 0, for which the texture window draws no image.
int32_t OverlayWindows_TextureSide(int32_t contentWidth)
{
    if (contentWidth <= 1) return 0;
    // The loop compares with half the width before doubling, so d cannot overflow even for the
    // largest width.
    int32_t d = 1;
    while (d <= (contentWidth - 1) / 2) d *= 2;
    return d;
}

std::unique_ptr<HVDebugWindowBase> OverlayWindows_MakeTexture() { return std::make_unique<HVTextureView>(); }

std::unique_ptr<HVDebugWindowBase> OverlayWindows_MakeFPS() { return std::make_unique<HVFPSWindow>(); }
// Passing null returns to the live figures; the same holds for the two setters below.
void OverlayWindows_SetMemoryFiguresForTests(const OverlayMemoryFigures* fixed) { s_fixedMemoryFigures = fixed; }
void OverlayWindows_SetAudioFiguresForTests(const OverlayAudioFigures* fixed) { s_fixedAudioFigures = fixed; }
void OverlayWindows_SetTextureSettingsForTests(const OverlayTextureSettings* fixed) { s_textureSettings = fixed; }

int32_t OverlayWindows_TextureShownForTests(float* at)
{
    // The cast is unchecked and relies on this slot holding the window made by
    // OverlayWindows_MakeTexture().
    auto* view = static_cast<HVTextureView*>(DebugOverlay_Window(kOverlayWindowTexture));
    // at needs room for four floats: x, y, width and height. It is left untouched if there is no
    // window or at is null.
    if (view && at) std::memcpy(at, view->shownAt, sizeof view->shownAt);
    return view ? view->shown : -1;
}

void OverlayWindows_SetFlexPanelTextForTests(const char* text)
{
    // Does nothing when the window does not exist; otherwise the text is taken in at its next
    // drawing.
    if (auto* view = static_cast<HVFlexPanelView*>(DebugOverlay_Window(kOverlayWindowFlexPanel))) view->SetText(text);
}

std::string OverlayWindows_FlexPanelStatusForTests(int32_t* nodes)
{
    // nodes is written in every case and so must not be null.
    auto* view = static_cast<HVFlexPanelView*>(DebugOverlay_Window(kOverlayWindowFlexPanel));
    *nodes = view ? view->NodeCount() : 0;
    // An empty string means that there is no window; an existing one answers "ok" or its error.
    return view ? view->Status() : "";
}

std::unique_ptr<HVDebugWindowBase> OverlayWindows_MakeMemory() { return std::make_unique<HVMemoryView>(); }

// The same snapshot the window draws, fixed figures included. It walks the object table on each
// call.
OverlayMemoryFigures OverlayWindows_MemoryFigures() { return HVMemoryView::Figures(); }

// A request, collected at the collector's next step (its safe point), as gc_collect asks.
void OverlayWindows_ForceCollection() { GC_RequestCollect(); }

// The switch gc_enable sets: the collector's presence is never switched off
// at run time (the write barrier and the generations would miss what happens
// meanwhile).
void OverlayWindows_ToggleCollector() { GC_SetAutomatic(!GC_IsAutomatic()); }
