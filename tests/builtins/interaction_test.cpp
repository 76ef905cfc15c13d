// Interaction builtins over the headless backend: the dialogs with and
// without a dialog layer, and the input cleared after each.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "blocks_support.h"
#include "builtins/dialog_service.h"
#include "platform/backend_headless.h"
#include "core/input_service.h"
#include "platform/input_event.h"

namespace {

using blocks::Got;
using blocks::Invoke;
using callbyname::Num;
using callbyname::Str;
using callbyname::Value;

// Kept at namespace scope so that the captureless lambda installed as the clear hook can reach it.
int s_inputClears = 0;

// Each test runs on a fresh headless backend with a counting input service. No dialog layer is
// installed here; a test that wants one replaces the service itself, and TearDown resets it for
// the next test.
class Interaction : public callbyname::CollectedTest {
protected:
    void SetUp() override
    {
        CollectedTest::SetUp();
        blocks::RegisterBlocks();
        m_backend = static_cast<HeadlessBackend*>(&Backend_Install(std::make_unique<HeadlessBackend>(false)));
        s_inputClears = 0;
        // Starting from the defaults keeps the other input hooks as they are; only clear is
        // swapped for the counter.
        InputService counting = InputService_Defaults();
        counting.clear = [] { ++s_inputClears; };
        InputService_ReplaceForTest(counting);
    }
    void TearDown() override
    {
        InputService_Reset();
        DialogService_Reset();
        Backend_Shutdown();
        CollectedTest::TearDown();
    }
    double Flag(const char* name, double arg) { return Invoke(name, {Num(arg)}).Num(); }
    std::vector<InputEvent> Posted()
    {
        std::vector<InputEvent> out;
        InputEvent m;
        while (m_backend->GetEvent(m)) out.push_back(m);
        return out;
    }
    // Not owned: the installed backend belongs to the backend layer, so this pointer must not be
    // used after Backend_Shutdown.
    HeadlessBackend* m_backend = nullptr;
};

TEST_F(Interaction, DialogsWithoutADialogLayer)
{
    Invoke("show_message", {Num(42)});
    EXPECT_EQ(s_inputClears, 1) << "the dialog's keys never reach the game";
    const std::vector<std::string> log = m_backend->DialogLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("42"), std::string::npos);
    EXPECT_EQ(Invoke("show_question", {Str("sure?")}).Num(), 0);
    // Without a layer the answer is empty text, not the default "bob". The number dialog likewise
    // gives undefined and not 3, and the async forms give -1 in place of a request id.
    EXPECT_EQ(Invoke("get_string", {Str("name?"), Str("bob")}).Text(), "");
    EXPECT_EQ(Invoke("get_integer", {Str("n?"), Num(3)}).Kind(), RV_UNDEFINED);
    EXPECT_EQ(Invoke("get_string_async", {Str("name?"), Str("bob")}).Num(), -1);
    EXPECT_EQ(Invoke("show_message_async", {Str("hi")}).Num(), -1);
    EXPECT_EQ(Invoke("get_login_async", {Str("u"), Str("p")}).Num(), -1);
    EXPECT_EQ(Invoke("get_open_filename", {Str("Text|*.txt"), Str("a.txt")}).Text(), "");
    EXPECT_EQ(Invoke("get_save_filename_ext", {Str("Text|*.txt"), Str("a"), Str("/tmp"), Str("Save")}).Text(), "");
    // The message must come through with its percent signs untouched, which shows it is not used
    // as a format string.
    EXPECT_EQ(Invoke("show_error", {Str("bad %s %d thing"), Num(0)}).error, "bad %s %d thing");
    blocks::ConsoleCapture console;
    Invoke("show_info", {});
    EXPECT_EQ(Invoke("load_info", {Str("x")}).Num(), 0);
    EXPECT_NE(console.Text().find("show_info(str) not supported\n"), std::string::npos);
    EXPECT_NE(console.Text().find("load_info(str) not supported\n"), std::string::npos);
}

std::vector<std::string> s_granted;
bool Yes(const char*) { return true; }
// Text after a number lets get_integer show that it reads the leading number and ignores the rest:
// "12.5xyz" gives 12.5.
bool Answer(const char* prompt, const char* defaultText, std::string* out)
{
    *out = std::string(prompt) == "n?" ? "12.5xyz" : std::string("got ") + defaultText;
    return true;
}
int32_t AsyncId(const char*) { return 9; }
// A different id from AsyncId, so the result tells which kind of hook a builtin called:
// get_integer_async, which has a default, gives 10 and show_question_async gives 9.
int32_t AsyncPair(const char*, const char*) { return 10; }
bool Choose(const char* filter, const char* name, const char* folder, const char*, std::string* out)
{
    *out = std::string(folder ? folder : "<none>") + "/" + name + "|" + filter;
    return true;
}
void Grant(const char* path) { s_granted.push_back(path); }

TEST_F(Interaction, DialogsThroughTheDialogLayer)
{
    // The hooks are given by position, so their order must match the fields of the service.
    DialogService_ReplaceForTest({Yes, Answer, AsyncId, AsyncId, AsyncPair, AsyncPair, Choose, Choose, Grant, Grant});
    s_granted.clear();
    EXPECT_EQ(Invoke("show_question", {Str("sure?")}).Num(), 1);
    // The default is passed on in its text form, so the number 7 arrives as "7".
    EXPECT_EQ(Invoke("get_string", {Str("name?"), Num(7)}).Text(), "got 7");
    EXPECT_EQ(Invoke("get_integer", {Str("n?"), Num(0)}).Num(), 12.5);
    EXPECT_EQ(Invoke("get_integer_async", {Str("n?"), Num(0)}).Num(), 10);
    EXPECT_EQ(Invoke("show_question_async", {Str("q")}).Num(), 9);
    EXPECT_EQ(Invoke("get_open_filename", {Str("*.txt"), Str("a.txt")}).Text(), "<none>/a.txt|*.txt");
    EXPECT_EQ(Invoke("get_save_filename_ext", {Str("*.sav"), Str("b"), Str("/tmp"), Str("Save")}).Text(),
              "/tmp/b|*.sav");
    // Each of the two file dialogs grants access to its chosen path once, in call order, so the
    // save path is second.
    ASSERT_EQ(s_granted.size(), 2u);
    EXPECT_EQ(s_granted[1], "/tmp/b|*.sav");
}

} // namespace
