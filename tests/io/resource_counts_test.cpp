// debug_event "ResourceCounts" with every area registered as the program
// registers them: one more of each kind the owning areas count shows in that
// kind's count, and the kinds' tables report their highest index and length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/anim.h"
#include "builtins/call_by_name.h"
#include "core/object.h"
#include "core/seams.h"
#include "draw/draw.h"
#include "draw/freetype_font.h"
#include "files/files.h"
#include "gfx/gfx.h"
#include "io/io.h"
#include "io_game.h"
#include "requests/requests.h"
#include "runner/startup.h"
#include "runner/time_source.h"
#include "sound/sound.h"

namespace {

using callbyname::Num;
using callbyname::Value;

// A call that fails or raises is recorded as a test failure, but the result is still returned, so
// the test goes on to the counts.
Value CallBuiltin(const char* name, std::vector<Value> args)
{
    Value result;
    bool raised = false;
    std::string error;
    EXPECT_TRUE(callbyname::CallInto(name, args, *result.get(), &raised, &error));
    EXPECT_FALSE(raised) << name << ": " << error;
    return result;
}

// The counts struct's number member, -1000 when it is missing.
double CountOf(const Value& counts, const std::string& member)
{
    // A member missing from both snapshots cannot pass as unchanged: the test then compares -1000
    // with -1000 + 1 and fails.
    if (RValue_Kind(counts.get()) != RV_OBJECT) return -1000;
    const RValue* m = counts.get()->obj->FindMemberByName(member.c_str());
    return m ? m->val : -1000;
}

Value Counts() { return CallBuiltin("debug_event", {callbyname::Str("ResourceCounts"), callbyname::Bool(true)}); }

// Compares two snapshots of the counts, taken before and after making one thing of each kind, so
// the absolute numbers don't matter, only the step of one.
TEST(ResourceCounts, EveryKindCountsWhatItsAreaHolds)
{
    Seams_ResetAll();
    Runner_Register();
    Files_Register();
    GFX_Register(&Draw_GraphicsRows());
    IO_Register();
    Requests_Register();
    Draw_Register();
    Anim_Register();
    Sound_Register();
    iotest::GameRun run;
    ASSERT_TRUE(run.Start());

    // Kept to be put back at the end. The folder is set before font_add, which is given a bare
    // file name.
    const std::string fonts = FreeType_FontsFolder();
    FreeType_SetFontsFolder("/usr/share/fonts/truetype/dejavu");
    // Taken once the game is running, so whatever its start created is in both snapshots and
    // cancels out.
    const Value before = Counts();
    // Holds the results until the test ends, past the second snapshot.
    std::vector<Value> made;
    made.push_back(CallBuiltin("mp_grid_create", {Num(0), Num(0), Num(4), Num(4), Num(16), Num(16)}));
    made.push_back(CallBuiltin("buffer_create", {Num(16), Num(1), Num(1)}));
    made.push_back(CallBuiltin("surface_create", {Num(8), Num(8)}));
    made.push_back(CallBuiltin("audio_emitter_create", {}));
    // Has a variable of its own because the emitter is created in it; it also supplies the one
    // more that partSystem is checked for.
    const Value system = CallBuiltin("part_system_create", {});
    made.push_back(CallBuiltin("part_emitter_create", {system}));
    made.push_back(CallBuiltin("part_type_create", {}));
    RValue callback{};
    RValue_InitReal(&callback, 0); // the first builtin
    ASSERT_GE(TimeSource_Create(0, 1.0, kTimeSourceUnitsSeconds, callback, nullptr, 0, 1, kTimeSourceExpiryAfter), 0);
    made.push_back(CallBuiltin("path_add", {}));
    made.push_back(CallBuiltin("font_add", {callbyname::Str("DejaVuSans.ttf"), Num(20), Num(0), Num(0), Num(32), Num(127)}));
    made.push_back(CallBuiltin("timeline_add", {}));
    const Value after = Counts();

    // Each kind's count in the struct's order, with its table's fields where it has them.
    struct Kind {
        const char* key;
        bool table;
    };
    // The key is the stem of the member names: "mpGrid" gives mpGridCount, mpGridMaxIndex and
    // mpGridArrayAllocatedSize. Kinds marked false are checked for the count alone.
    for (const Kind kind : {Kind{"mpGrid", true}, Kind{"buffer", true}, Kind{"surface", false},
                            Kind{"audioEmitter", true}, Kind{"partSystem", true}, Kind{"partEmitter", false},
                            Kind{"partType", true}, Kind{"timeSource", false}, Kind{"path", false},
                            Kind{"font", false}, Kind{"timeline", false}}) {
        const std::string count = std::string(kind.key) + "Count";
        EXPECT_EQ(CountOf(after, count), CountOf(before, count) + 1) << count;
        if (!kind.table) continue;
        const std::string maxIndex = std::string(kind.key) + "MaxIndex";
        const std::string allocated = std::string(kind.key) + "ArrayAllocatedSize";
        // At least one entry exists by now, so the highest index is 0 or more; this also rejects
        // the -1000 of a missing member.
        EXPECT_GE(CountOf(after, maxIndex), 0) << maxIndex;
        // Strictly greater, since an index lies below its table's length: a highest index of 0
        // needs a length of at least 1. The count may equal the length, when the table is full.
        EXPECT_GT(CountOf(after, allocated), CountOf(after, maxIndex)) << allocated;
        EXPECT_LE(CountOf(after, count), CountOf(after, allocated)) << count;
    }

    FreeType_SetFontsFolder(fonts.c_str());
    // The game stops before the reset, while the registrations it ran with are still in place.
    run.Stop();
    // Back to what this executable's environment installed.
    Seams_ResetAll();
    Runner_Register();
    GFX_Register();
    IO_Register();
}

} // namespace
