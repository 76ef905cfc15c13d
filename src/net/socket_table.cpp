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
    bool looked = false;
};

AdapterState& Adapters()
{
    static AdapterState s_state;
    return s_state;
}

constexpr int64_t kAdapterLookInterval = 5000000;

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
        for (SocketSlot& c : Slots())
            if (c.used && c.owner == server && server->RemoveClient(c.socket.get())) {
                c.socket.reset();
                c.owner = nullptr;
                c.used = false;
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

// The keys of the event maps, made once: a map holds a reference to each.
struct EventKeys {
    RValueConstString type{"type"}, id{"id"}, socket{"socket"}, port{"port"}, otherPort{"other_port"}, ip{"ip"},
        size{"size"}, server{"server"}, buffer{"buffer"}, messageType{"message_type"}, succeeded{"succeeded"};
};

const EventKeys& Keys()
{
    static const EventKeys s_keys;
    return s_keys;
}

// The map of one event: a handful of keys, so a handful of buckets (clearing
// the default 256 would cost more than building the event). Keys are added
// once each, so nothing is looked up.
class EventMap {
public:
    EventMap() : m_map(new CDS_Map(16)) {}
    void Number(const RValueConstString& key, double number)
    {
        RValue v;
        v.flags = 0;
        RValue_InitReal(&v, number);
        m_map->AppendRaw(key.Get(), &v);
    }
    void Text(const RValueConstString& key, const char* text)
    {
        RValue v;
        v.flags = 0;
        RValue_InitString(&v, text ? text : "");
        m_map->AppendRaw(key.Get(), &v);
        RValue_Free(&v);
    }
    void Value(const RValueConstString& key, const RValue* value) { m_map->AppendRaw(key.Get(), value); }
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
    const EventKeys& k = Keys();
    EventMap map;
    map.Number(k.type, connected ? 1 : 2);
    map.Number(k.id, serverId);
    map.Number(k.socket, socketId);
    map.Number(k.port, port);
    map.Number(k.otherPort, otherPort);
    map.Text(k.ip, ip);
    CreateAsyncEventContext(map.Publish(), kNetworkEventCode);
}

void Network_PostDataEvent(int32_t socketId, int32_t serverId, const uint8_t* data, int32_t size, const char* ip,
                           int32_t port, int32_t messageType)
{
    MutexGuard lock(Sockets_Mutex());
    // The buffer takes a copy made without clearing it first.
    void* bytes = size > 0 ? MemoryManager::Alloc(static_cast<uint64_t>(size), __FILE__, __LINE__, false) : nullptr;
    if (bytes) std::memcpy(bytes, data, static_cast<size_t>(size));
    const int32_t buffer = CreateBufferFromMemory(bytes, size, true, BUFFER_FIXED, 1);
    if (buffer < 0) return;
    const EventKeys& k = Keys();
    EventMap map;
    map.Number(k.type, 3);
    map.Number(k.id, socketId);
    map.Number(k.size, size);
    if (serverId >= 0) map.Number(k.server, serverId);
    RValue ref;
    ref.flags = 0;
    Buffer_MakeRef(&ref, buffer);
    map.Value(k.buffer, &ref);
    map.Text(k.ip, ip);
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
    map.Text(k.ip, socket->address);
    map.Number(k.port, socket->port);
    CreateAsyncEventContext(map.Publish(), kNetworkEventCode);
}

// ---- per frame ---------------------------------------------------------------------------

bool Net_RefreshAdapters()
{
    AdapterState& a = Adapters();
    const int64_t now = Timing_Microseconds();
    if (a.looked && now - a.lastLook < kAdapterLookInterval && now >= a.lastLook) return false;
    const bool first = !a.looked;
    a.looked = true;
    a.lastLook = now;
    std::vector<uint32_t> fresh = Sockets_LinkLocalAdapters();
    if (!first && fresh == a.set) return false;
    a.set = std::move(fresh);
    return true;
}

const std::vector<uint32_t>& Net_Adapters()
{
    return Adapters().set;
}

void Network_Process()
{
    const bool adaptersChanged = Net_RefreshAdapters();
    MutexGuard lock(Sockets_Mutex());
    std::array<SocketSlot, kNetSlots>& slots = Slots();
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
        if (Net_IsStreamKind(socket->kind)) socket->ReadStream();
        else socket->ReadDatagrams();
    }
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
