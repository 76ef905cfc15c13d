// The WebSocket client against a scripted server on loopback: the upgrade
// reply and the frames after it, written in random cuts between the client's
// steps. Input: a mode byte (bit 0: the reply starts with a valid 101 answer
// for the client's key; bits 1 to 3 scale the pieces so that long ones
// occur; bit 4: the messages go through a framed ws socket's reader, which
// cuts them into packets and posts their events), then pieces (a length
// byte each).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_target.h"
#include "files/buffer_table.h"
#include "net/net_socket.h"
#include "net/websocket.h"
#include "net/websocket_client.h"
#include "net/wire.h"
#include "platform/sockets.h"
#include "runner/async_events.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

// The scripted server's listening socket, made once (the platform's own
// socket, on the wildcard address and an ephemeral port).
int Listener(int* port)
{
    static SocketHandle listener;
    if (!listener.Valid()) {
        listener = Sockets_Create(true);
        bool retried = false;
        Sockets_BindAny(listener.Get(), 0, &retried);
        ::listen(listener.Get(), 16);
    }
    *port = Sockets_LocalPort(listener.Get());
    return listener.Get();
}

void Drain(int fd)
{
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

std::string Frame(int opcode, const std::string& payload, bool fin)
{
    std::string f;
    f += static_cast<char>((fin ? 0x80 : 0) | opcode);
    f += static_cast<char>(payload.size());
    return f + payload;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        Fuzz_StartRuntime();
        return true;
    }();
    (void)started;
    FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    int port = 0;
    const int listener = Listener(&port);
    WebSocketURL url;
    url.host = "127.0.0.1";
    url.port = static_cast<uint16_t>(port);
    auto owned = std::make_unique<SocketWebSocketClient>(1, url, nullptr);
    SocketWebSocketClient& client = *owned;
    vvSocket socket(kSocketWs);
    socket.id = 1;
    const bool throughSocket = (mode & 0x10) != 0;
    if (throughSocket) socket.wsClient = std::move(owned);
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 1000) != 1) return 0;
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return 0;
    // Reset on close: a run of many inputs leaves no connections waiting out their time.
    const linger reset{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    std::string request;
    for (int i = 0; i < 100 && request.find("\r\n\r\n") == std::string::npos; ++i) {
        client.GetConnectState();
        char buffer[1024];
        const ssize_t n = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) request.append(buffer, static_cast<size_t>(n));
        else ::usleep(100);
    }
    const size_t at = request.find("Sec-WebSocket-Key: ");
    if (at != std::string::npos && (mode & 1)) {
        const std::string reply = WsUpgrade_Reply(WsUpgrade_AcceptValue(request.substr(at + 19, 24)));
        ::send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    const size_t scale = 1u << ((mode >> 1) & 7);
    while (!in.Empty()) {
        std::string piece = in.Text(255);
        const std::string once = piece;
        for (size_t i = 1; i < scale; ++i) piece += once;
        ::send(peer, piece.data(), piece.size(), MSG_NOSIGNAL);
        const int state = client.GetConnectState();
        Check(state >= 0 && state <= 2);
        const uint8_t* message = nullptr;
        size_t length = 0;
        bool text = false;
        if (throughSocket) socket.ReadStream();
        while (!throughSocket && client.Receive(&message, &length, &text)) {
            Check(length <= kNetMaxPayload);
            volatile uint8_t sum = 0;
            for (size_t i = 0; i < length; ++i) sum = sum + message[i];
        }
        if (state == 1 && !client.IsConnectionClosed()) client.Send(reinterpret_cast<const uint8_t*>("x"), 1, true);
        Drain(peer);
    }
    ::close(peer);
    client.WaitConnected(0);
    Async_FreeAll();
    FreeAllBuffers();
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    auto add = [&](uint8_t mode, const std::vector<std::string>& pieces) {
        std::vector<uint8_t> s{mode};
        for (const std::string& piece : pieces) {
            s.push_back(static_cast<uint8_t>(piece.size()));
            s.insert(s.end(), piece.begin(), piece.end());
        }
        seeds.push_back(s);
    };
    const std::string frames = Frame(1, "Hel", false) + Frame(9, "ping", true) + Frame(0, "lo", true) +
                               Frame(2, "binary", true) + Frame(8, "\x03\xE8", true);
    add(1, {frames.substr(0, 5), frames.substr(5)});
    add(3, {Frame(2, std::string(100, 'b'), false), Frame(0, "x", false)});
    add(0, {"HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\n", "gone\n"});
    add(0, {"HTTP/1.1 101 OK\r\nSec-WebSocket-Accept: nope\r\n\r\n"});
    add(1, {std::string("\x82\x7F\x00\x00\x00\x00\x01\x00\x00\x01", 10)});
    std::string packets(12, '\0');
    Net_WriteHeader(reinterpret_cast<uint8_t*>(packets.data()), 3);
    packets += "one" + packets.substr(0, 12) + "two";
    add(0x11, {Frame(2, packets, true) + Frame(2, packets.substr(0, 14), true) + Frame(2, "not framed at all", true)});
}
