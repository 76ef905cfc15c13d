// Asynchronous dialogs answered by the headless backend's script: the event
// maps of each kind, cancelled answers, one dialog on screen at a time in call
// order, and the modal dialogs.
#include "requests/dialogs.h"

#include <algorithm>
#include <string>
#include <vector>

#include "requests_fixture.h"
#include "platform/backend_headless.h"
#include "platform/console.h"
#include "runner/async_events.h"

namespace {

using DialogTest = RequestsTest;

// With the defaults, Reply(true) is a plain yes and Reply(false) a cancelled dialog. The texts are
// stored even when ok is false, so a test can hand over an answer whose texts must be dropped.
DialogReply Reply(bool ok, const char* text = "", const char* password = "")
{
    DialogReply r;
    r.ok = ok;
    r.text = text;
    r.password = password;
    return r;
}

TEST_F(DialogTest, ScriptedAnswersArriveAsDialogEvents)
{
    // The reply has to be queued before the call, because a text query that finds no scripted
    // answer is cancelled at once.
    backend->QueueDialogReply(Reply(true, "42.5"));
    const auto text = static_cast<int32_t>(CallNumber("get_string_async", {Text("How many?"), Text("7")}));
    Async_Tick();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, 63);
    EXPECT_EQ(seen[0].number.at("id"), text);
    EXPECT_EQ(seen[0].text.at("result"), "42.5");
    // The value is the answer's text read as a number, "42.5" giving 42.5, and not the default "7"
    // passed to the call.
    EXPECT_EQ(seen[0].number.at("value"), 42.5);
    EXPECT_EQ(seen[0].number.at("status"), 1);

    struct Case {
        DialogReply reply;
        const char* result;
        double status;
    };
    // A question carries the same 1 or 0 as value and as status, so one column of the table serves
    // both checks. The text is "1" for yes but empty, not "0", for no.
    const Case questions[] = {{Reply(true), "1", 1}, {Reply(false), "", 0}};
    for (const Case& c : questions) {
        seen.clear();
        backend->QueueDialogReply(c.reply);
        const auto id = static_cast<int32_t>(CallNumber("show_question_async", {Text("Sure?")}));
        Async_Tick();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].number.at("id"), id);
        EXPECT_EQ(seen[0].text.at("result"), c.result);
        EXPECT_EQ(seen[0].number.at("value"), c.status);
        EXPECT_EQ(seen[0].number.at("status"), c.status);
    }

    // Nobody answers: the text query is cancelled at once, never waiting.
    seen.clear();
    CallNumber("get_string_async", {Text("Name?"), Text("default")});
    Async_Tick();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].number.at("status"), 0);
    EXPECT_EQ(seen[0].text.at("result"), "");
    EXPECT_EQ(seen[0].number.at("value"), 0);
}

TEST_F(DialogTest, MessagesShowOneAtATimeInCallOrder)
{
    const auto first = static_cast<int32_t>(CallNumber("show_message_async", {Text("one")}));
    const auto second = static_cast<int32_t>(CallNumber("show_message_async", {Text("two")}));
    EXPECT_EQ(second, first + 1);
    // The count includes the message already on screen, so two calls give 2 although one dialog is
    // showing.
    EXPECT_EQ(AsyncDialog_QueuedCount(), 2);
    EXPECT_EQ(backend->DialogLog().back(), "one") << "the second waits for the first";
    Async_Tick();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].number.at("id"), first);
    EXPECT_EQ(seen[0].number.at("status"), 1);
    EXPECT_EQ(backend->DialogLog().back(), "two") << "shown once the first was delivered";
    Async_Tick();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].number.at("id"), second);
    EXPECT_EQ(AsyncDialog_QueuedCount(), 0);
}

TEST_F(DialogTest, LoginAnswersSplitUserAndPassword)
{
    struct Case {
        DialogReply reply;
        const char* user;
        const char* password;
        double status;
    };
    // Status 4 needs both an accepted dialog and a user name. An accepted answer with an empty
    // user keeps its password but reports 0, and a cancelled one loses both texts.
    const Case cases[] = {{Reply(true, "ann", "secret#1"), "ann", "secret#1", 4},
                          {Reply(true, "", "pw"), "", "pw", 0},
                          {Reply(false, "ann", "x"), "", "", 0}};
    for (const Case& c : cases) {
        seen.clear();
        backend->QueueDialogReply(c.reply);
        CallNumber("get_login_async", {Text("default user"), Text("")});
        Async_Tick();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text.at("username"), c.user);
        EXPECT_EQ(seen[0].text.at("password"), c.password);
        EXPECT_EQ(seen[0].number.at("status"), c.status);
    }
}

TEST_F(DialogTest, ModalDialogsAnswerFromTheScriptAndLongAnswersAreCut)
{
    backend->QueueDialogReply(Reply(true));
    EXPECT_EQ(CallNumber("show_question", {Text("Quit?")}), 1);
    // The single queued reply was used up by the call before, so this one finds the script empty.
    EXPECT_EQ(CallNumber("show_question", {Text("Quit?")}), 0) << "no answer: no";
    backend->QueueDialogReply(Reply(true, "12"));
    EXPECT_EQ(CallNumber("get_integer", {Text("n"), Number(0)}), 12);

    // An answer longer than the text buffer, ending in a two-byte character,
    // is cut before that character.
    std::string longText(kDialogTextBytes - 2, 'a');
    // With N for kDialogTextBytes, N - 2 letters and this two-byte character make N bytes, which
    // is too long. Cutting at N - 1 would leave half a character, so N - 2 letters are expected.
    longText += "\xC3\xA9";
    backend->QueueDialogReply(Reply(true, longText.c_str()));
    CallNumber("get_string_async", {Text("long"), Text("")});
    Async_Tick();
    // A count of 1 also shows that the modal dialogs above posted no event.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text.at("result"), std::string(kDialogTextBytes - 2, 'a'));
}

// It stands outside the test because the console callback is a plain function pointer, and a
// lambda that captures a local cannot be converted to one.
std::vector<std::string> s_consoleLines;

// The question form names the button that closed it, modal or not.
TEST_F(DialogTest, QuestionsReportTheirButtonOnTheDebugConsole)
{
    s_consoleLines.clear();
    void (*const installed)(const char*) = g_ConsoleSettings.outputCallback;
    g_ConsoleSettings.outputCallback = [](const char* text) { s_consoleLines.emplace_back(text); };
    struct Case {
        bool modal;
        bool yes;
        const char* line;
    };
    for (const Case& c : {Case{true, true, "Finished dialog - IDOK\n"}, Case{true, false, "Finished dialog - IDCANCEL\n"},
                          Case{false, true, "Finished dialog - IDOK\n"},
                          Case{false, false, "Finished dialog - IDCANCEL\n"}}) {
        // Each case starts from an empty list, since the count of exactly one must not include the
        // previous case's line.
        s_consoleLines.clear();
        backend->QueueDialogReply(Reply(c.yes));
        if (c.modal)
            CallNumber("show_question", {Text("Quit?")});
        else
            CallNumber("show_question_async", {Text("Quit?")});
        Async_Tick();
        EXPECT_EQ(std::count(s_consoleLines.begin(), s_consoleLines.end(), std::string(c.line)), 1)
            << c.modal << c.yes;
    }
    // The callback is global, so the one found at the start is put back for whatever runs next.
    g_ConsoleSettings.outputCallback = installed;
}

} // namespace
