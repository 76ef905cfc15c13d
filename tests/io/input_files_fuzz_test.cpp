// Recorded input is outside input: mutated and cut -playback records, replay
// files and virtual-key sections go through their readers (a mutation loop
// with a fixed seed; the sanitizer build runs it too). Whatever the bytes,
// the state they leave keeps every code, button and slot in range.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "core/ibuffer.h"
#include "core/value.h"
#include "io/input_poll.h"
#include "io/input_replay.h"
#include "io_game.h"
#include "io/input_state.h"
#include "platform/input_event.h"
#include "runner/program_entry.h"

using namespace iotest;
using Bytes = std::vector<uint8_t>;

namespace {

// Flips, overwrites with edge values, cuts or repeats parts of the bytes.
void Mutate(Bytes& b, std::mt19937& rng)
{
    // An empty buffer has no position to choose: rng() % b.size() below would divide by zero. It
    // gets one random byte instead and is done.
    if (b.empty()) {
        b.push_back(uint8_t(rng()));
        return;
    }
    const uint8_t edges[] = {0x00, 0xFF, 0x7F, 0x80, 0x01};
    const int count = 1 + int(rng() % 8);
    for (int i = 0; i < count; ++i) {
        // The position is drawn anew in each round because earlier rounds change the length. It is
        // always below b.size(), so the cut in case 2 takes off at least one byte, and at position
        // 0 it takes all of them.
        const size_t at = rng() % b.size();
        switch (rng() % 5) {
        case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 1: b[at] = edges[rng() % 5]; break;
        case 2: b.resize(at); break;
        case 3: b.insert(b.begin() + long(at), b.begin(), b.begin() + long(std::min(b.size(), size_t(64)))); break;
        default: b[at] = uint8_t(rng()); break;
        }
        // A cut at position 0 leaves nothing for the next round's modulo. The buffer goes back
        // empty, so callers must be ready for zero bytes.
        if (b.empty()) return;
    }
}

// The frame side's codes, buttons and flags are all in their ranges.
void ExpectStateInRange()
{
    const InputState& s = Input_State();
    const InputFrameSide& f = s.frame;
    EXPECT_TRUE(f.key >= 0 && f.key < kInputKeys);
    EXPECT_TRUE(f.lastKey >= 0 && f.lastKey < kInputKeys);
    for (int32_t d = 0; d < kInputDevices; ++d) {
        // The upper bound is included here, unlike the key codes above: kInputMouseButtons itself
        // is an accepted button number.
        EXPECT_TRUE(f.mouseButton[d] >= 0 && f.mouseButton[d] <= kInputMouseButtons);
        EXPECT_TRUE(f.mouseLastButton[d] >= 0 && f.mouseLastButton[d] <= kInputMouseButtons);
    }
    // The OR stays at 0 or 1 only if all three flags do. A stray 2 in keyPressed next to a keyDown
    // of 1 gives 3 and fails.
    for (int32_t k = 0; k < kInputKeys; ++k) EXPECT_LE(f.keyDown[k] | f.keyPressed[k] | f.keyReleased[k], 1);
    EXPECT_EQ(f.text[kInputTextCells - 1], 0u);
    EXPECT_TRUE(s.textLength >= 0 && s.textLength < kInputTextCells);
}

// compressBound gives the worst-case size, so the output has room for any input, and size then
// comes back as the real length to which the vector is cut. An empty input still makes a small
// valid stream.
Bytes Compress(const Bytes& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    compress(out.data(), &size, raw.data(), uLong(raw.size()));
    out.resize(size);
    return out;
}

// The output is limited to 1 << 20 = 1048576 bytes. A longer or damaged stream gives an empty
// vector, which the caller must check for.
Bytes Inflate(const Bytes& packed)
{
    Bytes out(1 << 20);
    uLongf size = uLongf(out.size());
    if (uncompress(out.data(), &size, packed.data(), uLong(packed.size())) != Z_OK) return {};
    out.resize(size);
    return out;
}

} // namespace

TEST(InputFilesFuzz, MutatedFrameRecords)
{
    std::mt19937 rng(20817);
    Bytes record(kInputRecordBytes);
    Input_Reset();
    Input_State().frame.key = 65;
    IO_WriteRecord(record.data());
    for (int i = 0; i < 2000; ++i) {
        Bytes b = record;
        // IO_ReadRecord takes a pointer and no length, so here bytes are overwritten but the
        // record is never cut. Positions can repeat, so at most 64 bytes differ from the start
        // record.
        for (size_t j = 0; j < 64; ++j) b[rng() % b.size()] = uint8_t(rng());
        b.resize(kInputRecordBytes);
        IO_ReadRecord(b.data());
        // The state is not reset between rounds: each record is read over what the one before
        // left, and the ranges must hold through the whole chain.
        ExpectStateInRange();
        if (HasFailure()) break;
    }
}

TEST(InputFilesFuzz, MutatedAndCutPlaybackFiles)
{
    runner_test::TempFolder files;
    const std::string file = files / "input.rec";
    {
        GameRun run;
        ASSERT_TRUE(run.Start("-record \"" + file + "\""));
        run.Post(InputEvent_Key(true, 'A', false));
        run.Post(InputEvent_Button(true, 1, 4, 4));
        run.Frames(3);
    }
    const std::string text = runner_test::ReadFile(file);
    const Bytes valid(text.begin(), text.end());
    std::mt19937 rng(853);
    for (int i = 0; i < 12; ++i) {
        Bytes b = valid;
        Mutate(b, rng);
        runner_test::WriteFile(file, std::string(b.begin(), b.end()));
        // The playback file is named by a start argument, so each round needs a game of its own.
        // The start must succeed even when the mutation left the file empty.
        GameRun run;
        ASSERT_TRUE(run.Start("-playback \"" + file + "\""));
        // Three frames were recorded, so a fourth takes a file of unchanged length past its end.
        run.Frames(4);
        ExpectStateInRange();
    }
}

TEST(InputFilesFuzz, MutatedReplayFiles)
{
    Bytes packed;
    {
        GameRun run;
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(InputReplay_StartRecording(kReplayAllDevices | kReplayKeyboard));
        run.Post(InputEvent_Key(true, 'A', false));
        run.Post(InputEvent_Button(true, 1, 4, 4));
        run.Frames(3);
        ASSERT_TRUE(InputReplay_Save("fuzz.rpl"));
        const std::string text = runner_test::ReadFile(std::string(Platform_GetSavePrefix()) + "fuzz.rpl");
        packed.assign(text.begin(), text.end());
    }
    const Bytes raw = Inflate(packed);
    ASSERT_FALSE(raw.empty());
    GameRun run;
    ASSERT_TRUE(run.Start());
    std::mt19937 rng(4096);
    for (int i = 0; i < 150; ++i) {
        // Half the time the compressed bytes, half the time the stream itself.
        Bytes b = (i & 1) ? raw : packed;
        Mutate(b, rng);
        // Packing after the mutation gives the damaged stream a correct zlib checksum, so it gets
        // through decompression and reaches the replay reader. Damaged packed bytes mostly stop at
        // decompression.
        if (i & 1) b = Compress(b);
        InputReplay_Reset();
        // A refused load is a good outcome too: then no frame runs, but the state is still checked
        // below.
        if (InputReplay_LoadBytes(b.data(), b.size()) && InputReplay_StartPlayback()) run.Frames(4);
        ExpectStateInRange();
        if (HasFailure()) break;
    }
    InputReplay_Reset();
}

TEST(InputFilesFuzz, MutatedVirtualKeySections)
{
    Input_Reset();
    for (int32_t i = 0; i < 40; ++i) {
        VirtualKey& k = *VirtualKey_At(i);
        // Every third slot gets 0 and 1 in the last two fields, the others a code and 0: slot 3
        // ends in 0, 1 and slot 4 in 69, 0. The saved section thus carries both kinds.
        k = VirtualKey{kVirtualKeyInUse, uint16_t(i), 0, 0, 100, 100, 100, 100, {0, 0}, i % 3 ? 65 + i : 0, i % 3 ? 0 : 1};
    }
    IBuffer saved(64, BUFFER_GROW, 1);
    ASSERT_TRUE(IO_SaveVirtualKeys(&saved));
    const Bytes valid(saved.data, saved.data + saved.usedSize);
    std::mt19937 rng(128);
    for (int i = 0; i < 1500; ++i) {
        Bytes b = valid;
        Mutate(b, rng);
        // The extra byte keeps the requested size above zero when the mutation left nothing.
        // usedSize below gives the true length, which is where the section ends for the reader.
        IBuffer buffer(int32_t(b.size() + 1), BUFFER_FIXED, 1);
        std::copy(b.begin(), b.end(), buffer.data);
        buffer.usedSize = int32_t(b.size());
        IO_LoadVirtualKeys(&buffer);
        // The loader may accept or refuse the bytes, but each slot must still hold its own index,
        // also beyond the 40 that were filled.
        for (int32_t s = 0; s < kVirtualKeyCount; ++s) ASSERT_EQ(VirtualKey_At(s)->slot, s);
        // Every pointer over every key: codes and buttons out of range are skipped.
        for (PointerSlot& p : Input_State().slotsPrevTurn) p = PointerSlot{kPointerJustDown, 50, 50, 1};
        IO_UpdateVirtualKeys();
        ExpectStateInRange();
        if (HasFailure()) break;
    }
    // A wrong tag or a count above the slots changes nothing.
    for (const int32_t bad : {0, 1}) {
        IBuffer b(64, BUFFER_GROW, 1);
        RValue v{};
        // The first pass writes 7 in place of the tag. The second writes the right tag, so only
        // the count of 129 is left as a reason to refuse.
        RValue_InitReal(&v, bad ? kVirtualKeySectionTag : 7);
        b.Write(DT_S32, &v);
        RValue_InitReal(&v, 129);
        b.Write(DT_S32, &v);
        // The writes leave the position behind the two values, so it goes back to the start for
        // the loader to read them.
        b.Seek(0, 0);
        const VirtualKey before = *VirtualKey_At(0);
        EXPECT_FALSE(IO_LoadVirtualKeys(&b));
        EXPECT_EQ(std::memcmp(&before, VirtualKey_At(0), sizeof before), 0);
    }
    Input_Reset();
}
