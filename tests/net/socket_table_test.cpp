// The socket table and the builtins' edge cases: slots, limits, refusals,
// script errors and soft failures.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "net/net_fixture.h"
#include "net/net_socket.h"
#include "net/socket_table.h"
#include "platform/command_line.h"
#include "platform/sockets.h"

namespace {

// The tests call the network builtins by name through the fixture and judge them on three outputs:
// the number answered, the script error left in lastError and the text gathered in console. Slot
// numbers answered by one call become arguments of the next, so the order of creations and
// destructions inside a test matters. Where a number is not enough, a test reaches past the
// builtins, to the slot's descriptor or to the event maps in the ds table. Posted events reach the
// events list only when Frame runs. Flags set on the global command line outlive a test and are
// put back by hand.
TEST_F(NetTest, SlotsAreTakenLowestFirstUpTo1024)
{
    // Nothing is freed inside the loop, so the answer must equal the loop counter at each step.
    // ASSERT stops at the first gap, since later answers would only repeat the same failure.
    for (int i = 0; i < kNetSlots; ++i) ASSERT_EQ(CallNumber("network_create_socket", {Num(0)}), i);
    CallNumber("network_create_socket", {Num(0)});
    EXPECT_EQ(lastError, "Cannot allocate any more sockets");
    // Freeing slot 5 in a full table leaves exactly one hole, so the next socket can only land
    // there. That also fills the table again, which the server call below depends on.
    CallNumber("network_destroy", {Num(5)});
    EXPECT_EQ(CallNumber("network_create_socket", {Num(0)}), 5);
    CallNumber("network_create_server", {Num(0), Num(0), Num(2)});
    // A server shares the slots with plain sockets but raises its own text, "anymore" in one word,
    // so the two messages cannot be compared through one constant.
    EXPECT_EQ(lastError, "Cannot allocate anymore sockets");
}

// Each row: a call, what it answers (NaN: not looked at), the script error it
// raises ("" none) and a console line it prints ("" none).
TEST_F(NetTest, BuiltinEdgeCases)
{
    // The rows below use these three slots as their TCP, UDP and server subjects. They are pinned
    // to 0, 1 and 2 because the first row expects its new server in slot 3, the lowest one free.
    const int tcp = static_cast<int>(CallNumber("network_create_socket", {Num(0)}));
    const int udp = static_cast<int>(CallNumber("network_create_socket_ext", {Num(1), Num(0)}));
    const int server = static_cast<int>(CallNumber("network_create_server", {Num(0), Num(0), Num(1)}));
    ASSERT_EQ(tcp, 0);
    ASSERT_EQ(udp, 1);
    ASSERT_EQ(server, 2);
    // NaN marks an answer that is not compared. It has to be detected with isnan, because NaN is
    // unequal even to itself.
    const double any = std::nan("");
    // The error and line fields hold a piece of the expected text, so a row can leave out parts
    // that vary, such as the system's error number after "SO_BROADCAST option (". An empty error
    // is stricter than an empty line: it demands that lastError is empty, while an empty line
    // checks nothing.
    struct Row {
        const char* name;
        std::function<double()> call;
        double answer;
        std::string error;
        std::string line;
    };
    // Returns a closure that builds its arguments only when the row runs, so a buffer named in a
    // row is made right before its call and not while the table is being filled. The makers are
    // captured by copy because the parameter is gone by then.
    auto call = [&](const char* builtin, std::vector<std::function<RValue()>> makers) {
        return [this, builtin, makers] {
            std::vector<RValue> args;
            for (const auto& m : makers) args.push_back(m());
            return CallNumber(builtin, std::move(args));
        };
    };
    auto n = [](double v) { return [v] { return Num(v); }; };
    // This and buf keep only the pointer they are given, so they need text that outlives the
    // table, as string literals do.
    auto t = [](const char* s) { return [s] { return Text(s); }; };
    auto buf = [this](const char* bytes) { return [this, bytes] { return Buffer(bytes); }; };
    // Rows run in order against the same sockets, and some take further slots, but far fewer than
    // would reach slot 900, which stands for a free one. Limits are tried on both sides: 1013
    // clients pass and 1014 do not. For the raw options, bit 1 is binary and bit 2 is text. 7
    // holds both and is refused for the combination before its extra bit 4 is looked at, while -4
    // has both low bits clear and is refused as an invalid parameter.
    const Row rows[] = {
        {"1013 clients", call("network_create_server", {n(0), n(0), n(1013)}), 3, "", ""},
        {"1014 clients", call("network_create_server", {n(0), n(0), n(1014)}), -1,
         "Maximum number of clients for server must be less than 1014 on this platform", ""},
        {"no clients", call("network_create_server", {n(0), n(0), n(0)}), -1,
         "Maximum number of clients for server cannot be less than 1", ""},
        {"wss server", call("network_create_server", {n(7), n(0), n(2)}), -1, "Error: WSS not yet implemented", ""},
        {"bluetooth socket", call("network_create_socket", {n(2)}), -1, "Error: Bluetooth not yet implemented", ""},
        {"bluetooth server", call("network_create_server_raw", {n(2), n(0), n(2)}), -1,
         "Error: Bluetooth not yet implemented", ""},
        {"destroy -1", call("network_destroy", {n(-1)}), any, "", "FreeSocket: Specified socket -1 invalid\n"},
        {"destroy 1024", call("network_destroy", {n(1024)}), any, "", "FreeSocket: Specified socket 1024 invalid\n"},
        {"destroy a free slot", call("network_destroy", {n(900)}), any, "", ""},
        {"packet to 1024", call("network_send_packet", {n(1024), buf("x"), n(1)}), -1, "", ""},
        {"packet to a free slot", call("network_send_packet", {n(900), buf("x"), n(1)}), -1, "", ""},
        {"packet on a server slot", call("network_send_packet", {n(server), buf("x"), n(1)}), -1, "", ""},
        {"raw on a server slot", call("network_send_raw", {n(server), buf("x"), n(1)}), -1, "", ""},
        {"packet with an unknown buffer", call("network_send_packet", {n(tcp), n(777), n(1)}), -1, "", ""},
        {"negative size", call("network_send_udp_raw", {n(udp), t("127.0.0.1"), n(9), buf("abc"), n(-1)}), -1, "",
         "network_send_udp_raw: size -1 does not fit the buffer (3 bytes)\n"},
        {"size past the buffer", call("network_send_udp", {n(udp), t("127.0.0.1"), n(9), buf("abc"), n(4)}), -1, "",
         "network_send_udp: size 4 does not fit the buffer (3 bytes)\n"},
        {"raw options 3", call("network_send_raw", {n(tcp), buf("x"), n(1), n(3)}), -1,
         "network_send_raw() - Invalid combined use of network_send_binary and network_send_text", ""},
        {"raw options 4", call("network_send_raw", {n(tcp), buf("x"), n(1), n(4)}), -1,
         "network_send_raw() - Invalid 'options' parameter", ""},
        {"raw options 7: both bits first", call("network_send_raw", {n(tcp), buf("x"), n(1), n(7)}), -1,
         "network_send_raw() - Invalid combined use of network_send_binary and network_send_text", ""},
        {"raw options -4", call("network_send_raw", {n(tcp), buf("x"), n(1), n(-4)}), -1,
         "network_send_raw() - Invalid 'options' parameter", ""},
        {"raw text on TCP", call("network_send_raw", {n(tcp), buf("x"), n(1), n(2)}), -1,
         "network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket", ""},
        {"raw binary on TCP", call("network_send_raw", {n(tcp), buf("x"), n(1), n(1)}), -1,
         "network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket", ""},
        {"reliable on a server", call("network_set_config", {n(2), n(server)}), 0,
         "unable to enable reliable UDP on a server it must be a socket", ""},
        {"reliable off on a server", call("network_set_config", {n(3), n(server)}), 0,
         "unable to disable reliable UDP on a server it must be a socket", ""},
        {"reliable on socket 5000", call("network_set_config", {n(2), n(5000)}), 0, "", ""},
        {"unknown option", call("network_set_config", {n(9)}), 0, "network_set_config : unknown parameter", ""},
        {"connect with two arguments", call("network_connect", {n(tcp), t("127.0.0.1")}), 0, "Illegal argument count", ""},
        {"connect to index 1024", call("network_connect", {n(1024), t("127.0.0.1"), n(1)}), 0, "Illegal socket index", ""},
        {"connect a free slot", call("network_connect_raw", {n(900), t("127.0.0.1"), n(1)}), -1, "Illegal socket index", ""},
        {"connect a server slot", call("network_connect_async", {n(server), t("127.0.0.1"), n(1)}), -1,
         "Illegal socket index", ""},
        {"connect a negative index", call("network_connect", {n(-1), t("127.0.0.1"), n(1)}), 0, "Illegal socket index", ""},
        {"broadcast with an unknown buffer", call("network_send_broadcast", {n(udp), n(9), n(777), n(1)}), -1,
         "Illegal Buffer ID", ""},
        {"broadcast on an unused slot", call("network_send_broadcast", {n(900), n(9), buf("x"), n(1)}), -1, "",
         "network_send_broadcast - invalid socket ID specified (900)\n"},
        {"broadcast on TCP", call("network_send_broadcast", {n(tcp), n(9), buf("x"), n(1)}), -1, "",
         "network_send_broadcast - can only send broadcast on UDP sockets\n"},
        {"broadcast without a transport",
         [&] {
             // The socket is made while the row runs, so its slot number is not known when the
             // table is written. Creating it succeeds; the failure comes only when the broadcast
             // option is set on it.
             const double transportless = CallNumber("network_create_socket", {Num(4)});
             return CallNumber("network_send_broadcast", {Num(transportless), Num(9), Buffer("x"), Num(1)});
         },
         -1, "", "Error setting SO_BROADCAST option ("},
        {"linger of a TCP socket before its connect", call("network_set_config", {n(4), n(tcp)}), -1, "",
         "Could not set socket option\n"},
        {"UDP to a name that does not resolve", call("network_send_udp", {n(udp), t("no.such.host.invalid"), n(9), buf("x"), n(1)}),
         -2, "", ""},
        {"bound socket of a kind without a transport", call("network_create_socket_ext", {n(4), n(0)}), -1, "",
         "Can't bind port even with SO_REUSEADDR\n"},
        {"server of a kind without a transport", call("network_create_server", {n(-1), n(0), n(2)}), -1, "",
         "Error: Can't open main server socket\n"},
        {"timeouts of a free slot", call("network_set_timeout", {n(900), n(5), n(5)}), 0, "", ""},
        {"timeouts of a socket", call("network_set_timeout", {n(udp), n(5), n(5)}), 0, "", ""},
        {"timeouts of a TCP socket before its connect", call("network_set_timeout", {n(tcp), n(5), n(5)}), -1, "", ""},
    };
    for (const Row& row : rows) {
        // Without this, a line printed by an earlier row could satisfy a later one.
        console.clear();
        const double answer = row.call();
        if (!std::isnan(row.answer)) {
            EXPECT_EQ(answer, row.answer) << row.name;
        }
        if (row.error.empty()) {
            // The loop clears only the console, so this check relies on lastError starting empty
            // for each call: "destroy -1" expects no error directly after a row that raised one.
            EXPECT_EQ(lastError, "") << row.name;
        } else {
            // A substring search, so whatever the runtime puts around the message does not matter.
            EXPECT_NE(lastError.find(row.error), std::string::npos) << row.name << ": " << lastError;
        }
        if (!row.line.empty()) {
            EXPECT_TRUE(ConsoleHas(row.line)) << row.name << ": " << console;
        }
    }
    // A name that does not resolve fails quietly: only the answer tells.
    console.clear();
    // Repeated outside the table because an empty line in a row is not checked. Here the console
    // is compared as a whole, which proves the silence.
    EXPECT_EQ(CallNumber("network_send_udp", {Num(udp), Text("no.such.host.invalid"), Num(9), Buffer("x"), Num(1)}), -2);
    EXPECT_EQ(console, "");
}

TEST_F(NetTest, ResolveAnswersNumericText)
{
    // The text is copied into a std::string before the result is released, since the pointer from
    // RValue_GetText may not outlive the value it came from.
    auto resolve = [this](const char* host) {
        RValue r = Call("network_resolve", {Text(host)});
        std::string text = RValue_GetText(&r);
        RValue_FreeIfRef(&r);
        return text;
    };
    // The name comes back as an IPv4 address, an address that is already numeric comes back
    // unchanged, and a failed lookup gives an empty string.
    EXPECT_EQ(resolve("localhost"), "127.0.0.1");
    EXPECT_EQ(resolve("::1"), "::1");
    EXPECT_EQ(resolve("no.such.host.invalid"), "");
}

TEST_F(NetTest, ErrnoCodesPrintTheirLines)
{
    // The POSIX codes are printed under their Winsock names, newline included. STREQ compares the
    // characters; EXPECT_EQ would compare pointers.
    EXPECT_STREQ(Sockets_ErrorLine(ECONNREFUSED), "Error (WSAECONNREFUSED): Connection refused.\n");
    EXPECT_STREQ(Sockets_ErrorLine(ETIMEDOUT), "Error (WSAETIMEDOUT): Connection timed out.\n");
    EXPECT_STREQ(Sockets_ErrorLine(EAGAIN), "Error (WSAEWOULDBLOCK): operation would block\n");
    // Zero has no line and yields a null pointer, so a caller must test the result before printing
    // it.
    EXPECT_EQ(Sockets_ErrorLine(0), nullptr);
}

TEST_F(NetTest, ASocketFromTheScriptNeverBlocks)
{
    const int udp = static_cast<int>(CallNumber("network_create_socket", {Num(1)}));
    const int fd = Net_SlotSocket(udp)->sock.Get();
    // O_NONBLOCK is a status flag of the open file and is read with F_GETFL, while FD_CLOEXEC
    // belongs to the descriptor and is read with F_GETFD. Neither query reports the other flag.
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    // Made with the stored time-outs of 120 ms each.
    timeval r{}, w{};
    // getsockopt takes the buffer size in len and writes the used size back. One variable serves
    // both calls because both options fill a timeval.
    socklen_t len = sizeof r;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &r, &len), 0);
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &w, &len), 0);
    // Both fields are brought to milliseconds: 0 s and 120000 us give 0 * 1000 + 120000 / 1000 =
    // 120.
    EXPECT_EQ(r.tv_sec * 1000 + r.tv_usec / 1000, 120);
    EXPECT_EQ(w.tv_sec * 1000 + w.tv_usec / 1000, 120);
}

} // namespace

namespace {

TEST_F(NetTest, ALiveWallpaperRefusesEveryNetworkBuiltin)
{
    // The flag is global, so it must be cleared again before other tests run. The loop uses EXPECT
    // and not ASSERT, so a failed check still reaches the reset.
    g_CommandLine.wallpaper = true;
    for (const char* name : {"network_create_socket", "network_connect", "network_send_packet", "network_set_config",
                             "network_resolve", "network_destroy"}) {
        // Every builtin gets the same three zeros, even network_resolve, which otherwise takes a
        // host text. The refusal therefore has to come before the arguments are examined.
        RValue r = Call(name, {Num(0), Num(0), Num(0)});
        RValue_FreeIfRef(&r);
        EXPECT_NE(lastError.find(std::string("Error :: ") + name + " invalid in a Live Wallpaper"), std::string::npos)
            << name << ": " << lastError;
    }
    g_CommandLine.wallpaper = false;
}

TEST_F(NetTest, NetworkDebugDumpsWhatIsSentAndReceived)
{
    g_CommandLine.networkDebug = true;
    const int a = static_cast<int>(CallNumber("network_create_socket_ext", {Num(1), Num(0)}));
    const int b = static_cast<int>(CallNumber("network_create_socket_ext", {Num(1), Num(0)}));
    // Both sockets asked for port 0, which lets the system choose, so the real port is read back
    // from the descriptor.
    const int port = Sockets_LocalPort(Net_SlotSocket(b)->sock.Get());
    CallNumber("network_send_udp", {Num(a), Text("127.0.0.1"), Num(port), Buffer("AB-cd"), Num(5)});
    ASSERT_TRUE(FramesUntil([&] { return CountEvents(3) == 1; }));
    g_CommandLine.networkDebug = false;
    EXPECT_TRUE(ConsoleHas("RCV : ")) << console;
    // The dump begins with the payload itself at offset 0, without the frame header. Letters are
    // shown as they are, while the dash, 2d in hex, appears as a dot in the text column.
    EXPECT_TRUE(ConsoleHas("00000000 ::  41 42 2d 63 64\t A B . c d\n")) << console;
}

TEST_F(NetTest, EventsKeepTheirAddressTextWhetherItRepeatsOrChanges)
{
    // Events made back to back share one address text while it repeats; each
    // keeps its own once the text changes, and a missing text reads as "".
    const char* const ips[] = {"10.0.0.1", "10.0.0.1", nullptr, "", "::1", "10.0.0.1", "10.0.0.1"};
    // Two events are posted for each address with no frame in between, so all of them are waiting
    // at once when the address text changes.
    for (const char* ip : ips) {
        Network_PostDataEvent(7, -1, reinterpret_cast<const uint8_t*>("x"), 1, ip, 9, -1);
        Network_PostConnectEvent(2, 7, 9, 10, ip, true);
    }
    Frame();
    ASSERT_EQ(events.size(), 2 * std::size(ips));
    // Events come out in posting order, two for each address, so i / 2 finds the address: events 4
    // and 5 belong to ips[2], the null one, and must read "".
    for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].text.at("ip"), ips[i / 2] ? ips[i / 2] : "") << i;
}

TEST_F(NetTest, EventMapsFindEveryKeyTheyHold)
{
    // Keys hashed once when made must be found as a script looks them up.
    DSSlotTable* maps = DS_Table(DS_KIND_MAP);
    // A copy of the slots before the post. The new map is recognised as the entry that is filled
    // now but was empty then, or that lies beyond the old length if the table grew.
    const std::vector<void*> before(maps->slots, maps->slots + maps->length);
    Network_PostDataEvent(7, 2, reinterpret_cast<const uint8_t*>("xy"), 2, "10.0.0.1", 9, 1);
    const CDS_Map* map = nullptr;
    {
        // The lock is held while the table is walked and released before the checks, which only
        // read the map that was found.
        DsLock lock;
        for (int32_t i = 0; i < maps->length && !map; ++i)
            if (maps->slots[i] && (static_cast<size_t>(i) >= before.size() || !before[static_cast<size_t>(i)]))
                map = static_cast<const CDS_Map*>(maps->slots[i]);
    }
    ASSERT_NE(map, nullptr);
    const struct {
        const char* key;
        double number; // NaN: not looked at
        const char* text;
    } rows[] = {{"type", 3, nullptr},   {"id", 7, nullptr},   {"size", 2, nullptr},
                {"server", 2, nullptr}, {"port", 9, nullptr}, {"message_type", 1, nullptr},
                {"ip", NAN, "10.0.0.1"}, {"buffer", NAN, nullptr}};
    // The count must match exactly, so a key added to the event without a row here fails the test.
    EXPECT_EQ(map->Size(), static_cast<int32_t>(std::size(rows)));
    for (const auto& r : rows) {
        // The key is built afresh from its text, so Find can succeed only if the hash stored in
        // the map agrees with the one computed for the same characters now.
        const RValueConstString key(r.key);
        const DSMapNode* node = map->Find(key.Get());
        ASSERT_NE(node, nullptr) << r.key;
        // Text is checked first because the "ip" row has NaN as its number. "buffer" has neither,
        // so only its presence is tested.
        if (r.text) {
            EXPECT_STREQ(RValue_GetText(&node->value), r.text);
        } else if (!std::isnan(r.number)) {
            EXPECT_EQ(RValue_AsReal(&node->value), r.number) << r.key;
        }
    }
    // The map was read while its event was still waiting; this frame delivers the event so that it
    // does not stay queued.
    Frame();
}

} // namespace
