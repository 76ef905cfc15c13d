// Textures through the debugger link over the software device: command 18
// reads a texture's or a surface's RGBA pixels (or -1 for what is not there
// or not RGBA); the held state lists textures and surfaces when asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/debugger_service.h"
#include "debug/debug_link.h"
#include "draw/graphics_builtins.h"
#include "runner/game_header.h"
#include "support/builtin_call.h"
#include "gfx/gfx_harness.h"
#include "gfx/surface.h"
#include "gfx/texture_page.h"
#include "test_debugger.h"
#include "support/builtin_routine.h"

namespace {

// Each test gets a fresh debugger service and link, with one connected TestDebugger. The service
// is reset on both sides of a test, so state held or queued by one test cannot reach the next.
class DebuggerTextures : public gfx_test::GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        DebuggerService_Reset();
        Debug_Register();
        DebugLinkOptions options;
        // Port 0 lets the system choose a free port, so the client has to ask Debug_Port() for the
        // real number after the link has started.
        options.port = 0;
        ASSERT_TRUE(Debug_Start(options));
        debugger = std::make_unique<TestDebugger>(Debug_NetworkTick);
        ASSERT_TRUE(debugger->Connect(Debug_Port()));
    }
    void TearDown() override
    {
        // The client goes before the link it is connected to, and the graphics teardown comes
        // last, the reverse of SetUp. If an assertion in SetUp failed, debugger may still be null
        // here, which this assignment accepts.
        debugger = nullptr;
        Debug_Stop();
        DebuggerService_Reset();
        GfxTest::TearDown();
    }
    std::unique_ptr<TestDebugger> debugger;
};

TEST_F(DebuggerTextures, TexturesAndSurfacesAnswerTheirPixelsOrMinusOne)
{
    const uint8_t pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const int32_t texture = Texture_CreateFromData(2, 2, pixels, sizeof pixels, kSurfaceRGBA8);
    ASSERT_GE(texture, 0);
    const int32_t surface = GR_Surface_Create(3, 5, -1, kSurfaceRGBA8);
    // This surface has a valid id, so its -1 below can only come from its format, not from a
    // failed lookup.
    const int32_t narrow = GR_Surface_Create(4, 4, -1, kSurfaceR8);
    ASSERT_GE(surface, 0);
    ASSERT_GE(narrow, 0);
    // Only id and kind are sent, with kind 1 naming a texture and 0 a surface; the other fields
    // are the expected answer.
    struct Row {
        const char* name;
        uint32_t id, kind;
        int32_t textureId, surfaceId; // textureId -1: answers -1 alone
        uint32_t width, height;
    };
    // All six questions travel in one request, so a wrongly sized answer to one row also upsets
    // the rows after it. 0xFFFFFFFF is -1 once read as a signed id.
    const Row rows[] = {
        {"a texture", uint32_t(texture), 1, texture, -1, 2, 2},
        {"a surface", uint32_t(surface), 0, GR_Surface_GetColourTexture(surface), surface, 3, 5},
        {"a texture id never made", 9999, 1, -1, -1, 0, 0},
        {"a surface id never made", 9999, 0, -1, -1, 0, 0},
        {"a negative id", 0xFFFFFFFFu, 1, -1, -1, 0, 0},
        {"a surface that is not RGBA", uint32_t(narrow), 0, -1, -1, 0, 0},
    };
    Packet request;
    request.U32(std::size(rows));
    for (const Row& row : rows) request.U32(row.id).U32(row.kind);
    ReplyReader r = debugger->Ask(18, request);
    ASSERT_EQ(r.U32(), std::size(rows));
    for (const Row& row : rows) {
        const auto textureId = static_cast<int32_t>(r.U32());
        EXPECT_EQ(textureId, row.textureId) << row.name;
        // A missing entry takes up a single word. Reading on would consume the next row's answer.
        if (row.textureId < 0) continue;
        EXPECT_EQ(static_cast<int32_t>(r.U32()), row.surfaceId) << row.name;
        EXPECT_EQ(r.U32(), row.width) << row.name;
        EXPECT_EQ(r.U32(), row.height) << row.name;
        const uint32_t bytes = r.U32();
        // 2x2 gives 16 bytes and 3x5 gives 60. This must stop the test on a mismatch, because the
        // loop below writes four bytes at a time into a buffer of this size.
        ASSERT_EQ(bytes, row.width * row.height * 4) << row.name;
        std::vector<uint8_t> got(bytes);
        for (size_t at = 0; at < got.size(); at += 4) {
            const uint32_t word = r.U32();
            std::memcpy(&got[at], &word, 4);
        }
        // Nothing is drawn to the surface, so only its size is checked; the texture must return
        // the exact bytes it was made from.
        if (row.surfaceId < 0) {
            EXPECT_EQ(got, std::vector<uint8_t>(pixels, pixels + sizeof pixels)) << row.name;
        }
    }
    EXPECT_EQ(r.Left(), 0u);
    EXPECT_FALSE(r.Short());
}

TEST_F(DebuggerTextures, TheHeldStateListsTexturesAndSurfacesWhenAsked)
{
    const uint8_t pixels[4] = {1, 2, 3, 4};
    const int32_t texture = Texture_CreateFromData(1, 1, pixels, sizeof pixels, kSurfaceRGBA8);
    const int32_t surface = GR_Surface_Create(2, 2, -1, kSurfaceRGBA8);
    ASSERT_GE(texture, 0);
    ASSERT_GE(surface, 0);
    debugger->Send(3);
    // Both passes parse the same layout. Without the flag the two counts are still present but
    // zero, so the lists take no space.
    for (const bool asked : {false, true}) {
        ReplyReader r = debugger->Ask(11, Packet().U32(asked ? 4 : 0));
        ASSERT_EQ(r.U32(), 1u) << "held";
        r.Skip(4 + 8);
        EXPECT_EQ(r.U64(), ~uint64_t{0}) << "no byte code running";
        r.U32(); // globals
        r.String(); // captured output
        r.Skip(6 * 4);
        r.U32(); // instances
        EXPECT_EQ(r.U32(), 0u) << "no render block";
        const uint32_t textures = r.U32();
        const uint32_t surfaces = r.U32();
        // Both counts precede both lists. A texture entry is one id, while a surface entry is its
        // id followed by its colour texture's id.
        std::vector<int32_t> ids;
        for (uint32_t i = 0; i < textures; ++i) ids.push_back(static_cast<int32_t>(r.U32()));
        std::vector<std::pair<int32_t, int32_t>> records;
        for (uint32_t i = 0; i < surfaces; ++i) {
            const auto id = static_cast<int32_t>(r.U32());
            records.emplace_back(id, static_cast<int32_t>(r.U32()));
        }
        EXPECT_EQ(r.String(), "") << "no pending error";
        EXPECT_EQ(r.Left(), 0u);
        if (!asked) {
            EXPECT_EQ(textures + surfaces, 0u);
            continue;
        }
        // The texture list may hold other entries, so membership is enough, and a surface's colour
        // texture must appear there too. The surface list is compared whole, so the test relies on
        // no other surface being alive.
        EXPECT_NE(std::find(ids.begin(), ids.end(), texture), ids.end());
        EXPECT_NE(std::find(ids.begin(), ids.end(), GR_Surface_GetColourTexture(surface)), ids.end());
        EXPECT_EQ(records, (std::vector<std::pair<int32_t, int32_t>>{{surface, GR_Surface_GetColourTexture(surface)}}));
    }
    debugger->Send(4);
}

// surface_create, surface_resize and surface_free queue their lines in the
// graphics category; the next status reply carries them to the debugger. A
// header whose debug byte is set keeps them quiet.
TEST_F(DebuggerTextures, SurfaceLinesReachTheDebugger)
{
    testsupport::RegisterOnce("surface_create", &Graphics_RegisterBuiltins);
    // Drops lines queued earlier, since the count below must cover this test's calls alone.
    Debug_TakeMessages();
    const auto number = [](double v) {
        RValue r{};
        RValue_InitReal(&r, v);
        return r;
    };
    const auto call = [](const char* name, std::vector<RValue> args) {
        RValue result = testsupport::CallBuiltin(name, std::move(args));
        RValue_FreeIfRef(&result);
    };
    RValue surface = testsupport::CallBuiltin("surface_create", {number(8), number(4)});
    const auto made = static_cast<int32_t>(uint32_t(surface.v64));
    ASSERT_GE(made, 0);
    // The id is needed by two calls, so resize gets its own copy and free gets the original.
    RValue copy{};
    RValue_CopyConstruct(&copy, &surface);
    call("surface_resize", {copy, number(16), number(2)});
    call("surface_free", {surface});
    // If the flag were ignored, this create and free would add two lines and the count would be
    // five instead of three. The header is global, so the byte is cleared again afterwards.
    g_GameHeader.debug = 1;
    RValue quiet = testsupport::CallBuiltin("surface_create", {number(2), number(2)});
    call("surface_free", {quiet});
    g_GameHeader.debug = 0;

    ReplyReader r = debugger->Ask(1, Packet().U32(5).U32(0));
    r.Skip(8);
    // The count is read once, in the initialiser, then that many floats are dropped to reach the
    // fields behind this variable-length list.
    for (uint32_t n = r.U32(), i = 0; i < n; ++i) r.F32();
    r.Skip(4 + 4 + 8);
    const std::string n = std::to_string(made);
    const std::vector<std::string> expected = {"Create 8x4 surface (id " + n + ")", "Resize surface to 16x2 (id " + n + ")",
                                               "Free surface (id " + n + ")"};
    ASSERT_EQ(r.U16(), expected.size());
    for (const std::string& line : expected) {
        // Each message is a 16-bit category followed by its text, in the order the calls were
        // made.
        EXPECT_EQ(r.U16(), 4u) << line;
        EXPECT_EQ(r.String(), line);
    }
}

} // namespace
