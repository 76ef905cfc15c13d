// Reference checks with every area registered as the program registers them:
// handle_parse of a buffer, vertex buffer, vertex format, time source or
// instance answers from the owner's table.
#include <gtest/gtest.h>

#include <string>

#include "builtins/call_by_name.h"
#include "core/ibuffer.h"
#include "core/seams.h"
#include "files/buffer_table.h"
#include "files/files.h"
#include "gfx/gfx.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"
#include "io/io.h"
#include "io_game.h"
#include "requests/requests.h"
#include "runner/startup.h"
#include "runner/time_source.h"
#include "world/instance.h"

TEST(ReferenceChecks, HandleParseAnswersFromTheOwnersTables)
{
    Seams_ResetAll();
    Runner_Register();
    Files_Register();
    GFX_Register();
    IO_Register();
    Requests_Register();
    iotest::GameRun run;
    ASSERT_TRUE(run.Start());

    const auto parses = [](const std::string& kind, int64_t index) {
        const std::string text = "ref " + kind + " " + std::to_string(index);
        RValue result{};
        RValue_InitUndefined(&result);
        std::vector<callbyname::Value> args{callbyname::Str(text.c_str())};
        bool raised = false;
        std::string error;
        EXPECT_TRUE(callbyname::CallInto("handle_parse", args, result, &raised, &error)) << error;
        const bool answered = RValue_Kind(&result) == RV_REF && RValue_RefIndex(&result) == int32_t(index);
        RValue_FreeIfRef(&result);
        return answered;
    };

    const int32_t buffer = CreateBuffer(16, BUFFER_GROW, 1);
    ASSERT_GE(buffer, 0);
    EXPECT_TRUE(parses("buffer", buffer));
    FreeBuffer(buffer);
    // The table's size decides: a freed slot inside it still answers, past it nothing does.
    EXPECT_TRUE(parses("buffer", buffer));
    EXPECT_FALSE(parses("buffer", Buffer_Count()));

    const int32_t vertexBuffer = VertexBuffer_Create(64);
    ASSERT_GE(vertexBuffer, 0);
    EXPECT_TRUE(parses("vertex_buffer", vertexBuffer));
    VertexBuffer_Delete(vertexBuffer);
    EXPECT_FALSE(parses("vertex_buffer", VertexBuffer_Count()));

    ASSERT_TRUE(VertexFormat_Begin());
    ASSERT_TRUE(VertexFormat_Add(VT_FLOAT2, VU_POSITION));
    const uint32_t format = VertexFormat_End();
    ASSERT_NE(format, 0u);
    EXPECT_TRUE(parses("vertex_format", format));
    EXPECT_FALSE(parses("vertex_format", format + 1)); // not given out yet
    EXPECT_FALSE(parses("vertex_format", 0));
    VertexFormat_Delete(format);

    RValue callback{};
    RValue_InitReal(&callback, 0); // the first builtin
    const int32_t source = TimeSource_Create(0, 1.0, kTimeSourceUnitsSeconds, callback, nullptr, 0, 1,
                                             kTimeSourceExpiryAfter);
    ASSERT_GE(source, 0);
    EXPECT_TRUE(parses("time_source", source));
    TimeSource_Destroy(source, false);
    EXPECT_FALSE(parses("time_source", source));

    EXPECT_TRUE(parses("instance", iotest::K1));
    EXPECT_FALSE(parses("instance", InstanceHandle_Count()));

    run.Stop();
    // Back to what this executable's environment installed.
    Seams_ResetAll();
    Runner_Register();
    GFX_Register();
    IO_Register();
}
