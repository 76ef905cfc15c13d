// Game save and load: a room with instances, globals and structs round-trips
// through a buffer and a file; the queue holds one load, refuses a wrong tag,
// and skips a buffer freed before the safe point; damaged saves load nothing
// beyond their damage.
#include "runner/game_state.h"
#include "files_support.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/debugger_service.h"
#include "core/event_context.h"
#include "core/ibuffer.h"
#include "core/object.h"
#include "core/variable.h"
#include "files/buffer_table.h"
#include "files/game_save.h"
#include "platform/console.h"
#include "runner/game_header.h"
#include "support/virtual_display.h"
#include "world/camera.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"

namespace filestest {
namespace {

class GameSaveTest : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        ObjectInfo_Define(1, -1, "obj_hero");
        auto* room = new CRoom();
        room->width = 320;
        Room_SetLive(0, room);
        Room_SetCurrent(room);
        g_CurrentRoomIndex = 0;
        CInstance* hero = Instance_CreateInList(10, 20, 100001, 1, &room->active);
        Value bag;
        RValue_NewStruct(bag.get());
        const Value gold = Num(42);
        Variable_SetOnObject(bag.get()->obj, Code_Variable_FindAlloc("gold"), ARRAY_INDEX_NONE, gold.get());
        Variable_SetOnObject(hero, Code_Variable_FindAlloc("bag"), ARRAY_INDEX_NONE, bag.get());
        const Value level = Num(3);
        Variable_SetGlobal(Code_Variable_FindAlloc("save_level"), ARRAY_INDEX_NONE, level.get());
        Variable_Global_Init();
        Global_SetFlag(Code_Variable_FindAlloc("save_level"), true);
        Game_State().score = 1234;
    }
    void TearDown() override
    {
        GameLoad_Reset();
        Room_SetCurrent(nullptr);
        for (int32_t i = 0; i < Room_LiveCount(); ++i) {
            delete Room_Live(i);
            Room_SetLive(i, nullptr);
        }
        Instance_Reset();
        ObjectInfo_Reset();
        FilesTest::TearDown();
    }

    static double Gold()
    {
        CInstance* hero = Instance_FindById(100001);
        if (!hero) return -1;
        Value bag, gold;
        Variable_GetFromObject(hero, Code_Variable_FindAlloc("bag"), ARRAY_INDEX_NONE, bag.get(), false, false);
        if (RValue_Kind(bag.get()) != RV_OBJECT) return -2;
        Variable_GetFromObject(bag.get()->obj, Code_Variable_FindAlloc("gold"), ARRAY_INDEX_NONE, gold.get(), false, false);
        return gold.get()->val;
    }
    static double Level()
    {
        Value v;
        Variable_GetGlobal(Code_Variable_FindAlloc("save_level"), ARRAY_INDEX_NONE, v.get(), false, false);
        return v.get()->val;
    }
    static void Mutate()
    {
        const Value zero = Num(0);
        Variable_SetGlobal(Code_Variable_FindAlloc("save_level"), ARRAY_INDEX_NONE, zero.get());
        Game_State().score = 0;
        Instance_FindById(100001)->x = 99;
        Variable_Global_Init();
    }
};

TEST_F(GameSaveTest, ARoomWithInstancesGlobalsAndStructsRoundTrips)
{
    const int32_t b = Buffer_Adopt(new IBuffer(0, BUFFER_GROW, 4));
    ASSERT_TRUE(GameSave_ToBuffer(b));
    EXPECT_EQ(GetIBuffer(b)->data[0], 0x55);
    EXPECT_EQ(GetIBuffer(b)->data[1], 0x03);
    Mutate();
    ASSERT_TRUE(GameLoad_FromBuffer(b));
    EXPECT_FALSE(GameLoad_FromBuffer(b)) << "one load at a time";
    EXPECT_TRUE(GameLoad_Apply());
    EXPECT_EQ(Game_State().score, 1234);
    EXPECT_EQ(Level(), 3);
    // The global-variable flags travel with the globals.
    EXPECT_EQ(Global_IsFlagSet(Code_Variable_FindAlloc("save_level")), 1);
    EXPECT_EQ(Global_IsFlagSet(Code_Variable_FindAlloc("gold")), 0);
    ASSERT_NE(Instance_FindById(100001), nullptr);
    EXPECT_EQ(Instance_FindById(100001)->x, 10);
    EXPECT_EQ(Gold(), 42);
    EXPECT_EQ(Room_Current()->width, 320);
    EXPECT_FALSE(GameLoad_Apply()) << "nothing queued";
    EXPECT_EQ(GetIBuffer(b)->userCount, 0);
}

TEST_F(GameSaveTest, FilesGoThroughTheSaveArea)
{
    ASSERT_TRUE(GameSave_ToFile("slot1.sav"));
    EXPECT_EQ(m_save.Read("slot1.sav").substr(0, 4), std::string("\x55\x03\x00\x00", 4));
    Mutate();
    GameLoad_FromFile("slot1.sav");
    GameLoad_FromFile("slot1.sav"); // ignored: one is queued
    ASSERT_TRUE(GameLoad_Apply());
    EXPECT_EQ(Level(), 3);
    EXPECT_EQ(Gold(), 42);
    int32_t last = 0;
    EXPECT_EQ(Buffer_CountLive(&last, nullptr), 0) << "the queue's own buffer is freed";
}

TEST_F(GameSaveTest, WrongTagsAndVanishedBuffersChangeNothing)
{
    const int32_t bad = Buffer_Adopt(new IBuffer(64, BUFFER_GROW, 1));
    ASSERT_TRUE(GameLoad_FromBuffer(bad));
    Mutate();
    GameLoad_Apply();
    EXPECT_EQ(Level(), 0);
    const int32_t b = Buffer_Adopt(new IBuffer(0, BUFFER_GROW, 1));
    GameSave_ToBuffer(b);
    ASSERT_TRUE(GameLoad_FromBuffer(b));
    // The queue does not hold the script's buffer: the script may delete it,
    // and a buffer made in its slot meanwhile is not loaded either.
    EXPECT_EQ(Call("buffer_delete", {callbyname::Ref(REFKIND_BUFFER, b)}).error, "");
    EXPECT_EQ(GetIBuffer(b), nullptr);
    IBuffer* other = new IBuffer(64, BUFFER_GROW, 1);
    ASSERT_EQ(Buffer_Adopt(other), b);
    EXPECT_TRUE(GameLoad_Apply());
    EXPECT_EQ(Level(), 0) << "the deleted buffer was not used";
    EXPECT_EQ(GetIBuffer(b), other) << "the script's new buffer stays";
}

// A value that does not fit does not end the save: the later ones that fit
// are still written (here the empty captions after an s32 that did not fit).
TEST_F(GameSaveTest, ASaveWritesEveryValueThatFits)
{
    const int32_t b = Buffer_Adopt(new IBuffer(30, BUFFER_FIXED, 1));
    IBuffer* buf = GetIBuffer(b);
    std::memset(buf->data, 0xff, 30);
    GameSave_ToBuffer(b);
    EXPECT_EQ(buf->position, 30) << "seven s32 values, then two one-byte captions";
    EXPECT_EQ(buf->data[28], 0);
    EXPECT_EQ(buf->data[29], 0);
}

TEST_F(GameSaveTest, TheBufferBuiltinsLeaveTheirResultAsItWas)
{
    const int32_t b = Buffer_Adopt(new IBuffer(0, BUFFER_GROW, 1));
    const int32_t gone = Buffer_Adopt(new IBuffer(0, BUFFER_GROW, 1));
    FreeBuffer(gone);
    const struct {
        const char* name;
        int32_t buffer;
    } rows[] = {{"game_save_buffer", b}, {"game_load_buffer", b}, {"game_load_buffer", b} /* one queued */,
                {"game_save_buffer", gone}, {"game_load_buffer", gone}};
    for (const auto& r : rows) {
        const callbyname::Outcome out = Call(r.name, {callbyname::Ref(REFKIND_BUFFER, r.buffer)});
        EXPECT_EQ(out.error, "") << r.name;
        EXPECT_EQ(out.kind, RV_UNDEFINED) << r.name << " " << r.buffer;
    }
}

TEST_F(GameSaveTest, ALoadStopsAtTheFirstPartThatFails)
{
    IBuffer good(0, BUFFER_GROW, 1);
    ASSERT_TRUE(GameSave_Write(&good));
    // The camera block follows the globals: its count is made implausible.
    IBuffer globals(0, BUFFER_GROW, 1);
    ASSERT_TRUE(Variable_SaveGlobals(&globals));
    const uint8_t* end = good.data + good.usedSize;
    const uint8_t* start = good.data;
    const uint8_t* wanted = globals.data;
    const uint8_t* at = std::search(start, end, wanted, wanted + globals.position);
    ASSERT_NE(at, end);
    const int32_t cameraCount = static_cast<int32_t>(at - good.data) + globals.position;
    const int32_t bad = Buffer_Adopt(new IBuffer(good.usedSize, BUFFER_GROW, 1));
    std::memcpy(GetIBuffer(bad)->data, good.data, static_cast<size_t>(good.usedSize));
    const int32_t huge = 0x7FFFFFFF;
    std::memcpy(GetIBuffer(bad)->data + cameraCount, &huge, sizeof huge);
    Mutate();
    ASSERT_TRUE(GameLoad_FromBuffer(bad));
    GameLoad_Apply();
    EXPECT_EQ(Game_State().score, 1234) << "the header was applied";
    EXPECT_EQ(Level(), 3) << "the globals were applied";
    ASSERT_NE(Instance_FindById(100001), nullptr);
    EXPECT_EQ(Instance_FindById(100001)->x, 99) << "the rooms were not read";
}

TEST_F(GameSaveTest, ALoadLeavesTheCamerasFirstFreeSlotWhereTheRoomsLeftIt)
{
    CCameraManager::FreeAll();
    // Three cameras of the data file's rooms, the hint on the last; then the first goes.
    for (int i = 0; i < 3; ++i) CCameraManager::CreateCamera();
    CCameraManager::SettleAfterLoad();
    CCameraManager::DestroyCamera(0);
    IBuffer save(0, BUFFER_GROW, 1);
    ASSERT_TRUE(GameSave_Write(&save));
    save.position = 0;
    ASSERT_TRUE(GameLoad_Read(&save));
    ASSERT_EQ(CCameraManager::GetCamera(0), nullptr);
    ASSERT_NE(CCameraManager::GetCamera(2), nullptr);
    EXPECT_EQ(CCameraManager::CreateCamera()->GetID(), 3) << "the empty slot 0 lies before the hint";
    CCameraManager::FreeAll();
}

TEST_F(GameSaveTest, DamagedSavesNeverCrash)
{
    IBuffer good(0, BUFFER_GROW, 1);
    ASSERT_TRUE(GameSave_Write(&good));
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        IBuffer copy(good.usedSize, BUFFER_FIXED, 1);
        std::memcpy(copy.data, good.data, static_cast<size_t>(good.usedSize));
        if (round % 3 == 0) copy.size = static_cast<int32_t>(rng() % good.usedSize);
        for (int e = 0; e < 4; ++e) copy.data[4 + rng() % (good.usedSize - 4)] = static_cast<uint8_t>(rng());
        GameLoad_Read(&copy);
    }
}

std::string s_consoleLines;
std::vector<std::string> s_flowLines;

// Console lines and the debugger's game-flow lines, captured for one test.
class GameSaveMessages {
public:
    GameSaveMessages()
    {
        s_consoleLines.clear();
        s_flowLines.clear();
        g_ConsoleSettings.outputCallback = [](const char* text) { s_consoleLines += text; };
        DebuggerService service = m_saved;
        service.addMessage = [](int32_t, const char* text) { s_flowLines.emplace_back(text); };
        DebuggerService_ReplaceForTest(service);
    }
    ~GameSaveMessages()
    {
        g_ConsoleSettings.outputCallback = nullptr;
        if (m_wasInstalled) DebuggerService_ReplaceForTest(m_saved);
        else DebuggerService_Reset();
        g_GameHeader.debug = 0;
    }
    GameSaveMessages(const GameSaveMessages&) = delete;
    GameSaveMessages& operator=(const GameSaveMessages&) = delete;

private:
    DebuggerService m_saved = DebuggerService_Get();
    bool m_wasInstalled = DebuggerService_IsInstalled();
};

TEST_F(GameSaveTest, GameLoadWarnsAboutAMissingNameOrFileAndASecondLoad)
{
    GameSaveMessages messages;
    GameLoad_FromFile(nullptr);
    EXPECT_EQ(s_consoleLines, "WARNING: Game load failed, null filename passed\n");
    s_consoleLines.clear();
    // A name found in neither the save area nor the game folder has no path.
    GameLoad_FromFile("nowhere.sav");
    EXPECT_EQ(s_consoleLines, "WARNING: Game load failed,  not found\n");
    s_consoleLines.clear();
    ASSERT_TRUE(GameSave_ToFile("slot.sav"));
    GameLoad_FromFile("slot.sav");
    EXPECT_EQ(s_consoleLines, "");
    GameLoad_FromFile("slot.sav");
    EXPECT_EQ(s_consoleLines, "WARNING: Load game being ignored due to load game already queued\n");
    EXPECT_TRUE(GameLoad_Apply());
    EXPECT_FALSE(GameLoad_Apply()) << "the second load was not queued";
}

TEST_F(GameSaveTest, SaveAndLoadLinesReachTheDebuggerUnlessTheHeaderAsksForQuiet)
{
    const struct {
        uint8_t debug;
        std::vector<std::string> lines;
    } rows[] = {{0, {"Save game", "Save game", "Load game", "Load game"}}, {1, {}}};
    for (const auto& r : rows) {
        GameSaveMessages messages;
        g_GameHeader.debug = r.debug;
        const int32_t b = Buffer_Adopt(new IBuffer(0, BUFFER_GROW, 1));
        ASSERT_TRUE(GameSave_ToBuffer(b));
        ASSERT_TRUE(GameSave_ToFile("flow.sav"));
        ASSERT_TRUE(GameLoad_FromBuffer(b));
        GameLoad_Reset();
        GameLoad_FromFile("flow.sav");
        GameLoad_Reset();
        FreeBuffer(b);
        EXPECT_EQ(s_flowLines, r.lines) << "header debug " << int(r.debug);
    }
}

// A file a buffer cannot hold is named as too large, not as missing.
TEST_F(GameSaveTest, AFileTooLargeForABufferIsNamedSo)
{
    GameSaveMessages messages;
    const std::string path = m_save.Path() + "huge.sav";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(truncate(path.c_str(), off_t(kBufferMaxSize) + 1), 0); // sparse: no bytes stored
    GameLoad_FromFile("huge.sav");
    EXPECT_EQ(s_consoleLines, "WARNING: Game load failed, " + path + " is too large\n");
    EXPECT_FALSE(GameLoad_Apply());
    std::remove(path.c_str());
}

// In a child: the address space capped at what is mapped now plus room, a
// load of name, then the exit code 0 when nothing was queued and the load
// warned nothing of its own.
[[noreturn]] void LoadUnderAddressLimit(const char* name, uint64_t room)
{
    g_bSuppressErrors = true;
    ::testing::internal::CaptureStdout(); // the manager's usage lines
    unsigned long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%lu", &pages) != 1) std::_Exit(3);
    std::fclose(statm);
    rlimit limit{};
    limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + room;
    limit.rlim_max = RLIM_INFINITY;
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(4);
    GameSaveMessages messages;
    GameLoad_FromFile(name);
    // The file exists: the failed allocation is the manager's report alone.
    if (s_consoleLines.find("Game load failed") != std::string::npos) {
        std::fputs(s_consoleLines.c_str(), stderr);
        std::_Exit(2);
    }
    std::_Exit(GameLoad_Apply() ? 1 : 0);
}
// With errors suppressed a failed allocation leaves an empty buffer: the load
// copies nothing into it and queues nothing.
TEST_F(GameSaveTest, ALoadWhoseBufferCannotBeMadeQueuesNothing)
{
    // The sanitizer's allocator reports running out instead of answering null.
    if (test_support::UnderAddressSanitizer()) GTEST_SKIP() << "an address-space limit ends the sanitizer's allocator";
    constexpr uint64_t kSize = uint64_t(256) << 20;
    const std::string path = m_save.Path() + "big.sav";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(truncate(path.c_str(), off_t(kSize)), 0);
    EXPECT_EXIT(LoadUnderAddressLimit("big.sav", kSize / 2), ::testing::ExitedWithCode(0), "");
    std::remove(path.c_str());
}

} // namespace
} // namespace filestest
