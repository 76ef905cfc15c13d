/*
 * Checks the power-of-two rounding, the path splitting and environment lookup, and then the folder
 * functions against a real file system. The folder tests share a fixture that makes a fresh root
 * under /tmp and points TMPDIR at it, so that temporary and cache folders land inside it; the end
 * of each test restores TMPDIR and destroys the root. Links are placed in the tree on purpose, to
 * show that destroying does not reach through them and that a cache folder is not accepted through
 * one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/folders.h"
#include "platform/support.h"

namespace {

TEST(Support, NextPowerOfTwo)
{
    // A power of two stays as it is and zero stays zero; 4097 goes up to 8192. Above 0x80000000
    // the next power would be 2^32, which does not fit in 32 bits, so the answer is 0.
    const uint32_t rows[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {4096, 4096}, {4097, 8192},
                                {0x80000000u, 0x80000000u}, {0x80000001u, 0}};
    for (const auto& r : rows) EXPECT_EQ(NextPowerOfTwo(r[0]), r[1]) << r[0];
}

TEST(Support, PathPieces)
{
    // Both slash kinds separate, and the cut is at the last one of either kind; the flag decides
    // whether that separator stays on the result.
    EXPECT_EQ(Path_GetDirectory("dir\\sub/file.txt", false), "dir\\sub");
    EXPECT_EQ(Path_GetDirectory("dir\\sub/file.txt", true), "dir\\sub/");
    EXPECT_EQ(Path_GetDirectory("file.txt", true), "");
    EXPECT_EQ(Path_GetDirectory("/file.txt", false), "");
    EXPECT_EQ(Path_GetExtension("archive.tar.gz"), ".gz");
    EXPECT_EQ(Path_GetExtension("noext"), "");
    // The dot belongs to the folder, so the search for an extension must not go back past the last
    // separator.
    EXPECT_EQ(Path_GetExtension("dir.d/noext"), "");
    EXPECT_EQ(Path_GetName("dir\\sub/file.txt"), "file.txt");
    EXPECT_EQ(Path_GetName("file.txt"), "file.txt");
    EXPECT_EQ(Path_GetDrive("C:\\games"), "C:");
    EXPECT_EQ(Path_GetDrive("/games"), "");
    EXPECT_FALSE(Platform_ReturnFalse());
    setenv("HV_TEST_VARIABLE", "value", 1);
    EXPECT_EQ(Platform_GetEnv("HV_TEST_VARIABLE").value_or(""), "value");
    EXPECT_FALSE(Platform_GetEnv("HV_TEST_VARIABLE_UNSET").has_value());
}

class Folders : public ::testing::Test {
protected:
    std::string root;
    // Empty stands for no earlier TMPDIR, in which case TearDown unsets the variable instead of
    // restoring it.
    std::string savedTmp;
    void SetUp() override
    {
        char tmpl[] = "/tmp/hv_folders_XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and is copied to root afterwards.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        if (const char* t = std::getenv("TMPDIR")) savedTmp = t;
        setenv("TMPDIR", root.c_str(), 1);
        g_ConsoleSettings.stdoutOff = true;
    }
    void TearDown() override
    {
        g_ConsoleSettings.stdoutOff = false;
        if (savedTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", savedTmp.c_str(), 1);
        Directory_Destroy(root);
    }
};

TEST_F(Folders, CreateRecursiveDestroyAndTheirChecks)
{
    ASSERT_TRUE(Directory_Create(root + "/a"));
    EXPECT_TRUE(Directory_CreateRecursive(root + "/a/b/c"));
    EXPECT_TRUE(Directory_Exists(root + "/a/b/c"));
    EXPECT_TRUE(Directory_CreateRecursive(root + "/a/b/c")); // exists: fine
    EXPECT_FALSE(Directory_CreateRecursive(""));
    std::ofstream(root + "/a/b/file.txt") << "x";
    EXPECT_TRUE(File_Exists(root + "/a/b/file.txt"));
    EXPECT_FALSE(File_Exists(root + "/a/b"));
    // It exists but is a device: a path counts as a file here only if it is a regular one.
    EXPECT_FALSE(File_Exists("/dev/null"));
    EXPECT_FALSE(Directory_CreateRecursive(root + "/a/b/file.txt/under")); // parent is a file
    EXPECT_EQ(File_Rename(root + "/a/b/file.txt", root + "/a/moved.txt"), 0);
    EXPECT_TRUE(File_Exists(root + "/a/moved.txt"));
    // A link inside is removed, never followed.
    ASSERT_TRUE(Directory_Create(root + "/keep"));
    std::ofstream(root + "/keep/precious") << "y";
    ASSERT_EQ(symlink((root + "/keep").c_str(), (root + "/a/b/link").c_str()), 0);
    EXPECT_TRUE(Directory_Destroy(root + "/a"));
    EXPECT_FALSE(Directory_Exists(root + "/a"));
    EXPECT_TRUE(File_Exists(root + "/keep/precious"));
    // Destroying what is already gone reports failure.
    EXPECT_FALSE(Directory_Destroy(root + "/a"));
    EXPECT_FALSE(Platform_GetCurrentDirectory().empty());
}

TEST_F(Folders, TemporaryDirectoryIsPerRunAndRemovedAtTheEnd)
{
    // Another run of the same second already holds the first name.
    const long long now = static_cast<long long>(std::time(nullptr));
    // Three seconds are taken, not one, in case the clock ticks before the create call. With now
    // at 1000, the names 1000 to 1002 exist and the new folder must get 1003 or later.
    for (long long n = now; n < now + 3; ++n) Directory_Create(root + "/Zindle." + std::to_string(n));
    TempDirectory_Create("Zindle");
    ASSERT_NE(TempDirectory_Get(), nullptr);
    const std::string made = TempDirectory_Get();
    EXPECT_EQ(made.rfind(root + "/Zindle.", 0), 0u);
    EXPECT_EQ(made.back(), '/');
    // The 8 skips "/Zindle." after the root; stoll reads the digits and stops at the closing
    // slash.
    EXPECT_GE(std::stoll(made.substr(root.size() + 8)), now + 3);
    // A file inside makes the removal below prove that it also empties the folder.
    std::ofstream(made + "inside.txt") << "z";
    TempDirectory_Remove();
    EXPECT_EQ(TempDirectory_Get(), nullptr);
    EXPECT_FALSE(Directory_Exists(made));
    EXPECT_TRUE(Directory_Exists(root + "/Zindle." + std::to_string(now))); // the other run's stays
}

TEST_F(Folders, CacheDirectoryNeedsAProjectNameAndAPrivateFolder)
{
    EXPECT_EQ(CacheDirectory_Get(""), nullptr);
    // A link planted under the expected name is refused.
    ASSERT_EQ(symlink("/tmp", (root + "/Planted").c_str()), 0);
    EXPECT_EQ(CacheDirectory_Get("Planted"), nullptr);
    // The two refusals before this must not be remembered: the first success is what later calls
    // get back.
    const char* path = CacheDirectory_Get("Zindle");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), root + "/Zindle/");
    EXPECT_TRUE(Directory_Exists(path));
    EXPECT_EQ(CacheDirectory_Get("Other"), path); // made once, kept for the process
}

} // namespace
