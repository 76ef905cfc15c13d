#include "net/socket_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "core/ibuffer.h"
#include "core/memory.h"
#include "core/value.h"
#include "files/buffer_table.h"
#include "net/net_server.h"
#include "net/net_socket.h"
#include "net/rely.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/mutex.h"
#include "platform/poll_ring.h"
#include "platform/sockets.h"
#include "runner/async_events.h"

namespace {

struct SocketSlot {
    bool used = false;
    std::unique_ptr<vvSocket> socket;
    std::unique_ptr<vvServer> server;
    vvServer* owner = nullptr;
};

std::array<SocketSlot, kNetSlots>& Slots()
{
    static std::array<SocketSlot, kNetSlots> s_slots;
    return s_slots;
}

// One past the last slot in use: the per-frame walks stop there.
int32_t& SlotsEnd()
{
    static int32_t s_end = 0;
    return s_end;
}

void ShrinkSlotsEnd()
{
    int32_t& end = SlotsEnd();
    while (end > 0 && !Slots()[static_cast<size_t>(end - 1)].used)
        --end;
}

struct AdapterState {
    std::vector<uint32_t> set;
    int64_t lastLook = 0;
    uint64_t looks = 0;
    bool looked = false;
};

AdapterState& Adapters()
{
    static AdapterState s_state;
    return s_state;
}

constexpr int64_t kAdapterLookInterval = 5000000;

// The readiness of every descriptor the frame's walk reads, sampled when the
// walk starts (from the completion ring, or by one poll), rather than a call
// per socket that finds nothing.
struct FramePoll {
    std::array<pollfd, kNetSlots> fds;
    std::array<int16_t, kNetSlots> at; // a slot's entry in fds, or -1
    int32_t end = 0;                   // slots sampled
    bool active = false;
};

FramePoll& Polled()
{
    static FramePoll s_poll;
    return s_poll;
}

// The descriptor the walk reads for a slot: its socket's, or its server's
// main socket's (-1 for none, and for ws and wss clients, whose connection
// keeps its own socket and may hold decrypted bytes no poll can see).
int SlotDescriptor(const SocketSlot& s)
{
    if (!s.used) return -1;
    if (s.socket) return s.socket->wsClient && !s.owner ? -1 : s.socket->sock.Get();
    if (s.server && s.server->mainSocket) return s.server->mainSocket->sock.Get();
    return -1;
}

void SampleReadiness(int32_t end)
{
    FramePoll& p = Polled();
    size_t count = 0;
    for (int32_t i = 0; i < end; ++i) {
        const int fd = SlotDescriptor(Slots()[static_cast<size_t>(i)]);
        p.at[static_cast<size_t>(i)] = fd >= 0 ? static_cast<int16_t>(count) : int16_t{-1};
        if (fd >= 0) p.fds[count++] = pollfd{fd, POLLIN, 0};
    }
    p.end = end;
    p.active = PollRing_Sample(p.fds.data(), count) >= 0;
}

// Whether the walk reads a slot's socket: it had something (or an error or
// hang-up) when sampled, or it was not sampled.
bool MayRead(int32_t slot, const vvSocket* socket)
{
    return Net_PolledEvents(slot, socket->sock.Get()) != 0;
}

} // namespace

NetSettings& Net_Settings()
{
    static NetSettings s_settings;
    return s_settings;
}

int32_t AllocSocket()
{
    MutexGuard lock(Sockets_Mutex());
    for (int32_t i = 0; i < kNetSlots; ++i) {
        SocketSlot& s = Slots()[i];
        if (s.used) continue;
        s.used = true;
        s.owner = nullptr;
        SlotsEnd() = std::max(SlotsEnd(), i + 1);
        return i;
    }
    return -1;
}

void FreeSocket(int32_t index)
{
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(kNetSlots)) {
        g_DebugConsole.Output("FreeSocket: Specified socket %d invalid\n", index);
        return;
    }
    MutexGuard lock(Sockets_Mutex());
    SocketSlot& s = Slots()[index];
    if (!s.used) return;
    s.used = false;
    if (s.server) {
        vvServer* server = s.server.get();
        for (int32_t i = 0; i < kNetSlots; ++i) {
            SocketSlot& c = Slots()[static_cast<size_t>(i)];
            if (c.used && c.owner == server && server->RemoveClient(c.socket.get())) {
                Rely_ForgetSocket(i); // a client slot may have sent reliable datagrams too
                c.socket.reset();
                c.owner = nullptr;
                c.used = false;
            }
        }
        s.server.reset();
    }
    if (s.socket) {
        if (s.owner) s.owner->RemoveClient(s.socket.get());
        s.socket->Close();
        s.socket->state = kClientClosed;
        Rely_ForgetSocket(index);
        s.socket.reset();
    }
    s.owner = nullptr;
    ShrinkSlotsEnd();
}

int32_t FreeSocket(vvSocket* socket)
{
    MutexGuard lock(Sockets_Mutex());
    for (int32_t i = 0; i < SlotsEnd(); ++i)
        if (Slots()[i].used && Slots()[i].socket.get() == socket) {
            FreeSocket(i);
            return i;
        }
    return -1;
}

vvSocket* Net_SlotSocket(int32_t index)
{
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(kNetSlots) || !Slots()[index].used) return nullptr;
    return Slots()[index].socket.get();
}

vvServer* Net_SlotServer(int32_t index)
{
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(kNetSlots) || !Slots()[index].used) return nullptr;
    return Slots()[index].server.get();
}

vvServer* Net_SlotOwner(int32_t index)
{
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(kNetSlots) || !Slots()[index].used) return nullptr;
    return Slots()[index].owner;
}

void Net_SetSlotSocket(int32_t index, vvSocket* socket, vvServer* owner)
{
    SocketSlot& s = Slots()[index];
    s.socket.reset(socket);
    s.owner = owner;
}

void Net_SetSlotServer(int32_t index, vvServer* server)
{
    Slots()[index].server.reset(server);
}

vvSocket* Net_SlotSender(int32_t index)
{
    if (vvSocket* s = Net_SlotSocket(index)) return s;
    if (vvServer* server = Net_SlotServer(index)) return server->mainSocket.get();
    return nullptr;
}

// ---- events ------------------------------------------------------------------------------

namespace {

// A key of the event maps, made once with its hash: a map holds a reference
// to its text, and no key is hashed per event.
struct EventKey {
    explicit EventKey(const char* text) : value(text), hash(DS_KeyHash(value.Get())) {}
    RValueConstString value;
    uint32_t hash;
};

struct EventKeys {
    EventKey type{"type"}, id{"id"}, socket{"socket"}, port{"port"}, otherPort{"other_port"}, ip{"ip"},
        size{"size"}, server{"server"}, buffer{"buffer"}, messageType{"message_type"}, succeeded{"succeeded"};
};

const EventKeys& Keys()
{
    static const EventKeys s_keys;
    return s_keys;
}

// The address text of the last event as one string value, which the events
// after it share while the text stays the same (a peer that keeps sending):
// no string is made and freed per event. Used under SocketMutex.
class AddressText {
public:
    AddressText() { RValue_InitUndefined(&m_value); }
    ~AddressText() { RValue_Free(&m_value); }
    AddressText(const AddressText&) = delete;
    AddressText& operator=(const AddressText&) = delete;

    const RValue* Get(const char* text)
    {
        if (!text) text = "";
        if (RValue_Kind(&m_value) != RV_STRING || std::strcmp(RValue_GetText(&m_value), text) != 0)
            RValue_SetString(&m_value, text);
        return &m_value;
    }
    void Forget()
    {
        RValue_Free(&m_value);
        RValue_InitUndefined(&m_value);
    }

private:
    RValue m_value;
};

AddressText& LastAddress()
{
    static AddressText s_text;
    return s_text;
}

// The map of one event: a handful of keys, so a handful of buckets (clearing
// the default 256 would cost more than building the event). Keys are added
// once each, so nothing is looked up.
class EventMap {
public:
    EventMap() : m_map(new CDS_Map(16)) {}
    void Number(const EventKey& key, double number)
    {
        RValue v;
        v.flags = 0;
        RValue_InitReal(&v, number);
        m_map->AppendRaw(key.value.Get(), key.hash, &v);
    }
    void Address(const EventKey& key, const char* text) { Value(key, LastAddress().Get(text)); }
    void Value(const EventKey& key, const RValue* value) { m_map->AppendRaw(key.value.Get(), key.hash, value); }
    // Hands the map to the data-structure table: its index.
    int32_t Publish()
    {
        DsLock lock;
        const int32_t index = DS_MapAllocSlot();
        DS_Table(DS_KIND_MAP)->slots[index] = m_map.release();
        return index;
    }

private:
    std::unique_ptr<CDS_Map> m_map;
};

} // namespace

void Network_PostConnectEvent(int32_t serverId, int32_t socketId, int32_t port, int32_t otherPort, const char* ip,
                              bool connected)
{
    MutexGuard lock(Sockets_Mutex());
    const EventKeys& k = Keys();
    EventMap map;
    map.Number(k.type, connected ? 1 : 2);
    map.Number(k.id, serverId);
    map.Number(k.socket, socketId);
    map.Number(k.port, port);
    map.Number(k.otherPort, otherPort);
    map.Address(k.ip, ip);
    CreateAsyncEventContext(map.Publish(), kNetworkEventCode);
}

void Network_PostDataEvent(int32_t socketId, int32_t serverId, const uint8_t* data, int32_t size, const char* ip,
                           int32_t port, int32_t messageType, uint8_t* block)
{
    MutexGuard lock(Sockets_Mutex());
    int32_t buffer;
    if (block) {
        // The buffer owns the whole block (freed with it, also when no slot
        // is left); its bytes start where data does.
        buffer = CreateBufferFromMemory(block, size, true, BUFFER_FIXED, 1);
        if (IBuffer* b = GetIBuffer(buffer)) b->data = const_cast<uint8_t*>(data);
    } else {
        // The buffer takes a copy made without clearing it first.
        void* bytes = size > 0 ? MemoryManager::Alloc(static_cast<uint64_t>(size), __FILE__, __LINE__, false) : nullptr;
        if (bytes) std::memcpy(bytes, data, static_cast<size_t>(size));
        buffer = CreateBufferFromMemory(bytes, size, true, BUFFER_FIXED, 1);
    }
    if (buffer < 0) return;
    const EventKeys& k = Keys();
    EventMap map;
    map.Number(k.type, 3);
    map.Number(k.id, socketId);
    map.Number(k.size, size);
    if (serverId >= 0) map.Number(k.server, serverId);
    RValue ref;
    ref.flags = 0;
    RValue_InitUndefined(&ref); // Buffer_MakeRef frees what the value held
    Buffer_MakeRef(&ref, buffer);
    map.Value(k.buffer, &ref);
    map.Address(k.ip, ip);
    map.Number(k.port, port);
    if (messageType >= 0) map.Number(k.messageType, messageType);
    CreateAsyncEventContextWithBuffer(map.Publish(), buffer, kNetworkEventCode);
}

void Network_PostConnectResult(vvSocket* socket, bool succeeded)
{
    MutexGuard lock(Sockets_Mutex());
    const EventKeys& k = Keys();
    EventMap map;
    map.Number(k.type, 4);
    map.Number(k.socket, socket->id);
    map.Number(k.id, socket->id);
    map.Number(k.succeeded, succeeded ? 1 : 0);
    map.Address(k.ip, socket->address);
    map.Number(k.port, socket->port);
    CreateAsyncEventContext(map.Publish(), kNetworkEventCode);
}

// ---- per frame ---------------------------------------------------------------------------

int Net_PolledEvents(int32_t slot, int fd)
{
    const FramePoll& p = Polled();
    if (!p.active || static_cast<uint32_t>(slot) >= static_cast<uint32_t>(p.end) || fd < 0) return -1;
    const int16_t k = p.at[static_cast<size_t>(slot)];
    if (k < 0 || p.fds[static_cast<size_t>(k)].fd != fd) return -1;
    return p.fds[static_cast<size_t>(k)].revents;
}

bool Net_RefreshAdapters()
{
    AdapterState& a = Adapters();
    const int64_t now = Timing_Microseconds();
    if (a.looked && now - a.lastLook < kAdapterLookInterval && now >= a.lastLook) return false;
    const bool first = !a.looked;
    a.looked = true;
    a.lastLook = now;
    ++a.looks;
    std::vector<uint32_t> fresh = Sockets_LinkLocalAdapters();
    if (!first && fresh == a.set) return false;
    a.set = std::move(fresh);
    return true;
}

const std::vector<uint32_t>& Net_Adapters()
{
    return Adapters().set;
}

uint64_t Net_AdapterLooks()
{
    return Adapters().looks;
}

void Network_Process()
{
    const bool adaptersChanged = Net_RefreshAdapters();
    MutexGuard lock(Sockets_Mutex());
    std::array<SocketSlot, kNetSlots>& slots = Slots();
    SampleReadiness(SlotsEnd());
    // The end is read at each step: slots taken or freed during the walk count as before.
    for (int32_t i = 0; i < SlotsEnd(); ++i) {
        SocketSlot& s = slots[static_cast<size_t>(i)];
        if (!s.used) continue;
        if (s.socket) {
            if (adaptersChanged && s.socket->multicast) s.socket->SyncMulticast(Net_Adapters());
            s.socket->ProcessConnection();
        } else if (s.server) {
            vvSocket* main = s.server->mainSocket.get();
            if (adaptersChanged && main && main->multicast) main->SyncMulticast(Net_Adapters());
            s.server->Process();
        }
        vvSocket* socket = s.used ? s.socket.get() : nullptr;
        if (!socket || s.owner || socket->connectPending || socket->wsConnectPending ||
            socket->handshakeRunning)
            continue;
        if (!MayRead(i, socket) && !socket->Backlogged()) continue;
        if (Net_IsStreamKind(socket->kind)) socket->ReadStream();
        else socket->ReadDatagrams();
    }
    Polled().active = false;
    Rely_Upkeep();
}

void Network_ProcessServers()
{
    MutexGuard lock(Sockets_Mutex());
    for (int32_t i = 0; i < SlotsEnd(); ++i) {
        SocketSlot& s = Slots()[static_cast<size_t>(i)];
        if (s.used && s.server) s.server->Process();
    }
}

void Network_FreeAll()
{
    for (int32_t i = 0; i < kNetSlots; ++i) FreeSocket(i);
    Rely_Reset();
    MutexGuard lock(Sockets_Mutex());
    LastAddress().Forget();
}

int64_t Network_SendUDP(int32_t socketIndex, const char* host, int32_t port, const uint8_t* data, int32_t size,
                        bool framed)
{
    MutexGuard lock(Sockets_Mutex());
    vvSocket* sender = Net_SlotSender(socketIndex);
    if (!sender) return -1;
    if (framed && sender->reliable) return Rely_Send(socketIndex, host, port, data, static_cast<size_t>(size));
    return sender->SendUDP(host, port, data, static_cast<size_t>(size), framed);
}
