/*
 * Runs a listening server, stream or datagram, one pass at a time through Process. A stream client
 * moves through states: upgrading for WebSocket, greeted while its answer to the greeting is
 * awaited, then connected, at which point the connect event is posted; raw servers skip the
 * greeting. Accept creates clients, while HandlePacket and TakeUpgradeBytes advance them or mark
 * them closed. The stream pass frees them, so that a client is not destroyed in the middle of its
 * own read.
 */
#include "net/net_server.h"

#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "net/net_socket.h"
#include "net/socket_table.h"
#include "net/websocket.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/mutex.h"

vvServer::vvServer(bool rawServer) : raw(rawServer)
{
    // Networking counts as started from the moment a server object exists, before it listens.
    Net_Settings().started = true;
}

vvServer::~vvServer() = default;

// Returns 0 on success and -1 on failure. Each failure after the socket object was made resets
// mainSocket, which turns Process into a no-op.
int vvServer::Listen(int32_t socketKind, int listenPort, int32_t maxClientCount)
{
    maxClients = maxClientCount;
    kind = socketKind;
    if (socketKind == kSocketBluetooth || socketKind > kSocketWss) return -1;
    mainSocket = std::make_unique<vvSocket>(socketKind);
    if (mainSocket->CreateSocket() != 0) {
        g_DebugConsole.Output("Error: Can't open main server socket\n");
        mainSocket.reset();
        return -1;
    }
    if (mainSocket->Bind(listenPort) != 0) {
        g_DebugConsole.Output("cannot bind port ");
        mainSocket.reset();
        return -1;
    }
    if (Net_IsStreamKind(socketKind) && mainSocket->Listen(5) != 0) {
        g_DebugConsole.Output("cannot listen on selected port");
        mainSocket.reset();
        return -1;
    }
    // Port 0 asks the system for one: the server then serves on that.
    port = listenPort != 0 ? listenPort : Sockets_LocalPort(mainSocket->sock.Get());
    mainSocket->port = port;
    return 0;
}

// The listening socket carries the server's id too.
void vvServer::SetId(int32_t newId)
{
    id = newId;
    if (mainSocket) mainSocket->id = newId;
}

bool vvServer::RemoveClient(vvSocket* client)
{
    const auto it = std::find(clients.begin(), clients.end(), client);
    if (it == clients.end()) return false;
    // The last client takes the place of the one that goes.
    *it = clients.back();
    clients.pop_back();
    return true;
}

// For clients that get no disconnect event. The pointer leaves the list before the socket is
// freed, so the list does not keep a dangling one.
void vvServer::Drop(vvSocket* client)
{
    RemoveClient(client);
    FreeSocket(client);
}

void vvServer::Process()
{
    if (!mainSocket || !mainSocket->sock.Valid()) return;
    // Held for the whole pass, through accepting, reading and freeing.
    MutexGuard lock(Sockets_Mutex());
    if (Net_IsStreamKind(kind)) ProcessStream();
    else ProcessDatagrams();
}

void vvServer::ProcessDatagrams()
{
    vvSocket& s = *mainSocket;
    // A negative answer is not 0 either and also leads to a read.
    if (Net_PolledEvents(id, s.sock.Get()) == 0) return; // nothing came
    s.ReadDatagrams(this);
}

// Builds the poll list, finds out which descriptors have events, accepts at most one new
// connection and then reads the clients that are readable or still have a backlog.
void vvServer::ProcessStream()
{
    const int64_t now = Timing_Microseconds();
    // Milliseconds to microseconds, the unit of now: 5000 becomes 5000000. The 64-bit cast comes
    // first so the product cannot overflow an int.
    const int64_t timeout = int64_t(Net_Settings().connectTimeoutMs) * 1000;
    m_polled.clear();
    m_polledClients.clear();
    // The two lists run in parallel: entry 0 is the listening socket with a null client, and entry
    // i holds the same client in both.
    m_polled.push_back(pollfd{mainSocket->sock.Get(), POLLIN, 0});
    m_polledClients.push_back(nullptr);
    bool backlog = false;
    for (size_t i = 0; i < clients.size(); ++i) {
        vvSocket* c = clients[i];
        backlog = backlog || c->Backlogged();
        if (c->state == kClientUpgrading && now - c->acceptedAt > timeout) {
            Drop(c); // a request that never completes holds nothing; the last client took its place
            // Looks again at the place just refilled. At i = 0 the unsigned value wraps round and
            // the loop's increment brings it back to 0.
            --i;
            continue;
        }
        c->FlushQueue();
        c->polledEvents = 0;
        m_polled.push_back(pollfd{c->sock.Get(), POLLIN, 0});
        m_polledClients.push_back(c);
    }
    // The frame's step sampled every descriptor already; outside it (or for
    // one it did not sample) the server polls its own.
    int ready = 0;
    for (size_t i = 0; i < m_polled.size() && ready >= 0; ++i) {
        const int events = Net_PolledEvents(i == 0 ? id : m_polledClients[i]->id, m_polled[i].fd);
        if (events < 0) ready = -1;
        else ready += (m_polled[i].revents = static_cast<short>(events)) != 0;
    }
    if (ready < 0) {
        ready = ::poll(m_polled.data(), m_polled.size(), 0);
        if (ready < 0) Sockets_ReportError(errno);
    }
    // Backlogged messages were already read from the socket, so poll may report nothing for them;
    // they must keep the pass going by themselves.
    if (ready == 0 && !backlog) return;
    for (size_t i = 1; i < m_polled.size(); ++i) m_polledClients[i]->polledEvents = m_polled[i].revents;
    // The listening socket comes first, then the clients in the order the
    // set keeps them: a client that goes hands its place to the last one,
    // which then waits for the next pass.
    if (m_polled[0].revents & POLLIN) Accept();
    for (size_t i = 0; i < clients.size(); ++i) {
        vvSocket* c = clients[i];
        const bool readable = (c->polledEvents & (POLLIN | POLLHUP | POLLERR)) != 0;
        // Messages an earlier frame read go on before anything new is read.
        if (!readable && !c->Backlogged()) continue;
        const bool alive = c->ReadStream();
        // In this file the closed state is set only for clients whose connect event was not
        // posted, so they go without a disconnect event.
        if (c->state == kClientClosed) {
            Drop(c);
            continue;
        }
        if (alive) continue;
        g_DebugConsole.Output("Client(%d) Disconnected: %s\n", c->id, c->address);
        // Copied out because the event is posted after the client is freed.
        const int32_t clientPort = c->port, clientOtherPort = c->otherPort, state = c->state;
        char address[sizeof c->address];
        std::copy(std::begin(c->address), std::end(c->address), address);
        RemoveClient(c);
        const int32_t index = FreeSocket(c);
        // Only a client that got as far as connected is reported as disconnected; the comparison
        // relies on the order of the state constants.
        if (state >= kClientConnected) Network_PostConnectEvent(id, index, clientPort, clientOtherPort, address, false);
    }
}

void vvServer::Accept()
{
    sockaddr_storage from{};
    const int fd = Sockets_Accept(mainSocket->sock.Get(), &from);
    if (fd < 0) {
        // Nothing is made for a failed accept, so it holds no slot.
        if (errno != EAGAIN && errno != EWOULDBLOCK) Sockets_ReportError(errno);
        return;
    }
    // Owned by the unique pointer until a slot is found, so each early return below destroys the
    // client.
    auto client = std::make_unique<vvSocket>(kind, SocketHandle(fd), this);
    client->raw = raw;
    client->UpdatePeerName();
    // The limit is tested before a slot is taken, so a refused client uses none. With maxClients =
    // 2 and two clients present, 2 < 2 fails and the index is -1.
    const int32_t index = static_cast<int32_t>(clients.size()) < maxClients ? AllocSocket() : -1;
    if (index < 0) {
        g_DebugConsole.Output("Client Refused: %s\n", client->address);
        if (Sockets_Send(fd, kServerBye, sizeof kServerBye - 1) != static_cast<int64_t>(sizeof kServerBye - 1))
            g_DebugConsole.Output("send error");
        return; // closed as it goes
    }
    // Ownership leaves the unique pointer here; the slot and the client list both get the raw
    // pointer.
    vvSocket* c = client.release();
    Net_SetSlotSocket(index, c, this);
    clients.push_back(c);
    c->id = index;
    c->port = port;
    c->acceptedAt = Timing_Microseconds();
    // Turns off Nagle's algorithm, so small messages are not held back to be merged.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    g_DebugConsole.Output("Client(%d) Connected: %s\n", index, c->address);
    if (kind == kSocketWs) {
        // The greeting and the connect event have to wait until the HTTP request is complete.
        c->state = kClientUpgrading;
        return;
    }
    if (!raw) {
        c->state = kClientGreeted;
        if (c->Send(kHandshakeGreeting, kHandshakeGreetingSize) < 0) {
            g_DebugConsole.Output("send error");
            Drop(c);
        }
        return;
    }
    c->state = kClientConnected;
    Network_PostConnectEvent(id, index, c->port, c->otherPort, c->address, true);
}

// Takes one received message. For a greeted stream client it must be the answer to the greeting;
// datagram kinds skip the state checks and are unpacked from their frame before delivery.
void vvServer::HandlePacket(vvSocket* client, const uint8_t* data, size_t size, int messageType)
{
    if (client->state == kClientGreeted && Net_IsStreamKind(kind)) {
        if (!Net_IsAnswer(data, size)) {
            g_DebugConsole.Output("ERROR: login failed\n");
            client->state = kClientClosed; // the server frees it after the read
            return;
        }
        uint8_t acceptance[kHandshakeAcceptSize];
        Net_WriteAcceptance(acceptance);
        // A failed send needs no answer here: the peer that is gone is seen
        // by the next read, which frees the client with its disconnect event.
        if (kind == kSocketWs) client->SendWebSocket(acceptance, sizeof acceptance, false, false);
        else client->Send(acceptance, sizeof acceptance);
        client->state = kClientConnected;
        Network_PostConnectEvent(id, client->id, client->port, client->otherPort, client->address, true);
        return;
    }
    // Stream data before the connected state is dropped without an error.
    if (client->state != kClientConnected && Net_IsStreamKind(kind)) return;
    if (!Net_IsStreamKind(kind)) {
        const NetUnit unit = UnpackFramedDatagram(data, size);
        data = unit.data;
        size = unit.size;
    }
    client->Deliver(data, size, messageType);
}

bool vvServer::TakeUpgradeBytes(vvSocket* client, const uint8_t* data, size_t size)
{
    // The request may arrive in pieces. Each call adds its bytes and parses the whole text again,
    // returning true while more is needed and false once the client is closed.
    client->request.append(reinterpret_cast<const char*>(data), size);
    std::string key;
    const char* reason = nullptr;
    size_t consumed = 0;
    const WsUpgrade r = WsUpgrade_Parse(reinterpret_cast<const uint8_t*>(client->request.data()),
                                        client->request.size(), &key, &reason, &consumed);
    if (r == WsUpgrade::kIncomplete) return true;
    if (r == WsUpgrade::kTooLarge) {
        g_DebugConsole.Output("Socket(%d): WS handshake failed (%s).\n", client->id, "request too large");
        client->state = kClientClosed;
        return false;
    }
    if (r == WsUpgrade::kFailed) {
        g_DebugConsole.Output("Socket(%d): WS handshake failed (%s).\n", client->id, reason);
        // The raw request is printed only when the parser consumed nothing.
        if (consumed == 0 && client->request.size() >= 1) {
            g_DebugConsole.Output("Request data:");
            for (size_t i = 0; i < client->request.size(); ++i) {
                const auto c = static_cast<unsigned char>(client->request[i]);
                // A letter G prints as itself, a line feed as 0a.
                g_DebugConsole.Output(c >= 32 && c <= 127 ? " %c" : " %02x", c);
            }
            g_DebugConsole.Output("\n");
        }
        client->state = kClientClosed;
        return false;
    }
    // The reply is still plain HTTP and so goes through Send; the greeting after it is already a
    // WebSocket message.
    const std::string reply = WsUpgrade_Reply(WsUpgrade_AcceptValue(key));
    // Bytes that arrived behind the request stay in the buffer.
    client->request.erase(0, consumed);
    client->Send(reply.data(), reply.size()); // a failed send: as for the acceptance
    g_DebugConsole.Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", client->id);
    // A raw server has no greeting to wait for, so the client is connected and announced at once.
    if (raw) {
        client->state = kClientConnected;
        Network_PostConnectEvent(id, client->id, client->port, client->otherPort, client->address, true);
        return true;
    }
    client->state = kClientGreeted;
    if (client->SendWebSocket(kHandshakeGreeting, kHandshakeGreetingSize, false, false) < 0) {
        client->state = kClientClosed;
        return false;
    }
    return true;
}
