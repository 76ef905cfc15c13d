// System helpers of the core library: the directory search and attribute
// query over the save area and the game's folder, system font lookup, the
// light table and the built-in image table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "builtins/builtin_images.h"
#include "builtins/lights.h"
#include "builtins/sandbox.h"
#include "builtins/system_files.h"

namespace {

// Runs its tests against two fresh temporary folders standing in for the save area and the game's
// folder. SetUp points the process-wide Sandbox_Paths() at them and TearDown puts the old pointers
// back, so tests sharing this state must not run at the same time in one process.
class Folders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the XXXXXX, so the templates have to be writable
        // arrays. The slash added afterwards lets the tests append file names directly.
        char a[] = "/tmp/hv_save_XXXXXX";
        char b[] = "/tmp/hv_game_XXXXXX";
        m_save = std::string(mkdtemp(a)) + "/";
        m_game = std::string(mkdtemp(b)) + "/";
        m_savedPrefix = Sandbox_Paths().savePrefix;
        m_savedWorking = Sandbox_Paths().workingDirectory;
        // These are raw pointers into m_save and m_game. Changing either string before TearDown
        // could leave the sandbox with a dangling path.
        Sandbox_Paths().savePrefix = m_save.c_str();
        Sandbox_Paths().workingDirectory = m_game.data();
        // a.txt goes into both folders to exercise duplicate names. The directory sub.txt matches
        // the *.txt mask too, so nothing but its kind can keep it out of a search.
        for (const char* name : {"a.txt", "b.log", ".hidden.txt"}) std::ofstream(m_save + name) << name;
        std::filesystem::create_directory(m_save + "sub.txt");
        for (const char* name : {"a.txt", "c.txt"}) std::ofstream(m_game + name) << name;
    }
    void TearDown() override
    {
        Sandbox_Paths().savePrefix = m_savedPrefix;
        Sandbox_Paths().workingDirectory = m_savedWorking;
        std::filesystem::remove_all(m_save);
        std::filesystem::remove_all(m_game);
    }
    // Sorted because the order in which a directory yields its entries is unspecified; tests that
    // care about order call FileFind_Collect themselves.
    std::vector<std::string> Find(int32_t attributes)
    {
        std::vector<std::string> list;
        FileFind_Collect(list, (m_save + "*.txt").c_str(), (m_game + "*.txt").c_str(), attributes);
        std::sort(list.begin(), list.end());
        return list;
    }
    std::string m_save, m_game;
    const char* m_savedPrefix = nullptr;
    char* m_savedWorking = nullptr;
};

TEST_F(Folders, SearchListsEachNameOnceByKind)
{
    EXPECT_EQ(Find(0), (std::vector<std::string>{".hidden.txt", "a.txt", "c.txt"}));
    // 0x10 adds directories to the plain result, whereas 0x02 below narrows it. The hidden file
    // carries 0x22, so it answers to both 0x02 and 0x20; no entry carries 0x04.
    EXPECT_EQ(Find(0x10), (std::vector<std::string>{".hidden.txt", "a.txt", "c.txt", "sub.txt"}));
    EXPECT_EQ(Find(0x02), (std::vector<std::string>{".hidden.txt"}));
    EXPECT_EQ(Find(0x20), (std::vector<std::string>{".hidden.txt", "a.txt", "c.txt"}));
    EXPECT_EQ(Find(0x04), std::vector<std::string>{});
    // The save area's entries come first; a name in both folders is listed there.
    std::vector<std::string> list{"a.txt"};
    // The list already holds a.txt and both masks match that name again, yet it must come out
    // once. The result is left unsorted so that the order is tested as well.
    FileFind_Collect(list, (m_save + "a.*").c_str(), (m_game + "*").c_str(), 0);
    EXPECT_EQ(list, (std::vector<std::string>{"a.txt", "c.txt"}));
    // Masks as the system's find-first reads them: letter case ignored, and
    // "*.*" also names files without an extension.
    std::ofstream(m_game + "README") << "r";
    list.clear();
    FileFind_Collect(list, (m_save + "A.TXT").c_str(), (m_game + "*.*").c_str(), 0);
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string>{"README", "a.txt", "c.txt"}));
}

TEST_F(Folders, AttributesFromEitherFolder)
{
    EXPECT_EQ(File_GetAttributes("a.txt"), 0x20);
    EXPECT_EQ(File_GetAttributes("c.txt"), 0x20);
    EXPECT_EQ(File_GetAttributes("sub.txt"), 0x10);
    // 0x22 is the plain file's 0x20 plus 0x02 for the leading dot.
    EXPECT_EQ(File_GetAttributes(".hidden.txt"), 0x22);
    EXPECT_EQ(File_GetAttributes("missing.txt"), 0);
    EXPECT_EQ(File_GetAttributes("../etc/passwd"), 0);
    EXPECT_EQ(File_GetAttributes("/etc/passwd"), 0) << "absolute names only inside the folders";
    // Root's access checks pass without write bits, so the read-only case is tried as an ordinary
    // user. Mode 0444 adds 0x01 to 0x20, which gives 0x21.
    if (geteuid() != 0) {
        chmod((m_game + "c.txt").c_str(), 0444);
        EXPECT_EQ(File_GetAttributes("c.txt"), 0x21);
    }
}

TEST_F(Folders, SandboxWritesReplaceFilesWhole)
{
    char path[kSandboxMaxPath];
    // No step of this test creates deep/er, so mapping and writing between them must make the
    // missing folders.
    ASSERT_TRUE(Sandbox_MapInto(Sandbox_SaveArea(), "deep/er/file.bin", path, false));
    EXPECT_TRUE(Sandbox_WriteFileAtomic(path, "abc", 3));
    // The second text is shorter on purpose: overwriting in place would leave "xyc", while
    // replacing the file gives exactly two bytes.
    EXPECT_TRUE(Sandbox_WriteFileAtomic(path, "xy", 2));
    SandboxBlock bytes;
    size_t size = 0;
    ASSERT_TRUE(Sandbox_ReadFile("deep/er/file.bin", bytes, &size));
    EXPECT_EQ(std::string(static_cast<const char*>(bytes.get()), size), "xy");
    // The first .. returns to the save area and the second climbs above it, so the name is refused
    // as a whole. An empty root is refused as well.
    EXPECT_FALSE(Sandbox_MapInto(Sandbox_SaveArea(), "a/../../x", path, false));
    EXPECT_FALSE(Sandbox_MapInto("", "x", path, false));
    EXPECT_FALSE(Sandbox_WriteFileAtomic("/proc/no/such/folder/x", "a", 1));
}

// Writes killed between the temporary write and the rename leave files that
// the next write of the name, or the start-up sweep, removes; files that are
// not a write's temporaries stay, and so does one a live write still holds.
TEST_F(Folders, TemporariesOfKilledWritesAreRemovedAndNothingElseIs)
{
    const std::string path = m_save + "settings.vault";
    ASSERT_TRUE(Sandbox_WriteFileAtomic(path.c_str(), "old", 3));
    auto names = [](const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> before = names(m_save);
    // Leaves behind what a crash would: the child writes its temporary, stops itself before the
    // rename and is then killed. WUNTRACED makes waitpid report the stop, and the second waitpid
    // reaps the dead child. A failing ASSERT in here returns from the lambda, not from the test.
    auto killedWrite = [&](const std::string& target) {
        const pid_t child = fork();
        if (child == 0) {
            // The fault is armed after the fork, so it exists in the child's memory alone and the
            // parent's own writes still complete. _exit skips the test program's exit handlers
            // should the child get that far.
            Sandbox_InjectWriteFault(SandboxWriteFault::kStopBeforeRename);
            Sandbox_WriteFileAtomic(target.c_str(), "torn?", 5);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status)); // between the temporary's sync and the rename
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    };
    // Each write removes what the one killed before it left: one temporary at most.
    for (int i = 0; i < 3; ++i) killedWrite(path);
    // The snapshot was taken after the first good write, so settings.vault is already counted.
    // Without the clean-up three killed writes would add three names.
    EXPECT_EQ(names(m_save).size(), before.size() + 1);
    SandboxBlock bytes;
    size_t size = 0;
    ASSERT_TRUE(LoadSave_ReadWholeFile(path.c_str(), bytes, &size));
    EXPECT_EQ(std::string(static_cast<const char*>(bytes.get()), size), "old");

    // Not ours, or not stale: a look-alike name, a link, another name's
    // temporary (until start-up), and one a live write holds locked.
    std::ofstream(m_save + "settings.vault.backup") << "mine";
    // Its suffix has three characters where the other planted temporaries have six, so it does not
    // count as a temporary and outlives the sweeps too.
    std::ofstream(m_save + "settings.vault.hvtmp.abc") << "too short";
    std::ofstream(m_save + "outside.txt") << "outside";
    symlink((m_save + "outside.txt").c_str(), (m_save + "settings.vault.hvtmp.Link01").c_str());
    std::ofstream(m_save + "other.bin.hvtmp.Other1") << "stale";
    std::filesystem::create_directory(m_save + "deep");
    std::ofstream(m_save + "deep/x.bin.hvtmp.Deeper") << "stale";
    std::ofstream(m_save + "settings.vault.hvtmp.Live01") << "in progress";
    // A flock lock belongs to the open file description, so a second open of this file conflicts
    // with it even inside one process. That lets the test play the live writer without another
    // child.
    const int held = open((m_save + "settings.vault.hvtmp.Live01").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    ASSERT_TRUE(Sandbox_WriteFileAtomic(path.c_str(), "new", 3));
    // Listed in the byte order std::sort gives: the dot comes before letters, and Link01 and
    // Live01 come before abc because capitals sort first.
    const std::vector<std::string> kept = {".hidden.txt",
                                           "a.txt",
                                           "b.log",
                                           "deep",
                                           "other.bin.hvtmp.Other1",
                                           "outside.txt",
                                           "settings.vault",
                                           "settings.vault.backup",
                                           "settings.vault.hvtmp.Link01",
                                           "settings.vault.hvtmp.Live01",
                                           "settings.vault.hvtmp.abc",
                                           "sub.txt"};
    EXPECT_EQ(names(m_save), kept);
    ASSERT_TRUE(LoadSave_ReadWholeFile(path.c_str(), bytes, &size));
    EXPECT_EQ(std::string(static_cast<const char*>(bytes.get()), size), "new");

    // At start-up every stale temporary of the save area goes, in its folders too.
    killedWrite(m_save + "deep/y.bin");
    Sandbox_SweepTemporaries(m_save.c_str());
    std::vector<std::string> swept = kept;
    swept.erase(std::find(swept.begin(), swept.end(), "other.bin.hvtmp.Other1"));
    EXPECT_EQ(names(m_save), swept);
    EXPECT_TRUE(names(m_save + "deep").empty());
    // Seven bytes is the length of "outside": the link's target was neither removed nor emptied
    // through the link.
    EXPECT_EQ(std::filesystem::file_size(m_save + "outside.txt"), 7u);
    // Closing the descriptor drops the lock, which turns Live01 into a stale temporary for the
    // next sweep.
    close(held);
    Sandbox_SweepTemporaries(m_save.c_str());
    EXPECT_FALSE(std::filesystem::exists(m_save + "settings.vault.hvtmp.Live01"));
}

TEST(SystemFonts, NamesStayInTheFontFolder)
{
    EXPECT_FALSE(SystemFont_Exists("../../../etc/passwd"));
    EXPECT_FALSE(SystemFont_Exists("no_such_font_anywhere"));
    // Starts at a nonzero value so that the 0 below proves a failed load writes the size.
    size_t size = 9;
    EXPECT_EQ(SystemFont_Load("no_such_font_anywhere", &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(SystemFont_Load("/etc/passwd", &size), nullptr);
}

TEST(Lights, TableFollowsTheDefinitions)
{
    Light_Reset();
    Light_ChangeFlags() = 0;
    // A copy, unlike the reference t further down, which follows later changes to the table.
    const GR_LightConstants before = Light_Table();
    GR_Light_SetDirectional(8, 1, 2, 3, 0xFFFFFF);
    GR_Light_SetPoint(-1, 1, 2, 3, 4, 0xFFFFFF);
    GR_Light_Enable(8, true);
    EXPECT_EQ(std::memcmp(&before, &Light_Table(), sizeof before), 0) << "defining light 8 changes nothing";
    EXPECT_EQ(Light_ChangeFlags(), 0u);
    EXPECT_EQ(before.colour[0][0], 1.0f);
    EXPECT_EQ(before.ambient[3], 1.0f);

    // Red sits in the low byte: 0x0080FF gives red 0xFF = 1.0, green 0x80 = 128/255 and blue 0.
    // The ambient 0x336699 likewise puts 0x99 first and 0x33 third.
    GR_Light_SetPoint(2, 10, 20, 30, 50, 0x0080FF);
    GR_Light_Enable(2, true);
    GR_Light_SetAmbient(0x336699);
    const GR_LightConstants& t = Light_Table();
    EXPECT_EQ(t.kind[2], 1);
    EXPECT_FLOAT_EQ(t.colour[2][0], 1.0f);
    EXPECT_FLOAT_EQ(t.colour[2][1], 128 / 255.0f);
    EXPECT_FLOAT_EQ(t.colour[2][2], 0.0f);
    EXPECT_FLOAT_EQ(t.colour[2][3], 1.0f);
    EXPECT_EQ(t.vector[2][2], 30.0f);
    EXPECT_EQ(t.range[2], 50.0f);
    EXPECT_EQ(t.enabled[2], 1);
    EXPECT_FLOAT_EQ(t.ambient[0], 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(t.ambient[2], 0x33 / 255.0f);
    EXPECT_EQ(Light_ChangeFlags(), kLightingChanged);
    GR_Light_SetDirectional(2, 0, 0, 1, 0);
    EXPECT_EQ(Light_Table().kind[2], 0);
    EXPECT_EQ(Light_Table().range[2], 50.0f) << "directional lights leave the range alone";
    Light_Reset();
}

TEST(BuiltinImages, TableBoundsEveryImage)
{
    // Two images: 4 bytes at 20, 3 bytes at 24; a third entry's offset lies outside.
    std::vector<uint8_t> block(28, 0);
    // Copies the bytes with memcpy, so the offsets need no alignment. The block starts with the
    // count, followed by a size and an offset for each image: 4 + 2 * 8 = 20 bytes, where the
    // first image begins.
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&block[at], &v, 4); };
    put(0, 2);
    put(4, 4);
    put(8, 20);
    put(12, 3);
    put(16, 24);
    block[20] = 'I';
    BuiltinImages_Register(block.data(), block.size());
    ASSERT_EQ(BuiltinImages_Count(), 2);
    uint32_t size = 0;
    const uint8_t* first = BuiltinImages_Image(0, &size);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(*first, 'I');
    EXPECT_NE(BuiltinImages_Image(1, &size), nullptr);
    EXPECT_EQ(BuiltinImages_Image(2, &size), nullptr);
    EXPECT_EQ(BuiltinImages_Image(-1, &size), nullptr);
    // The sizes add up to 4 + 3 = 7, so offsets 0 to 6 from the block's start are inside and 7 is
    // the first outside.
    EXPECT_TRUE(BuiltinImages_Contains(block.data() + 6));
    EXPECT_FALSE(BuiltinImages_Contains(block.data() + 7)) << "the range is the summed image sizes";
    // Patched without registering again, so lookups read the caller's block in place and it has to
    // outlive them. The image would now end at 26 + 3 = 29, past the 28 bytes.
    put(16, 26);
    EXPECT_EQ(BuiltinImages_Image(1, &size), nullptr) << "an image past the block is refused";
    // A table of 1000 entries would need 4 + 1000 * 8 = 8004 bytes. Registering such a block
    // leaves no images at all rather than the ones that would fit.
    put(0, 1000);
    BuiltinImages_Register(block.data(), block.size());
    EXPECT_EQ(BuiltinImages_Count(), 0);
    EXPECT_FALSE(BuiltinImages_Contains(block.data()));
}

} // namespace
