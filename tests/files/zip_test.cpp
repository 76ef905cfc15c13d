// Zip archives: made from files, listed and unzipped; hostile entry names
// refused; damaged archives; the asynchronous unzip's event for an empty
// archive.
#include "files_support.h"

#include <zip.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "core/ibuffer.h"
#include "gfx/allocation_probe.h"
#include "files/buffer_table.h"
#include "files/zip.h"
#include "platform/console.h"
#include "runner/async_events.h"
#include "support/async_record.h"
#include "support/job_workers.h"
#include "support/zip_archive.h"
#include "world/sequence_service.h"

namespace filestest {
namespace {

using ZipTest = FilesTest;

// An archive in memory holding the named entries.
std::string MakeArchive(const std::vector<std::pair<std::string, std::string>>& entries)
{
    return testsupport::ZipArchive(entries);
}

std::vector<std::string> Names(const std::string& archive)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* s = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t* z = zip_open_from_source(s, ZIP_RDONLY, &error);
    std::vector<std::string> names;
    if (z) {
        for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) names.push_back(zip_get_name(z, i, 0));
        zip_discard(z);
    } else {
        zip_source_free(s);
    }
    zip_error_fini(&error);
    return names;
}

TEST_F(ZipTest, EntryNamesThatLeaveTheFolderAreRefused)
{
    const struct {
        const char* name;
        bool safe;
    } rows[] = {{"a.txt", true},       {"sub/b.txt", true},     {"sub\\c.txt", true},  {"../x.txt", false},
                {"..\\x.txt", false},  {"a/../../x", false},    {"/abs.txt", false},   {"\\abs.txt", false},
                {"C:\\x.txt", false},  {"C:x.txt", false},      {"", false},           {"dots..ok.txt", true}};
    for (const auto& r : rows) EXPECT_EQ(Unzip_IsEntryPathInside(r.name), r.safe) << r.name;
}

TEST_F(ZipTest, MadeListedAndUnzippedWithHostileNamesSkipped)
{
    m_game.Write("in/one.txt", "first");
    m_save.Write("two.bin", std::string("\0\1\2", 3));
    Value zip;
    bool raised = false;
    std::string error;
    std::vector<Value> args;
    callbyname::CallInto("zip_create", args, *zip.get(), &raised, &error);
    ASSERT_EQ(RValue_Kind(zip.get()), RV_OBJECT);
    EXPECT_TRUE(callbyname::SameNumber(Call("zip_add_file", {zip, Str("docs/one.txt"), Str("in/one.txt")}), 0));
    EXPECT_TRUE(callbyname::SameNumber(Call("zip_add_file", {zip, Str("two.bin"), Str("two.bin")}), 0));
    // A repeated path in the archive keeps its first entry.
    EXPECT_TRUE(callbyname::SameNumber(Call("zip_add_file", {zip, Str("docs/one.txt"), Str("two.bin")}), 0));
    const callbyname::Outcome id = Call("zip_save", {zip, Str("out.zip")});
    EXPECT_GE(id.num, 0);
    EXPECT_EQ(Call("zip_save", {zip, Str("out.zip")}).error,
              "zip_save() - can't trigger save as a save of the specified zip file is currently in progress");
    for (int i = 0; i < 4 && !m_save.Has("out.zip"); ++i) Async_Tick();
    ASSERT_TRUE(m_save.Has("out.zip"));
    EXPECT_EQ(Names(m_save.Read("out.zip")), (std::vector<std::string>{"docs/one.txt", "two.bin"}));
    Async_Tick();
    Async_FreeAll();

    EXPECT_TRUE(callbyname::SameNumber(Call("zip_unzip", {Str("out.zip"), Str("unpacked")}), 2));
    EXPECT_EQ(m_save.Read("unpacked/docs/one.txt"), "first");
    EXPECT_EQ(m_save.Read("unpacked/two.bin"), std::string("\0\1\2", 3));

    m_save.Write("evil.zip", MakeArchive({{"../escape.txt", "x"}, {"/abs.txt", "x"}, {"C:\\drive.txt", "x"},
                                          {"ok\\..\\..\\up.txt", "x"}, {"fine.txt", "ok"}, {"empty.txt", ""}}));
    EXPECT_TRUE(callbyname::SameNumber(Call("zip_unzip", {Str("evil.zip"), Str("e")}), 6));
    EXPECT_EQ(m_save.Read("e/fine.txt"), "ok");
    EXPECT_FALSE(m_save.Has("escape.txt"));
    EXPECT_FALSE(m_save.Has("up.txt"));
    EXPECT_FALSE(m_save.Has("e/empty.txt")) << "an empty entry makes no file";
    EXPECT_TRUE(callbyname::SameNumber(Call("zip_unzip", {Str("missing.zip"), Str("e")}), 0));
}

TEST_F(ZipTest, UnzipListsTheAcceptedEntriesFullPathsInTheNameSlots)
{
    const std::string archive =
        MakeArchive({{"a.txt", "x"}, {"../bad.txt", "x"}, {"b.txt", ""}, {"c.txt", "y"}});
    const std::string folder = m_save.Path() + "nm";
    constexpr int32_t kStride = 512;
    std::vector<char> slots(3 * kStride, '#');
    UnzipNames names{3, kStride, slots.data()};
    EXPECT_EQ(Zip_UnzipBytes(reinterpret_cast<const uint8_t*>(archive.data()), int64_t(archive.size()),
                             folder.c_str(), "names.zip", &names),
              4);
    // Index 1 is refused and takes no slot; index 3 is past the limit.
    EXPECT_EQ(std::string(slots.data()), folder + "/a.txt");
    EXPECT_EQ(std::string(slots.data() + kStride), folder + "/b.txt");
    EXPECT_EQ(slots[2 * kStride], '#');
    // A slot shorter than the path holds its first stride - 1 characters.
    std::vector<char> narrow(2 * 6, '#');
    UnzipNames cut{1, 6, narrow.data()};
    Zip_UnzipBytes(reinterpret_cast<const uint8_t*>(archive.data()), int64_t(archive.size()), folder.c_str(),
                   "names.zip", &cut);
    EXPECT_EQ(std::string(narrow.data()), folder.substr(0, 5));
    EXPECT_EQ(narrow[6], '#');
}

TEST_F(ZipTest, AsyncUnzipPostsOneEventEvenForAnEmptyArchive)
{
    // Each request and each posted event takes one id from the counter.
    m_save.Write("empty.zip", MakeArchive({}));
    const int32_t before = Async_NextRequestId();
    const callbyname::Outcome id = Call("zip_unzip_async", {Str("empty.zip"), Str("x")});
    EXPECT_EQ(id.num, before);
    Async_Tick(); // the archive loads; its completion posts the event
    Async_Tick(); // records posted during a delivery arrive in the next frame
    EXPECT_EQ(Async_PendingCount(), 0);
    EXPECT_EQ(Async_NextRequestId(), before + 2) << "one event";
    const int32_t again = Async_NextRequestId();
    Call("zip_unzip_async", {Str("nowhere.zip"), Str("x")});
    Async_Tick();
    EXPECT_EQ(Async_NextRequestId(), again + 2) << "a failed load ends in one event too";

    m_save.Write("one.zip", MakeArchive({{"a/b.txt", "hello"}}));
    Call("zip_unzip_async", {Str("one.zip"), Str("y")});
    for (int i = 0; i < 4; ++i) Async_Tick();
    EXPECT_EQ(m_save.Read("y/a/b.txt"), "hello");
    EXPECT_EQ(Async_PendingCount(), 0);
}

TEST_F(ZipTest, DamagedArchivesNeverCrash)
{
    const std::string good = MakeArchive({{"a.txt", std::string(3000, 'a')}, {"b/c.txt", "hello there"}});
    std::mt19937 rng(3);
    for (int round = 0; round < 400; ++round) {
        std::string bytes = good;
        const int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] = static_cast<char>(rng());
        if (round % 4 == 0) bytes.resize(rng() % bytes.size());
        Zip_UnzipBytes(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()),
                       (m_save.Path() + "fz").c_str(), "fuzz.zip");
    }
}

// The Save-Load events delivered while a test steps frames, and the debug
// console's lines.
class ZipFrames
{
  public:
    ZipFrames() : m_saved(SequenceService_Get())
    {
        s_current = this;
        SequenceService changed = m_saved;
        changed.performEventAll = [](int32_t, int32_t code) {
            testsupport::AsyncRecord e;
            if (testsupport::AsyncRecord_Read(code, &e) && s_current) s_current->events.push_back(e);
        };
        SequenceService_ReplaceForTest(changed);
        g_ConsoleSettings.outputCallback = [](const char* text) {
            if (s_current) s_current->console += text;
        };
    }
    ~ZipFrames()
    {
        g_ConsoleSettings.outputCallback = nullptr;
        SequenceService_ReplaceForTest(m_saved);
        s_current = nullptr;
        Async_FreeAll();
    }
    ZipFrames(const ZipFrames&) = delete;
    ZipFrames& operator=(const ZipFrames&) = delete;

    // One frame's share of the zip work: the asynchronous-event phase, then
    // the main thread's jobs.
    void Frame()
    {
        Async_Tick();
        if (g_pJobManager) g_pJobManager->RunMainThreadJobs(1000);
    }
    // Frames until the event of request id arrives: the frames stepped
    // before it, or -1 once 20000 frames have passed in which no job worker
    // had work. Frames that wait for a busy worker are not counted: on a
    // loaded machine the workers' share takes wall time, not frames.
    // The workers watched are those of the given job manager, else the
    // program's.
    int32_t UntilEvent(int32_t id, JobManager* watched = nullptr)
    {
        for (int32_t frames = 0, idle = 0; idle < 20000; ++frames) {
            for (const testsupport::AsyncRecord& e : events)
                if (e.code == 72 && e.Num("id") == id) return frames;
            JobManager* jobs = watched ? watched : g_pJobManager;
            const bool busy = WorkersBusy(jobs);
            Frame();
            if (!busy && !WorkersBusy(jobs)) ++idle;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return -1;
    }
    static bool WorkersBusy(JobManager* jobs)
    {
        if (!jobs) return false;
        for (int i = 0; i < jobs->WorkerCount(); ++i) {
            const JobWorker& w = jobs->Worker(i);
            if (w.Queued() > 0 || w.CurrentJob() != -1) return true;
        }
        return false;
    }
    double StatusOf(int32_t id) const
    {
        for (const testsupport::AsyncRecord& e : events)
            if (e.code == 72 && e.Num("id") == id) return e.Num("status");
        return -999;
    }
    int32_t EventsOf(int32_t id) const
    {
        int32_t n = 0;
        for (const testsupport::AsyncRecord& e : events) n += e.code == 72 && e.Num("id") == id;
        return n;
    }
    bool Has(const std::string& text) const { return console.find(text) != std::string::npos; }

    std::vector<testsupport::AsyncRecord> events;
    std::string console;

  private:
    static inline ZipFrames* s_current = nullptr;
    SequenceService m_saved;
};

// Every file of the save area that lies outside the allowed folders.
std::vector<std::string> FilesOutside(const std::string& root, const std::vector<std::string>& allowed)
{
    std::vector<std::string> outside;
    for (const auto& f : std::filesystem::recursive_directory_iterator(root)) {
        if (!f.is_regular_file()) continue;
        const std::string rel = f.path().string().substr(root.size());
        bool ok = false;
        for (const std::string& a : allowed) ok = ok || rel.rfind(a, 0) == 0;
        if (!ok) outside.push_back(rel);
    }
    return outside;
}

TEST_F(ZipTest, AsyncUnzipOfThousandsOfEntriesRunsOnJobsWhileFramesStep)
{
    testsupport::ScopedJobWorkers workers(4);
    ZipFrames frames;
    std::vector<std::pair<std::string, std::string>> entries;
    std::mt19937 rng(94);
    for (int i = 0; i < 2000; ++i) {
        std::string bytes(1 + rng() % 700, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        entries.emplace_back("d" + std::to_string(i % 17) + "/f" + std::to_string(i) + ".bin", bytes);
    }
    m_save.Write("big.zip", MakeArchive(entries));
    const int32_t id = static_cast<int32_t>(Call("zip_unzip_async", {Str("big.zip"), Str("out")}).num);
    ASSERT_GE(id, 0);
    const int32_t stepped = frames.UntilEvent(id);
    ASSERT_GE(stepped, 0) << frames.console;
    EXPECT_GT(stepped, 2) << "the frames went on while the jobs ran";
    EXPECT_EQ(frames.StatusOf(id), 0) << frames.console;
    EXPECT_EQ(frames.EventsOf(id), 1);
    for (const auto& [name, bytes] : entries) ASSERT_EQ(m_save.Read("out/" + name), bytes) << name;
    int32_t last = 0;
    EXPECT_EQ(Buffer_CountLive(&last, nullptr), 0) << "every entry's buffer was released";

    // An archive built on the workers from the unpacked files.
    Value zip;
    bool raised = false;
    std::string error;
    std::vector<Value> none;
    callbyname::CallInto("zip_create", none, *zip.get(), &raised, &error);
    for (int i = 0; i < 40; ++i)
        Call("zip_add_file", {zip, Str(entries[size_t(i)].first.c_str()), Str(("out/" + entries[size_t(i)].first).c_str())});
    const int32_t saved = static_cast<int32_t>(Call("zip_save", {zip, Str("again.zip")}).num);
    ASSERT_GE(saved, 0);
    ASSERT_GE(frames.UntilEvent(saved), 0);
    EXPECT_EQ(frames.StatusOf(saved), 0) << frames.console;
    const std::vector<std::string> names = Names(m_save.Read("again.zip"));
    ASSERT_EQ(names.size(), 40u);
    EXPECT_EQ(names[7], entries[7].first);
}

// A buffer freed while its write is pending: written files name the gone
// buffer, failed writes name the file and the gone buffer; the event says -1.
TEST_F(ZipTest, EntryBuffersFreedBeforeTheirWritesAreReported)
{
    ZipFrames frames; // no job workers: the steps run at once, so the test can come between them
    m_save.Write("two.zip", MakeArchive({{"a.txt", "alpha"}, {"b.txt", "beta"}}));
    for (const bool failWrite : {false, true}) {
        SCOPED_TRACE(failWrite ? "failed writes" : "written");
        frames.console.clear();
        const int32_t id = static_cast<int32_t>(Call("zip_unzip_async", {Str("two.zip"), Str("u")}).num);
        frames.Frame(); // loaded, extracted, the saves queued
        std::vector<int32_t> held;
        for (int32_t i = 0; i < Buffer_Count(); ++i)
            if (IBuffer* b = GetIBuffer(i); b && b->userCount > 0) held.push_back(i);
        ASSERT_EQ(held.size(), 2u);
        for (const int32_t i : held) FreeBuffer(i);
        if (failWrite) Sandbox_InjectWriteFault(SandboxWriteFault::kFailAfterTemp);
        ASSERT_GE(frames.UntilEvent(id), 0);
        Sandbox_InjectWriteFault(SandboxWriteFault::kNoFault);
        EXPECT_EQ(frames.StatusOf(id), -1);
        const std::string file = m_save.Path() + "u/a.txt";
        const std::string gone = std::to_string(held[0]);
        if (failWrite) {
            EXPECT_TRUE(frames.Has("Couldn't write file: " + file + "\n")) << frames.console;
            EXPECT_TRUE(frames.Has("Couldn't write file: " + file + " - buffer " + gone + " no longer exists\n"))
                << frames.console;
        } else {
            EXPECT_TRUE(frames.Has("File " + file + " written, but buffer " + gone + " no longer exists\n"))
                << frames.console;
            EXPECT_EQ(m_save.Read("u/a.txt"), "alpha");
        }
    }
}

TEST_F(ZipTest, DamagedArchivesGiveTheirMessagesAndWriteNothingOutsideTheFolder)
{
    testsupport::ScopedJobWorkers workers(2);
    const std::string good = MakeArchive({{"ok.txt", std::string(5000, 'k')}, {"sub/two.txt", "two"}});
    std::string damagedData = good;
    damagedData[40] = static_cast<char>(damagedData[40] ^ 0x55); // inside ok.txt's compressed data
    struct Row {
        const char* what;
        std::string bytes; // empty: no archive file at all
        std::function<void()> between; // after the call, before the first frame
        double status;
        std::vector<std::string> lines;
        std::vector<std::string> written;
    };
    const std::string archive = "a.zip";
    const Row rows[] = {
        {"a hostile entry among good ones", MakeArchive({{"../up.txt", "x"}, {"..\\back.txt", "x"}, {"fine.txt", "f"}}),
         nullptr, 0, {"UNZIP: Suspicious zip entry file will be ignored: " + m_save.Path() + "d/../up.txt\n"},
         {"d/fine.txt"}},
        {"no archive at all", "this is not a zip archive at all, just some text", nullptr, -1,
         {"Unable to open a.zip for decompression\n"}, {}},
        {"cut short", good.substr(0, good.size() / 2), nullptr, -1, {"Unable to open a.zip for decompression\n"}, {}},
        {"missing", "", nullptr, -1, {"Couldn't load zip file: a.zip\n"}, {}},
        {"damaged entry data", damagedData, nullptr, -1, {}, {"d/sub/two.txt"}},
        {"the archive's buffer freed while it loads", good,
         [] {
             for (int32_t i = 0; i < Buffer_Count(); ++i)
                 if (IBuffer* b = GetIBuffer(i); b && b->userCount > 0) FreeBuffer(i);
         },
         -1, {"Couldn't load zip file: a.zip, as buffer 0 no longer exists\n"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ZipFrames frames;
        std::filesystem::remove_all(m_save.Path());
        std::filesystem::create_directories(m_save.Path());
        if (!row.bytes.empty()) m_save.Write(archive, row.bytes);
        const int32_t id = static_cast<int32_t>(Call("zip_unzip_async", {Str(archive.c_str()), Str("d")}).num);
        ASSERT_GE(id, 0);
        if (row.between) row.between();
        ASSERT_GE(frames.UntilEvent(id), 0);
        EXPECT_EQ(frames.StatusOf(id), row.status) << frames.console;
        EXPECT_EQ(frames.EventsOf(id), 1);
        for (const std::string& line : row.lines) EXPECT_TRUE(frames.Has(line)) << line << frames.console;
        for (const std::string& file : row.written) EXPECT_TRUE(m_save.Has(file)) << file;
        EXPECT_EQ(FilesOutside(m_save.Path(), {archive, "d/"}), std::vector<std::string>{});
        int32_t last = 0;
        EXPECT_EQ(Buffer_CountLive(&last, nullptr), 0);
    }
}

// A failed write of the synchronous form is one console line per entry; the
// asynchronous form is refused inside a buffer group.
TEST_F(ZipTest, AFailedWriteAndAnOpenBufferGroupGiveTheirTexts)
{
    m_save.Write("f.zip", MakeArchive({{"a.txt", "alpha"}}));
    ZipFrames frames;
    Sandbox_InjectWriteFault(SandboxWriteFault::kFailAfterTemp);
    EXPECT_TRUE(callbyname::SameNumber(Call("zip_unzip", {Str("f.zip"), Str("f")}), 1));
    Sandbox_InjectWriteFault(SandboxWriteFault::kNoFault);
    EXPECT_TRUE(frames.Has("UNZIP: Failed to write compressed file entry :o\n")) << frames.console;
    EXPECT_FALSE(m_save.Has("f/a.txt"));

    Call("buffer_async_group_begin", {Str("grp")});
    const callbyname::Outcome refused = Call("zip_unzip_async", {Str("f.zip"), Str("g")});
    Call("buffer_async_group_end", {});
    EXPECT_EQ(refused.error,
              "zip_unzip_async() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
    EXPECT_EQ(Async_PendingCount(), 0) << "nothing was queued";
}

// The archive with the named entry's uncompressed size, in its local and its
// central header, claimed to be the given size (its data left as it is).
std::string ClaimSize(std::string archive, const std::string& name, uint32_t size)
{
    auto put = [&](size_t at) {
        for (int b = 0; b < 4; ++b) archive[at + size_t(b)] = static_cast<char>((size >> (8 * b)) & 0xFF);
    };
    auto u16 = [&](size_t at) { return size_t(uint8_t(archive[at])) | size_t(uint8_t(archive[at + 1])) << 8; };
    for (size_t i = 0; i + 46 < archive.size(); ++i) {
        if (archive.compare(i, 4, "PK\3\4") == 0 && u16(i + 26) == name.size() &&
            archive.compare(i + 30, name.size(), name) == 0)
            put(i + 22);
        if (archive.compare(i, 4, "PK\1\2") == 0 && u16(i + 28) == name.size() &&
            archive.compare(i + 46, name.size(), name) == 0)
            put(i + 24);
    }
    return archive;
}

// An entry that claims more than an entry may hold gets no buffer: it is
// named and left out, the others are written; the asynchronous form says -1.
TEST_F(ZipTest, AnEntryTooLargeForABufferIsNamedAndLeftOut)
{
    const std::string archive =
        ClaimSize(MakeArchive({{"huge.bin", "small really"}, {"fine.txt", "fine"}}), "huge.bin",
                  static_cast<uint32_t>(kZipMaxEntry + 1));
    m_save.Write("h.zip", archive);
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "zip_unzip_async" : "zip_unzip");
        ZipFrames frames;
        const std::string folder = async ? "ha" : "hs";
        const std::string line = "Couldn't allocate buffer for file " + m_save.Path() + folder + "/huge.bin in zip h.zip\n";
        if (async) {
            const int32_t id = static_cast<int32_t>(Call("zip_unzip_async", {Str("h.zip"), Str(folder.c_str())}).num);
            ASSERT_GE(frames.UntilEvent(id), 0);
            EXPECT_EQ(frames.StatusOf(id), -1);
        } else {
            EXPECT_TRUE(callbyname::SameNumber(Call("zip_unzip", {Str("h.zip"), Str(folder.c_str())}), 2));
        }
        EXPECT_TRUE(frames.Has(line)) << frames.console;
        EXPECT_EQ(m_save.Read(folder + "/fine.txt"), "fine");
        EXPECT_FALSE(m_save.Has(folder + "/huge.bin"));
    }
}

// Archives whose entries declare 256 MiB over ten bytes of data, one entry
// and eight: each entry's bytes grow with what is inflated, so nothing near
// the declared size is allocated; the short entries are not written.
TEST_F(ZipTest, EntriesDeclaringMoreThanTheyHoldAllocateWhatTheyHold)
{
    const uint32_t declared = static_cast<uint32_t>(kZipMaxEntry);
    std::string eight = MakeArchive({{"e0", "0123456789"}, {"e1", "0123456789"}, {"e2", "0123456789"},
                                     {"e3", "0123456789"}, {"e4", "0123456789"}, {"e5", "0123456789"},
                                     {"e6", "0123456789"}, {"e7", "0123456789"}});
    for (int i = 0; i < 8; ++i) eight = ClaimSize(eight, "e" + std::to_string(i), declared);
    const struct {
        const char* name;
        std::string archive;
        std::vector<std::string> entries;
    } rows[] = {
        {"one.zip", ClaimSize(MakeArchive({{"big.bin", "0123456789"}}), "big.bin", declared), {"big.bin"}},
        {"eight.zip", eight, {"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_LT(r.archive.size(), 1024u);
        m_save.Write(r.name, r.archive);
        AllocationProbe_ResetLargest();
        Call("zip_unzip", {Str(r.name), Str("out")});
        EXPECT_LE(AllocationProbe_Largest(), size_t(1) << 20);
        for (const std::string& e : r.entries) EXPECT_FALSE(m_save.Has("out/" + e)) << e;
    }
    // A whole entry larger than the first room still comes out whole.
    const std::string whole(300000, 'w');
    m_save.Write("whole.zip", MakeArchive({{"w.bin", whole}}));
    Call("zip_unzip", {Str("whole.zip"), Str("out")});
    EXPECT_EQ(m_save.Read("out/w.bin"), whole);
}

// The write job that cannot be started: its line, and the request's one
// event with -1. The one worker is held while the archive loads (on the main
// thread) and the extraction waits behind it, and the jobs it would submit
// then go to a job manager that takes none.
TEST_F(ZipTest, AWriteJobThatCannotStartIsNamedAndEndsTheRequest)
{
    testsupport::ScopedJobWorkers workers(1);
    ZipFrames frames;
    m_save.Write("w.zip", MakeArchive({{"a.txt", "alpha"}}));
    const int32_t id = static_cast<int32_t>(Call("zip_unzip_async", {Str("w.zip"), Str("w")}).num);
    ASSERT_GE(id, 0);
    JobManager* const running = g_pJobManager;
    JobWorker& worker = running->Worker(0);
    std::atomic<bool> hold{true};
    const int64_t held = running->Submit(
        [](void* flag) {
            while (static_cast<std::atomic<bool>*>(flag)->load()) std::this_thread::yield();
        },
        &hold);
    ASSERT_GE(held, 0);
    struct Release { // a failed check below must not leave the worker held (its join would never end)
        std::atomic<bool>& flag;
        ~Release() { flag = false; }
    } release{hold};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (worker.CurrentJob() != held && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(worker.CurrentJob(), held) << "the worker did not reach the held job within a minute";
    for (int i = 0; i < 4 && worker.Queued() == 0; ++i) Async_Tick(); // loaded: the extraction waits behind it
    ASSERT_EQ(worker.Queued(), 1);
    JobManager refusing; // never started: it takes no job
    g_pJobManager = &refusing;
    hold = false;
    const int32_t stepped = frames.UntilEvent(id, running);
    g_pJobManager = running;
    ASSERT_GE(stepped, 0);
    EXPECT_EQ(frames.StatusOf(id), -1);
    EXPECT_EQ(frames.EventsOf(id), 1);
    EXPECT_TRUE(frames.Has("Unable to start job to write files from zip w.zip\n")) << frames.console;
    EXPECT_FALSE(m_save.Has("w/a.txt"));
}

} // namespace
} // namespace filestest
