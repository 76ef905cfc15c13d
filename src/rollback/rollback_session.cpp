/*
 * Drives a game whose frames can be saved, loaded and run again on agreed inputs. Each
 * Rollback_FrameStep polls the session, whose backend reaches the game through HVSessionListener,
 * then submits the local input and lets Rollback_AdvanceFrame simulate one frame. The parts share
 * one front, which holds the session, the players, the inputs and the simulation's random state;
 * that state is swapped in for simulating and out for drawing. A session must be created before
 * frames can step, and ending a game only sets flags, which the next frame step turns into a
 * reset.
 */
#include "rollback/rollback_session.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/ibuffer.h"
#include "core/managed_vector.h"
#include "core/memory.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/frame_pacer.h"
#include "rollback/game_state.h"
#include "rollback/managed_mode.h"
#include "rollback/single_player_backend.h"
#include "rollback/state_diff.h"
#include "rollback/state_format.h"
#include "rollback/sync_test_backend.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/frame_step.h"
#include "runner/instance_commands.h"
#include "runner/room_transition.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprites.h"

namespace
{

constexpr int32_t kRollbackEventSubtype = 78;
constexpr int32_t kRollbackStartSubtype = 77;

RollbackFront& Front()
{
    return Rollback_Front();
}

// Game start (1003): the players take part, the inputs are sized, the
// simulation's generator is seeded, and managed instances start at image 0.
void StartGame()
{
    RollbackFront& front = Front();
    // -1 marks a player who takes part but has no instance yet. Rollback_CreatePlayerObjects walks
    // these entries, so a player without one gets no object.
    if (!front.lateJoin) front.playerInstances[front.localPlayer] = -1;
    if (front.sessionType == kSessionSyncTest)
        for (int32_t i = 0; i < front.playerCount; ++i) front.playerInstances[i] = -1;
    // These two types know their player count from creation; a networked session has its buffers
    // sized in AssignPlayer, when the server names the count.
    if (front.sessionType == kSessionSinglePlayer || front.sessionType == kSessionSyncTest)
        Rollback_ResizeInputBuffers(front.playerCount);
    front.running = true;
    Run_SetRollbackFrame(front.currentFrame);
    // A late joiner enters a game already under way, so neither the generator nor the images go
    // back to their starting values.
    if (front.lateJoin) return;
    Random_SetSeed(static_cast<uint32_t>(front.randomSeed));
    if (CRoom* room = Room_Current())
        for (CInstance* i = room->active.head; i; i = i->room_list_next)
            if (Rollback_IsManaged(i) && !(i->instanceFlags & INSTANCE_FLAGS_GONE)) i->image_index = 0;
}

// Player assignment (1009): a networked session's server names the local player.
void AssignPlayer(int32_t player, int32_t players, int32_t joinFrame)
{
    RollbackFront& front = Front();
    Random_SetSeed(static_cast<uint32_t>(front.randomSeed));
    front.currentFrame = 0;
    // A negative join frame means starting with everyone else at frame 0. With 120, the counter
    // begins at 120 and lateJoin makes StartGame skip the seeding and the first frame skip
    // creating player objects.
    if (joinFrame >= 0) {
        front.lateJoin = true;
        front.currentFrame = joinFrame;
    }
    front.localPlayer = player;
    front.playerCount = players;
    front.connected = true;
    // The backend gets the stored delay, latency and preferences here, once the session is
    // connected and the local player is known.
    if (front.session) {
        front.session->SetInputFrameDelay(front.inputFrameDelay);
        front.session->SetExtraLatency(front.extraLatency);
        if (front.usePlayerPrefs && front.defaultPrefs.valid)
            front.session->SetPlayerPrefs(front.defaultPrefs.data.data(),
                                          static_cast<int32_t>(front.defaultPrefs.size));
    }
    // Must follow the assignment of playerCount above, since the buffers are sized from it.
    Rollback_ResizeInputBuffers(front.playerCount);
}

void SetEventParam(VVObjectBase* param)
{
    RollbackFront& front = Front();
    // Setting the struct that is already held must do nothing; otherwise it would be let go first
    // and could be collected before it is kept again.
    if (front.eventParam == param) return;
    // The old struct is given up before the new one is kept, so the front holds at most one.
    // Passing null only gives up the old one.
    if (front.eventParam) GCObjectContainer_Remove(front.eventParam);
    front.eventParam = param;
    if (param) GCObjectContainer_Keep(param);
}

// The rollback start event (Other event 77): on the first running frame, and
// again (not first) after every committed room change.
void RaiseStartEvent(bool first)
{
    RollbackFront& front = Front();
    // Set before the event is raised, so a game raises its first start event only once, whatever
    // the event's code does.
    if (first) front.startEventRaised = true;
    RValue param{};
    RValue_NewStruct(&param);
    // Roots the struct while members are added and the event runs, as both can allocate and so
    // start a collection.
    GCRootScope root(param.obj);
    param.obj->AddInt("num_players", front.playerCount);
    param.obj->AddInt("player_id", front.localPlayer);
    param.obj->AddBool("first_start", first);
    // Only the first start event can report a late join; after a room change this is false even
    // for a player who joined late.
    param.obj->AddBool("late_join", first && front.lateJoin);
    // A start event has no session event code, so the id of the last session event must not linger
    // beside the new parameters.
    front.eventId = 0;
    SetEventParam(param.obj);
    PerformEventAll(EVENT_OTHER, kRollbackStartSubtype);
    RValue_FreeIfRef(&param);
}

// The game's end: the session goes, and what a reset does not keep is cleared.
void ResetFront()
{
    RollbackFront& front = Front();
    g_DebugConsole.Output("Resetting the game state\n");
    // The backend holds a reference to the listener, so it is destroyed before the listener's
    // working memory is released.
    front.session.reset();
    front.listener.ReleaseScratch();
    // Set back to true, unlike the flags below, so that the next game creates its player objects
    // on its first advancing frame.
    front.playersPending = true;
    front.startEventRaised = front.gameCreated = front.gameEnded = front.running = false;
    front.connected = front.lateJoin = false;
    front.playerCount = 0;
    front.playerInstances.clear();
    front.playerInfos.clear();
    front.localPlayer = -1;
    front.randomSeed = 0;
    front.sessionType = kSessionNone;
    front.usePlayerPrefs = false;
    front.defaultPrefs = RollbackPrefs{};
    front.playerPrefs.clear();
    front.mockInputs.clear();
    front.currentFrame = 0;
    front.eventId = 0;
    // Lets the collector have the last event's struct, which the front would otherwise keep alive
    // between games.
    SetEventParam(nullptr);
    front.waitDeadline = 0;
    front.rollbackRandom = RandomState{};
    // From here on Rollback_StepFrame answers false, until another session is created.
    front.drivesFrames = false;
    Run_SetRollbackActive(false);
    Rollback_FreeInputBuffers();
}

// Swaps the simulation's generator state in (true) or out (false).
void EnterSimulation(RandomState& outer, bool enter)
{
    RollbackFront& front = Front();
    if (enter) {
        // The outer state is saved into the caller's variable before the simulation's replaces it.
        // Each call with true therefore needs a matching call with false and the same variable, on
        // every return path.
        Random_GetState(outer);
        Random_SetState(front.rollbackRandom);
        Random_SeedReadOnly = true;
    } else {
        Random_SeedReadOnly = false;
        // The order matters: restoring the outer state first would store it as the simulation's,
        // and later frames would draw different numbers from a replay.
        Random_GetState(front.rollbackRandom);
        Random_SetState(outer);
    }
}

} // namespace

RollbackFront& Rollback_Front()
{
    // Built on first use, so it does not depend on the order in which other static objects are
    // initialized.
    static RollbackFront s_front;
    return s_front;
}

int32_t RollbackSession::Poll()
{
    if (!backend) return kRollbackNoBackend;
    const int32_t answer = backend->Poll();
    // The statistics are refreshed after each poll, whatever it answered.
    backend->FillStats(stats);
    return answer;
}
// This call and the forwarding ones below answer kRollbackNoBackend while no backend exists, so
// callers need only compare with kRollbackOk. The handle is left untouched in that case.
int32_t RollbackSession::RegisterPlayer(const RollbackPlayerDesc& player, int32_t& handle)
{
    return backend ? backend->RegisterPlayer(player, handle) : kRollbackNoBackend;
}
int32_t RollbackSession::SubmitLocalInput(int32_t player, const uint8_t* bytes, int32_t size)
{
    return backend ? backend->SubmitLocalInput(player, bytes, size) : kRollbackNoBackend;
}
int32_t RollbackSession::GetFrameInputs(uint8_t* out, int32_t size, int32_t& flags)
{
    return backend ? backend->GetFrameInputs(out, size, flags) : kRollbackNoBackend;
}
int32_t RollbackSession::EndFrame() { return backend ? backend->EndFrame() : kRollbackNoBackend; }
int32_t RollbackSession::SetInputFrameDelay(int32_t frames)
{
    return backend ? backend->SetInputFrameDelay(frames) : kRollbackNoBackend;
}
int32_t RollbackSession::SetRandomInput(bool on) { return backend ? backend->SetRandomInput(on) : kRollbackNoBackend; }
int32_t RollbackSession::SyncOnFrame(int32_t value)
{
    return backend ? backend->SyncOnFrame(value) : kRollbackNoBackend;
}
int32_t RollbackSession::StartGame() { return backend ? backend->StartGame() : kRollbackNoBackend; }
int32_t RollbackSession::SetPlayerPrefsOf(const uint8_t* bytes, int32_t size, int32_t player)
{
    return backend ? backend->SetPlayerPrefsOf(bytes, size, player) : kRollbackNoBackend;
}
int32_t RollbackSession::SetPlayerPrefs(const uint8_t* bytes, int32_t size)
{
    return backend ? backend->SetPlayerPrefs(bytes, size) : kRollbackNoBackend;
}
int32_t RollbackSession::SetExtraLatency(int32_t milliseconds)
{
    return backend ? backend->SetExtraLatency(milliseconds) : kRollbackNoBackend;
}
// The answer is a frame number, not a status, so a missing backend gives -1 here instead of an
// error code.
int32_t RollbackSession::GetConfirmedFrame() { return backend ? backend->GetConfirmedFrame() : -1; }

void RollbackSession::CreateSinglePlayer(SessionListener& listener, bool manualStart, bool usePrefs)
{
    // The new backend is complete before the assignment destroys an earlier one, so both exist for
    // a moment.
    backend = std::make_unique<SinglePlayerBackend>(listener, manualStart, usePrefs);
}

void RollbackSession::CreateSyncTest(SessionListener& listener, const char* name, int32_t players, int32_t inputBytes,
                                     bool manualStart, bool usePrefs)
{
    (void)name;
    backend = std::make_unique<SyncTestBackend>(listener, players, inputBytes, manualStart, usePrefs);
}

// ---- the listener --------------------------------------------------------------------------------

bool HVSessionListener::SaveState(std::vector<uint8_t>& state, std::vector<uint8_t>& extra)
{
    RollbackFront& front = Front();
    // The state is written straight into the block that keeps it, over the
    // bytes of its earlier capture; only a state larger than the block moves.
    state.resize(state.capacity());
    // The buffer counts in 32 bits, so a block beyond INT32_MAX bytes is offered only up to that
    // size.
    IBuffer buffer(state.data(), static_cast<int32_t>(std::min<size_t>(state.size(), INT32_MAX)), BUFFER_GROW, 1,
                   false);
    // The list is a member so that its storage serves the next save as well; ReleaseScratch gives
    // it back at the game's end.
    ManagedVector<int32_t>& ids = m_ids;
    if (!Rollback_SaveState(&buffer, static_cast<uint64_t>(front.currentFrame), front.lastFrameInputs.data(),
                            static_cast<int32_t>(front.lastFrameInputs.size()), ids, &Work())) {
        // A failed save leaves an empty state, so the bytes of a half-written capture cannot be
        // taken for a whole one.
        state.clear();
        return false;
    }
    // An unchanged pointer means that the capture fitted, and the vector is only cut to the bytes
    // written. If the buffer had to grow, its data lies elsewhere and is copied back.
    if (buffer.data == state.data())
        state.resize(static_cast<size_t>(buffer.position));
    else
        state.assign(buffer.data, buffer.data + buffer.position);
    // The id list: its count, then the ids (an empty room's is the count 0 alone).
    const auto count = static_cast<int32_t>(ids.size());
    // Three ids make (3 + 1) * 4 = 16 bytes: the count 3, then the ids. LoadState reads the same
    // layout.
    extra.resize((ids.size() + 1) * sizeof(int32_t));
    std::memcpy(extra.data(), &count, sizeof count);
    if (!ids.empty()) std::memcpy(extra.data() + sizeof count, ids.data(), ids.size() * sizeof(int32_t));
    if (front.session) {
        front.session->stateInstanceCount = count;
        // What remains after the header, the inputs and the random state is the share of the
        // instances, so this sum must follow any change to the state's layout.
        front.session->stateInstanceBytes =
            static_cast<int32_t>(buffer.position) - kStateHeaderBytes -
            static_cast<int32_t>(front.lastFrameInputs.size()) - kRandomStateBytes;
    }
    return true;
}

namespace
{

// The bytes in a fixed buffer of their size (all of them used), compressed
// or inflated into out; false when that gives nothing.
bool Recode(const uint8_t* bytes, int32_t size, bool compress, std::vector<uint8_t>& out)
{
    // A negative size is treated as an empty buffer.
    IBuffer buffer(size > 0 ? size : 0, BUFFER_FIXED, 1);
    if (size > 0 && bytes && buffer.data) std::memcpy(buffer.data, bytes, static_cast<size_t>(size));
    buffer.usedSize = buffer.size;
    int32_t length = 0;
    uint8_t* block = compress ? buffer.Compress(0, buffer.size, &length) : buffer.Decompress(&length);
    const bool some = block && length > 0;
    if (some) out.assign(block, block + length);
    // The block is released whether or not it held anything; by now out has its own copy, or is
    // unchanged when there was nothing to give.
    MEM_FREE(block);
    return some;
}

} // namespace

bool HVSessionListener::CompressState(const uint8_t* state, int32_t size, std::vector<uint8_t>& out)
{
    return Recode(state, size, true, out);
}

bool HVSessionListener::DecompressState(const uint8_t* bytes, int32_t size, std::vector<uint8_t>& out)
{
    return Recode(bytes, size, false, out);
}

bool HVSessionListener::IsReady()
{
    const RollbackFront& front = Front();
    // Avatars matter only before the start; a running game stays ready even if a player without a
    // loaded avatar joins.
    if (front.running) return true;
    for (const auto& [player, id] : front.playerInstances) {
        const auto info = front.playerInfos.find(player);
        if (info == front.playerInfos.end()) return false;
        const CSprite* avatar = Sprite_FromIndex(info->second.avatarSprite);
        // A sprite of 1 by 1 pixel counts as an avatar that is not there yet, so the start waits
        // until a larger one has taken its place.
        if (!avatar || (avatar->width == 1 && avatar->height == 1)) return false;
    }
    return true;
}

bool HVSessionListener::LoadState(const uint8_t* state, int32_t size, const uint8_t* extra, int32_t extraSize)
{
    RollbackFront& front = Front();
    // The id list: its count, then as many ids (a damaged count takes the
    // whole words there are, at least none; the state's check refuses a list
    // that does not match its records).
    int32_t idCount = 0;
    if (extra && extraSize >= static_cast<int32_t>(sizeof idCount)) std::memcpy(&idCount, extra, sizeof idCount);
    // With 16 bytes there are (16 - 4) / 4 = 3 ids, so a stored count of 5 is cut to 3 and one of
    // -2 becomes 0. An empty block gives -1 here, which the clamp's upper bound raises to 0.
    const int32_t words = extra ? (extraSize - static_cast<int32_t>(sizeof idCount)) / 4 : 0;
    idCount = std::clamp(idCount, 0, std::max(words, 0));
    ManagedVector<int32_t>& ids = m_loadIds;
    ids.resize(static_cast<size_t>(idCount));
    if (idCount > 0) std::memcpy(ids.data(), extra + sizeof idCount, ids.size() * sizeof(int32_t));
    // A list of no ids is still a list (null would be none).
    static const int32_t kNoIds = 0;
    const int32_t* list = extra ? (idCount > 0 ? ids.data() : &kNoIds) : nullptr;
    if (!Rollback_LoadState(state, size, list, idCount, front.lastFrameInputs.data(),
                            static_cast<int32_t>(front.lastFrameInputs.size()), &Work()))
        return false;
    // Loading moves the game to another frame, so the front takes its counter from the runner
    // afterwards. After a failed load the counter is left alone.
    front.currentFrame = Run_GetRollbackFrame();
    return true;
}

RollbackWorkspace& HVSessionListener::Work()
{
    // Made on the first save or load and then used by both, so a process that never starts a
    // rollback game does not pay for it.
    if (!m_work) m_work = std::make_unique<RollbackWorkspace>();
    return *m_work;
}

void HVSessionListener::ReleaseScratch()
{
    // Swapping with an empty temporary frees the storage; clear() would keep the capacity.
    ManagedVector<int32_t>().swap(m_ids);
    ManagedVector<int32_t>().swap(m_loadIds);
    m_work.reset();
}

bool HVSessionListener::LogState(const char*, const uint8_t* state, int32_t size)
{
    const int32_t inputLength = static_cast<int32_t>(Front().lastFrameInputs.size());
    g_DebugConsole.Output("--------------------------\n");
    Rollback_PrintStateSummary(state, size, inputLength);
    g_DebugConsole.Output("\n");
    for (int32_t i = 0; i < size; ++i) {
        g_DebugConsole.Output("%02x ", state[i]);
        // Rows hold 32 bytes: the breaks come after bytes 31, 63 and so on.
        if ((i + 1) % 32 == 0) g_DebugConsole.Output("\n");
    }
    g_DebugConsole.Output("\n--------------------------\n");
    return false;
}

bool HVSessionListener::CompareStates(const uint8_t* first, int32_t firstSize, const uint8_t* second,
                                      int32_t secondSize)
{
    DiffStates(first, firstSize, second, secondSize);
    return true;
}

bool HVSessionListener::RunFrame()
{
    // The backend's frames take the same path as those of Rollback_FrameStep, so a repeated frame
    // also fetches its inputs from the session.
    return Rollback_AdvanceFrame();
}

namespace
{

// A text the event carries at `from` within its fields, cut at their end.
std::string EventText(const SessionEvent& event, size_t from)
{
    // Offsets count from the player field, not from the payload: 0 starts at player itself, and a
    // chat message passes the distance to the payload. A text without a terminator stops at the
    // payload's end.
    const uint8_t* base = reinterpret_cast<const uint8_t*>(&event.player);
    const uint8_t* end = event.payload + sizeof event.payload;
    const uint8_t* p = base + from;
    const uint8_t* stop = p;
    while (stop < end && *stop) ++stop;
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(stop - p));
}

int32_t PayloadWord(const SessionEvent& event)
{
    int32_t word;
    // Copied bytewise, because the payload is a byte array and need not be aligned for an int32_t.
    std::memcpy(&word, event.payload, sizeof word);
    return word;
}

void EndGameFromEvent()
{
    // Only flags are set, since the session may be inside its own Poll at this point and must not
    // be destroyed there. The next Rollback_FrameStep sees gameEnded and resets.
    Front().gameEnded = true;
    Front().running = false;
}

} // namespace

bool HVSessionListener::OnEvent(const SessionEvent& event)
{
    RollbackFront& front = Front();
    RValue param{};
    RValue_NewStruct(&param);
    VVObjectBase* p = param.obj;
    GCRootScope root(p);
    // Each case fills the struct with its own members; those that clear this flag are handled here
    // and never reach scripts.
    bool passOn = true;
    switch (event.code) {
    case kEventConnected:
        g_DebugConsole.Output("Connected to player %d.\n", event.player);
        front.playerInstances[event.player] = -1;
        p->AddInt("player_id", event.player);
        break;
    case kEventSynchronizing: {
        // The progress is printed for the first count only, as the share of one step: a total of 5
        // shows 20%.
        const int32_t total = PayloadWord(event);
        // A total of 0 shows 0%: nothing to divide by.
        if (event.value == 1)
            g_DebugConsole.Output("Synchronizing with player %d, progress: %d%%\n", event.player,
                                  total != 0 ? 100 / total : 0);
        p->AddInt("player_id", event.player);
        p->AddInt("count", event.value);
        p->AddInt("total", total);
        break;
    }
    case kEventSynchronized:
        g_DebugConsole.Output("Synchronized with player %d.\n", event.player);
        p->AddInt("player_id", event.player);
        break;
    case kEventRunning:
        g_DebugConsole.Output("Game is running! You are player %u.\n", static_cast<unsigned>(front.localPlayer));
        StartGame();
        // Scripts learn of the start from the start event instead, which the first running frame
        // raises.
        passOn = false;
        break;
    case kEventDisconnected: {
        g_DebugConsole.Output("Disconnected from player %u.\n", static_cast<unsigned>(event.player));
        const auto it = front.playerInstances.find(event.player);
        if (it != front.playerInstances.end()) {
            const int32_t id = it->second;
            // The entry goes before the instance does, so code run by the destruction no longer
            // finds this player. An id of -1 means that there is no object to destroy.
            front.playerInstances.erase(it);
            if (id != -1) Instance_Destroy(nullptr, nullptr, id, true, false);
        }
        Rollback_SetPlayerStatus(event.player, "DISCONNECTED");
        p->AddInt("player_id", event.player);
        break;
    }
    case kEventTimeSync: {
        // A frame rate of 0 sets no wait.
        const double fps = FramePacer::GetFPS();
        // Here the player field carries a number of frames to wait: 3 frames at 60 per second put
        // the deadline 50000 microseconds ahead. Rollback_FrameStep only polls and collects until
        // then.
        if (fps > 0)
            front.waitDeadline = Timing_Microseconds() + static_cast<int64_t>(event.player * 1000000.0 / fps);
        passOn = false;
        break;
    }
    case kEventInterrupted:
        g_DebugConsole.Output("Connection to player %u interrupted, timeout: %d\n",
                              static_cast<unsigned>(event.player), event.value);
        Rollback_SetPlayerStatus(event.player, "INTERRUPTED");
        p->AddInt("player_id", event.player);
        p->AddInt("timeout", event.value);
        break;
    case kEventResumed:
        g_DebugConsole.Output("Connection to player %u resumed.\n", static_cast<unsigned>(event.player));
        Rollback_SetPlayerStatus(event.player, "RESUMED");
        p->AddInt("player_id", event.player);
        break;
    case kEventGameFull:
        g_DebugConsole.Output("Game is full!\n");
        EndGameFromEvent();
        break;
    case kEventPlayerAssigned:
        g_DebugConsole.Output("Server says you are player %d of total %d players.\n", event.player, event.value);
        // The payload's first word is the join frame, negative for a player who is there from the
        // start.
        AssignPlayer(event.player, event.value, PayloadWord(event));
        p->AddInt("player_id", event.player);
        p->AddInt("num_players", event.value);
        break;
    case kEventVersionUnsupported:
        g_DebugConsole.Output("Client version unsupported\n");
        EndGameFromEvent();
        break;
    case kEventProtocolUnsupported: {
        // The text begins at the second byte of the fields; the game-ended event below has its
        // text from the first.
        const std::string error = EventText(event, 1);
        g_DebugConsole.Output("Unsupported protocol version. Error: %s\n", error.c_str());
        Rollback_DisplayEvent("%s", error.c_str());
        EndGameFromEvent();
        break;
    }
    case kEventGameEnded: {
        const std::string error = EventText(event, 0);
        g_DebugConsole.Output("The game has ended. Error: %s\n", error.c_str());
        Rollback_DisplayEvent("%s", error.c_str());
        Rollback_ManageGame(false);
        EndGameFromEvent();
        break;
    }
    case kEventChat: {
        const std::string text = EventText(event, offsetof(SessionEvent, payload) - offsetof(SessionEvent, player));
        if (event.value == -1) {
            g_DebugConsole.Output("Received chat message from player %d to everyone: \"%s\".\n", event.player,
                                  text.c_str());
            if (front.displayEvents)
                Rollback_DisplayEvent("Received chat message from player %d to everyone: \"%s\".", event.player,
                                      text.c_str());
        } else {
            g_DebugConsole.Output("Received chat message from player %d to %d: \"%s\".\n", event.player, event.value,
                                  text.c_str());
            if (front.displayEvents)
                Rollback_DisplayEvent("Received chat message from player %d to %d: \"%s\".", event.player,
                                      event.value, text.c_str());
        }
        p->AddString("message", text.c_str());
        p->AddInt("from", event.player);
        p->AddInt("to", event.value);
        break;
    }
    case kEventPrefsSet: {
        g_DebugConsole.Output("Preferences set for player %d.\n", event.player);
        RollbackPrefs prefs;
        // The size is the backend's, checked against the payload all the same.
        const int32_t size = std::clamp<int32_t>(event.value, 0, kRollbackPrefsMaxBytes);
        prefs.size = static_cast<uint32_t>(size);
        prefs.valid = true;
        std::memcpy(prefs.data.data(), event.payload, static_cast<size_t>(size));
        RValue value{};
        Rollback_DecodePrefs(prefs, &value);
        p->AddRValue("preferences", &value);
        RValue_FreeIfRef(&value);
        p->AddInt("player_id", event.player);
        // The encoded bytes are kept, not the decoded value; Rollback_CreatePlayerObject decodes
        // them afresh for the player's instance.
        front.playerPrefs[event.player] = prefs;
        break;
    }
    case kEventLatencyTooHigh:
        g_DebugConsole.Output("Latency too high, not allowed to join game.\n");
        EndGameFromEvent();
        break;
    case kEventPlayerJoined: {
        g_DebugConsole.Output("Player %d joined the game.\n", event.player);
        const char* name = front.playerLayer.empty() ? "Instances" : front.playerLayer.c_str();
        CRoom* room = Room_Current();
        CLayer* layer = room ? CLayerManager::GetLayerFromName(room, name) : nullptr;
        // The pass over all players belongs to the first frame and to room changes, so someone who
        // joins in between gets an object here. Creating it also writes the player's entry in
        // playerInstances.
        if (layer) Rollback_CreatePlayerObject(layer, event.player);
        else
            Runtime_ReportError("Could not get the layer to create players. You should pass layer name to the "
                                "rollback_define_player function or create Instances layer.");
        break;
    }
    default: break;
    }
    if (passOn) {
        // The id and the struct are in place before the event is raised, so its code can read
        // both. The front holds them until the next event or the reset.
        front.eventId = event.code;
        SetEventParam(p);
        PerformEventAll(EVENT_OTHER, kRollbackEventSubtype);
    }
    RValue_FreeIfRef(&param);
    return true;
}

std::string Rollback_GetCommandLineValue(const char* key)
{
    const std::vector<std::string>& args = g_CommandLine.parameters;
    const size_t keyLength = std::strlen(key);
    // Starts at 1 because the first parameter is the program itself.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const size_t equals = a.find('=');
        // The key is compared with the beginning of the argument only, and the first match wins.
        // The value starts after the first equals sign: "-mode=a=b" gives "a=b" for the key
        // "-mode".
        if (a.compare(0, keyLength, key) == 0 && equals != std::string::npos) return a.substr(equals + 1);
    }
    return {};
}

void Rollback_DisplayEvent(const char*, ...) {}

// ---- sessions ------------------------------------------------------------------------------------

bool Rollback_CreateSession(RollbackSessionType type, int32_t players)
{
    if (players < 1 || players > 4) return false;
    // Only local sessions can be created here: a sync test with one to four players, or a
    // single-player game with exactly one. A refusal comes before the front is changed.
    if (type != kSessionSyncTest && !(type == kSessionSinglePlayer && players == 1)) return false;
    RollbackFront& front = Front();
    // Comes before the backend is made, because the sync test is given the input size that the
    // definitions determine.
    Rollback_DefaultInputs();
    Rollback_SetGameManaged(true);
    front.gameCreated = true;
    front.playerCount = players;
    front.sessionType = type;
    front.localPlayer = 0;
    front.session = std::make_unique<RollbackSession>();
    RollbackSession& session = *front.session;
    if (type == kSessionSyncTest) {
        g_DebugConsole.Output("Starting in local synctest mode, all events will fire twice.\n");
        if (front.displayEvents) Rollback_DisplayEvent("Starting in local synctest mode, all events will fire twice.");
        session.CreateSyncTest(front.listener, "holvane", players, front.inputSize, front.manualStart,
                               front.usePlayerPrefs);
        session.SetRandomInput(front.randomInput);
        Run_SetRollbackActive(true);
    } else {
        g_DebugConsole.Output("Starting in single player mode.\n");
        if (front.displayEvents) Rollback_DisplayEvent("Starting in single player mode.");
        session.CreateSinglePlayer(front.listener, front.manualStart, front.usePlayerPrefs);
    }
    front.drivesFrames = true; // Rollback_FrameStep steps the frames now
    const RollbackPrefs prefs = front.defaultPrefs; // the preferences event may replace the front's
    for (int32_t i = 0; i < players; ++i) {
        int32_t handle = 0;
        // Player 0 is the local user and the others are guests. The record is added before the
        // player is registered, so an event raised by the registration, or a readiness check,
        // finds it.
        Rollback_AddPlayerInfo(i, i != 0);
        // The descriptor numbers players from 1, while the front counts from 0: the player with
        // index 2 is registered as number 3.
        session.RegisterPlayer(RollbackPlayerDesc{i != 0 ? 1 : 0, i + 1}, handle);
        if (!prefs.valid) continue;
        const int32_t size = static_cast<int32_t>(prefs.size);
        const int32_t answer = type == kSessionSyncTest ? session.SetPlayerPrefsOf(prefs.data.data(), size, i)
                                                        : session.SetPlayerPrefs(prefs.data.data(), size);
        // A refusal is reported, but the session stays and the remaining players are still
        // registered.
        if (answer != kRollbackOk)
            Runtime_ReportError("rollback_create_game failed to set the default player preferences.");
    }
    return true;
}

void Rollback_EndGame()
{
    // The frame under way is not torn down: Rollback_AdvanceFrame stops after its update when it
    // sees the flag, and the next frame step does the reset.
    Front().gameEnded = true;
    Front().running = false;
}

// ---- the frame step ------------------------------------------------------------------------------

void Rollback_FrameStep(void*)
{
    RollbackFront& front = Front();
    // The step that resets does nothing else; without a session, later steps return at the next
    // check.
    if (front.gameEnded) {
        ResetFront();
        return;
    }
    if (!front.session) return;
    RandomState outer{};
    EnterSimulation(outer, true);
    Run_StepBegin();
    // Polling happens with the simulation's generator in place, since the events it delivers may
    // run script code and the backend may save or load states.
    front.session->Poll();
    // While a time-sync wait lasts, frames only poll and collect.
    if (front.waitDeadline != 0 && Timing_Microseconds() < front.waitDeadline) {
        Run_StepCollect();
        EnterSimulation(outer, false);
        return;
    }
    // Zero means that no wait is set, so the clock is not consulted again until the next time-sync
    // event.
    front.waitDeadline = 0;
    Run_StepInput();
    if (!front.running) {
        // Unmanaged parts of the game keep updating while the players gather, but managed objects
        // must be the same for every player when the first frame starts.
        Rollback_LockWrites("Managed object can't be changed before the game has started");
        Run_UpdateOnce();
        Rollback_UnlockWrites();
    } else {
        // A first start event that asks for another room has that frame
        // drawn first; any other frame advances, and the advance takes a
        // pending room change through the backend's sync.
        bool advance = true;
        if (!front.startEventRaised) {
            RaiseStartEvent(true);
            // -1 means that no room was asked for. A request made by the start event holds back
            // this frame's advance, and a later step carries it out.
            advance = g_NewRoomRequest == -1;
        }
        if (advance) {
            // Done once per game, on its first advancing frame; a late joiner makes no objects
            // here.
            if (front.playersPending) {
                front.playersPending = false;
                Rollback_CheckManagedReferences();
                if (!front.lateJoin) Rollback_CreatePlayerObjects();
            }
            // Without a local player there is no input to submit, but the frame still advances on
            // the inputs of the others.
            if (front.localPlayer == -1) {
                Rollback_AdvanceFrame();
            } else if (front.session->SubmitLocalInput(front.localPlayer, Rollback_PackLocalInput().data(),
                                                       front.inputSize) == kRollbackOk) {
                // Reached only when the backend took the local input; if it refused, nothing is
                // simulated in this step and the game is merely drawn again.
                Rollback_AdvanceFrame();
            }
        }
    }
    // Drawing runs on the outer generator, so what it draws never changes the simulation.
    EnterSimulation(outer, false);
    Rollback_LockWrites("Managed object can't be changed during the draw event");
    Run_StepDraw();
    Rollback_UnlockWrites();
    // Collecting is part of the simulation again, so random numbers drawn while it runs must come
    // from the simulation's generator.
    EnterSimulation(outer, true);
    Run_StepCollect();
    EnterSimulation(outer, false);
}

bool Rollback_AdvanceFrame()
{
    RollbackFront& front = Front();
    if (!front.session) return false;
    RollbackSession& session = *front.session;
    int32_t flags = 0;
    // Cleared first, so that bytes the backend does not fill read as no input instead of repeating
    // the last frame's.
    std::fill(front.frameInputs.begin(), front.frameInputs.end(), 0);
    if (session.GetFrameInputs(front.frameInputs.data(), static_cast<int32_t>(front.frameInputs.size()), flags) !=
        kRollbackOk)
        return false;
    // Comes after the inputs have arrived and before the update, which then sees them as current
    // and the last frame's as previous.
    Rollback_RotateInputs();
    Run_UpdateOnce();
    // A game ended by its own code leaves the frame uncounted and the backend without an EndFrame
    // call.
    if (front.gameEnded) return false;
    const bool roomChange = g_NewRoomRequest != -1;
    if (roomChange) {
        // The backend must agree before the room changes. If it does not, the request is dropped
        // and the frame is neither counted nor ended, so the same frame number runs again.
        if (session.SyncOnFrame(1) != kRollbackOk) {
            g_DebugConsole.Output("Failed sync_on_frame: %ld, skip changing rooms to %d and rerun the frame.\n",
                                  static_cast<long>(front.currentFrame), g_NewRoomRequest);
            g_NewRoomRequest = -1;
            return false;
        }
        g_DebugConsole.Output("Success sync_on_frame: %ld, change room to %d.\n", static_cast<long>(front.currentFrame),
                              g_NewRoomRequest);
    }
    // The counter moves on before the room is changed, so the new room's events and player objects
    // already see the new frame number.
    ++front.currentFrame;
    Run_SetRollbackFrame(front.currentFrame);
    Run_SetConfirmedFrame(session.GetConfirmedFrame());
    if (roomChange) {
        // When the end of the step asks to stop, nothing is created in the new room and the
        // backend's frame is not ended.
        if (Run_StepEnd()) return false;
        Rollback_CheckManagedReferences();
        // The new room needs its own player objects; they are made before the start event is
        // raised, so its code can find them.
        Rollback_CreatePlayerObjects();
        RaiseStartEvent(false);
    }
    session.EndFrame();
    return true;
}

int64_t Rollback_ReferenceFrame()
{
    // -1 stands for no session, so callers can tell it from frame 0.
    return Front().session ? Run_GetConfirmedFrame() : -1;
}

int64_t Rollback_CurrentFrame()
{
    return Front().session ? Run_GetRollbackFrame() : -1;
}

bool Rollback_StepFrame()
{
    // False tells the caller that no rollback frame was run and that the step is still its own to
    // do.
    if (!Front().drivesFrames) return false;
    Rollback_FrameStep(nullptr);
    return true;
}
