// draw_path on the software device, compared pixel for pixel with the
// goldens in tests/draw/golden/ (HV_UPDATE_GOLDENS=1 rewrites them): an open
// smooth path and a closed straight one, each at its own points (absolute)
// and moved so that it starts at the given place; a path index that names
// no path raises the system's message and draws nothing.
#include <string>
#include <vector>

#include "builtins/call_by_name.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/seams.h"
#include "core/value.h"
#include "draw/draw.h"
#include "draw/draw_state.h"
#include "draw/graphics_builtins.h"
#include "game/screenshot.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/gfx_harness.h"
#include "gfx/render_state.h"
#include "runner/path.h"
#include "support/builtin_routine.h"

using namespace gfx_test;

namespace {

constexpr int32_t kPathShotSide = 96;

class DrawPathTest : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Stop();
        ASSERT_TRUE(Start(0, kPathShotSide, kPathShotSide));
        Seams_ResetAll();
        GFX_Register();
        Draw_Register();
        testsupport::RegisterOnce("draw_path", &Graphics_RegisterBuiltins);
        // An open smooth path of four points, and a closed straight triangle
        // (a new path is closed).
        CPath* open = Path_Data(Path_Add());
        open->SetKind(1);
        open->SetClosed(false);
        for (const auto& p : {std::pair{10.0f, 10.0f}, {40.0f, 14.0f}, {30.0f, 40.0f}, {60.0f, 44.0f}})
            open->AddPoint(p.first, p.second, 100);
        CPath* closed = Path_Data(Path_Add());
        closed->SetClosed(true);
        for (const auto& p : {std::pair{20.0f, 60.0f}, {80.0f, 60.0f}, {50.0f, 90.0f}})
            closed->AddPoint(p.first, p.second, 100);
    }
    void TearDown() override
    {
        Path_FreeAll();
        Seams_ResetAll();
        GfxTest::TearDown();
    }
    // draw_path with numbers; the error it raised ("" for none).
    static std::string Call(const std::vector<double>& numbers)
    {
        std::vector<callbyname::Value> args;
        for (double d : numbers) args.push_back(callbyname::Num(d));
        return callbyname::Call("draw_path", std::move(args)).error;
    }
};

TEST_F(DrawPathTest, PathsMatchTheirGoldens)
{

    struct Case {
        const char* name;
        std::vector<double> args; // path, x, y, absolute
        uint32_t colour;
    } cases[] = {
        {"path_open_absolute", {0, 70, 70, 1}, 0x40FF40},
        {"path_open_relative", {0, 30, 50, 0}, 0x40FF40},
        {"path_closed_absolute", {1, 0, 0, 1}, 0xFF8040},
        {"path_closed_relative", {1, 4, 2, 0}, 0xFF8040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GR_BeginFrame());
        GR_SetDefaultView(0, 0, kPathShotSide, kPathShotSide, 0);
        GR_Clear(0xFF000000u, 1.0f, 0, 7);
        Draw_SetColour(c.colour);
        EXPECT_EQ(Call(c.args), "");
        GR_VertexBatch_Flush();
        ASSERT_TRUE(GR_EndFrame(true));
        gametest::Screenshot_ExpectGolden(c.name, gametest::Screenshot_Take());
    }
}

TEST_F(DrawPathTest, AMissingPathRaisesItsMessageAndDrawsNothing)
{
    ASSERT_TRUE(GR_BeginFrame());
    GR_SetDefaultView(0, 0, kPathShotSide, kPathShotSide, 0);
    GR_Clear(0xFF000000u, 1.0f, 0, 7);
    const std::vector<uint32_t> before = Frame();
    for (double index : {2.0, -1.0, 1000.0}) EXPECT_EQ(Call({index, 0, 0, 1}), "Trying to drawn non-existing path.");
    GR_VertexBatch_Flush();
    EXPECT_EQ(Frame(), before);
    ASSERT_TRUE(GR_EndFrame(false));
}

} // namespace
