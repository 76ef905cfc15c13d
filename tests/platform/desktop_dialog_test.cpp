// The dialog helper's wire format: requests as the helper reads them, and
// the runtime's reading of answers, whole, partial and broken.
#include <gtest/gtest.h>

#include <string>

#include "platform/desktop_dialog.h"

namespace {

// Takes the size because the messages contain zero bytes, where a string built from the pointer
// alone would end.
std::string Bytes(const char* text, size_t size) { return std::string(text, size); }
// Works on literals only, since sizeof a pointer isn't the text's length. The 1 taken off is the
// terminator the compiler adds, so a closing \0 has to be written out. A digit right after \0
// would be read as part of the escape.
#define B(literal) Bytes(literal, sizeof(literal) - 1)

TEST(DesktopDialogWire, RequestsCarryTheKindAndFourTexts)
{
    DesktopDialogRequest login;
    login.kind = DesktopDialogKind::Login;
    login.fields[0] = "ann";
    login.fields[1] = "pw#1";
    EXPECT_EQ(DesktopDialog_Encode(login), B("HVDLG1\0login\0ann\0pw#1\0\0\0"));

    DesktopDialogRequest save;
    save.kind = DesktopDialogKind::Save;
    save.fields[0] = std::string(kDesktopDialogFieldMax + 10, 'x'); // cut to the field limit
    // 7 is HVDLG1 and 5 is save, both with their zero byte; the last 4 are the zero bytes that end
    // the four texts, three of them empty.
    EXPECT_EQ(DesktopDialog_Encode(save).size(), 7 + 5 + kDesktopDialogFieldMax + 4);
}

TEST(DesktopDialogWire, AnswersAreReadWholeOrNotAtAll)
{
    struct Case {
        std::string output;
        DesktopDialogParse parse;
        bool ok;
        const char* text;
        const char* password;
    };
    // One byte over the limit and without a zero byte. Even after a good start this is Bad and not
    // Incomplete, so an endless text is refused without waiting for its end.
    const std::string huge(kDesktopDialogFieldMax + 1, 'a');
    const Case cases[] = {
        {B("HVDLG1\0shown\0ok\0hello\0\0"), DesktopDialogParse::Complete, true, "hello", ""},
        {B("HVDLG1\0shown\0ok\0ann\0secret\0"), DesktopDialogParse::Complete, true, "ann", "secret"},
        {B("HVDLG1\0ok\0x\0\0"), DesktopDialogParse::Complete, true, "x", ""}, // shown may be missed
        {B("HVDLG1\0shown\0cancel\0\0\0"), DesktopDialogParse::Complete, false, "", ""},
        {B("HVDLG1\0shown\0cancel\0left\0over\0"), DesktopDialogParse::Complete, false, "", ""},
        {"", DesktopDialogParse::Incomplete, false, "", ""},
        {B("HVDL"), DesktopDialogParse::Incomplete, false, "", ""},
        {B("HVDLG1\0"), DesktopDialogParse::Incomplete, false, "", ""},
        {B("HVDLG1\0shown\0"), DesktopDialogParse::Shown, false, "", ""},
        {B("HVDLG1\0shown\0ok\0hel"), DesktopDialogParse::Shown, false, "", ""},
        {B("HVDLG1\0shown\0ok\0hello\0"), DesktopDialogParse::Shown, false, "", ""},
        {B("Gtk-WARNING\0"), DesktopDialogParse::Bad, false, "", ""},
        {B("HVDLG1\0shown\0shown\0"), DesktopDialogParse::Bad, false, "", ""},
        {B("HVDLG1\0maybe\0"), DesktopDialogParse::Bad, false, "", ""},
        {B("HVDLG1\0ok\0a\0b\0trailing"), DesktopDialogParse::Bad, false, "", ""},
        {huge, DesktopDialogParse::Bad, false, "", ""},
        {B("HVDLG1\0ok\0") + huge, DesktopDialogParse::Bad, false, "", ""},
    };
    for (const Case& c : cases) {
        DesktopDialogAnswer answer;
        // A marker that shows whether an unfinished or broken answer was written to the caller's
        // object.
        answer.text = "untouched";
        // Cutting the output to 40 bytes keeps the failure message short for the rows built from
        // huge.
        EXPECT_EQ(DesktopDialog_Parse(c.output, &answer), c.parse) << c.output.substr(0, 40);
        if (c.parse != DesktopDialogParse::Complete) {
            EXPECT_EQ(answer.text, "untouched") << "only a whole answer is taken";
            continue;
        }
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(answer.text, c.text);
        EXPECT_EQ(answer.password, c.password);
    }
}

} // namespace
