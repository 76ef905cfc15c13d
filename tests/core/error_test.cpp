/*
 * Checks how a runtime error turns into an exception, a message and, if nobody handles it, the end
 * of the game. Runtime_ReportError throws a VVHVLException with the text, the script stack of that
 * moment and a struct that scripts can read; the tests catch it, inspect it and pass it on to
 * Error_HandleUnhandled. Error_Show instead stores the text in g_pLastError and may open a dialog.
 * These routines share global flags and the event context, so the Errors fixture sets them before
 * its tests and clears them afterwards. The error stream is tested apart from that state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/err_stream.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/memory.h"
#include "core/object.h"
#include "core/run_flags.h"
#include "core/script_frame.h"
#include "core/value.h"
#include "platform/backend_headless.h"

namespace {

// Restores the error state and event context every test may change.
class Errors : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Messages start with a header built from these globals: type 3, subtype 0 and no object
        // give "of Step Event0 for object <undefined>", which several tests expect word for word.
        g_CurrentEventType = 3; // Step
        g_CurrentEventSubtype = 0;
        g_CurrentObjectIndex = -1;
        g_CommandLineHeadless = true; // never a dialog
        // A test of another suite may have left an error reported.
        ClearErrorState();
    }
    void TearDown() override
    {
        g_CurrentEventType = EVENT_TYPE_NONE;
        // A fatal Error_Show leaves a room request of -400 here, which must not reach the next
        // suite.
        g_NewRoomRequest = 0;
        g_CommandLineHeadless = false;
        ClearErrorState();
    }
    static void ClearErrorState()
    {
        g_bSuppressErrors = g_bErrorPending = g_bErrorOccurred = g_bAbortingOnError = false;
        if (g_pLastError) RefString_Release(g_pLastError);
        g_pLastError = nullptr;
    }
};

// Returns a copy, so the exception can be read after the catch block has ended. If nothing is
// thrown, the test is marked failed and an exception holding undefined is returned, so the caller
// still gets an object.
VVHVLException Caught(void (*f)())
{
    try {
        f();
    } catch (const VVHVLException& e) {
        return e;
    }
    ADD_FAILURE() << "nothing was thrown";
    RValue undef{};
    RValue_InitUndefined(&undef);
    return VVHVLException(undef);
}

int s_finallyRuns = 0;

// A "finally" block: runs on every exit of its scope.
struct Finally {
    ~Finally() { ++s_finallyRuns; }
};

void Innermost()
{
    ScriptStackFrame frame("hvl_Script_inner", 0);
    Finally cleanup;
    // The trace shows the line the frame holds when the error is reported, so 12 and not the 0
    // given at construction.
    frame.line = 12;
    Runtime_ReportError("bad value %d", 42);
}

void BuiltinLevel()
{
    ScriptStackFrame frame("some_builtin", -1);
    Innermost();
}

void Outer()
{
    ScriptStackFrame frame("hvl_Object_obj_player_Step_0", 3);
    Finally cleanup;
    BuiltinLevel();
}

} // namespace

TEST_F(Errors, TryCatchFinallyThroughFramesUnwindsTheStackTrace)
{
    ScriptStackFrame top("hvl_Script_catcher", 1);
    s_finallyRuns = 0;
    try {
        Outer();
        FAIL() << "not thrown";
    } catch (const VVHVLException& e) {
        EXPECT_TRUE(e.IsReport());
        EXPECT_STREQ(e.Message(), "bad value 42");
        EXPECT_STREQ(e.Script(), "hvl_Script_inner");
        EXPECT_EQ(e.Line(), 0);
        // The trace was taken when the error was thrown: by now the three inner frames are gone,
        // yet their entries remain. An index past the end gives an empty text.
        ASSERT_EQ(e.StackTraceCount(), 4);
        EXPECT_STREQ(e.StackTraceAt(0), "hvl_Script_inner (line 12)");
        EXPECT_STREQ(e.StackTraceAt(1), "some_builtin"); // negative line: the name alone
        EXPECT_STREQ(e.StackTraceAt(2), "hvl_Object_obj_player_Step_0 (line 3)");
        EXPECT_STREQ(e.StackTraceAt(3), "hvl_Script_catcher (line 1)");
        EXPECT_STREQ(e.StackTraceAt(4), "");
    }
    EXPECT_EQ(s_finallyRuns, 2);
    EXPECT_EQ(ScriptStackHead, &top);
}

TEST_F(Errors, ReportWithoutFramesAndItsLongMessage)
{
    ASSERT_EQ(ScriptStackHead, nullptr);
    VVHVLException e = Caught([] { Runtime_ReportError("plain"); });
    EXPECT_STREQ(e.Script(), "unknown");
    EXPECT_EQ(e.StackTraceCount(), 0);
    EXPECT_STREQ(e.LongMessage(), "ERROR in action number 1\nof Step Event0 for object <undefined>:\nplain\n");
    EXPECT_EQ(e.Value().kind, RV_OBJECT) << "a report carries its exception struct";
}

// The exception struct: class "VVHVLException", members in order, and a
// prototype of its own, "[[VVHVLException]]", whose "toString" is a function
// object (with its "length") of the struct-to-text routine.
TEST_F(Errors, ExceptionStructAndItsPrototype)
{
    VVHVLException e = Caught([] { Runtime_ReportError("shaped"); });
    ASSERT_EQ(RValue_Kind(&e.Value()), RV_OBJECT);
    // A borrowed pointer: e holds the struct, so e must outlive the uses of s and proto.
    VVObjectBase* s = e.Value().obj;
    EXPECT_STREQ(s->ClassName(), "VVHVLException");
    EXPECT_STREQ(RValue_GetText(s->FindMemberByName("message")), "shaped");
    EXPECT_EQ(RValue_Kind(s->FindMemberByName("line")), RV_NUMBER);
    EXPECT_EQ(RValue_Kind(s->FindMemberByName("stacktrace")), RV_ARRAY);
    VVObjectBase* proto = s->prototype;
    ASSERT_NE(proto, nullptr);
    EXPECT_STREQ(proto->ClassName(), "[[VVHVLException]]");
    EXPECT_TRUE(proto->flags & OBJFLAG_EXTENSIBLE);
    const RValue* toString = proto->FindMemberByName("toString");
    ASSERT_NE(toString, nullptr);
    ASSERT_EQ(RValue_Kind(toString), RV_OBJECT);
    EXPECT_STREQ(toString->obj->ClassName(), "Function");
    const RValue* length = toString->obj->FindMemberByName("length");
    ASSERT_NE(length, nullptr) << "a function object, not a bare method";
    EXPECT_EQ(length->val, 0);
}

TEST_F(Errors, HeaderFollowsTheEventContext)
{
    struct Row {
        int32_t type;
        int32_t subtype;
        const char* longMessage;
    } rows[] = {
        {EVENT_TYPE_ROOM_CREATION, 0, "FATAL ERROR in Room Creation Code for room <undefined>\n\n\nm\n\n"},
        {EVENT_TYPE_NONE, 0, "FATAL ERROR in Vertex Shader compilation\n\nShaderName: <undefined>\n\n\nm\n\n"},
        {EVENT_TYPE_TIMELINE, 30, "ERROR in action number 1\nat time step30 of time line <undefined>:\nm\n"},
        {0, 0, "ERROR in action number 1\nof Create Event0 for object <undefined>:\nm\n"},
    };
    // The event globals are read when the error is reported, so they are set before the call.
    // Where the subtype is shown it follows the event text without a space: a timeline with
    // subtype 30 gives "step30".
    for (const Row& r : rows) {
        g_CurrentEventType = r.type;
        g_CurrentEventSubtype = r.subtype;
        VVHVLException e = Caught([] { Runtime_ReportError("m"); });
        EXPECT_STREQ(e.LongMessage(), r.longMessage) << r.type;
    }
}

TEST_F(Errors, LongMessagesAreCutAndTextsAreNeverFormats)
{
    std::string longText(3000, 'x');
    // Static, because the lambda below is converted to a plain function pointer and so cannot
    // capture a local.
    static std::string s_text;
    s_text = longText;
    VVHVLException e = Caught([] { Runtime_ReportError("%s", s_text.c_str()); });
    EXPECT_EQ(std::strlen(e.Message()), 1023u);
    // The text must pass through as it is: read as a format, its %s and %n would fetch arguments
    // that were not given.
    VVHVLException t = Caught([] { Runtime_ReportErrorText("100%s %n %d"); });
    EXPECT_STREQ(t.Message(), "100%s %n %d");
}

TEST_F(Errors, SuppressedReportsOnlySetThePendingFlag)
{
    g_bSuppressErrors = true;
    Runtime_ReportError("ignored %s", "x");
    EXPECT_TRUE(g_bErrorPending);
    EXPECT_FALSE(g_bErrorOccurred);
    EXPECT_EQ(g_pLastError, nullptr);
}

TEST_F(Errors, ThrownValuesAreCopiesWithTheirOwnReference)
{
    RValue s{};
    RValue_InitString(&s, "thrown");
    try {
        throw VVHVLException(s);
    } catch (const VVHVLException& e) {
        EXPECT_FALSE(e.IsReport());
        EXPECT_STREQ(RValue_GetText(&e.Value()), "thrown");
        // One count is for s and one for the thrown exception; the copy adds a third, and leaving
        // the handler gives back two, which leaves 1.
        EXPECT_EQ(s.str->m_refCount, 2);
        VVHVLException copy = e;
        EXPECT_EQ(s.str->m_refCount, 3);
        EXPECT_STREQ(copy.Message(), "");
    }
    EXPECT_EQ(s.str->m_refCount, 1);
    RValue_Free(&s);
}

TEST_F(Errors, ShowingAReport)
{
    Error_Raise("first problem", false, true); // shown, not thrown
    ASSERT_NE(g_pLastError, nullptr);
    EXPECT_STREQ(g_pLastError->m_text, "ERROR in action number 1\nof Step Event0 for object <undefined>:\nfirst problem\n");
    EXPECT_TRUE(g_bErrorOccurred);
    EXPECT_FALSE(g_bAbortingOnError);

    Error_Show("fatal", true);
    EXPECT_STREQ(g_pLastError->m_text, "fatal");
    EXPECT_TRUE(g_bAbortingOnError);
    EXPECT_EQ(g_NewRoomRequest, -400);
    // Once the game is ending, further displays do nothing.
    Error_Show("later", false);
    EXPECT_STREQ(g_pLastError->m_text, "fatal");
}

namespace {
// A window that answers the "Code Error" dialog with a chosen button and keeps
// what the dialog was given.
class DialogAnswering : public HeadlessBackend {
public:
    explicit DialogAnswering(int answer) : HeadlessBackend(false), m_answer(answer) {}
    int ErrorDialog(const std::string& text, bool ignoreAllowed) override
    {
        shown.push_back({text, ignoreAllowed});
        return m_answer;
    }
    struct Shown {
        std::string text;
        bool ignoreAllowed;
    };
    std::vector<Shown> shown;

private:
    int m_answer;
};
} // namespace

// Outside -headless and -noerrors a shown error opens the platform's dialog with
// the dialog text; Ignore (offered only when the error may be ignored) keeps
// the game going, Abort ends it.
TEST_F(Errors, ShownErrorsOpenTheCodeErrorDialog)
{
    g_CommandLineHeadless = false;
    const std::string header = "\r\n" + std::string(43, '_') + "\r\n";
    // abortAsked both withdraws the Ignore button and decides the outcome: in the third row the
    // answer is Ignore and the game still ends.
    struct Row {
        bool abortAsked;
        int answer;
        bool ignoreOffered;
        bool ending;
    } rows[] = {
        {false, kErrorDialogIgnore, true, false},
        {false, kErrorDialogAbort, true, true},
        {true, kErrorDialogIgnore, false, true},
    };
    for (const Row& r : rows) {
        // Backend_Install takes ownership; the raw pointer is kept to read the record and is good
        // only while this window stays installed.
        auto* window = new DialogAnswering(r.answer);
        Backend_Install(std::unique_ptr<PlatformBackend>(window));
        // The second row leaves this set, and Error_Show does nothing while it is set, so the
        // third row would get no dialog.
        g_bAbortingOnError = false;
        Error_Show("bad\tvalue", r.abortAsked);
        ASSERT_EQ(window->shown.size(), 1u);
        EXPECT_EQ(window->shown[0].text, header + "bad       value");
        EXPECT_EQ(window->shown[0].ignoreAllowed, r.ignoreOffered);
        EXPECT_EQ(g_bAbortingOnError, r.ending) << r.abortAsked << " " << r.answer;
    }
    Backend_Shutdown();
}

TEST_F(Errors, DialogTextForm)
{
    const std::string header = "\r\n" + std::string(43, '_') + "\r\n";
    // A tab becomes seven spaces. A run of bare line feeds comes out one shorter, each as a CR LF
    // pair, so two give one and three give two; a CR LF already there is kept.
    struct Row {
        const char* in;
        std::string out;
    } rows[] = {
        {"a\tb\r\nc", header + "a       b\r\nc"},
        {"x\n\ny", header + "x\r\ny"},
        {"x\n\n\ny", header + "x\r\n\r\ny"},
        {"", header},
    };
    for (const Row& r : rows) {
        // The text is allocated for the caller, who must free it with MEM_FREE.
        char* text = Error_FormatDialogText(r.in);
        EXPECT_EQ(text, r.out);
        MEM_FREE(text);
    }
    std::string tabs(2000, '\t'); // seven times longer: cut to the buffer
    char* text = Error_FormatDialogText(tabs.c_str());
    // In full the text would take 47 + 7 * 2000 = 14047 characters; the limit grows with the input
    // and cuts it at 2 * 2000 + 255 = 4255.
    EXPECT_EQ(std::strlen(text), 2 * tabs.size() + 255);
    MEM_FREE(text);
}

TEST_F(Errors, UnhandledReportAndExit)
{
    ScriptStackFrame frame("hvl_Script_f", 2);
    VVHVLException e = Caught([] { Runtime_ReportError("oops"); });
    EXPECT_EQ(Error_HandleUnhandled(e), 1);
    std::string hashes(92, '#');
    ASSERT_NE(g_pLastError, nullptr);
    EXPECT_EQ(std::string(g_pLastError->m_text),
              hashes + "\n" + e.LongMessage() + hashes + "\n" + "hvl_Script_f (line 2)\n");
    EXPECT_TRUE(g_bAbortingOnError);

    // The report's struct caught and thrown again by a script: the same report.
    g_bAbortingOnError = false;
    // Copied, because the next call replaces the string that g_pLastError holds.
    const std::string first = g_pLastError->m_text;
    EXPECT_EQ(Error_HandleUnhandled(VVHVLException(e.Value())), 1);
    EXPECT_EQ(std::string(g_pLastError->m_text), first);

    g_bAbortingOnError = false;
    RValue n{};
    // A thrown value that is no exception struct is reported as its text alone, without the lines
    // of hashes: 2.5 gives "2.50".
    RValue_InitReal(&n, 2.5);
    EXPECT_EQ(Error_HandleUnhandled(VVHVLException(n)), 1);
    EXPECT_STREQ(g_pLastError->m_text, "2.50\n");

    // The statement runs in a child process, since the call ends the process that makes it.
    EXPECT_EXIT(VM_ReportUnhandledException(e), ::testing::ExitedWithCode(1), "");
}

TEST_F(Errors, RethrownExceptionStructReportsItsMembers)
{
    // A script that catches a runtime error and throws the struct on hands
    // the unhandled path a plain thrown value: it still reports as the error.
    ScriptStackFrame frame("hvl_Script_g", 4);
    VVHVLException caught = Caught([] { Runtime_ReportError("lost"); });
    VVHVLException rethrown(caught.Value());
    // An exception built from the struct is not marked as a report, so the handler has to
    // recognise the error by the value it carries.
    ASSERT_FALSE(rethrown.IsReport());
    EXPECT_EQ(Error_HandleUnhandled(rethrown), 1);
    const std::string hashes(92, '#');
    ASSERT_NE(g_pLastError, nullptr);
    EXPECT_EQ(std::string(g_pLastError->m_text),
              hashes + "\n" + caught.LongMessage() + hashes + "\n" + "hvl_Script_g (line 4)\n");
}

TEST(ErrStream, AccumulatesAndGrows)
{
    TErrStreamConsole s;
    EXPECT_STREQ(s.Text(), "");
    const char* part = s.Printf("%s-%d", "a", 1);
    EXPECT_STREQ(part, "a-1");
    std::string chunk(10000, 'z');
    for (int i = 0; i < 20; ++i) s.Printf("%s", chunk.c_str());
    // 20 chunks of 10000 characters follow the 3 of "a-1"; the next check shows that the start
    // survives the growth.
    EXPECT_EQ(s.Length(), 3u + 200000u);
    EXPECT_EQ(std::strncmp(s.Text(), "a-1zzz", 6), 0);
}
