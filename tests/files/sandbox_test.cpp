// The save-area and game-folder mappings as one table of cases, grants, and
// the file handles and file-system builtins over them.
#include "builtins/sandbox.h"
#include "files_support.h"

#include "core/error.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

#include <algorithm>
#include <vector>

#include "core/ibuffer.h"
#include "platform/console.h"
#include "files/buffer_async.h"
#include "files/buffer_table.h"
#include "runner/async_events.h"
#include "support/async_record.h"
#include "world/sequence_service.h"

namespace filestest {
namespace {

using SandboxTest = FilesTest;

// The mapping's return code is dropped here, so a refusal is seen only as an empty string. out
// starts uninitialised: the cases depend on the mapping writing at least a terminator, also when
// it refuses the name.
std::string MapSave(const std::string& name)
{
    char out[kSandboxMaxPath];
    LoadSave_MapToSaveArea(out, sizeof out, name.c_str());
    return out;
}

// Works as MapSave does, but against the game folder. Calling both helpers with one name shows
// where a write and a read of that name would each end up.
std::string MapGame(const std::string& name)
{
    char out[kSandboxMaxPath];
    LoadSave_MapToGameFolder(out, sizeof out, name.c_str());
    return out;
}

// Each row sets the sandbox switch, maps one name through both helpers and compares with the two
// expected paths. The checks after the loop need the switch on again and cover what the table
// can't: empty and null names, a small output area and an empty save prefix.
TEST_F(SandboxTest, MappingMatrix)
{
    // S and G end in a slash, so S + "a.txt" is a full path. The lower-case s and g drop that
    // slash, which lets a row build a sibling: with S "/t/save/", s + "2/a.txt" is
    // "/t/save2/a.txt". It shares the text prefix but lies outside the folder, so a comparison
    // without the slash would wrongly accept it.
    const std::string S = m_save.Path(), G = m_game.Path();
    const std::string s = S.substr(0, S.size() - 1), g = G.substr(0, G.size() - 1);
    struct Row {
        const char* label;
        std::string name;
        bool sandbox;
        std::string save; // "" refused
        // As with save, "" stands for a refused name.
        std::string game;
    };
    // The redirect works in one direction: an absolute name in the game folder maps to the same
    // relative place in the save area, while an absolute name in the save area is refused by the
    // game-folder mapping. With the sandbox off, dot dot is worked out in the text: "../d.txt"
    // against "/t/save/" gives "/t/d.txt", which s.substr(0, s.rfind('/') + 1) rebuilds as the
    // expected value.
    const Row rows[] = {
        {"relative", "a.txt", true, S + "a.txt", G + "a.txt"},
        {"backslashes", "sub\\a.txt", true, S + "sub/a.txt", G + "sub/a.txt"},
        {"absolute in the game folder is redirected", G + "a.txt", true, S + "a.txt", G + "a.txt"},
        {"absolute in the save area stays", S + "x/y.bin", true, S + "x/y.bin", ""},
        {"dot dot", "../a.txt", true, "", ""},
        {"dot dot inside", "sub/../a.txt", true, "", ""},
        {"a neighbour sharing the prefix", s + "2/a.txt", true, "", ""},
        {"elsewhere", "/etc/passwd", true, "", ""},
        {"drive letter", "C:\\x.txt", true, "", ""},
        {"long path prefix", "\\\\?\\C:\\x.txt", true, "", ""},
        {"sandbox off keeps absolute names", "/etc/hosts", false, "/etc/hosts", "/etc/hosts"},
        {"sandbox off resolves relative names in the folder", "b.txt", false, S + "b.txt", G + "b.txt"},
        {"sandbox off resolves dot dot in the text", "sub/../c.txt", false, S + "c.txt", G + "c.txt"},
        {"sandbox off lets dot dot leave the folder", "../d.txt", false, s.substr(0, s.rfind('/') + 1) + "d.txt",
         g.substr(0, g.rfind('/') + 1) + "d.txt"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        // The switch is global state, so each row sets it before mapping rather than relying on
        // the row before.
        Sandbox_SetEnabled(r.sandbox);
        EXPECT_EQ(MapSave(r.name), r.save);
        EXPECT_EQ(MapGame(r.name), r.game);
    }
    // The last rows leave the sandbox off; the remaining checks expect refusals and need it on.
    Sandbox_SetEnabled(true);
    char out[kSandboxMaxPath];
    // An empty or null name answers -1, which sets it apart from the 0 given below for a name that
    // doesn't fit the output area.
    EXPECT_EQ(LoadSave_MapToSaveArea(out, sizeof out, ""), -1);
    EXPECT_EQ(LoadSave_MapToGameFolder(out, sizeof out, nullptr), -1);
    // Too long for the caller's area: refused, never cut.
    char small[16];
    // The name alone has 22 characters and needs 23 bytes with its terminator, so it can't fit in
    // 16 even before the save folder is put in front.
    EXPECT_EQ(LoadSave_MapToSaveArea(small, sizeof small, "a-rather-long-name.txt"), 0);
    EXPECT_STREQ(small, "");
    // No project name, no save area: nothing maps into it.
    Sandbox_Paths().savePrefix = "";
    EXPECT_EQ(MapSave("a.txt"), "");
    // An empty string is a prefix of every path, so a plain prefix test against the emptied
    // savePrefix would let this absolute name through. The check holds that case shut.
    EXPECT_EQ(MapSave("/etc/passwd"), "");
}

// One folder grant and one file grant, both of the write kind, are probed with names that differ
// in a single respect: the component boundary, the letter case or the kind of grant.
TEST_F(SandboxTest, GrantsMatchWholeComponentsAndExactFiles)
{
    // The last argument tells a folder grant (true), which also covers what lies below it, from a
    // grant of one exact file (false).
    GrantedPaths_Add(GRANT_WRITE, "/games/x", true);
    GrantedPaths_Add(GRANT_WRITE, "/games/A.txt", false);
    EXPECT_TRUE(GrantedPaths_Contains(GRANT_WRITE, "/games/x/save.txt"));
    EXPECT_TRUE(GrantedPaths_Contains(GRANT_WRITE, "/games/x"));
    // The text starts with "/games/x", but the next character is 'y' and not a slash or the end,
    // so the granted folder doesn't cover it.
    EXPECT_FALSE(GrantedPaths_Contains(GRANT_WRITE, "/games/xyz.txt")) << "not on a component boundary";
    EXPECT_FALSE(GrantedPaths_Contains(GRANT_WRITE, "/Games/x/save.txt"));
    EXPECT_TRUE(GrantedPaths_Contains(GRANT_WRITE, "/games/A.txt"));
    EXPECT_FALSE(GrantedPaths_Contains(GRANT_WRITE, "/games/a.txt")) << "case-sensitive file system";
    // Grants are kept apart by kind: the same path granted for writing doesn't count as granted
    // for reading.
    EXPECT_FALSE(GrantedPaths_Contains(GRANT_READ, "/games/x/save.txt"));
    EXPECT_TRUE(GrantedPaths_HasFolderPrefix(GRANT_WRITE, "/games/x/save.txt"));
    EXPECT_FALSE(GrantedPaths_HasFolderPrefix(GRANT_WRITE, "/games/xyz.txt"));
    EXPECT_FALSE(GrantedPaths_HasFolderPrefix(GRANT_WRITE, "/games/A.txt")) << "a granted file is no folder";
    EXPECT_FALSE(GrantedPaths_HasFolderPrefix(GRANT_READ, "/games/x/save.txt"));
    // A write grant lets the save-area mapping return an absolute path outside the save area
    // unchanged. The game-folder mapping still refuses that path, as the next check shows.
    EXPECT_EQ(MapSave("/games/x/s.txt"), "/games/x/s.txt");
    EXPECT_EQ(MapGame("/games/x/s.txt"), "");
}

// Follows text handles through write, read and append. Written text is held until file_text_close,
// so the checks on the disk are placed before and after that call on purpose.
TEST_F(SandboxTest, TextFilesWriteCrLfOnlyAtCloseAndReadBack)
{
    const callbyname::Outcome h = Call("file_text_open_write", {Str("notes/a.txt")});
    ASSERT_EQ(h.num, 1);
    Call("file_text_write_string", {Num(h.num), Str("a\nb")});
    Call("file_text_writeln", {Num(h.num)});
    Call("file_text_write_real", {Num(h.num), Num(3.5)});
    EXPECT_TRUE(m_save.Has("notes")) << "the folders are made at the open";
    EXPECT_FALSE(m_save.Has("notes/a.txt")) << "nothing on disk before the close";
    EXPECT_TRUE(callbyname::SameNumber(Call("file_text_close", {Num(h.num)}), 1));
    // Traced: "a\nb" becomes "a\r\nb", file_text_writeln adds "\r\n", and file_text_write_real
    // adds "3.5" with a trailing space. The line feed inside the string is converted just like the
    // one from writeln.
    EXPECT_EQ(m_save.Read("notes/a.txt"), "a\r\nb\r\n3.5 ");

    // The file begins with the three bytes of a UTF-8 byte order mark, which the first read below
    // must not return. The escape \xBF ends at 'x' because that is no hex digit; a letter from a
    // to f in its place would be taken into the escape.
    m_game.Write("r.txt", "\xEF\xBB\xBFx\ny");
    const callbyname::Outcome r = Call("file_text_open_read", {Str("r.txt")});
    ASSERT_GE(r.num, 1);
    EXPECT_EQ(Call("file_text_read_string", {Num(r.num)}).text, "x");
    // file_text_read_string stops in front of the line end, so this call has just the "\n" left to
    // return and moves on to the second line.
    EXPECT_EQ(Call("file_text_readln", {Num(r.num)}).text, "\n");
    EXPECT_EQ(Call("file_text_read_string", {Num(r.num)}).text, "y");
    EXPECT_TRUE(callbyname::SameNumber(Call("file_text_eof", {Num(r.num)}), 1));
    // Reading a line at the end of the file gives the single byte 0xFF and not an empty string.
    EXPECT_EQ(Call("file_text_readln", {Num(r.num)}).text, "\xFF");
    Call("file_text_close", {Num(r.num)});
    EXPECT_TRUE(callbyname::SameNumber(Call("file_text_open_read", {Str("none.txt")}), -1));

    // Appending to a file of the game folder copies it into the save area first.
    m_game.Write("log.txt", "one");
    const callbyname::Outcome ap = Call("file_text_open_append", {Str("log.txt")});
    Call("file_text_write_string", {Num(ap.num), Str("two")});
    Call("file_text_close", {Num(ap.num)});
    // The appended text follows the copied content in the save area, while the game folder's file
    // keeps its old text.
    EXPECT_EQ(m_save.Read("log.txt"), "onetwo");
    EXPECT_EQ(m_game.Read("log.txt"), "one");
}

// file_text_read_real converts the whole number however long its text.
TEST_F(SandboxTest, TextReadRealTakesTheWholeNumber)
{
    // The digits stand for 5 times 10 to the power of -601, and e601 scales that back to exactly
    // 5. The number is 607 characters long, so a reader that cut it at a shorter fixed length
    // would lose the 5 or the exponent, and the second read would then not find 7.
    const std::string longNumber = "0." + std::string(600, '0') + "5e601 7";
    const callbyname::Outcome h = Call("file_text_open_from_string", {Str(longNumber.c_str())});
    ASSERT_GE(h.num, 1);
    EXPECT_TRUE(callbyname::SameNumber(Call("file_text_read_real", {Num(h.num)}), 5));
    EXPECT_TRUE(callbyname::SameNumber(Call("file_text_read_real", {Num(h.num)}), 7));
    Call("file_text_close", {Num(h.num)});
}

// A file longer than a buffer can hold: handles refuse it (opened to write it
// would be saved back empty), and a buffer load takes just the range asked for.
TEST_F(SandboxTest, FilesPastTheBufferLimit)
{
    const std::string path = m_save.Path() + "huge.bin";
    m_save.Write("huge.bin", "XYZ");
    // Growing the file with truncate keeps "XYZ" at the front and makes the rest read as zeros.
    // The cast comes before the addition so that the sum is formed in off_t.
    ASSERT_EQ(truncate(path.c_str(), off_t(kBufferMaxSize) + 1), 0); // sparse: no bytes stored
    // Mode 2 keeps a file's existing content, so this open has to take in the whole file, which is
    // one byte over the limit. Append depends on the old content in the same way.
    EXPECT_TRUE(callbyname::SameNumber(Call("file_bin_open", {Str("huge.bin"), Num(2)}), -1));
    EXPECT_TRUE(callbyname::SameNumber(Call("file_text_open_append", {Str("huge.bin")}), -1));
    EXPECT_TRUE(callbyname::SameNumber(Call("file_text_open_read", {Str("huge.bin")}), -1));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(int64_t(st.st_size), kBufferMaxSize + 1) << "left as it was";

    const callbyname::Outcome b = Call("buffer_create", {Num(8), Num(BUFFER_FIXED), Num(1)});
    // Offset 1 and length 2 pick "YZ" out of "XYZ" and place it at offset 0 of the buffer. The
    // size of the whole file plays no part.
    Call("buffer_load_partial", {callbyname::Ref(REFKIND_BUFFER, int32_t(b.num)), Str("huge.bin"), Num(1), Num(2), Num(0)});
    IBuffer* buf = GetIBuffer(int32_t(b.num));
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf->data), 2), "YZ");
    EXPECT_TRUE(callbyname::SameNumber(Call("buffer_load", {Str("huge.bin")}), -1)) << "the whole file fits no buffer";
    std::remove(path.c_str());
}

// Fills the handle table, checks that further opens fail without side effects, then frees it and
// checks closed and out-of-range handles. The handles must be closed before the last part, which
// opens a file again.
TEST_F(SandboxTest, HandlesRunOutAtThirtyOne)
{
    std::vector<double> handles;
    for (int i = 0; i < 31; ++i) handles.push_back(Call("file_text_open_from_string", {Str("x")}).num);
    // The first handle is 1, so a last handle of 31 means that the numbers run from 1 to 31
    // without a gap.
    EXPECT_EQ(handles.back(), 31);
    EXPECT_EQ(Call("file_text_open_from_string", {Str("x")}).error, "Cannot open another file (maximum exceeded).");
    // The handle is taken first: no handle, no type check and no copy.
    EXPECT_EQ(Call("file_text_open_from_string", {Num(1)}).error, "Cannot open another file (maximum exceeded).");
    m_game.Write("only_game.txt", "g");
    EXPECT_EQ(Call("file_text_open_append", {Str("only_game.txt")}).error, "Cannot open another file (maximum exceeded).");
    // The append fails for want of a handle before the game folder's file is copied, so no stray
    // copy is left in the save area.
    EXPECT_FALSE(m_save.Has("only_game.txt"));
    for (double h : handles) Call("file_text_close", {Num(h)});
    EXPECT_EQ(Call("file_bin_close", {Num(3)}).error, "Trying to close unopened file.");
    // A handle error ends the builtin also while errors are suppressed: no
    // handle out of the tables' range or without a file is reached.
    g_bSuppressErrors = true;
    // The values cover zero, a handle in range whose file is closed, one above the limit of 31 and
    // a negative one. Nothing is compared in the loop: the check is that each call comes back.
    for (double h : {0.0, 3.0, 99.0, -5.0}) {
        Call("file_bin_position", {Num(h)});
        Call("file_bin_seek", {Num(h), Num(0)});
        Call("file_bin_rewrite", {Num(h)});
        Call("file_bin_close", {Num(h)});
        Call("file_text_read_string", {Num(h)});
        Call("file_text_eof", {Num(h)});
        Call("file_text_write_real", {Num(h), Num(1)});
    }
    // Both flags are globals. Left set, they would hide or falsely report errors in the calls
    // below and in later tests.
    g_bSuppressErrors = false;
    g_bErrorPending = false;
    // A binary file opened for writing has its folders at once.
    const callbyname::Outcome w = Call("file_bin_open", {Str("deep/er/w.bin"), Num(1)});
    EXPECT_TRUE(m_save.Has("deep/er"));
    // The open makes the folders alone; the file appears at the close, even though no byte was
    // written to it.
    EXPECT_FALSE(m_save.Has("deep/er/w.bin"));
    Call("file_bin_close", {Num(w.num)});
    EXPECT_TRUE(m_save.Has("deep/er/w.bin"));
}

TEST_F(SandboxTest, BinaryFilesKeepTheirContentInMode2)
{
    m_save.Write("b.bin", "ABC");
    const callbyname::Outcome h = Call("file_bin_open", {Str("b.bin"), Num(2)});
    ASSERT_GE(h.num, 1);
    EXPECT_TRUE(callbyname::SameNumber(Call("file_bin_read_byte", {Num(h.num)}), 'A'));
    EXPECT_TRUE(callbyname::SameNumber(Call("file_bin_size", {Num(h.num)}), 3));
    // Position 3 equals the file's size, so the next byte is added behind "ABC" and doesn't
    // replace any of it.
    Call("file_bin_seek", {Num(h.num), Num(3)});
    Call("file_bin_write_byte", {Num(h.num), Num('D')});
    Call("file_bin_close", {Num(h.num)});
    EXPECT_EQ(m_save.Read("b.bin"), "ABCD");
}

TEST_F(SandboxTest, BinaryFilesOfTheGameFolderAreSavedIntoTheSaveArea)
{
    m_game.Write("shipped.bin", "ABC");
    const callbyname::Outcome h = Call("file_bin_open", {Str("shipped.bin"), Num(2)});
    ASSERT_GE(h.num, 1);
    Call("file_bin_seek", {Num(h.num), Num(3)});
    Call("file_bin_write_byte", {Num(h.num), Num('D')});
    EXPECT_TRUE(callbyname::SameNumber(Call("file_bin_close", {Num(h.num)}), 1));
    EXPECT_EQ(m_game.Read("shipped.bin"), "ABC") << "the game's own file is only read";
    EXPECT_EQ(m_save.Read("shipped.bin"), "ABCD");
}

TEST_F(SandboxTest, FileSystemBuiltinsChangeOnlyTheSaveArea)
{
    m_game.Write("g.txt", "game");
    EXPECT_TRUE(callbyname::SameNumber(Call("file_exists", {Str("g.txt")}), 1));
    // file_exists finds the file in the game folder, but file_delete acts on the save area, where
    // there is nothing by that name, and so answers 0.
    EXPECT_TRUE(callbyname::SameNumber(Call("file_delete", {Str("g.txt")}), 0));
    EXPECT_TRUE(m_game.Has("g.txt"));
    // The answers differ between these builtins: file_copy gives 0 on success and -1 for a missing
    // source, while file_rename gives 1 on success.
    EXPECT_TRUE(callbyname::SameNumber(Call("file_copy", {Str("g.txt"), Str("c/g2.txt")}), 0));
    EXPECT_EQ(m_save.Read("c/g2.txt"), "game");
    EXPECT_TRUE(callbyname::SameNumber(Call("file_copy", {Str("missing.txt"), Str("made/x.txt")}), -1));
    EXPECT_TRUE(callbyname::SameNumber(Call("directory_exists", {Str("made")}), 1)) << "folders made before the read";
    EXPECT_FALSE(m_save.Has("made/x.txt"));
    EXPECT_TRUE(callbyname::SameNumber(Call("file_rename", {Str("c/g2.txt"), Str("c/g3.txt")}), 1));
    EXPECT_TRUE(callbyname::SameNumber(Call("directory_exists", {Str("c")}), 1));
    EXPECT_EQ(Call("filename_change_ext", {Str("a.txt"), Str(".bak")}).text, "a.bak");
    EXPECT_EQ(Call("filename_change_ext", {Str("a"), Str("bak")}).text, "a.bak");
    // The old extension is cut off with its dot and the new text is added as given, so "bak"
    // yields "abak". In the row above, "a" has no extension and a dot is put in.
    EXPECT_EQ(Call("filename_change_ext", {Str("a.txt"), Str("bak")}).text, "abak");
    EXPECT_EQ(Call("parameter_string", {Num(-1)}).text, "");

    // A recursive delete removes a link, never what it points at.
    Folder outside;
    outside.Write("keep.txt", "keep");
    Call("directory_create", {Str("d")});
    // The links are asserted because without them the outside folder would survive trivially and
    // the check would prove nothing. One link lies inside the deleted folder, the other is itself
    // the name being deleted.
    ASSERT_EQ(symlink(outside.Path().c_str(), (m_save.Path() + "d/link").c_str()), 0);
    ASSERT_EQ(symlink(outside.Path().c_str(), (m_save.Path() + "toplink").c_str()), 0);
    Call("directory_destroy", {Str("d")});
    Call("directory_destroy", {Str("toplink")});
    EXPECT_FALSE(m_save.Has("d"));
    EXPECT_TRUE(outside.Has("keep.txt"));
}

// The callback receives nothing but the text, so the lines are gathered in a global. Tests clear
// it before the step whose output they compare.
std::string g_console;
void CaptureConsole(const char* text) { g_console += text; }

// The search resumes one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A link inside the save area that leads out of it (or nowhere) is never
// followed, by writes, reads, existence tests or downloads' mappings; the
// refusal says why, once per call. Links that stay inside still work.
TEST_F(SandboxTest, LinksLeadingOutOfTheSaveAreaAreRefused)
{
    Folder outside;
    outside.Write("secret.txt", "secret");
    m_save.Write("in/real.txt", "inside");
    ASSERT_EQ(symlink(outside.Path().c_str(), (m_save.Path() + "link_out").c_str()), 0);
    ASSERT_EQ(symlink((outside.Path() + "secret.txt").c_str(), (m_save.Path() + "file_out").c_str()), 0);
    ASSERT_EQ(symlink((outside.Path() + "none.txt").c_str(), (m_save.Path() + "dangling").c_str()), 0);
    ASSERT_EQ(symlink((m_save.Path() + "in").c_str(), (m_save.Path() + "link_in").c_str()), 0);
    g_ConsoleSettings.outputCallback = CaptureConsole;
    struct Name {
        const char* name;
        bool refused;
    };
    // The refused names cover a new file behind a folder link, an existing file behind it, a link
    // straight to a file, and a link whose target doesn't exist. The last two names reach one and
    // the same file inside the save area, with and without a link.
    const Name names[] = {{"link_out/x.txt", true}, {"link_out/secret.txt", true}, {"file_out", true},
                          {"dangling", true},       {"link_in/real.txt", false},   {"in/real.txt", false}};
    for (const Name& n : names) {
        SCOPED_TRACE(n.name);
        g_console.clear();
        EXPECT_EQ(MapSave(n.name).empty(), n.refused);
        EXPECT_EQ(g_console.find("is outside the save area") != std::string::npos, n.refused) << g_console;
        char path[kSandboxMaxPath];
        EXPECT_EQ(Sandbox_MapInto(Sandbox_SaveArea(), n.name, path, false), !n.refused) << "downloads' mapping";

        // Cleared again so that the count below covers file_exists alone and not the two mappings
        // above.
        g_console.clear();
        const double exists = Call("file_exists", {Str(n.name)}).num;
        // A refused name counts as absent even where its target exists, as "file_out" does. Both
        // allowed names contain "real" and are on disk, so they give 1.
        EXPECT_EQ(exists, n.refused ? 0 : (std::string(n.name).find("real") != std::string::npos ? 1 : 0));
        EXPECT_EQ(CountOf(g_console, "is outside the save area"), n.refused ? 1u : 0u) << g_console;

        const callbyname::Outcome h = Call("file_text_open_write", {Str(n.name)});
        // A refused open gives a negative handle and the write is skipped. For the allowed names
        // it goes through, which the final read of in/real.txt confirms.
        if (h.num >= 0) {
            Call("file_text_write_string", {Num(h.num), Str("written")});
            Call("file_text_close", {Num(h.num)});
        }
        const callbyname::Outcome r = Call("file_text_open_read", {Str(n.name)});
        if (n.refused) EXPECT_TRUE(callbyname::SameNumber(r, -1));
        else if (r.num >= 0) Call("file_text_close", {Num(r.num)});
    }
    g_ConsoleSettings.outputCallback = nullptr;
    EXPECT_EQ(outside.Read("secret.txt"), "secret");
    EXPECT_FALSE(outside.Has("x.txt"));
    EXPECT_FALSE(outside.Has("none.txt")) << "creation never follows a link";
    EXPECT_EQ(m_save.Read("in/real.txt"), "written") << "links that stay inside work";
}

// Completion of the tests' requests: remembers the status, releases the loads.
int32_t g_lastStatus = -9;
// Stores 1 or 0, while g_lastStatus starts at -9, so a completion that had not run yet can be told
// from a failed one. BufferAsync_ReleaseLoads gives back the user count a load took; without it
// the buffer would stay undeletable.
int32_t RecordStatus(HTTP_REQ_CONTEXT* node, void*, int32_t*)
{
    g_lastStatus = BufferAsync_Succeeded(node) ? 1 : 0;
    BufferAsync_ReleaseLoads(node);
    return 0;
}

// Queues requests directly with RecordStatus as their completion, then goes through the builtins'
// groups. Work is done in Async_Tick, so each result is checked after a tick and its absence
// before.
TEST_F(SandboxTest, AsyncSavesAndLoadsCompleteInTheEventPhase)
{
    const int32_t b = Buffer_Adopt(new IBuffer(4, BUFFER_FIXED, 1));
    std::memcpy(GetIBuffer(b)->data, "WXYZ", 4);
    // memcpy fills the storage without going through the buffer, so the number of used bytes has
    // to be set by hand for the save to write all four.
    GetIBuffer(b)->usedSize = 4;
    const int32_t id = Buffer_QueueSave(b, "a.bin", 0, -1, RecordStatus, nullptr, true, nullptr);
    EXPECT_GE(id, 0);
    EXPECT_FALSE(m_save.Has("default/a.bin"));
    Async_Tick();
    EXPECT_EQ(g_lastStatus, 1);
    EXPECT_EQ(m_save.Read("default/a.bin"), "WXYZ");

    const int32_t into = Buffer_Adopt(new IBuffer(0, BUFFER_GROW, 1));
    Buffer_QueueLoad(into, "a.bin", 0, -1, RecordStatus, nullptr, true, nullptr);
    // The count rises when the load is queued, not when it runs. This keeps the script from
    // deleting the buffer while the request still has to write into it.
    EXPECT_EQ(GetIBuffer(into)->userCount, 1);
    EXPECT_EQ(Call("buffer_delete", {callbyname::Ref(REFKIND_BUFFER, into)}).error,
              "Cannot delete buffer, it's in use by 1 others");
    Async_Tick();
    EXPECT_EQ(g_lastStatus, 1);
    EXPECT_EQ(GetIBuffer(into)->userCount, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(GetIBuffer(into)->data), 4), "WXYZ");

    Buffer_QueueLoad(into, "nowhere.bin", 0, -1, RecordStatus, nullptr, true, nullptr);
    Async_Tick();
    EXPECT_EQ(g_lastStatus, 0);

    // Groups: ids come at the end; mixing is refused; names are checked.
    Call("buffer_async_group_begin", {Str("saves")});
    // Inside a group a save answers -1, because the id belongs to the whole group and is returned
    // by buffer_async_group_end.
    EXPECT_TRUE(callbyname::SameNumber(
        Call("buffer_save_async", {callbyname::Ref(REFKIND_BUFFER, b), Str("g.bin"), Num(0), Num(-1)}), -1));
    EXPECT_EQ(Call("buffer_load_async", {callbyname::Ref(REFKIND_BUFFER, b), Str("g.bin"), Num(0), Num(-1)}).error,
              "mixing async save and loads in the same group");
    EXPECT_EQ(Call("buffer_async_group_begin", {Str("x")}).error, "only one buffer group at a time");
    const callbyname::Outcome end = Call("buffer_async_group_end", {});
    EXPECT_GE(end.num, 0);
    Async_Tick();
    EXPECT_EQ(m_save.Read("saves/g.bin"), "WXYZ");
    EXPECT_EQ(Call("buffer_async_group_begin", {Str("a/b")}).error,
              "Group name should not contain whitespace or slash characters.");
    // The refused name opened no group, so there is nothing to end.
    EXPECT_EQ(Call("buffer_async_group_end", {}).error, "no matching buffer_group_begin");
}

// Load groups may not mix the game folder's files with the save area's: the
// refused end answers -1, gives the user counts back and leaves the group open
// (emptied). An end without content also keeps it open. The options answer
// by their table; an unknown one only writes its console line.
TEST_F(SandboxTest, AsyncGroupsThatFailToEndStayOpen)
{
    m_game.Write("bundled.bin", "B");
    const int32_t b = Buffer_Adopt(new IBuffer(4, BUFFER_GROW, 1));
    const Value ref = callbyname::Ref(REFKIND_BUFFER, b);
    g_console.clear();
    g_ConsoleSettings.outputCallback = CaptureConsole;
    Call("buffer_async_group_begin", {Str("mixed")});
    // saved.bin isn't in the game folder and bundled.bin is, which gives the 2 files and 1 bundle
    // file on the console. Both loads use one buffer, so its user count reaches 2.
    EXPECT_TRUE(callbyname::SameNumber(Call("buffer_load_async", {ref, Str("saved.bin"), Num(0), Num(-1)}), -1));
    EXPECT_TRUE(callbyname::SameNumber(Call("buffer_load_async", {ref, Str("bundled.bin"), Num(0), Num(-1)}), -1));
    EXPECT_EQ(GetIBuffer(b)->userCount, 2);
    const callbyname::Outcome refused = Call("buffer_async_group_end", {});
    EXPECT_EQ(refused.error, "Do not mix buffer loads from bundle and savedata in one group.");
    EXPECT_EQ(g_console, "LOAD: checking file bundled.bin\nLOAD: numFiles 2, numBundleFiles 1\n");
    EXPECT_EQ(GetIBuffer(b)->userCount, 0);
    EXPECT_EQ(Call("buffer_async_group_begin", {Str("other")}).error, "only one buffer group at a time");
    EXPECT_EQ(Call("buffer_async_group_end", {}).error, "no content in group to save");
    EXPECT_EQ(Call("buffer_async_group_begin", {Str("other")}).error, "only one buffer group at a time");
    // The group that was emptied held loads before, yet it now takes a save: the ban on mixing
    // looks at the present content. With that content the next end succeeds and closes the group.
    EXPECT_TRUE(callbyname::SameNumber(Call("buffer_save_async", {ref, Str("s.bin"), Num(0), Num(-1)}), -1));
    EXPECT_GE(Call("buffer_async_group_end", {}).num, 0);
    EXPECT_EQ(Call("buffer_async_group_end", {}).error, "no matching buffer_group_begin");

    const struct {
        const char* name;
        Value value;
        double result;
        bool unknown;
    } options[] = {
        {"accountindex", Num(2), 0, false}, {"subtitle", Str("any"), 1, false}, {"showdialog", Num(1), 1, false},
        {"temprloc", Str("t"), 0, false},   {"no_such_option", Num(1), 0, true},
    };
    for (const auto& o : options) {
        SCOPED_TRACE(o.name);
        g_console.clear();
        EXPECT_TRUE(callbyname::SameNumber(Call("buffer_async_group_option", {Str(o.name), o.value}), o.result));
        EXPECT_EQ(g_console, o.unknown ? "unknown option no_such_option passed to F_BUFFER_Async_Group_Option\n" : "");
    }
    // The value is read as the option's type.
    EXPECT_NE(Call("buffer_async_group_option", {Str("savepadindex"), Str("x")}).error, "");
    // "temprloc" grants no folder: the save area's mapping still refuses it.
    Call("buffer_async_group_option", {Str("temprloc"), Str("/tmp/elsewhere")});
    EXPECT_EQ(MapSave("/tmp/elsewhere/a.txt"), "");
    g_ConsoleSettings.outputCallback = nullptr;
}

// A load's user count goes back to the buffer in its slot when the request
// completes. When the buffer was freed meanwhile and a new one took the slot,
// the count would fall below zero: it is reported and stays at zero, so a
// later load still keeps the new buffer from being deleted.
TEST_F(SandboxTest, AsyncLoadCountsNeverFallBelowZero)
{
    m_save.Write("default/a.bin", "A");
    const int32_t b = Buffer_Adopt(new IBuffer(4, BUFFER_GROW, 1));
    Buffer_QueueLoad(b, "a.bin", 0, -1, RecordStatus, nullptr, true, nullptr);
    FreeBuffer(b);
    // The new buffer must land in the slot just freed, or the pending request would not meet it
    // and the case below would not arise.
    ASSERT_EQ(Buffer_Adopt(new IBuffer(4, BUFFER_GROW, 1)), b);
    g_console.clear();
    g_ConsoleSettings.outputCallback = CaptureConsole;
    Async_Tick();
    g_ConsoleSettings.outputCallback = nullptr;
    EXPECT_EQ(g_console, "Decrementing buffer ref count to less than zero\n");
    EXPECT_EQ(GetIBuffer(b)->userCount, 0);
    Buffer_QueueLoad(b, "a.bin", 0, -1, RecordStatus, nullptr, true, nullptr);
    EXPECT_EQ(Call("buffer_delete", {callbyname::Ref(REFKIND_BUFFER, b)}).error,
              "Cannot delete buffer, it's in use by 1 others");
    Async_Tick();
    EXPECT_EQ(GetIBuffer(b)->data[0], 'A');
}

// A group with an empty name has no folder: its files lie at the top of the
// save area.
TEST_F(SandboxTest, AsyncGroupWithoutANameUsesNoFolder)
{
    const int32_t b = Buffer_Adopt(new IBuffer(2, BUFFER_FIXED, 1));
    std::memcpy(GetIBuffer(b)->data, "OK", 2);
    GetIBuffer(b)->usedSize = 2;
    Call("buffer_async_group_begin", {Str("")});
    Call("buffer_save_async", {callbyname::Ref(REFKIND_BUFFER, b), Str("top.bin"), Num(0), Num(-1)});
    EXPECT_GE(Call("buffer_async_group_end", {}).num, 0);
    Async_Tick();
    EXPECT_EQ(m_save.Read("top.bin"), "OK");
}

// The builtins' requests end in a Save-Load event whose map holds the
// request's id, its status and an error of 0: a save into the folder
// "default", a load of it back, and a load of a file that exists nowhere,
// which leaves the buffer as it was.
std::vector<testsupport::AsyncRecord> g_events;

// Swaps in an event handler that records what arrives, runs a save, a failing load and a good load
// through the builtins, and matches the recorded events to the requests by id.
TEST_F(SandboxTest, BuiltinRequestsEndInSaveLoadEvents)
{
    const SequenceService saved = SequenceService_Get();
    SequenceService changed = saved;
    // The handler is a lambda without captures, so the events go into the global g_events. Events
    // that AsyncRecord_Read can't read are passed over.
    changed.performEventAll = [](int32_t, int32_t code) {
        testsupport::AsyncRecord e;
        if (testsupport::AsyncRecord_Read(code, &e)) g_events.push_back(e);
    };
    SequenceService_ReplaceForTest(changed);
    g_events.clear();

    const int32_t b = Buffer_Adopt(new IBuffer(3, BUFFER_FIXED, 1));
    std::memcpy(GetIBuffer(b)->data, "abc", 3);
    GetIBuffer(b)->usedSize = 3;
    const Value ref = callbyname::Ref(REFKIND_BUFFER, b);
    // Offset 1 with size -1 saves from the second byte to the end, so "abc" reaches the disk as
    // "bc".
    const double save = Call("buffer_save_async", {ref, Str("e.bin"), Num(1), Num(-1)}).num;
    const int32_t into = Buffer_Adopt(new IBuffer(4, BUFFER_FIXED, 1));
    const Value intoRef = callbyname::Ref(REFKIND_BUFFER, into);
    const double missing = Call("buffer_load_async", {intoRef, Str("nowhere.bin"), Num(0), Num(-1)}).num;
    Async_Tick();
    EXPECT_EQ(m_save.Read("default/e.bin"), "bc");
    const double load = Call("buffer_load_async", {intoRef, Str("e.bin"), Num(1), Num(-1)}).num;
    Async_Tick();
    // Put back before the first ASSERT, since a failed one leaves the test at once and would leave
    // the recording handler in place.
    SequenceService_ReplaceForTest(saved);

    const struct {
        double id;
        double status;
    } want[] = {{save, 1}, {missing, 0}, {load, 1}};
    ASSERT_EQ(g_events.size(), 3u);
    for (const auto& w : want) {
        SCOPED_TRACE(w.id);
        EXPECT_GE(w.id, 0);
        // Events are looked up by id, so the test doesn't depend on the order in which the
        // requests of one tick complete.
        const auto e = std::find_if(g_events.begin(), g_events.end(),
                                    [&](const testsupport::AsyncRecord& r) { return r.Num("id") == w.id; });
        ASSERT_NE(e, g_events.end());
        EXPECT_EQ(e->code, 72);
        EXPECT_EQ(e->Num("status"), w.status);
        EXPECT_EQ(e->Num("error"), 0);
    }
    // The load put "bc" at offset 1 of the four-byte buffer, and the zeros around it show that the
    // failed load wrote nothing. The length is given because the expected text starts with a zero
    // byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(GetIBuffer(into)->data), 4), std::string("\0bc\0", 4));
    EXPECT_EQ(GetIBuffer(into)->userCount, 0);
}

} // namespace
} // namespace filestest
