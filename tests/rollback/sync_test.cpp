// The saved-frame ring, the state checksum, the rollback log and its assertion.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/backend.h"
#include "platform/backend_headless.h"

#include "rollback/rollback_log.h"
#include "rollback/session_listener.h"
#include "rollback/state_checksum.h"
#include "rollback/sync.h"

namespace
{

// Copies unit the given number of times, then appends tail once. The tail is how a case gets an
// odd length: Repeat({0xFF, 0x7F}, 720, {0x05}) gives 720 little-endian words and one byte more,
// 1441 bytes.
std::vector<uint8_t> Repeat(std::vector<uint8_t> unit, int times, std::vector<uint8_t> tail = {})
{
    std::vector<uint8_t> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

TEST(StateChecksumTest, KnownVectorsIncludingOddLengthsAndSumsPast2To31)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t expected;
    };
    // The short cases can be followed by hand through WordByWordChecksum. For "one byte", a
    // becomes 0xFFFF + 0x61 = 0x10060 and b becomes 0xFFFF + 0x10060 = 0x2005F; folding gives 0x61
    // for both, hence 0x00610061. The longer cases sit on the block edges: 720 bytes are exactly
    // one block of 360 words, 721 add the odd byte, and 720 words are two blocks.
    const Case cases[] = {
        {"empty", {}, 0xFFFFFFFFu},
        {"abc", {0x61, 0x62, 0x63}, 0xC52562C4u},
        {"one negative word", {0x00, 0x80}, 0x7FFF7FFFu},
        {"one byte", {0x61}, 0x00610061u},
        {"720 zero bytes", std::vector<uint8_t>(720, 0), 0xFFFFFFFFu},
        {"360 most negative words", Repeat({0x00, 0x80}, 360), 0x8115FF4Bu},
        {"721 bytes 0xff", std::vector<uint8_t>(721, 0xFF), 0x01C2FF96u},
        // b passes 2^31 inside the first block: the sums wrap.
        {"720 words 0x7fff", Repeat({0xFF, 0x7F}, 720), 0x0508FE97u},
        {"720 words 0x7fff and one byte", Repeat({0xFF, 0x7F}, 720, {0x05}), 0x03A5FE9Cu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StateChecksum(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.expected) << c.name;
    // A null pointer is valid input as long as the length is 0, and gives the same value as an
    // empty vector.
    EXPECT_EQ(StateChecksum(nullptr, 0), 0xFFFFFFFFu);
}

// The checksum word by word, as its definition reads: the block sums must
// agree with it at every length (whole and partial steps, blocks, the odd byte).
uint32_t WordByWordChecksum(const std::vector<uint8_t>& bytes)
{
    // Adds the upper half to the lower half, with the upper half taken as signed. This matters
    // once a sum has passed 2^31: after 360 words of 0x7FFF, b is 0x805200C3, so the fold adds
    // -32686 to 195 and leaves 0xFFFF8115. A logical shift would give a different sum.
    auto fold = [](uint32_t s) { return (s & 0xFFFFu) + static_cast<uint32_t>(static_cast<int32_t>(s) >> 16); };
    uint32_t a = 0xFFFF, b = 0xFFFF;
    const size_t words = bytes.size() / 2;
    for (size_t i = 0; i < words; ++i) {
        // Two bytes form a little-endian word that is sign-extended before it is added, so 0x00
        // 0x80 counts as -32768. The addition itself is unsigned, where wrapping is well defined.
        a += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8))));
        b += a;
        // Both sums are folded after each 360 words and once more after the last word. When the
        // last word also ends a block the fold still happens just once, and with no whole words it
        // does not happen at all.
        if ((i + 1) % 360 == 0 || i + 1 == words) {
            a = fold(a);
            b = fold(b);
        }
    }
    // The odd last byte is added unsigned, after the final fold of the word loop, so 0x80 here
    // adds 128 and is not sign-extended.
    if (bytes.size() & 1) {
        a += bytes.back();
        b += a;
    }
    // The upper half of the result is the sum of b's two halves modulo 2^16, the lower half is a
    // folded. With b = 0x2005F that is 0x00020000 + 0x005F0000 = 0x00610000.
    return ((b & 0xFFFF0000u) + (b << 16)) | fold(a);
}

TEST(StateChecksumTest, AgreesWithTheWordByWordSumAtEveryLength)
{
    // 2200 bytes are 1100 words, enough for three whole blocks of 360 and a partial one of 20.
    std::vector<uint8_t> bytes(2200);
    uint32_t seed = 7;
    for (uint8_t& v : bytes) {
        // A linear congruential generator with a fixed seed gives the same bytes on each run, so a
        // failing length can be reproduced. The byte is taken from bit 16 upwards because the
        // lowest bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        v = static_cast<uint8_t>(seed >> 16);
    }
    // Both step widths, and the one StateChecksum picks; a start off the
    // vectors' alignment too.
    for (size_t n = 0; n <= bytes.size(); ++n) {
        // The prefix is copied into a vector of exactly n bytes, so a read beyond the given size
        // leaves the vector's elements instead of quietly picking up the next bytes of the
        // sequence.
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        const uint32_t expected = WordByWordChecksum(part);
        const auto size = static_cast<int32_t>(n);
        ASSERT_EQ(StateChecksum(part.data(), size), expected) << n;
        ASSERT_EQ(StateChecksumWith(part.data(), size, false), expected) << n;
        ASSERT_EQ(StateChecksumWith(part.data(), size, true), expected) << n;
        if (n > 0) {
            // The expected value comes from a copy that starts at the second byte, while the
            // checksum under test reads the same bytes in place at the shifted address.
            const std::vector<uint8_t> tail(part.begin() + 1, part.end());
            ASSERT_EQ(StateChecksumWith(part.data() + 1, size - 1, true), WordByWordChecksum(tail)) << n;
        }
    }
    // Words alternate between -32768 and 32767, the two ends of the range, over 2000 words, and
    // the closing 0x80 checks that the odd byte stays unsigned.
    const std::vector<uint8_t> extremes = Repeat({0x00, 0x80, 0xFF, 0x7F}, 1000, {0x80});
    const auto size = static_cast<int32_t>(extremes.size());
    EXPECT_EQ(StateChecksum(extremes.data(), size), WordByWordChecksum(extremes));
    EXPECT_EQ(StateChecksumWith(extremes.data(), size, false), WordByWordChecksum(extremes));
    EXPECT_EQ(StateChecksumWith(extremes.data(), size, true), WordByWordChecksum(extremes));
}

// A game whose state is its frame number, 4 bytes; or nothing at all.
class FrameListener : public SessionListener
{
  public:
    bool produceNothing = false;
    int32_t frame = 0;
    // Stays -1 until LoadState has run, so a test can tell a restored frame 0 from no restore.
    int32_t loaded = -1;
    bool SaveState(std::vector<uint8_t>& state, std::vector<uint8_t>& extra) override
    {
        // Returns before touching either vector; the ring then has to record a frame without a
        // block.
        if (produceNothing) return false;
        state.resize(4);
        std::memcpy(state.data(), &frame, 4);
        extra.assign(1, 0xEE);
        return true;
    }
    bool LoadState(const uint8_t* state, int32_t size, const uint8_t* extra, int32_t extraSize) override
    {
        // The sizes and the marker byte must come back as SaveState wrote them, which shows that
        // the ring keeps the state and the extra block apart.
        EXPECT_EQ(size, 4);
        EXPECT_EQ(extraSize, 1);
        EXPECT_EQ(extra[0], 0xEE);
        std::memcpy(&loaded, state, 4);
        return true;
    }
    bool LogState(const char*, const uint8_t*, int32_t) override { return false; }
    bool CompareStates(const uint8_t*, int32_t, const uint8_t*, int32_t) override { return true; }
    bool RunFrame() override { return true; }
    bool OnEvent(const SessionEvent&) override { return true; }
    bool CompressState(const uint8_t*, int32_t, std::vector<uint8_t>&) override { return false; }
    bool DecompressState(const uint8_t*, int32_t, std::vector<uint8_t>&) override { return false; }
    bool IsReady() override { return true; }
};

class SyncRingTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // In this style the child process of a death test starts the test program again and runs
        // the test from its beginning, so SetUp and CaptureThrough rebuild the ring there before
        // the fatal call.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ring.Configure(SyncConfig{&game, 0, 0});
    }
    // Frames 0 to last captured, the game's state following the count.
    void CaptureThrough(int32_t last)
    {
        game.frame = 0;
        ring.CaptureFrame();
        // StepFrame advances the count and saves, so the game must already carry the number of the
        // frame about to be reached. With last = 0 only the first capture is made.
        while (ring.FrameCount() < last) {
            game.frame = ring.FrameCount() + 1;
            ring.StepFrame();
        }
    }
    // Declared before the ring, which is given its address, so it is destroyed after the ring.
    FrameListener game;
    Sync ring;
};

TEST_F(SyncRingTest, ThirtyOneFramesLeaveTheLast22AndRestoreThoseStillHeld)
{
    CaptureThrough(30);
    for (int32_t e = 0; e < kSyncRingFrames; ++e) {
        // Frames 0 to 30 are 31 captures for 22 entries. Frames 22 to 30 have wrapped onto entries
        // 0 to 8 (30 - 22 = 8), while entries 9 to 21 keep their first frame, which makes 9 the
        // oldest frame that can be restored.
        const int32_t expected = e <= 8 ? e + 22 : e;
        EXPECT_EQ(ring.Entry(e).frame, expected) << e;
        EXPECT_EQ(ring.Entry(e).checksum, StateChecksum(ring.Entry(e).state.data(), 4)) << e;
    }
    EXPECT_EQ(ring.LastSavedFrame().frame, 30);
    ring.RestoreFrame(9);
    EXPECT_EQ(game.loaded, 9);
    EXPECT_EQ(ring.FrameCount(), 9);
    EXPECT_EQ(ring.LastSavedFrame().frame, 9);
    // The next step replaces frame 10's entry.
    game.frame = 77;
    // The game's state says 77 here, yet the entry must be numbered 10: the number comes from the
    // ring's own count, which the restore set back to 9.
    ring.StepFrame();
    EXPECT_EQ(ring.Entry(10).frame, 10);
    EXPECT_EQ(ring.LastSavedFrame().checksum, StateChecksum(ring.Entry(10).state.data(), 4));
}

TEST_F(SyncRingTest, RestoringAFrameNotInTheRingEndsTheProcessWithCode3)
{
    CaptureThrough(30);
    // Frame 8 maps to entry 8, which frame 30 has taken over, so the frame numbers differ.
    EXPECT_EXIT(ring.RestoreFrame(8), ::testing::ExitedWithCode(3),
                "Assertion: state->frame == frame @ .*sync.cpp:[0-9]+ \\(pid:[0-9]+\\)");
    Sync fresh;
    fresh.Configure(SyncConfig{&game, 0, 0});
    // An entry that was never saved has frame 0 and no block, so asking for frame 0 passes the
    // frame comparison and stops at the block check. Frame 1 already fails the comparison, which
    // comes first.
    EXPECT_EXIT(fresh.RestoreFrame(0), ::testing::ExitedWithCode(3), "Assertion: state->state && state->state_size");
    EXPECT_EXIT(fresh.RestoreFrame(1), ::testing::ExitedWithCode(3), "Assertion: state->frame == frame");
}

// A backend whose message box says on standard error what it showed.
class BoxReporter : public HeadlessBackend {
public:
    BoxReporter() : HeadlessBackend(true) {}
    int MessageBox(const std::string& text, const std::string& caption) override
    {
        // The death test matches its pattern against the child's standard error, so the box text
        // has to go there to be seen.
        std::fprintf(stderr, "box [%s] %s\n", caption.c_str(), text.c_str());
        return kMessageBoxOk;
    }
};

TEST_F(SyncRingTest, AnAssertionShowsItsBoxBeforeTheProcessEnds)
{
    CaptureThrough(30);
    EXPECT_EXIT(
        {
            Backend_Install(std::make_unique<BoxReporter>());
            ring.RestoreFrame(8);
        },
        ::testing::ExitedWithCode(3), "box \\[Rollback Assertion Failed\\] Assertion: state->frame == frame @ ");
}

TEST_F(SyncRingTest, ASaveWithoutABlockLeavesAnEmptyEntryThatCannotBeRestored)
{
    CaptureThrough(5);
    // From here SaveState returns false, but the step still counts and the entry still takes its
    // frame number.
    game.produceNothing = true;
    ring.StepFrame();
    EXPECT_EQ(ring.FrameCount(), 6);
    EXPECT_EQ(ring.LastSavedFrame().frame, 6);
    EXPECT_TRUE(ring.LastSavedFrame().state.empty());
    EXPECT_TRUE(ring.LastSavedFrame().extra.empty());
    // The checksum of zero bytes, the same value as the "empty" case of the checksum test.
    EXPECT_EQ(ring.LastSavedFrame().checksum, 0xFFFFFFFFu);
    // Entry 6 does carry frame 6, so it is the missing block that stops the restore.
    EXPECT_EXIT(ring.RestoreFrame(6), ::testing::ExitedWithCode(3), "state->state && state->state_size");
}

// ---- the log -------------------------------------------------------------------------------------

struct LogEnv {
    // Null stands for a variable that is not set, which is a different case from an empty string.
    const char* log = nullptr;
    const char* file = nullptr;
};
// Kept at namespace scope because the logger gets plain function pointers, which cannot carry a
// test's own data.
LogEnv s_env;
uint32_t s_now = 0;
const char* TestEnv(const char* name)
{
    return std::strcmp(name, "rollback_log") == 0 ? s_env.log : s_env.file;
}
uint32_t TestClock()
{
    return s_now;
}

std::string Logged(RollbackLogger& logger, std::FILE* out, const char* format, ...)
{
    // Starting at 0 makes the position after Logv equal to the length of what this call wrote.
    // Older text may remain beyond it but is not read back.
    std::rewind(out);
    va_list args;
    va_start(args, format);
    logger.Logv(format, args);
    va_end(args);
    const long end = std::ftell(out);
    // Going from writing to reading on one stream needs a repositioning call in between, as well
    // as the return to the start.
    std::rewind(out);
    std::string text(static_cast<size_t>(end > 0 ? end : 0), '\0');
    if (end > 0 && std::fread(text.data(), 1, text.size(), out) != text.size()) text.clear();
    return text;
}

TEST(RollbackLogTest, TheSwitchDecidesAndTheFileSwitchAloneDoesNothing)
{
    struct Case {
        const char* log;
        bool on;
    };
    // The word "true" counts in any letter case but must be the whole text, so "truer" is off.
    // Otherwise a leading number decides: "2" and " -1x" are nonzero and turn the log on, while
    // "0" and "yes" do not.
    const Case cases[] = {{nullptr, false}, {"", false}, {"TRUE", true}, {"tRuE", true}, {"2", true},
                          {" -1x", true},   {"0", false}, {"false", false}, {"yes", false}, {"truer", false}};
    for (const Case& c : cases) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        // With the log off the file switch must not be consulted (no file made).
        s_env = LogEnv{c.log, c.on ? nullptr : "1"};
        RollbackLogger logger(&TestEnv, &TestClock, out);
        EXPECT_EQ(logger.Enabled(), c.on) << (c.log ? c.log : "(unset)");
        EXPECT_EQ(!Logged(logger, out, "x\n").empty(), c.on) << (c.log ? c.log : "(unset)");
        std::fclose(out);
    }
}

TEST(RollbackLogTest, ThePrefixCountsFromTheFirstLine)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    s_env = LogEnv{"1", nullptr};
    s_now = 5000;
    RollbackLogger logger(&TestEnv, &TestClock, out);
    EXPECT_EQ(Logged(logger, out, "frame %d\n", 3), "0.000 : frame 3\n");
    // The clock counts milliseconds and the first line went out at 5000, so 6234 - 5000 = 1234 is
    // printed as 1.234.
    s_now = 6234;
    EXPECT_EQ(Logged(logger, out, "again\n"), "1.234 : again\n");
    std::fclose(out);
}

} // namespace
