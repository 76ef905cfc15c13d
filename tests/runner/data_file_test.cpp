// The container, both passes over a writer-built file, the chunks the loader
// reads itself, damaged files and a mutation fuzz.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>

#include "builtins/sandbox.h"
#include "core/gc.h"
#include "datafile/code.h"
#include "datafile/damage.h"
#include "datafile/debug_info.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/options.h"
#include "datafile/texture.h"
#include "loader_fixture.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/frame_pacer.h"
#include "runner/code_chunk.h"
#include "runner/debug_info.h"
#include "runner/game_header.h"
#include "runner/game_options.h"
#include "runner/ini_file.h"
#include "runner/object_table.h"
#include "runner/texture_chunk.h"
#include "runner_test_support.h"

using namespace DataFile;

namespace {

struct Game {
    Writer w;
    Gen8Labels gen8;
    CodeLabels code;
    TpagLabels tpag;
    TxtrLabels txtr;
    ObjtLabels objt;
};

// A small game with one of each chunk the loader reads itself.
void BuildGame(Game& g, uint8_t version = 17)
{
    Gen8Desc h;
    h.version = version;
    h.projectName = "Zindle";
    h.displayName = "Zindle!";
    h.gameId = 77;
    h.windowWidth = 1024;
    h.windowHeight = 768;
    h.infoFlags = 0x10001;
    h.optionFlags = 0x4;
    h.roomOrder = {3, 1, 2};
    h.gameSpeed = 50.0f;
    g.gen8 = AddGen8(g.w, h);
    AddStrg(g.w, {"hello", "world"});
    g.code = AddCode(g.w, {{"gml_Object_a_Create_0", {0x15000000u, 0x15000000u}}, {"gml_Script_b", {0x15000000u}}});
    AddFeat(g.w, {"feature_a", "feature_b"});
    TexturePageEntryDesc e0;
    e0.width = 8;
    e0.texture = 0;
    TexturePageEntryDesc e1;
    e1.texture = 1;
    g.tpag = AddTpag(g.w, {e0, e1});
    TextureDesc t0;
    t0.width = 256;
    t0.height = 128;
    t0.fileNumber = 5;
    TextureDesc t1;
    t1.width = 64;
    t1.height = 32;
    t1.blob = std::vector<uint8_t>(16, 7);
    g.txtr = AddTxtr(g.w, {t0, t1});
    AddHven(g.w, {4, 9});
    AddGlob(g.w, {1});
    AddOptn(g.w, {});
    ObjectDesc a;
    a.name = "obj_a";
    a.events = {{0, 0, 0}};
    g.objt = AddObjt(g.w, {a, std::nullopt});
}

uint32_t ReadU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

} // namespace

TEST_F(LoaderTest, BothPassesReadAWholeGame)
{
    Game g;
    BuildGame(g);
    Image image = g.w.Build();
    ASSERT_TRUE(Load(image)) << Error();

    const GameHeader& h = g_GameHeader;
    EXPECT_EQ(h.version, 17);
    EXPECT_TRUE(h.newLayouts);
    EXPECT_STREQ(h.projectName, "Zindle");
    EXPECT_STREQ(h.configName, "Default");
    EXPECT_STREQ(h.displayName, "Zindle!");
    EXPECT_EQ(h.gameId, 77u);
    EXPECT_EQ(h.windowWidth, 1024);
    EXPECT_EQ(h.windowHeight, 768);
    EXPECT_TRUE(h.infoFlag16);
    EXPECT_EQ(h.optionFlags, 0x4u);
    EXPECT_EQ(std::vector<int32_t>(h.roomOrder.begin(), h.roomOrder.end()), (std::vector<int32_t>{3, 1, 2}));
    EXPECT_FLOAT_EQ(h.gameSpeed, 50.0f);
    EXPECT_DOUBLE_EQ(FramePacer::GetTargetFPS(), 50.0);
    ASSERT_GE(h.strings.size(), 2u); // the constants first, then every other text of the file
    EXPECT_STREQ(h.strings[0], "hello");
    EXPECT_STREQ(h.strings[1], "world");
    ASSERT_EQ(h.features.size(), 2u);
    EXPECT_STREQ(h.features[1], "feature_b");

    ASSERT_EQ(CodeLists_GameEndCount(), 2);
    EXPECT_EQ(CodeLists_GameEnd()[1], 9);

    ASSERT_EQ(TXTR_Count(), 2);
    const TextureRecord* t0 = TXTR_Get(0);
    EXPECT_EQ(t0->width, 256);
    EXPECT_EQ(t0->height, 128);
    EXPECT_FLOAT_EQ(t0->oneOverWidth, 1.0f / 256);
    EXPECT_EQ(t0->fileNumber, 5u);
    EXPECT_EQ(t0->blobOffset, 0u);
    EXPECT_EQ(TXTR_Get(1)->blobOffset, image.AddressOf(g.txtr.blobs[1]));
    EXPECT_EQ(TPAG_Count(), 2);

    EXPECT_EQ(Object_Count(), 3); // two slots and the internal object
    ASSERT_NE(Object_FindByIndex(0), nullptr);
    EXPECT_STREQ(Object_FindByIndex(0)->m_pName, "obj_a");
}

// The page index of a texture-page entry is the graphics layer's to map
// (and to report when it names no page): the runner's reading of TPAG and
// TXTR leaves the entry as stored and says nothing, so an entry that names
// no page is reported once.
TEST_F(LoaderTest, TexturePageEntriesAreLeftToTheGraphicsLayer)
{
    Writer w;
    AddGen8(w, {});
    TexturePageEntryDesc bad;
    bad.texture = 7;
    const TpagLabels tpag = AddTpag(w, {bad});
    AddTxtr(w, {TextureDesc{}, TextureDesc{}});
    const Image image = w.Build();
    runner_test::ConsoleCapture console;
    ASSERT_TRUE(Load(image)) << Error();
    EXPECT_FALSE(console.Has("what!!!!")) << console.Text();
    const uint8_t* field = GameData_Block() + image.AddressOf(tpag.entries[0]) + 20;
    EXPECT_EQ(field[0] | field[1] << 8, 7);
}

TEST_F(LoaderTest, ContainerEdgeCases)
{
    // Exactly 8 bytes with a container length of 0: no chunk, success.
    Image empty;
    empty.bytes = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    EXPECT_TRUE(Load(empty)) << Error();

    // A zero-length chunk is skipped by both passes, whatever its tag.
    Writer w;
    AddGen8(w, {});
    w.Add("ZZZZ").Exact();
    EXPECT_TRUE(Load(w.Build())) << Error();
}

TEST_F(LoaderTest, OldHeaderTagsAndUnknownChunks)
{
    // GEN7 is accepted by the header pass but makes the chunk pass fail.
    Writer w7;
    Gen8Desc d;
    d.tag = "GEN7";
    AddGen8(w7, d);
    Image i7 = w7.Build();
    EXPECT_TRUE(Header(i7)) << Error();
    EXPECT_FALSE(Chunks());

    // An unknown chunk fails the pass, but the walk goes on to later chunks.
    Writer w;
    AddGen8(w, {});
    w.Add("WHAT").U32(1);
    ObjectDesc o;
    o.name = "after";
    AddObjt(w, {o});
    EXPECT_FALSE(Load(w.Build()));
    EXPECT_EQ(Object_FindByName("after"), 0);
}

TEST_F(LoaderTest, DamagedFilesFailWithAMessage)
{
    struct Row {
        const char* name;
        std::function<void(Game&, Image&)> damage;
        const char* message;
    };
    const Row rows[] = {
        {"truncated", [](Game&, Image& i) { Damage::TruncateAt(i, i.bytes.size() - 4); }, "does not match its container"},
        {"longer than its container", [](Game&, Image& i) { Damage::AppendBytes(i, 3); }, "does not match its container"},
        {"container length", [](Game&, Image& i) { Damage::SetContainerLength(i, 12); }, "does not match its container"},
        {"file shorter than a header", [](Game&, Image& i) { Damage::TruncateAt(i, 5); }, "does not match its container"},
        {"chunk length", [](Game&, Image& i) { Damage::CorruptChunkLength(i, "OBJT", 0xFFFFFFF0u); }, "past the end of the file"},
        {"object offset", [](Game& g, Image& i) { Damage::OffsetPastEnd(i, g.objt.body.Plus(4)); }, "OBJT chunk"},
        {"object name", [](Game& g, Image& i) { Damage::UnterminatedString(i, g.objt.records[0], "obj_"); }, "does not end inside the file"},
        {"string table entry", [](Game& g, Image& i) { Damage::UnterminatedString(i, StrgSlot(g.w, 0), "hel", true); }, "STRG chunk"},
        {"project name", [](Game& g, Image& i) { Damage::OffsetPastEnd(i, g.gen8.body.Plus(40), 100); }, "GEN8 chunk"},
        {"code entry", [](Game& g, Image& i) { Damage::OffsetPastEnd(i, Label{g.code.entries[0].chunk, 4}); }, "CODE chunk"},
        {"texture blob", [](Game& g, Image& i) { Damage::OffsetPastEnd(i, g.txtr.records[1].Plus(24)); }, "TXTR chunk"},
        {"texture-page entry", [](Game& g, Image& i) { Damage::OffsetPastEnd(i, g.tpag.body.Plus(4)); }, "TPAG chunk"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Game g;
        BuildGame(g);
        Image image = g.w.Build();
        r.damage(g, image);
        EXPECT_FALSE(Load(image));
        EXPECT_NE(Error().find(r.message), std::string::npos) << Error();
        RunnerFreeGame();
    }
}

TEST_F(LoaderTest, RandomMutationsNeverCrash)
{
    Game g;
    BuildGame(g);
    const Image valid = g.w.Build();
    std::mt19937 random(12345);
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        Image image = valid;
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) Damage::RandomEdit(image, random, 8, image.bytes.size() - 8);
        if (random() % 10 == 0) Damage::TruncateAt(image, random() % image.bytes.size());
        // The next load replaces the block and everything read from it (a
        // free after every round would register the builtins anew each time).
        loaded += Load(image) ? 1 : 0;
    }
    // Some mutations hit bytes that nothing reads.
    EXPECT_GT(loaded, 0);
}

TEST_F(LoaderTest, OldCodeIsRenumberedAndOperandsSkipped)
{
    Writer w;
    Gen8Desc d;
    d.version = 14;
    AddGen8(w, d);
    // Old opcode 0x11 becomes 21 with the comparison kind 0x11 - 16 in bits 8-15;
    // a push of a double (bit 30, type 0) carries 8 operand bytes left as they are.
    const uint32_t pushDouble = 0x40000000u | (2u << 24); // old opcode 2 -> 6
    CodeLabels code = AddCode(w, {{"c", {0x11000000u, pushDouble, 0x11000000u, 0x11000000u, 0x01000000u}}});
    Image image = w.Build();
    ASSERT_TRUE(Load(image)) << Error();
    const uint8_t* block = GameData_Block();
    EXPECT_EQ(ReadU32(block + image.AddressOf(code.Word(0, 0))), 0x15000100u);
    EXPECT_EQ(ReadU32(block + image.AddressOf(code.Word(0, 1))), 0x46000000u);
    EXPECT_EQ(ReadU32(block + image.AddressOf(code.Word(0, 2))), 0x11000000u); // operand
    EXPECT_EQ(ReadU32(block + image.AddressOf(code.Word(0, 3))), 0x11000000u); // operand
    EXPECT_EQ(ReadU32(block + image.AddressOf(code.Word(0, 4))), 0x05000000u);

    // A restart walks the same block again: it is not renumbered twice.
    ASSERT_TRUE(Chunks()) << Error();
    EXPECT_EQ(ReadU32(block + image.AddressOf(code.Word(0, 0))), 0x15000100u);
}

TEST_F(LoaderTest, TexturePageEntriesOutsideTheTableKeepTheirIndex)
{
    Writer w;
    AddGen8(w, {});
    TexturePageEntryDesc inRange;
    inRange.texture = 0;
    TexturePageEntryDesc outOfRange;
    outOfRange.texture = 5;
    TpagLabels tpag = AddTpag(w, {inRange, outOfRange});
    AddTxtr(w, {TextureDesc{}});
    Image image = w.Build();
    ASSERT_TRUE(Load(image)) << Error();
    const uint8_t* block = GameData_Block();
    EXPECT_EQ(block[image.AddressOf(tpag.entries[1]) + 20], 5);
    EXPECT_EQ(block[image.AddressOf(tpag.entries[0]) + 20], 0);
}

TEST_F(LoaderTest, HeaderLayoutsOfOlderVersions)
{
    for (uint8_t v : {7, 11, 13}) {
        SCOPED_TRACE(int(v));
        Writer w;
        Gen8Desc d;
        d.version = v;
        d.windowWidth = 1280;
        d.roomOrder = {7};
        AddGen8(w, d);
        const Image image = w.Build();
        ASSERT_TRUE(Load(image)) << Error();
        EXPECT_EQ(g_GameHeader.optionFlags, v < 12 ? ~0ull : d.optionFlags);
        EXPECT_EQ(g_GameHeader.windowWidth, v < 8 ? 800 : 1280);
        EXPECT_EQ(g_GameHeader.infoFlags, 2u);
        ASSERT_EQ(g_GameHeader.roomOrder.size(), 1u);
        EXPECT_EQ(g_GameHeader.roomOrder[0], 7);
        // An order whose index lies past the body is refused; the order read stays.
        const ChunkPlace* place = image.FindChunk("GEN8");
        ASSERT_NE(place, nullptr);
        const DataView view(image.bytes.data(), uint32_t(image.bytes.size()));
        ChunkReader cut(view, DataFile_Tag("GEN8"), place->header + 8, GEN8_RoomOrderOffset(v) + 4);
        EXPECT_FALSE(Room_LoadOrder(cut));
        ASSERT_EQ(g_GameHeader.roomOrder.size(), 1u);
        EXPECT_EQ(g_GameHeader.roomOrder[0], 7);
        RunnerFreeGame();
    }
}

// A data file that is not in the game's folder is looked for in the save
// area ("not in bundle") and read from there; a name that would leave the
// save area, or no save area at all, leaves it missing.
TEST_F(LoaderTest, AMissingDataFileIsReadFromTheSaveArea)
{
    runner_test::TempFolder game, save;
    runner_test::ConsoleCapture console;
    Game g;
    BuildGame(g);
    ASSERT_TRUE(g.w.Build().Save(save / "data.win"));
    const char* const savedPrefix = Sandbox_Paths().savePrefix;
    Console_EnableStartupOutput(true);
    const std::string prefix = save.Path() + "/";
    struct Case {
        const char* what;
        std::string given, prefix;
        bool found;
    } cases[] = {
        {"beside the missing name, in the save area", game / "data.win", prefix, true},
        {"a name that would leave the save area", game / "../data.win", prefix, false},
        {"no save area", game / "data.win", "", false},
        {"in neither", game / "other.win", prefix, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        console.Clear();
        Sandbox_ClearWorkingDirectory();
        Sandbox_Paths().savePrefix = c.prefix.c_str();
        const uint8_t* block = RunnerLoadGame_FromPath(c.given.c_str());
        EXPECT_EQ(block != nullptr, c.found);
        const std::string& text = console.Text();
        EXPECT_LT(text.find("RunnerLoadGame: " + c.given + "\n"), text.find("not in bundleRunnerLoadGame() - ")) << text;
        if (c.found) {
            EXPECT_TRUE(console.Has("RunnerLoadGame() - " + (save / "data.win") + "\n"));
            EXPECT_EQ(std::string(GameData_FileName()), save / "data.win");
        }
        RunnerFreeGame();
    }
    // A file in the game's folder is read from there, without a word of the save area.
    console.Clear();
    Sandbox_ClearWorkingDirectory();
    Sandbox_Paths().savePrefix = prefix.c_str();
    EXPECT_NE(RunnerLoadGame_FromPath((save / "data.win").c_str()), nullptr);
    EXPECT_FALSE(console.Has("not in bundle"));
    RunnerFreeGame();
    Sandbox_ClearWorkingDirectory();
    Sandbox_Paths().savePrefix = savedPrefix;
    Console_EnableStartupOutput(false);
}

// Reading from disk: "options.ini" and the debug-information file beside the
// data file, also when a folder on the path has a dot in its name.
TEST_F(LoaderTest, FilesBesideTheDataFile)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("loader_" + std::to_string(::getpid())) / "game.v1";
    fs::create_directories(dir);

    Game g;
    BuildGame(g);
    ASSERT_TRUE(g.w.Build().Save((dir / "data.win").string()));
    std::ofstream((dir / "options.ini").string(), std::ios::binary)
        << OptionsIni_Text({{"Windows", {{"SleepMargin", "4"}}}});
    Writer dw(TextPlacement::Inline);
    DebugInfoDesc di;
    di.recordIndex = {1, 0};
    di.records = {std::vector<uint32_t>{10, 20, 30}, std::nullopt};
    AddDbgi(dw, di);
    AddDebugScpt(dw, {"x = 1;", std::nullopt});
    ASSERT_TRUE(dw.Build().Save((dir / "data.vvdebug").string()));

    const bool saved = g_CommandLine.sleepMarginFromCommandLine;
    g_CommandLine.sleepMarginFromCommandLine = false;
    const std::string path = (dir / "data.win").string();
    ASSERT_NE(RunnerLoadGame_FromPath(path.c_str()), nullptr);
    EXPECT_EQ(Timing_GetSleepMargin(), 4);
    EXPECT_EQ(std::string(GameData_Folder()), dir.string() + "/");
    EXPECT_TRUE(DebugChunk_Loaded());
    const uint8_t* record = DebugInfo_GetCodeRecord(0); // code 0 -> record 1: absent
    EXPECT_EQ(record, nullptr);
    record = DebugInfo_GetCodeRecord(1);                // code 1 -> record 0
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(ReadU32(record), 3u);
    EXPECT_EQ(ReadU32(record + 12), 30u);
    EXPECT_EQ(DebugInfo_GetCodeRecord(2), nullptr);
    EXPECT_STREQ(DebugChunk_GetSourceText(0), "x = 1;");
    EXPECT_EQ(DebugChunk_GetSourceText(1), nullptr);
    EXPECT_TRUE(LoadGame_HeaderPass(GameData_Block(), GameData_Size()));
    EXPECT_TRUE(Chunks()) << Error();

    Timing_SetSleepMargin(10);
    g_CommandLine.sleepMarginFromCommandLine = saved;
    fs::remove_all(dir.parent_path());
}

TEST_F(LoaderTest, DamagedDebugInformationIsDropped)
{
    Writer dw(TextPlacement::Inline);
    DebugInfoDesc di;
    di.recordIndex = {0};
    di.records = {std::vector<uint32_t>{1}};
    DbgiLabels labels = AddDbgi(dw, di);
    Image image = dw.Build();
    Damage::OffsetPastEnd(image, labels.body.Plus(4 + 4 + 4)); // the record offset
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC(image.bytes.size()));
    std::memcpy(copy, image.bytes.data(), image.bytes.size());
    DebugChunk_Load(copy, static_cast<uint32_t>(image.bytes.size()));
    EXPECT_EQ(DebugInfo_GetCodeRecord(0), nullptr);

    Image bad = dw.Build();
    Damage::AppendBytes(bad, 4);
    copy = static_cast<uint8_t*>(MEM_ALLOC(bad.bytes.size()));
    std::memcpy(copy, bad.bytes.data(), bad.bytes.size());
    EXPECT_FALSE(DebugChunk_Load(copy, static_cast<uint32_t>(bad.bytes.size())));
    EXPECT_FALSE(DebugChunk_Loaded());
}

TEST_F(LoaderTest, NewObjectsAreYoungAgainAfterEveryChunkPass)
{
    Game g;
    BuildGame(g);
    const Image image = g.w.Build();
    ASSERT_TRUE(Load(image)) << Error();
    EXPECT_EQ(GC_NewObjectGeneration(), 0);
    EXPECT_NE(GC_GlobalObject(), nullptr);

    // A chunk pass that reads nothing still hands new objects back to generation 0.
    Image bad = image;
    Damage::AppendBytes(bad, 4);
    EXPECT_FALSE(Load(bad));
    EXPECT_EQ(GC_NewObjectGeneration(), 0);
}

namespace {

TEST_F(LoaderTest, GameSpeedsOutsideTheRangeAreClampedAndReported)
{
    const struct {
        float speed, kept;
        bool reported;
    } rows[] = {
        {60, 60, false},     {1, 1, false},         {1e6f, 1e6f, false},  {0, 0, false},
        {0.5f, 1, true},     {1e-30f, 1, true},     {1e9f, 1e6f, true},   {INFINITY, 1e6f, true},
        {-3, 0, true},       {-INFINITY, 0, true},  {NAN, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.speed);
        Writer w;
        Gen8Desc d;
        d.gameSpeed = row.speed;
        AddGen8(w, d);
        runner_test::ConsoleCapture console;
        ASSERT_TRUE(Load(w.Build())) << Error();
        EXPECT_EQ(g_GameHeader.gameSpeed, row.kept);
        EXPECT_EQ(FramePacer::GetTargetFPS(), row.kept);
        EXPECT_EQ(console.Has("GEN8: game speed"), row.reported) << console.Text();
        FramePacer::Step(); // a step of the kept rate converts without overflow
        RunnerFreeGame();
    }
    FramePacer::SetTargetFPS(0);
}

// Runs the load on another thread; a load that blocks fails the test after a
// while (then the FIFOs are opened for writing and closed, so it ends).
uint8_t* LoadWithin(const std::string& path, const std::vector<std::string>& fifos)
{
    auto done = std::async(std::launch::async, [&] { return RunnerLoadGame_FromPath(path.c_str()); });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "loading " << path << " blocked on a FIFO";
        for (const std::string& f : fifos) {
            const int fd = open(f.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
    }
    return done.get();
}

TEST_F(LoaderTest, OnlyRegularFilesAreRead)
{
    runner_test::TempFolder dir;
    runner_test::ConsoleCapture console;
    // The data file itself a FIFO: refused at once.
    ASSERT_EQ(mkfifo((dir / "fifo.win").c_str(), 0600), 0);
    EXPECT_EQ(LoadWithin(dir / "fifo.win", {dir / "fifo.win"}), nullptr);
    EXPECT_NE(std::string(LoadGame_LastError() ? LoadGame_LastError() : "").find("not a regular file"),
              std::string::npos);
    // "options.ini" and the debug information as FIFOs beside a good data file: ignored.
    Game g;
    BuildGame(g);
    ASSERT_TRUE(g.w.Build().Save(dir / "data.win"));
    ASSERT_EQ(mkfifo((dir / "options.ini").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "data.vvdebug").c_str(), 0600), 0);
    EXPECT_NE(LoadWithin(dir / "data.win", {dir / "options.ini", dir / "data.vvdebug"}), nullptr);
    EXPECT_FALSE(DebugChunk_Loaded());
    EXPECT_TRUE(console.Has("options.ini was not read: not a regular file"));
    EXPECT_TRUE(console.Has("data.vvdebug was not read: not a regular file"));
}

TEST_F(LoaderTest, FilesAreWeighedBeforeTheyAreRead)
{
    namespace fs = std::filesystem;
    runner_test::TempFolder dir;
    runner_test::ConsoleCapture console;
    // Sparse files: large on paper, nothing on disk. A container whose length
    // matches its size is made by writing the header in front.
    auto sparse = [&](const std::string& name, uint64_t size, bool container) {
        const std::string path = dir / name;
        runner_test::WriteFile(path, "");
        fs::resize_file(path, size);
        if (container) {
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            const uint32_t length = static_cast<uint32_t>(size - 8);
            f.write("FORM", 4);
            f.write(reinterpret_cast<const char*>(&length), 4);
        }
        return path;
    };
    const int64_t peak = MemoryManager::GetHeapTotals().peakBytes;
    const struct {
        std::string path;
        const char* why;
    } refused[] = {
        {sparse("zeros.win", uint64_t(1) << 30, false), "its size does not match its container length"},
        {sparse("huge.win", 0xFFFFFFFFull + 8, true), "larger than the format allows"},
        {sparse("short.win", 5, false), "its size does not match its container length"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(RunnerLoadGame_FromPath(r.path.c_str()), nullptr) << r.path;
        EXPECT_NE(std::string(LoadGame_LastError() ? LoadGame_LastError() : "").find(r.why), std::string::npos)
            << r.path << ": " << (LoadGame_LastError() ? LoadGame_LastError() : "");
    }
    EXPECT_TRUE(console.Has("Error attempting to load wad file with unexpected size 1073741824 szFORM 0"));

    // Beside a good data file: an oversized "options.ini" and debug information.
    Game g;
    BuildGame(g);
    ASSERT_TRUE(g.w.Build().Save(dir / "data.win"));
    sparse("options.ini", kIniFileMaxBytes + 1, false);
    sparse("data.vvdebug", kDebugInfoMaxBytes + 8, true);
    EXPECT_NE(RunnerLoadGame_FromPath((dir / "data.win").c_str()), nullptr);
    EXPECT_TRUE(console.Has("options.ini was not read: larger than an INI file may be"));
    EXPECT_TRUE(console.Has("data.vvdebug was not read: larger than the format allows"));
    EXPECT_FALSE(DebugChunk_Loaded());
    fs::resize_file(dir / "data.vvdebug", uint64_t(3) << 30); // zeros: no container
    RunnerFreeGame();
    EXPECT_NE(RunnerLoadGame_FromPath((dir / "data.win").c_str()), nullptr);
    EXPECT_TRUE(console.Has("data.vvdebug was not read: its size does not match its container length"));
    // Nothing of those sizes was ever allocated.
    EXPECT_LT(MemoryManager::GetHeapTotals().peakBytes - peak, int64_t(64) << 20);
}

} // namespace
