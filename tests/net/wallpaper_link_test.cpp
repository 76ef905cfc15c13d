// The live-wallpaper link against a fake host on loopback: the settings a
// game declares, the host's messages and the events they give, the wire
// format (length-prefixed JSON), reassembly across reads, a malformed length
// dropping the connection and the reconnect at the next ping time.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/array.h"
#include "core/builtin_variable.h"
#include "core/object.h"
#include "core/variable.h"
#include "files/json.h"
#include "net/net_fixture.h"
#include "net/wallpaper_link.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "runner/frame_tick.h"
#include "runner/mouse_hook.h"
#include "runner/runner_test_support.h"
#include "runner/program_entry.h"

namespace {

std::vector<int32_t> s_events;

void RecordEvent(int32_t, int32_t subtype) { s_events.push_back(subtype); }

// A host message as it travels: its length, then the text.
std::string Message(const std::string& text)
{
    std::string out(4, '\0');
    const uint32_t n = uint32_t(text.size());
    for (int i = 0; i < 4; ++i) out[size_t(i)] = char(n >> (8 * i));
    return out + text;
}

// Whether two JSON texts hold the same values (struct members come in slot order).
bool SameJson(const std::string& a, const std::string& b)
{
    json_object* x = json_tokener_parse(a.c_str());
    json_object* y = json_tokener_parse(b.c_str());
    const bool same = x && y && json_object_equal(x, y);
    json_object_put(x);
    json_object_put(y);
    return same;
}

// The texts of the whole messages in bytes the game sent.
std::vector<std::string> Messages(const std::string& bytes)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (bytes.size() - at >= 4) {
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
        if (bytes.size() - at - 4 < n) break;
        out.push_back(bytes.substr(at + 4, n));
        at += 4 + n;
    }
    return out;
}

class WallpaperLink : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        static const bool registered = [] {
            Wallpaper_RegisterFunctions();
            return true;
        }();
        (void)registered;
        g_CommandLine.wallpaper = true;
        s_events.clear();
        Wallpaper_SetEventSink(RecordEvent);
    }
    void TearDown() override
    {
        Platform_SetMouseHook(false);
        Wallpaper_Reset();
        Wallpaper_SetEventSink(nullptr);
        g_CommandLine.wallpaper = false;
        NetTest::TearDown();
    }

    // A game that declared a setting and a subscription, connected to the host.
    void Declared(RawPeer& host)
    {
        Call("wallpaper_set_config", {Parsed(R"([{"name":"speed","value":2}])")});
        Call("wallpaper_set_subscriptions", {Parsed(R"(["weather"])")});
        Connect(host);
        s_events.clear();
    }
    // Starts the link against the listener and takes the host's side of it.
    void Connect(RawPeer& host)
    {
        Wallpaper_Start("127.0.0.1", listener.port);
        host.fd = Accept();
        ASSERT_GE(host.fd, 0);
    }
    int Accept()
    {
        pollfd p{listener.fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return -1;
        return ::accept(listener.fd, nullptr, nullptr);
    }
    // Frames of the link until the host has read what it expects (or about two seconds).
    std::string HostReads(RawPeer& host, size_t messages)
    {
        std::string got;
        for (int i = 0; i < 200 && Messages(got).size() < messages; ++i) {
            Wallpaper_Process();
            got += host.Read(10);
        }
        return got;
    }
    // Frames until the link has handled what the host sent.
    void Deliver(size_t events)
    {
        for (int i = 0; i < 200 && s_events.size() < events; ++i) {
            Wallpaper_Process();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // wallpaper_config or wallpaper_subscription_data as JSON text ("none" when it gives no value).
    static std::string Variable(const char* name)
    {
        RValue out;
        out.flags = 0;
        RValue_InitUndefined(&out);
        const bool got = Variable_GetBuiltIn(nullptr, Variable_BuiltIn_Find(name), ARRAY_INDEX_NONE, &out);
        std::string text = "none";
        if (got) RValueToJSONText(&out, &text);
        RValue_FreeIfRef(&out);
        return text;
    }
    // A definition from JSON text, as a script would build it.
    RValue Parsed(const char* json)
    {
        RValue v;
        v.flags = 0;
        RValue_InitUndefined(&v);
        std::string error;
        EXPECT_TRUE(JSONTextToRValue(&v, json, &error)) << error;
        return v;
    }

    LoopbackListener listener;
};

TEST_F(WallpaperLink, DefinitionsBuildTheValuesOrFailLeavingThePreviousState)
{
    Call("wallpaper_set_config", {Parsed(R"([{"name":"speed","value":true},{"name":"label","value":"hi"},)"
                                         R"({"type":"section","name":"audio","children":[{"name":"vol","value":0.5}]},)"
                                         R"({"name":"no_value"},{"value":3},)"
                                         R"({"type":"section","name":"bare","value":7}])")});
    EXPECT_EQ(lastError, "");
    const std::string before = Variable("wallpaper_config");
    EXPECT_TRUE(SameJson(before, R"({"audio":{"vol":0.5},"label":"hi","speed":1.0})")) << before;
    EXPECT_EQ(s_events, std::vector<int32_t>{kWallpaperConfigEvent});

    // 34 sections, one inside the other.
    std::string deep;
    for (int i = 0; i < 34; ++i) deep += R"([{"type":"section","name":"s","children":)";
    deep += "[]";
    for (int i = 0; i < 34; ++i) deep += "}]";
    const struct {
        std::string definition;
        std::string error;
    } refusals[] = {
        {R"({"name":"x"})", "Error in LiveWallpaper config definition. Expected array."},
        {R"([1])", "Error in LiveWallpaper config definition. Array members should be objects."},
        {R"([{"name":"bad","value":{"a":1}}])",
         "Error in LiveWallpaper config definition. Unsupported value of property 'bad' of kind '6'."},
        {R"([{"type":"section","name":"a","children":3}])",
         "Error in LiveWallpaper config definition. Expected array in children property in section."},
        {deep, "Error in LiveWallpaper config definition. Sections nested too deeply."},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.definition);
        Call("wallpaper_set_config", {Parsed(r.definition.c_str())});
        EXPECT_EQ(lastError, r.error);
        EXPECT_EQ(Variable("wallpaper_config"), before);
    }
    EXPECT_EQ(s_events.size(), 1u);
}

TEST_F(WallpaperLink, ConnectedGetsTheEventFirstThenTheThreeDeclarationsInOrder)
{
    Call("wallpaper_set_config", {Parsed(R"([{"name":"speed","value":2}])")});
    RawPeer host;
    Connect(host);
    Call("wallpaper_set_subscriptions", {Parsed(R"(["desktop_mouse","weather"])")});
    EXPECT_TRUE(Runner_MouseHookInstalled());
    EXPECT_EQ(Variable("wallpaper_subscription_data"), "{}");

    // The first ping comes at the ping time: exactly 4 + 16 bytes.
    Timing_AdvanceManualClock(kWallpaperPingInterval);
    const std::string first = HostReads(host, 2);
    const std::vector<std::string> sent = Messages(first);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].find(R"("type":"subscriptions")") != std::string::npos, true);
    EXPECT_EQ(sent[1], R"({"type": "ping"})");
    EXPECT_EQ(first.substr(first.size() - 20, 4), std::string("\x10\0\0\0", 4));

    s_events.clear();
    ASSERT_TRUE(host.SendAll(Message(R"({"type":"connected","value":{"speed":5}})")));
    const std::vector<std::string> answer = Messages(HostReads(host, 3));
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(s_events, std::vector<int32_t>{kWallpaperConfigEvent});
    EXPECT_TRUE(SameJson(answer[0], R"({"type":"config_definition","value":[{"name":"speed","value":2.0}]})")) << answer[0];
    EXPECT_TRUE(SameJson(answer[1], R"({"type":"config","value":{"speed":5.0}})")) << answer[1];
    EXPECT_TRUE(SameJson(
        answer[2], R"({"type":"subscriptions","value":{"subscriber":"win_runner","subscriptions":["desktop_mouse","weather"]}})"))
        << answer[2];

    Call("wallpaper_set_subscriptions", {Parsed(R"(["weather"])")});
    EXPECT_FALSE(Runner_MouseHookInstalled());
}

// The subscriptions switch the desktop mouse hook: on with "desktop_mouse"
// (once, however often it is asked for), off without it (an empty list too);
// a refused list leaves the hook as the names before the refusal left it.
// Here, without a window system, the hook has no watch but its frame timer
// paces the frames in place of the tick's sleep.
TEST_F(WallpaperLink, DesktopMouseSubscriptionSwitchesTheHook)
{
    Backend_Init(BackendChoice::Headless);
    runner_test::ConsoleCapture console;
    const struct {
        const char* names;
        bool hooked;
    } steps[] = {
        {R"(["desktop_mouse"])", true},  {R"(["weather","desktop_mouse"])", true}, {R"(["weather"])", false},
        {R"(["desktop_mouse",3])", true}, {R"([])", false},                        {R"([3,"desktop_mouse"])", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.names);
        Call("wallpaper_set_subscriptions", {Parsed(step.names)});
        EXPECT_EQ(Runner_MouseHookInstalled(), step.hooked);
        EXPECT_EQ(g_FrameTimerMode, step.hooked);
        EXPECT_EQ(g_FrameTiming.sleepEnabled, !step.hooked);
        EXPECT_FALSE(Runner_DesktopMouseWatching());
    }
    const std::string& text = console.Text();
    const std::string hooking = "#######!!!!!####### Hooking Mouse Input\n";
    size_t hooks = 0;
    for (size_t at = text.find(hooking); at != std::string::npos; at = text.find(hooking, at + 1)) ++hooks;
    EXPECT_EQ(hooks, 2u) << text;
}

TEST_F(WallpaperLink, HostMessagesUpdateResetAndDeliverData)
{
    RawPeer host;
    Declared(host);

    // Two messages in one send, a third split over two sends, and two that change nothing.
    ASSERT_TRUE(host.SendAll(Message(R"({"type":"config_update","value":{"speed":9}})") +
                             Message(R"({"type":"config_update","value":4})") +
                             Message(R"({"type":"config_update"})") + Message(R"({"type":"unknown"})")));
    Deliver(1);
    EXPECT_EQ(Variable("wallpaper_config"), R"({"speed":9.0})");
    EXPECT_TRUE(ConsoleHas("Error in LiveWallpaper config update. Expected object as argument."));

    const std::string split = Message(R"({"type":"subscription_data","value":{"rain":true}})");
    ASSERT_TRUE(host.SendAll(split.substr(0, 7)));
    Deliver(2);
    EXPECT_EQ(s_events.size(), 1u);
    ASSERT_TRUE(host.SendAll(split.substr(7)));
    Deliver(2);
    EXPECT_EQ(Variable("wallpaper_subscription_data"), R"({"rain":true})");

    ASSERT_TRUE(host.SendAll(Message(R"({"type":"config_reset"})")));
    const std::vector<std::string> sent = Messages(HostReads(host, 1));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(SameJson(sent[0], R"({"type":"config","value":{"speed":2.0}})")) << sent[0];
    EXPECT_EQ(Variable("wallpaper_config"), R"({"speed":2.0})");
    EXPECT_EQ(s_events, (std::vector<int32_t>{kWallpaperConfigEvent, kWallpaperSubscriptionEvent, kWallpaperConfigEvent}));

    ASSERT_TRUE(host.SendAll(Message("{not json") + Message("[1,2]")));
    for (int i = 0; i < 20 && !ConsoleHas("Unsupported structure of packet."); ++i) Deliver(99);
    EXPECT_TRUE(ConsoleHas("JSON parse error of packet."));
    EXPECT_TRUE(ConsoleHas("Unsupported structure of packet."));
}

// A value the game refuses ends the message's handling: "connected" then
// sends none of the declarations, and "config_update" changes nothing.
// Reading goes on until a read gives nothing, and says so.
TEST_F(WallpaperLink, ARefusedValueEndsTheMessageAndReadingStopsAtAnEmptyRead)
{
    RawPeer host;
    Declared(host);
    ASSERT_TRUE(host.SendAll(Message(R"({"type":"connected","value":4})") + Message(R"({"type":"unknown"})")));
    for (int i = 0; i < 200 && !ConsoleHas("Error in LiveWallpaper config update. Expected object as argument."); ++i) {
        Wallpaper_Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(ConsoleHas("Error in LiveWallpaper config update. Expected object as argument."));
    EXPECT_TRUE(ConsoleHas("NetworkManager::Process, processing message of 18 bytes: {\"type\":\"unknown\"}."));
    EXPECT_TRUE(ConsoleHas("NetworkManager::Process, read -1 bytes.\n")) << console;
    EXPECT_TRUE(s_events.empty());
    EXPECT_EQ(Variable("wallpaper_config"), R"({"speed":2.0})");
    for (int i = 0; i < 5; ++i) Wallpaper_Process();
    EXPECT_EQ(host.Read(50), "");
}

TEST_F(WallpaperLink, ALongTextGoesWholeAndABadLengthDropsTheLinkUntilTheNextPing)
{
    const std::string big(70000, 'x');
    RawPeer host;
    Connect(host);
    Call("wallpaper_set_config", {Parsed((R"([{"name":"text","value":")" + big + R"("}])").c_str())});
    const std::vector<std::string> sent = Messages(HostReads(host, 2));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].find(big), std::string::npos);
    EXPECT_GT(sent[0].size(), 65532u);

    // A length with its top bit set.
    ASSERT_TRUE(host.SendAll(std::string("\x00\x00\x00\x80", 4) + "{}"));
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {
        Wallpaper_Process();
        closed = host.SeesClose(10);
    }
    EXPECT_TRUE(closed);

    // The next ping time connects again and pings first.
    Timing_AdvanceManualClock(kWallpaperPingInterval);
    Wallpaper_Process();
    RawPeer again;
    again.fd = Accept();
    ASSERT_GE(again.fd, 0);
    EXPECT_EQ(Messages(HostReads(again, 1)), std::vector<std::string>{R"({"type": "ping"})"});
}

TEST_F(WallpaperLink, AFloodOfTinyMessagesIsHandledAtMostABudgetAFrameInOrder)
{
    Call("wallpaper_set_config", {Parsed(R"([{"name":"n","value":0}])")});
    RawPeer host;
    Connect(host);
    s_events.clear();
    constexpr int kCount = 3000;
    std::string flood;
    for (int i = 1; i <= kCount; ++i) flood += Message(R"({"type":"config_update","value":{"n":)" + std::to_string(i) + "}}");
    ASSERT_TRUE(host.SendAll(flood));
    size_t before = 0;
    for (int frame = 0; frame < 400 && s_events.size() < size_t(kCount); ++frame) {
        Wallpaper_Process();
        EXPECT_LE(s_events.size() - before, size_t(kWallpaperMessageBudget)) << frame;
        before = s_events.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(s_events.size(), size_t(kCount));
    EXPECT_EQ(Variable("wallpaper_config"), std::string(R"({"n":)") + std::to_string(kCount) + ".0}"); // the last one last
}

TEST_F(WallpaperLink, OutsideWallpaperModeNothingIsSentAndTheStateIsKept)
{
    g_CommandLine.wallpaper = false;
    RawPeer host;
    Connect(host);
    Call("wallpaper_set_config", {Parsed(R"([{"name":"speed","value":2}])")});
    Call("wallpaper_set_subscriptions", {Parsed(R"(["desktop_mouse"])")});
    EXPECT_EQ(Variable("wallpaper_config"), R"({"speed":2.0})");
    EXPECT_EQ(Variable("wallpaper_subscription_data"), "none");
    EXPECT_FALSE(Runner_MouseHookInstalled());
    EXPECT_EQ(host.Read(100), "");
}

} // namespace
