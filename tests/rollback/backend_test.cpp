// The two local backends against a toy game that records what they ask of it:
// handles, result codes, input combining, start and preferences, confirmed
// frames, and the sync test's verification of every frame.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rollback/single_player_backend.h"
#include "rollback/state_checksum.h"
#include "rollback/sync_test_backend.h"

namespace
{

// A deterministic game: each player's position moves by its input's low bits,
// and a generator of its own advances every frame. With `leak` it also adds a
// counter kept outside the saved state, so re-simulation differs.
class ToyGame : public SessionListener
{
  public:
    // Frame calls through this pointer, so it must be set before the first frame, by Make or by
    // the test itself.
    Backend* backend = nullptr;
    int32_t players = 1;
    int32_t inputSize = 1;
    bool leak = false;
    // The state: the frame, the positions, the generator.
    int32_t frame = 0;
    std::vector<int32_t> positions;
    uint32_t generator = 7;
    // Left out of SaveState, so loading a state doesn't wind it back.
    int32_t outside = 0;
    // What the backend asked.
    std::vector<SessionEvent> events;
    std::vector<std::string> logged;
    int32_t compares = 0;
    // Counts only the frames the backend asks for through RunFrame, whereas framesRun counts those
    // the test starts as well.
    int32_t runFrames = 0;
    int32_t framesRun = 0;
    std::vector<int32_t> loadedFrames;
    std::vector<uint8_t> lastInputs;

    ToyGame(int32_t playerCount, int32_t bytes) : players(playerCount), inputSize(bytes), positions(playerCount) {}

    // The frame is at byte 0, the generator at 4 and the positions from 8 on, so two players take
    // 16 bytes. LoadState must read the same layout.
    bool SaveState(std::vector<uint8_t>& state, std::vector<uint8_t>&) override
    {
        state.resize(sizeof(int32_t) * (2 + positions.size()));
        std::memcpy(state.data(), &frame, 4);
        std::memcpy(state.data() + 4, &generator, 4);
        std::memcpy(state.data() + 8, positions.data(), 4 * positions.size());
        return true;
    }
    // Copies into the existing positions, which works because the player count never changes after
    // construction. The frame noted in loadedFrames is the one just restored.
    bool LoadState(const uint8_t* state, int32_t size, const uint8_t*, int32_t) override
    {
        EXPECT_EQ(size, static_cast<int32_t>(sizeof(int32_t) * (2 + positions.size())));
        std::memcpy(&frame, state, 4);
        std::memcpy(&generator, state + 4, 4);
        std::memcpy(positions.data(), state + 8, 4 * positions.size());
        loadedFrames.push_back(frame);
        return true;
    }
    // Answers false, and the leak test below shows that the session goes on all the same.
    bool LogState(const char* label, const uint8_t*, int32_t) override
    {
        logged.emplace_back(label);
        return false;
    }
    bool CompareStates(const uint8_t*, int32_t, const uint8_t*, int32_t) override
    {
        ++compares;
        return true;
    }
    // A re-simulated frame takes the same path as a normal one, so it fetches its inputs again,
    // overwrites lastInputs and ends with EndFrame.
    bool RunFrame() override
    {
        ++runFrames;
        Frame();
        return true;
    }
    bool OnEvent(const SessionEvent& event) override
    {
        events.push_back(event);
        return true;
    }
    // What only a networked backend asks for.
    bool CompressState(const uint8_t*, int32_t, std::vector<uint8_t>&) override { return false; }
    bool DecompressState(const uint8_t*, int32_t, std::vector<uint8_t>&) override { return false; }
    bool IsReady() override { return true; }

    // One game frame as the frame step runs it.
    void Frame()
    {
        ++framesRun;
        // Filled with a marker so that a byte the backend fails to write shows up as 0xCD instead
        // of passing for an empty input.
        lastInputs.assign(static_cast<size_t>(players * inputSize), 0xCD);
        // Starts at -1 so that the check for 0 proves the backend wrote it.
        int32_t flags = -1;
        EXPECT_EQ(backend->GetFrameInputs(lastInputs.data(), players * inputSize, flags), kRollbackOk);
        EXPECT_EQ(flags, 0);
        // Unsigned arithmetic wraps at 2^32, so the sequence is the same on each run from the same
        // state.
        generator = generator * 69069u + 1u;
        // Only the first byte of a player's input counts. Its low two bits and the generator's top
        // two give 0 to 3 each, so a position grows by 0 to 6 per frame.
        for (int32_t p = 0; p < players; ++p)
            positions[static_cast<size_t>(p)] += (lastInputs[static_cast<size_t>(p * inputSize)] & 3) +
                                                 static_cast<int32_t>(generator >> 30);
        // The counter rises on re-simulation too: if the first run of a frame adds 2, its repeat
        // adds 3 and the states differ.
        if (leak) positions[0] += ++outside;
        // Raised before EndFrame, so a state saved at the end of frame 0 carries the number 1.
        ++frame;
        backend->EndFrame();
    }
    int32_t CountEvents(int32_t code) const
    {
        int32_t n = 0;
        for (const SessionEvent& e : events) n += e.code == code;
        return n;
    }
};

enum class Kind { Single, Sync };

// Also points the game at the new backend. The backend works on the game by reference, so the game
// must be declared first to outlive it.
std::unique_ptr<Backend> Make(Kind kind, ToyGame& game, bool manualStart = false, bool prefs = false)
{
    std::unique_ptr<Backend> backend;
    if (kind == Kind::Single)
        backend = std::make_unique<SinglePlayerBackend>(game, manualStart, prefs);
    else
        backend = std::make_unique<SyncTestBackend>(game, game.players, game.inputSize, manualStart, prefs);
    game.backend = backend.get();
    return backend;
}

// Player numbers count from 1 and handles from 0, so number 3 of three gives handle 2. The handle
// starts at -7, and a refused number must leave it so.
TEST(RollbackBackendTest, PlayerNumbersGiveHandlesOrCode3)
{
    struct Case {
        Kind kind;
        int32_t players;
        int32_t number;
        int32_t code;
        int32_t handle;
    };
    const Case cases[] = {{Kind::Single, 1, 1, kRollbackOk, 0},        {Kind::Single, 1, 0, kRollbackBadPlayer, -7},
                          {Kind::Single, 1, 2, kRollbackBadPlayer, -7}, {Kind::Sync, 3, 1, kRollbackOk, 0},
                          {Kind::Sync, 3, 2, kRollbackOk, 1},           {Kind::Sync, 3, 3, kRollbackOk, 2},
                          {Kind::Sync, 3, 4, kRollbackBadPlayer, -7},   {Kind::Sync, 3, 0, kRollbackBadPlayer, -7}};
    for (const Case& c : cases) {
        ToyGame game(c.players, 1);
        auto backend = Make(c.kind, game);
        int32_t handle = -7;
        EXPECT_EQ(backend->RegisterPlayer(RollbackPlayerDesc{0, c.number}, handle), c.code) << c.number;
        EXPECT_EQ(handle, c.handle) << c.number;
    }
}

TEST(RollbackBackendTest, InputIsRefusedBeforeRunningThenCombinedForOneFrame)
{
    for (Kind kind : {Kind::Single, Kind::Sync}) {
        ToyGame game(1, 2);
        auto backend = Make(kind, game);
        const uint8_t one[2] = {0x01, 0x10};
        const uint8_t two[2] = {0x02, 0x00};
        // Input is refused until the first Poll has raised the running event.
        EXPECT_EQ(backend->SubmitLocalInput(0, one, 2), kRollbackNotRunning);
        EXPECT_EQ(backend->Poll(), kRollbackOk);
        EXPECT_EQ(game.CountEvents(kEventRunning), 1);
        EXPECT_EQ(backend->SubmitLocalInput(0, one, 2), kRollbackOk);
        EXPECT_EQ(backend->SubmitLocalInput(0, two, 2), kRollbackOk);
        game.Frame();
        // Two submissions for one frame are combined by OR, byte by byte: 0x01 with 0x02 gives
        // 0x03, and 0x10 with 0x00 stays 0x10.
        EXPECT_EQ(game.lastInputs, (std::vector<uint8_t>{0x03, 0x10}));
        // Nothing was submitted for this frame; zeros show that the combined input was used up by
        // the frame before.
        game.Frame();
        EXPECT_EQ(game.lastInputs, (std::vector<uint8_t>{0x00, 0x00}));
        backend->Poll();
        EXPECT_EQ(game.CountEvents(kEventRunning), 1);
    }
}

TEST(RollbackBackendTest, ManualStartWaitsForStartGameAndPreferencesForTheirBlock)
{
    for (Kind kind : {Kind::Single, Kind::Sync}) {
        ToyGame game(1, 1);
        auto manual = Make(kind, game, true, false);
        manual->Poll();
        EXPECT_EQ(game.CountEvents(kEventRunning), 0);
        EXPECT_EQ(manual->SetPlayerPrefs(nullptr, 0), kRollbackRefused); // not wanted
        EXPECT_EQ(manual->StartGame(), kRollbackOk);
        // Polled twice to show that the running event comes once and not with each Poll.
        manual->Poll();
        manual->Poll();
        EXPECT_EQ(game.CountEvents(kEventRunning), 1);

        ToyGame prefsGame(1, 1);
        auto prefs = Make(kind, prefsGame, false, true);
        // One byte over the 800 that are accepted, so the same block serves for both sides of the
        // limit.
        const std::vector<uint8_t> block(801, 0x5A);
        prefs->Poll();
        EXPECT_EQ(prefsGame.CountEvents(kEventRunning), 0);
        // While the preferences are outstanding, StartGame is refused and Poll doesn't start the
        // session either.
        EXPECT_EQ(prefs->StartGame(), kRollbackRefused);
        EXPECT_EQ(prefs->SetPlayerPrefs(block.data(), 801), kRollbackPrefsTooLong);
        // The block that was too long must not have raised an event.
        EXPECT_TRUE(prefsGame.events.empty());
        EXPECT_EQ(prefs->SetPlayerPrefs(block.data(), 800), kRollbackOk);
        ASSERT_EQ(prefsGame.events.size(), 1u);
        EXPECT_EQ(prefsGame.events[0].code, kEventPrefsSet);
        EXPECT_EQ(prefsGame.events[0].player, 0);
        EXPECT_EQ(prefsGame.events[0].value, 800);
        EXPECT_EQ(prefsGame.events[0].payload[799], 0x5A);
        EXPECT_EQ(prefs->StartGame(), kRollbackOk);
        prefs->Poll();
        EXPECT_EQ(prefsGame.CountEvents(kEventRunning), 1);
        // Ten bytes would fit; the refusal comes from the session already running.
        EXPECT_EQ(prefs->SetPlayerPrefs(block.data(), 10), kRollbackRefused); // running
    }
}

TEST(RollbackBackendTest, PreferencesOfAnotherPlayerAndOperationsTheBackendLacks)
{
    ToyGame game(2, 1);
    // game.backend stays null in this test, which works because no frame is run.
    SyncTestBackend sync(game, 2, 1, false, true);
    const uint8_t prefs[3] = {1, 2, 3};
    EXPECT_EQ(sync.SetPlayerPrefsOf(prefs, 3, 1), kRollbackOk);
    ASSERT_EQ(game.events.size(), 1u);
    EXPECT_EQ(game.events[0].player, 1);
    EXPECT_EQ(game.events[0].value, 3);
    EXPECT_EQ(sync.SetInputFrameDelay(2), kRollbackUnsupported);
    EXPECT_EQ(sync.SetExtraLatency(2), kRollbackUnsupported);
    SinglePlayerBackend single(game, false, true);
    EXPECT_EQ(single.SetPlayerPrefsOf(prefs, 3, 0), kRollbackUnsupported);
    EXPECT_EQ(single.SetRandomInput(false), kRollbackUnsupported);
    EXPECT_EQ(single.SyncOnFrame(0), kRollbackOk);
}

TEST(RollbackBackendTest, ChatRaisesEvent1013WithTheTextCutAndTerminated)
{
    ToyGame game(1, 1);
    auto backend = Make(Kind::Sync, game);
    // Longer than a chat event holds: the text is cut to 127 characters, followed by the
    // terminator.
    const std::string longText(300, 'q');
    EXPECT_EQ(backend->SendChat("hello", -1), kRollbackOk);
    EXPECT_EQ(backend->SendChat(longText.c_str(), 2), kRollbackOk);
    ASSERT_EQ(game.events.size(), 2u);
    EXPECT_EQ(game.events[0].code, kEventChat);
    EXPECT_EQ(game.events[0].value, -1);
    EXPECT_STREQ(reinterpret_cast<const char*>(game.events[0].payload), "hello");
    EXPECT_EQ(game.events[1].value, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(game.events[1].payload)), std::string(127, 'q'));
}

TEST(RollbackBackendTest, ConfirmedFramesOfBothBackends)
{
    ToyGame single(1, 1);
    auto one = Make(Kind::Single, single);
    one->Poll();
    // The single-player backend answers -1 until a frame has ended, while the sync test backend
    // below answers 0 from the start.
    EXPECT_EQ(one->GetConfirmedFrame(), -1);
    for (int32_t n = 0; n < 3; ++n) single.Frame();
    EXPECT_EQ(one->GetConfirmedFrame(), 2); // after the end of frame 2

    ToyGame sync(2, 1);
    auto two = Make(Kind::Sync, sync);
    two->Poll();
    EXPECT_EQ(two->GetConfirmedFrame(), 0);
    sync.Frame();
    EXPECT_EQ(two->GetConfirmedFrame(), 0);
    for (int32_t n = 0; n < 4; ++n) sync.Frame();
    // Five frames, 0 to 4, have run by now, and the last of them is the confirmed one.
    EXPECT_EQ(two->GetConfirmedFrame(), 4);
}

TEST(RollbackBackendTest, RandomInputFeedsEveryPlayerButTheFirstTheLowBytesOfTheProcesssRand)
{
    std::srand(11);
    std::vector<uint8_t> expected;
    for (int32_t i = 0; i < 16; ++i) expected.push_back(static_cast<uint8_t>(std::rand() & 0xFF));
    // Seeding again rewinds rand, so the backend draws the very values just collected. Sixteen are
    // needed: 8 frames of 2 bytes for the one random player.
    std::srand(11);
    ToyGame game(2, 2);
    auto backend = Make(Kind::Sync, game);
    backend->Poll();
    const uint8_t mine[2] = {0x01, 0x80};
    std::vector<uint8_t> others;
    for (int32_t n = 0; n < 8; ++n) {
        backend->SubmitLocalInput(0, mine, 2);
        game.Frame();
        EXPECT_EQ(game.lastInputs[0], 0x01);
        EXPECT_EQ(game.lastInputs[1], 0x80);
        // Each player has 2 bytes, so those from index 2 on belong to the second player.
        others.insert(others.end(), game.lastInputs.begin() + 2, game.lastInputs.end());
    }
    // One fresh byte apiece, the re-simulations taking none.
    EXPECT_EQ(others, expected);

    EXPECT_EQ(backend->SetRandomInput(false), kRollbackOk);
    const uint8_t theirs[2] = {0x04, 0x00};
    // With random input off, the second player's own submission is used. The first player submits
    // nothing for this frame and gets zeros.
    backend->SubmitLocalInput(1, theirs, 2);
    game.Frame();
    EXPECT_EQ(game.lastInputs, (std::vector<uint8_t>{0x00, 0x00, 0x04, 0x00}));
    game.Frame();
    EXPECT_EQ(game.lastInputs, (std::vector<uint8_t>(4, 0)));
}

// Runs frames of a sync test with scripted input for player 0; answers the
// checksum of every frame's first capture.
std::vector<uint32_t> RunSyncTest(ToyGame& game, SyncTestBackend& backend, int32_t frames)
{
    std::vector<uint32_t> sums;
    // Needed before input is accepted. On a later call with the same backend the session is
    // already running and simply continues.
    backend.Poll();
    for (int32_t n = 0; n < frames; ++n) {
        // Gives 1, 8, 15 and so on, cut to a byte: n = 37 makes 260, which becomes 4. The script
        // starts over with each call, whatever frame the game has reached.
        const uint8_t input = static_cast<uint8_t>(n * 7 + 1);
        backend.SubmitLocalInput(0, &input, 1);
        game.Frame();
        // Read right after the frame, before the next one saves its own state to the ring.
        sums.push_back(backend.Ring().LastSavedFrame().checksum);
    }
    return sums;
}

TEST(RollbackBackendTest, ADeterministicGameVerifiesEveryFrameAfterTheFirstAndReplaysBitForBit)
{
    ToyGame game(2, 1);
    // Built directly instead of through Make, as RunSyncTest and the checks need the concrete type
    // for Ring and MismatchCount. The game's pointer must then be set by hand.
    SyncTestBackend backend(game, 2, 1, false, false);
    game.backend = &backend;
    testing::internal::CaptureStderr();
    // The second player's input comes from rand, so the seed is part of what the replay below has
    // to repeat.
    std::srand(3);
    const std::vector<uint32_t> first = RunSyncTest(game, backend, 600);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(backend.MismatchCount(), 0);
    // The first frame has no earlier saved state to start from, so 600 frames give 599
    // re-simulations.
    EXPECT_EQ(game.runFrames, 599);
    EXPECT_EQ(game.framesRun, 600 + 599);
    EXPECT_TRUE(game.logged.empty());
    EXPECT_EQ(game.compares, 0);
    // Each re-simulation starts from the frame verified last.
    ASSERT_EQ(game.loadedFrames.size(), 599u);
    // The first re-simulation repeats frame 1 from the state saved at the end of frame 0, which
    // carries the number 1; the last one loads 599.
    for (size_t i = 0; i < game.loadedFrames.size(); ++i) EXPECT_EQ(game.loadedFrames[i], static_cast<int32_t>(i + 1));

    ToyGame again(2, 1);
    SyncTestBackend replay(again, 2, 1, false, false);
    again.backend = &replay;
    std::srand(3); // the process's generator seeded alike gives the same random input
    // Compares the checksum of each frame, so a difference would show even if the final positions
    // happened to agree.
    EXPECT_EQ(RunSyncTest(again, replay, 600), first);
    EXPECT_EQ(again.positions, game.positions);
}

TEST(RollbackBackendTest, ACounterOutsideTheStateIsReportedOnTheFirstVerifiedFrameAndTheSessionGoesOn)
{
    ToyGame game(1, 1);
    game.leak = true;
    SyncTestBackend backend(game, 1, 1, false, false);
    game.backend = &backend;
    testing::internal::CaptureStderr();
    RunSyncTest(game, backend, 1);
    EXPECT_EQ(backend.MismatchCount(), 0); // the first frame is not verified
    // The second frame adds 2 to the position when first run and 3 when repeated, so this is the
    // first mismatch that can be seen.
    RunSyncTest(game, backend, 1);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(backend.MismatchCount(), 1);
    EXPECT_EQ(game.logged, (std::vector<std::string>{"state-original.log", "state-rollback.log"}));
    EXPECT_EQ(game.compares, 1);
    // The report names frame 2 because the game's counter has already moved on when the second
    // frame ends.
    EXPECT_NE(report.find("Checksum for frame 2 does not match saved ("), std::string::npos) << report;
    // Captures the further reports just to keep them out of the test's output; the text is
    // dropped.
    testing::internal::CaptureStderr();
    RunSyncTest(game, backend, 3);
    testing::internal::GetCapturedStderr();
    // Each of the three further frames adds one mismatch to the first. With five frames run in
    // all, the confirmed frame is 4.
    EXPECT_EQ(backend.MismatchCount(), 4);
    EXPECT_EQ(backend.GetConfirmedFrame(), 4);
}

TEST(RollbackBackendTest, SyncOnFrameLeavesTheEndsOfThatFrameAndTheNextUnverified)
{
    ToyGame game(1, 1);
    SyncTestBackend backend(game, 1, 1, false, false);
    game.backend = &backend;
    RunSyncTest(game, backend, 10); // frames 0 to 9
    const int32_t before = game.runFrames;
    // The value passed doesn't select the frame: 123 is given, yet it is the current frame 10 and
    // the one after it that go unverified.
    EXPECT_EQ(backend.SyncOnFrame(123), kRollbackOk); // during frame 10
    RunSyncTest(game, backend, 2);                    // frames 10 and 11
    EXPECT_EQ(game.runFrames, before);
    RunSyncTest(game, backend, 1); // frame 12, re-simulated from the end of frame 11
    EXPECT_EQ(game.runFrames, before + 1);
    // The state saved at the end of frame 11 carries the number 12, so verification resumes from
    // there and not from the last state verified before the gap.
    EXPECT_EQ(game.loadedFrames.back(), 12);
    EXPECT_EQ(backend.MismatchCount(), 0);
}

} // namespace
