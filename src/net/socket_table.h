// The socket table: 1024 slots through which scripts name sockets and
// servers by index, the process-wide settings, the per-frame step, and the
// routines that turn network activity into Networking events (code 68)
// through the asynchronous request list.
//
// Invariants:
// - A used slot holds a socket or a server, never both; the table owns them.
// - Every access runs under "SocketMutex", taken before "DsMutex".
// - Freeing a server frees its clients' slots; no event is posted for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class vvSocket;
class vvServer;

constexpr int32_t kNetSlots = 1024;
constexpr int32_t kNetworkEventCode = 68;

struct NetSettings {
    int32_t connectTimeoutMs = 50000;
    bool asyncConnect = false;
    bool started = false; // first use recorded
    std::string testAuthorityPem; // tests only: one more authority wss trusts (PEM)
};
NetSettings& Net_Settings();

// The first free slot, marked used; -1 when all are taken.
int32_t AllocSocket();
// Frees a slot (servers with their clients' slots). Prints
// "FreeSocket: Specified socket %d invalid\n" outside 0..1023.
void FreeSocket(int32_t index);
// Frees the slot holding this socket; its index, or -1.
int32_t FreeSocket(vvSocket* socket);
// What a slot holds (null when free or of the other kind).
vvSocket* Net_SlotSocket(int32_t index);
vvServer* Net_SlotServer(int32_t index);
vvServer* Net_SlotOwner(int32_t index);
// Puts an object into a used slot (the table takes ownership).
void Net_SetSlotSocket(int32_t index, vvSocket* socket, vvServer* owner);
void Net_SetSlotServer(int32_t index, vvServer* server);
// The socket that sends for a slot: its socket, or its server's main socket.
vvSocket* Net_SlotSender(int32_t index);

void Network_PostConnectEvent(int32_t serverId, int32_t socketId, int32_t port, int32_t otherPort, const char* ip,
                              bool connected);
// The buffer holds exactly size bytes; the event takes it. messageType < 0: none.
// With block (a memory-manager block holding data), the buffer takes the
// block over instead of a copy.
void Network_PostDataEvent(int32_t socketId, int32_t serverId, const uint8_t* data, int32_t size, const char* ip,
                           int32_t port, int32_t messageType, uint8_t* block = nullptr);
void Network_PostConnectResult(vvSocket* socket, bool succeeded);

// The adapters with a link-local IPv6 address, re-read at most every 5 s by
// the per-frame step; answers whether the set changed since the last look.
bool Net_RefreshAdapters();
const std::vector<uint32_t>& Net_Adapters();
// How often the adapters were read, since the start (for tests and checks).
uint64_t Net_AdapterLooks();

// During the per-frame step: the poll events a slot's descriptor had when
// the step began (0: nothing to read), or -1 when it was not sampled (outside
// the step, a slot taken since, or another descriptor).
int Net_PolledEvents(int32_t slot, int fd);

// Once per frame: connects, handshakes, servers, reads, reliable-UDP upkeep.
void Network_Process();
// Every server's Process (a synchronous connect runs it while it waits).
void Network_ProcessServers();
// Frees every slot (shut-down).
void Network_FreeAll();
// The datagram send of network_send_udp / _raw: bytes sent or a negative code.
int64_t Network_SendUDP(int32_t socketIndex, const char* host, int32_t port, const uint8_t* data, int32_t size,
                        bool framed);
