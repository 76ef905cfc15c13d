// INI files: the parse rules on edited text (CRLF, BOM, comments, quotes,
// repeats), writing back in creation order, the builtins, and damaged text.
#include "files_support.h"
#include "core/error.h"

#include <random>

#include "files/ini.h"

namespace filestest {
namespace {

using IniTest = FilesTest;

std::string IniValue(files::IniFile& ini, const char* s, const char* k)
{
    const files::IniKey* key = ini.Find(s, k);
    return key ? key->value : "<none>";
}

TEST_F(IniTest, ParseRulesForHandEditedText)
{
    struct Row {
        const char* label;
        const char* text;
        const char* section;
        const char* key;
        const char* want;
    };
    // Each row is parsed on its own and asks for one key. In "first header wins" the second [a]
    // adds nothing to the first: y=3 is not found under a, although no earlier y competes with it.
    const Row rows[] = {
        {"CRLF with a comment after the value", "[a]\r\nx = 1 ; note\r\ny=\"two words\"\r\n", "a", "x", "1"},
        {"quoted value", "[a]\r\nx = 1 ; note\r\ny=\"two words\"\r\n", "a", "y", "two words"},
        {"LF only with comment lines", "# top\n[a]\n; c\nx=1\n#c2\ny='q'\n", "a", "y", "q"},
        {"empty value on the line is dropped", "[a]\nk=\nj=2\n", "a", "k", "<none>"},
        {"empty quotes keep the key", "[a]\nk=\"\"\n", "a", "k", ""},
        {"a comment after = drops the key", "[a]\nk= ;c\n", "a", "k", "<none>"},
        {"first header wins", "[a]\nx=1\n[a]\nx=2\ny=3\n", "a", "y", "<none>"},
        {"first key wins", "[a]\nx=1\nx=2\n", "a", "x", "1"},
        {"byte-order mark", "\xEF\xBB\xBF[a]\nx=1\n", "a", "x", "1"},
        {"keys before any section are ignored", "x=1\n[a]\ny=2\n", "a", "x", "<none>"},
        {"header without its bracket", "[a]\nx=1\n[b\ny=2\n", "a", "y", "<none>"},
        {"trailing blanks trimmed", "[a]\nx=v \t\n", "a", "x", "v"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        files::IniFile ini;
        ini.OpenFromString(r.text);
        EXPECT_EQ(IniValue(ini, r.section, r.key), r.want);
    }
}

TEST_F(IniTest, WritesInCreationOrderAndRereads)
{
    files::IniFile ini;
    ini.OpenFromString("[b]\nk=1\n[a]\nj=2\n");
    ini.SetValue("b", "new", "x y");
    // The output differs in form from the input: values gain quotes and lines end in CRLF. Section
    // b stays ahead of a because it was met first, and the added key follows k within its section.
    EXPECT_EQ(ini.Write(), "[b]\r\nk=\"1\"\r\nnew=\"x y\"\r\n[a]\r\nj=\"2\"\r\n");
    files::IniFile again;
    again.OpenFromString(ini.Write().c_str());
    EXPECT_EQ(IniValue(again, "b", "new"), "x y");
    EXPECT_TRUE(ini.DeleteSection("a"));
    // The section went together with its keys, so j is no longer there to delete and the answer is
    // false. The two calls only show this in this order.
    EXPECT_FALSE(ini.DeleteKey("a", "j"));
}

TEST_F(IniTest, BuiltinsEditAndSaveToTheSaveArea)
{
    // The file starts in the game folder alone. The checks further down show that edits land in
    // the save area while this copy keeps its first text.
    m_game.Write("opts.ini", "[snd]\r\nvol=0.5\r\n");
    Call("ini_open", {Str("opts.ini")});
    EXPECT_TRUE(callbyname::SameNumber(Call("ini_read_real", {Str("snd"), Str("vol"), Num(1)}), 0.5));
    // The default is the number 3, and the string builtin hands it back as the text "3".
    EXPECT_EQ(Call("ini_read_string", {Str("snd"), Str("missing"), Num(3)}).text, "3");
    Call("ini_write_real", {Str("snd"), Str("vol"), Num(0.25)});
    // This section and key act as a command: the pending edit reaches the file while the INI stays
    // open, and no SYSTEM_COMMAND section shows up in the text read next.
    Call("ini_write_string", {Str("SYSTEM_COMMAND"), Str("INI_FILE_FLUSH"), Str("NOW")});
    EXPECT_EQ(m_save.Read("opts.ini"), "[snd]\r\nvol=\"0.250000\"\r\n");
    EXPECT_EQ(m_game.Read("opts.ini"), "[snd]\r\nvol=0.5\r\n");
    Call("ini_key_delete", {Str("snd"), Str("vol")});
    // Removing the last key leaves the section header in place. Closing returns the text and also
    // writes it to the save area.
    EXPECT_EQ(Call("ini_close", {}).text, "[snd]\r\n");
    EXPECT_EQ(m_save.Read("opts.ini"), "[snd]\r\n");
    // No INI is open after ini_close, so reading, writing and deleting each report with their own
    // wording.
    EXPECT_EQ(Call("ini_read_string", {Str("a"), Str("b"), Str("c")}).error, "Trying to read from undefined INI file");
    EXPECT_EQ(Call("ini_write_string", {Str("a"), Str("b"), Str("c")}).error, "Trying to write to undefined INI file");
    EXPECT_EQ(Call("ini_section_delete", {Str("a")}).error, "Trying to change undefined INI file");
    // With errors suppressed the report still ends each builtin: no INI is touched.
    g_bSuppressErrors = true;
    for (const char* name : {"ini_read_string", "ini_read_real", "ini_write_string", "ini_write_real"})
        Call(name, {Str("a"), Str("b"), Num(1)});
    Call("ini_key_exists", {Str("a"), Str("b")});
    Call("ini_section_exists", {Str("a")});
    Call("ini_key_delete", {Str("a"), Str("b")});
    Call("ini_section_delete", {Str("a")});
    // Both flags are globals that outlive this test, so they are put back for whatever runs next.
    g_bSuppressErrors = false;
    g_bErrorPending = false;
}

TEST_F(IniTest, DamagedTextNeverHangsOrReadsOutside)
{
    std::mt19937 rng(7);
    // The draw below uses the size less one, which leaves out the terminating zero; a zero inside
    // the text would cut it short at c_str().
    const char alphabet[] = "[]=\"';#\r\n \tab\xEF\xBB\xBF";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int n = static_cast<int>(rng() % 80);
        for (int i = 0; i < n; ++i) text += alphabet[rng() % (sizeof alphabet - 1)];
        files::IniFile ini;
        ini.OpenFromString(text.c_str());
        files::IniFile again;
        // The writer's own output is parsed as well. Nothing is compared here: the test passes
        // when every round comes to its end.
        again.OpenFromString(ini.Write().c_str());
    }
}

} // namespace
} // namespace filestest
