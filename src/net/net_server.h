// vvServer: a listening endpoint. A stream server accepts clients into
// slots of the socket table, runs the server side of the handshake or the
// WebSocket upgrade, reads its clients every frame and reports connects,
// data and disconnects; a datagram server reports every datagram as data.
//
// Invariants:
// - Used only under "SocketMutex". The socket table owns the clients;
//   `clients` lists the ones this server still counts.
// - Readiness comes from the frame step's one poll over the socket table, or
//   outside it from one zero-time poll over the main socket and the clients
//   (no descriptor limit).
// - A client whose accept, greeting or upgrade reply fails is freed at once;
//   an upgrade request above 8 KiB, or not complete within the connect
//   time-out, drops the client without an event.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <vector>

class vvSocket;

constexpr int32_t kServerMaxClients = 1013;

class vvServer {
public:
    explicit vvServer(bool rawServer);
    ~vvServer();
    vvServer(const vvServer&) = delete;
    vvServer& operator=(const vvServer&) = delete;

    int Listen(int32_t kind, int port, int32_t maxClientCount);
    void SetId(int32_t newId);
    // Forgets a client; answers whether it was listed.
    bool RemoveClient(vvSocket* client);
    void Process();
    void HandlePacket(vvSocket* client, const uint8_t* data, size_t size, int messageType);
    // Handles what a client in the upgrade state sent; false when it was dropped.
    bool TakeUpgradeBytes(vvSocket* client, const uint8_t* data, size_t size);

    std::unique_ptr<vvSocket> mainSocket;
    std::vector<vvSocket*> clients;
    int32_t id = -1;
    bool raw;
    int32_t kind = 0;
    int32_t maxClients = kServerMaxClients + 1;
    int32_t port = 0;

private:
    void ProcessStream();
    void ProcessDatagrams();
    void Accept();
    // Frees a client that failed (no event).
    void Drop(vvSocket* client);

    std::vector<pollfd> m_polled;
    std::vector<vvSocket*> m_polledClients;
};
