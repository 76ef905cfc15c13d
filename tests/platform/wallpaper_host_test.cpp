// The live wallpaper's geometry without a window system: the area each
// -monitor choice takes, what is left visible as covering rectangles are
// taken away, and the headless answers (the backend's displays, no host,
// never covered, said once).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/backend_headless.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/wallpaper_host.h"

namespace {

bool Same(const MonitorRect& a, const MonitorRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string s_wallpaperConsole;
void CaptureWallpaperLine(const char* text) { s_wallpaperConsole += text; }

} // namespace

TEST(WallpaperHost, AreaByMonitorChoice)
{
    // The second monitor is the primary one; the third stands above the first.
    MonitorList list;
    list.monitors = {{0, 0, 100, 80}, {100, 0, 300, 150}, {0, -60, 100, 0}};
    list.primary = 1;
    const struct {
        int choice, index;
        MonitorRect area;
    } cases[] = {
        {kMonitorSpan, 0, {0, -60, 300, 150}},
        {kMonitorNumbered, 0, {0, 0, 100, 80}},
        {kMonitorNumbered, 2, {0, -60, 100, 0}},
        {kMonitorNumbered, 3, {100, 0, 300, 150}},  // out of range: the primary one
        {kMonitorNumbered, -1, {100, 0, 300, 150}}, // likewise
        {kMonitorMain, 0, {100, 0, 300, 150}},
        {kMonitorDefault, 0, {100, 0, 300, 150}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Same(Platform_WallpaperChooseArea(list, c.choice, c.index), c.area)) << c.choice << " " << c.index;
    EXPECT_TRUE(Platform_WallpaperChooseArea(MonitorList{}, kMonitorSpan, 0).Empty());
    list.primary = 7; // a primary index past the list: the first monitor
    EXPECT_TRUE(Same(Platform_WallpaperChooseArea(list, kMonitorMain, 0), list.monitors[0]));
}

TEST(WallpaperHost, VisibleAreaShrinksAsWindowsCover)
{
    // Two monitor parts side by side; each step takes a rectangle away.
    struct Step {
        MonitorRect cover;
        bool visibleAfter;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"one window over both", {{{-5, -5, 205, 105}, false}}},
        {"exactly the two parts", {{{0, 0, 100, 100}, true}, {{100, 0, 200, 100}, false}}},
        {"a hole in the middle stays", {{{10, 10, 190, 90}, true}}},
        {"four windows round a hole, then the hole",
         {{{0, 0, 200, 40}, true},
          {{0, 60, 200, 100}, true},
          {{0, 40, 90, 60}, true},
          {{110, 40, 200, 60}, true},
          {{90, 40, 110, 60}, false}}},
        {"a window beside the monitors changes nothing", {{{300, 0, 400, 100}, true}}},
        {"an empty window changes nothing", {{{50, 50, 50, 90}, true}}},
    };
    for (const auto& c : cases) {
        VisibleArea area;
        area.AddRegion({0, 0, 100, 100});
        area.AddRegion({100, 0, 200, 100});
        area.AddRegion({10, 10, 10, 50}); // empty: no region
        for (const Step& s : c.steps) EXPECT_EQ(area.Subtract(s.cover), s.visibleAfter) << c.name;
        EXPECT_FALSE(area.GaveUp()) << c.name;
    }
}

TEST(WallpaperHost, VisibleAreaGivesUpOnTooManyPieces)
{
    // One-pixel holes in a grid split the area into ever more pieces: past
    // the bound the test calls it visible rather than grow without end.
    VisibleArea area;
    area.AddRegion({0, 0, 4000, 4000});
    bool visible = true;
    for (int y = 1; y < 4000 && !area.GaveUp(); y += 4)
        for (int x = 1; x < 4000 && !area.GaveUp(); x += 4) visible = area.Subtract({x, y, x + 2, y + 2});
    EXPECT_TRUE(area.GaveUp());
    EXPECT_TRUE(visible);
    area.Clear();
    EXPECT_FALSE(area.GaveUp());
    EXPECT_FALSE(area.AnyVisible());
}

TEST(WallpaperHost, HeadlessHasNoHostAndIsNeverCovered)
{
    auto backend = std::make_unique<HeadlessBackend>(true);
    backend->SetDisplays({DisplayInfo{0, 0, 640, 480, 60, false}, DisplayInfo{640, 0, 800, 600, 60, true}});
    Backend_Install(std::move(backend));
    g_ConsoleSettings.stdoutOff = true;
    g_ConsoleSettings.outputCallback = &CaptureWallpaperLine;
    s_wallpaperConsole.clear();

    Platform_WallpaperReadDesktop();
    const MonitorList& list = Platform_WallpaperMonitors();
    ASSERT_EQ(list.monitors.size(), 2u);
    EXPECT_TRUE(Same(list.monitors[1], {640, 0, 1440, 600}));
    EXPECT_EQ(list.primary, 1);
    EXPECT_FALSE(Platform_WallpaperHasHost());
    EXPECT_FALSE(Platform_WallpaperOccluded(Platform_Backend().NativeWindow()));
    Platform_PlaceWallpaperWindow(Platform_Backend().NativeWindow()); // nothing to place
    EXPECT_NE(s_wallpaperConsole.find("Live wallpaper: not on an X11 display"), std::string::npos) << s_wallpaperConsole;
    const size_t first = s_wallpaperConsole.find("Live wallpaper");
    EXPECT_EQ(s_wallpaperConsole.find("Live wallpaper", first + 1), std::string::npos) << "said once: " << s_wallpaperConsole;

    g_ConsoleSettings.outputCallback = nullptr;
    g_ConsoleSettings.stdoutOff = false;
    Backend_Shutdown();
}

TEST(WallpaperHost, VisibleAreaAgreesWithCountingPixels)
{
    // Random regions and covers on a small grid, with every pixel counted
    // as the subtraction goes: the two must agree at every step.
    constexpr int kGrid = 24;
    uint32_t seed = 12345;
    auto next = [&seed](int below) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(below));
    };
    auto randomRect = [&]() {
        const int x = next(kGrid + 4) - 2, y = next(kGrid + 4) - 2;
        return MonitorRect{x, y, x + next(kGrid), y + next(kGrid)};
    };
    for (int round = 0; round < 300; ++round) {
        bool grid[2 * kGrid + 8][2 * kGrid + 8] = {}; // every rectangle fits
        auto paint = [&](const MonitorRect& r, bool on) {
            for (int y = std::max(r.top, -4); y < std::min(r.bottom, 2 * kGrid + 4); ++y)
                for (int x = std::max(r.left, -4); x < std::min(r.right, 2 * kGrid + 4); ++x) grid[y + 4][x + 4] = on;
        };
        auto anyOn = [&]() {
            for (const auto& row : grid)
                for (bool on : row)
                    if (on) return true;
            return false;
        };
        VisibleArea area;
        for (int i = next(3) + 1; i > 0; --i) {
            const MonitorRect r = randomRect();
            area.AddRegion(r);
            paint(r, true);
        }
        ASSERT_EQ(area.AnyVisible(), anyOn()) << round;
        for (int i = next(12); i > 0; --i) {
            const MonitorRect c = randomRect();
            bool over = false;
            for (int y = std::max(c.top, -4); y < std::min(c.bottom, 2 * kGrid + 4); ++y)
                for (int x = std::max(c.left, -4); x < std::min(c.right, 2 * kGrid + 4); ++x) over = over || grid[y + 4][x + 4];
            EXPECT_EQ(area.Touches(c), over) << round;
            paint(c, false);
            ASSERT_EQ(area.Subtract(c), anyOn()) << round;
        }
    }
}
