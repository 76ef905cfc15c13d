// Zip archives: made from files, listed and unzipped; hostile entry names
// refused; damaged archives; the asynchronous unzip's event for an empty
// archive.
#include "files_support.h"

#include <zip.h>

#include <random>

#include "files/zip.h"
#include "runner/async_events.h"

namespace filestest {
namespace {

using ZipTest = FilesTest;

// An archive in memory holding the named entries.
std::string MakeArchive(const std::vector<std::pair<std::string, std::string>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* z = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_source_keep(target);
    for (const auto& e : entries) {
        zip_source_t* s = zip_source_buffer(z, e.second.data(), e.second.size(), 0);
        zip_file_add(z, e.first.c_str(), s, ZIP_FL_ENC_RAW);
    }
    zip_close(z);
    zip_source_open(target);
    zip_stat_t st;
    zip_source_stat(target, &st);
    std::string bytes(st.size, '\0');
    zip_source_read(target, bytes.data(), st.size);
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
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

} // namespace
} // namespace filestest
