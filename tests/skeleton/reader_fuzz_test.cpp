/*
 * Runs skeleton and atlas texts through the kit while its allocations pass through counting hooks,
 * and checks that the count is back at zero after each text. Good texts, randomly edited texts and
 * good texts under a failing allocator take that path, and all of them share the one global
 * counter, so the hooks must be in place before the kit is called. A separate group without the
 * counting builds oversized or inconsistent skeletons and checks the reason the reader gives for
 * refusing each.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "feature_skeleton.h"
#include "skeleton_exercise.h"

namespace {

// Blocks the kit holds, counted through its allocation hooks.
long g_liveBlocks = 0;

// Hands out zero-filled memory through calloc. Growth through the reallocating hook below is not
// cleared, since realloc leaves the added bytes undefined.
void* CountedAllocate(size_t size, const char*, int)
{
    ++g_liveBlocks;
    return std::calloc(1, size);
}
// Only a null block counts as a new one, because resizing swaps one held block for another.
// Allocating, growing twice and releasing therefore moves the count 0, 1, 1, 1, 0.
void* CountedReallocate(void* block, size_t size, const char*, int)
{
    if (!block) ++g_liveBlocks;
    return std::realloc(block, size);
}
// The count drops on every call whatever the pointer is, so a balance of zero relies on one
// release for each block handed out.
void CountedRelease(void* block)
{
    --g_liveBlocks;
    std::free(block);
}

// Puts the counting hooks in place around each test. The allocator setting and the counter are
// both global, so these tests cannot share a process with kit calls on other threads.
class KitAllocatorCounted : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Static, so the table still exists whenever the kit reads through the pointer it was
        // given, even after SetUp has returned.
        static const spAllocator counted = {CountedAllocate, CountedReallocate, CountedRelease};
        // A test that stopped at a failed ASSERT may have left a count behind, which would
        // otherwise fail the next one too.
        g_liveBlocks = 0;
        spKit_setAllocator(&counted);
    }
    // Runs after the test body's locals are destroyed, so whatever their destructors release still
    // passes through the counting hooks.
    void TearDown() override { spKit_setAllocator(nullptr); }
};

TEST_F(KitAllocatorCounted, EveryBlockGoesBackThroughTheHooks)
{
    // The length leaves out the zero byte that ends the array, so that it is not read as part of
    // the text.
    EXPECT_TRUE(ExerciseSkeletonTexts(kFixtureAtlas, sizeof kFixtureAtlas - 1, kFixtureJson, sizeof kFixtureJson - 1));
    EXPECT_EQ(g_liveBlocks, 0);
    EXPECT_TRUE(ExerciseSkeletonTexts(kFixtureAtlas, sizeof kFixtureAtlas - 1, kFeatureJson, sizeof kFeatureJson - 1)) << spKit_getLastError();
    EXPECT_EQ(g_liveBlocks, 0);
    // A skeleton still held must show up in the count. Without this the zeros above would also
    // pass if the kit never called the hooks at all.
    FixtureSkeleton fixture = LoadFixtureSkeleton();
    ASSERT_TRUE(fixture.data);
    EXPECT_GT(g_liveBlocks, 20);
}

// A small deterministic generator: the same mutations on every run.
struct Mutator {
    // The whole state of the generator. It advances with every draw, so adding or removing a draw
    // changes all the edits that follow.
    uint64_t state;
    uint32_t Next()
    {
        // A linear congruential step that wraps modulo 2^64, which is well defined for unsigned
        // values. The shift keeps the top 31 bits, because the low bits of such a generator repeat
        // after short periods.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    // Gives 0 to n - 1, and 0 for n = 0, where the remainder would divide by zero.
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }

    // Works on its own copy and applies one to four random edits, each to the result of the one
    // before. The result may be empty.
    std::string Mutate(std::string text)
    {
        // Tokens that steer the text into other branches of a parser, which single random bytes
        // would seldom spell out.
        static const char* const pieces[] = {"{", "}", "[", "]", ",", ":", "\"", "\\u00e9", "-1", "1e30", "65536", "null", "\"stepped\"", "\n", ": 1,2,3,4", "rotate: true", "\"type\": \"mesh\"", "\"vertexCount\": 99999"};
        const uint32_t edits = 1 + Below(4);
        // An emptied text ends the edits early, since the later steps need a valid position in it.
        for (uint32_t e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = Below(static_cast<uint32_t>(text.size()));
            switch (Below(5)) {
            case 0: text[at] = static_cast<char>(Next()); break;
            // Removes 1 to 16 bytes; erase stops at the end of the text, so 16 bytes asked for 3
            // before the end removes 3.
            case 1: text.erase(at, 1 + Below(16)); break;
            case 2: text.insert(at, pieces[Below(sizeof pieces / sizeof pieces[0])]); break;
            // Cuts the text off at the position, as a truncated read would; position 0 leaves
            // nothing and ends the loop.
            case 3: text.resize(at); break;
            // Repeats up to 39 bytes from elsewhere in the text. substr makes a separate copy
            // first, so the insertion cannot disturb its own source.
            default: text.insert(at, text.substr(Below(static_cast<uint32_t>(text.size())), Below(40))); break;
            }
        }
        return text;
    }
};

TEST_F(KitAllocatorCounted, MutatedTextsAreReadOrRefusedWithoutLeaks)
{
    // One generator serves the whole loop, so a failing input depends on all the draws before it
    // and is reproduced by running the loop from the start.
    Mutator mutator{55};
    int loaded = 0;
    for (int i = 0; i < 1500; ++i) {
        const char* original = i % 2 ? kFeatureJson : kFixtureJson;
        // Only one of the two texts is damaged per input. Every third input edits the atlas and
        // the others edit the JSON, 500 against 1000; as the JSON alternates by i % 2, six inputs
        // cover each pairing of text and edit.
        const std::string atlas = i % 3 == 0 ? mutator.Mutate(kFixtureAtlas) : kFixtureAtlas;
        const std::string json = i % 3 == 0 ? std::string(original) : mutator.Mutate(original);
        // Sizes go along with the pointers because an edit can put a zero byte inside the text.
        loaded += ExerciseSkeletonTexts(atlas.data(), atlas.size(), json.data(), json.size());
        // Stops at the first imbalance, which would otherwise carry over and blame every later
        // input.
        ASSERT_EQ(g_liveBlocks, 0) << "input " << i;
    }
    // Most mutations break the text, but not all: both outcomes are covered.
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, 1500);
}

// Repeats the same read with a growing allowance of allocations, so the failure falls at a
// different point each time.
TEST_F(KitAllocatorCounted, RefusedAllocationsFailCleanly)
{
    // Every allocation after the first n fails; each read must refuse or
    // succeed without a crash and give every block back.
    static long budget = 0;
    // The lambdas capture nothing, as they must to become plain function pointers, and can use
    // budget because it is static. With a budget of 2, two calls succeed and every later one
    // fails, as the value keeps falling below zero. A refused resize leaves the old block
    // untouched and counted, as realloc does, so the caller still owns it. Releases are never
    // refused.
    static const spAllocator limited = {
        [](size_t size, const char* file, int line) -> void* { return budget-- > 0 ? CountedAllocate(size, file, line) : nullptr; },
        [](void* block, size_t size, const char* file, int line) -> void* { return budget-- > 0 ? CountedReallocate(block, size, file, line) : nullptr; },
        CountedRelease,
    };
    // Replaces the hooks SetUp installed; TearDown removes these as well.
    spKit_setAllocator(&limited);
    for (long n = 0; n < 400; n += 3) {
        budget = n;
        // The result is ignored because refusing and succeeding are both acceptable here; the
        // count is what gets checked.
        ExerciseSkeletonTexts(kFixtureAtlas, sizeof kFixtureAtlas - 1, kFixtureJson, sizeof kFixtureJson - 1);
        ASSERT_EQ(g_liveBlocks, 0) << "budget " << n;
    }
    // The richer text gets a wider range, 0 to 1197, in steps of 7 to limit the number of runs to
    // 172.
    for (long n = 0; n < 1200; n += 7) {
        budget = n;
        ExerciseSkeletonTexts(kFixtureAtlas, sizeof kFixtureAtlas - 1, kFeatureJson, sizeof kFeatureJson - 1);
        ASSERT_EQ(g_liveBlocks, 0) << "budget " << n;
    }
}

} // namespace

namespace {

// Joins the items with commas between them and none at the ends, as JSON requires: three items
// that print their index give 0,1,2, and a count of 0 gives an empty string.
std::string Repeat(int count, const std::function<std::string(int)>& item)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + item(i);
    return out;
}

// Texts that would ask for unbounded memory or work, and damage the newer
// parts of the format, are refused with a reason.
TEST(SkeletonHostile, TextsPastTheBoundsAreRefused)
{
    // A line of 2001 bones, root and then c0 to c1999, each the child of the one before. Parents
    // come first in the list.
    const std::string chain = R"({"name": "root"},)" + Repeat(2000, [](int i) { return R"({"name": "c)" + std::to_string(i) + R"(", "parent": ")" + (i ? "c" + std::to_string(i - 1) : std::string("root")) + R"("})"; });
    // 2000 UV numbers make 1000 vertices, and the equally long vertex list gives each a plain x
    // and y without weights.
    const std::string mesh = R"({"type": "mesh", "path": "head", "uvs": [)" + Repeat(2000, [](int) { return std::string("0"); }) + R"(], "triangles": [0, 1, 2], "vertices": [)" +
                             Repeat(2000, [](int) { return std::string("0"); }) + "]}";
    // The error is a part of the expected message, and what names the case in a failure report.
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    // The expansion cases are small as text but large once read: 3000 deform keys over 2000 mesh
    // values, or 3000 draw order keys over 2000 slots, come to six million entries each. A new
    // case must be refused for its own reason before any other, since its message is compared.
    const Case cases[] = {
        {"too many bones", R"({"bones": [{"name": "root"},)" + Repeat(10000, [](int i) { return R"({"name": "b)" + std::to_string(i) + R"(", "parent": "root"})"; }) + "]}", "Too many bones"},
        {"too many constraints", R"({"bones": [{"name": "root"}], "ik": [)" + Repeat(1001, [](int i) { return R"({"name": "k)" + std::to_string(i) + R"(", "bones": ["root"], "target": "root"})"; }) + "]}",
         "Too many constraints"},
        // Each constraint reads the chain's end and moves its start: the chain again every time.
        {"an update list too long", R"({"bones": [)" + chain + R"(], "transform": [)" +
                                        Repeat(100, [](int i) { return R"({"name": "t)" + std::to_string(i) + R"(", "bones": ["c0"], "target": "c1999"})"; }) + "]}",
         "Constraints need too long an update"},
        {"deform keys expanding a large mesh", R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
            "skins": [{"name": "default", "attachments": {"s": {"m": )" + mesh + R"(}}}], "animations": {"a": {"attachments": {"default": {"s": {"m": {"deform": [)" +
                                                    Repeat(3000, [](int) { return std::string("{}"); }) + "]}}}}}}}",
         "Skeleton too large for its text"},
        {"draw order keys expanding many slots", R"({"bones": [{"name": "root"}], "slots": [)" + Repeat(2000, [](int i) { return R"({"name": "s)" + std::to_string(i) + R"(", "bone": "root"})"; }) +
                                                     R"(], "animations": {"a": {"drawOrder": [)" + Repeat(3000, [](int) { return std::string(R"({"offsets": []})"); }) + "]}}}",
         "Skeleton too large for its text"},
        {"a clipping polygon of too many vertices", R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
            "skins": [{"name": "default", "attachments": {"s": {"c": {"type": "clipping", "vertexCount": 300, "vertices": [)" + Repeat(600, [](int) { return std::string("1"); }) + "]}}}}]}",
         "Clipping polygon of too many vertices"},
        {"three IK bones", R"({"bones": [{"name": "root"}, {"name": "a", "parent": "root"}, {"name": "b", "parent": "a"}], "ik": [{"name": "k", "bones": ["root", "a", "b"], "target": "root"}]})",
         "IK bones must be one bone or a parent and its child: k"},
        {"two IK bones not parent and child", R"({"bones": [{"name": "root"}, {"name": "a", "parent": "root"}, {"name": "b", "parent": "root"}], "ik": [{"name": "k", "bones": ["a", "b"], "target": "root"}]})",
         "IK bones must be one bone or a parent and its child: k"},
        {"a constraint bone that is not there", R"({"bones": [{"name": "root"}], "transform": [{"name": "t", "bones": ["nobody"], "target": "root"}]})", "Name not found in t"},
        {"a target that is not there", R"({"bones": [{"name": "root"}], "transform": [{"name": "t", "bones": ["root"], "target": "nobody"}]})", "Transform target not found: t"},
        {"a path target slot that is not there", R"({"bones": [{"name": "root"}], "path": [{"name": "p", "bones": ["root"], "target": "nowhere"}]})", "Path target not found: p"},
        {"an unknown spacing mode", R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}], "path": [{"name": "p", "bones": ["root"], "target": "s", "spacingMode": "wide"}]})",
         "Unknown spacing mode: wide"},
        {"an unknown transform mode", R"({"bones": [{"name": "root", "transform": "sideways"}]})", "Unknown transform mode: sideways"},
        {"linked meshes that only link each other", R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
            "skins": [{"name": "default", "attachments": {"s": {"a": {"type": "linkedmesh", "path": "head", "parent": "b"}, "b": {"type": "linkedmesh", "path": "head", "parent": "a"}}}}]})",
         "Linked meshes without a mesh to share"},
        {"a constraint key for a constraint that is not there", R"({"bones": [{"name": "root"}], "animations": {"a": {"ik": {"nothing": [{}]}}}})", "IK constraint not found: nothing"},
        {"deform keys for an attachment that is not there", R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}], "skins": [{"name": "default"}],
            "animations": {"a": {"attachments": {"default": {"s": {"m": {"deform": [{}]}}}}}}})",
         "Deform attachment not found: m"},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so a failure below carries the name of its own case.
        SCOPED_TRACE(c.what);
        FixtureSkeleton loaded = LoadFixtureSkeleton(c.text.c_str());
        EXPECT_FALSE(loaded.data);
        // Searches for the text instead of comparing it whole, so the message may say more. It is
        // read straight after the load, before another kit call could replace it.
        EXPECT_NE(std::string(spKit_getLastError()).find(c.error), std::string::npos) << spKit_getLastError();
    }
}

} // namespace
