/*
 * Runs the networking builtins one frame at a time inside a test and plays the far end of their
 * connections with plain sockets. SetUp points the event service and the console callback at the
 * running test through s_current. A frame then works the sockets and delivers what that posted,
 * and the test counts or inspects the captured records. Builtins and peers share one thread, so a
 * peer that waits for an answer has to let frames run meanwhile.
 */
#include "net/net_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "builtins/file_service.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/ibuffer.h"
#include "core/seams.h"
#include "files/buffer_table.h"
#include "net/network_builtins.h"
#include "net/rely.h"
#include "net/socket_table.h"
#include "net/wire.h"
#include "platform/backend.h"
#include "platform/backend_headless.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/main_thread.h"
#include "runner/async_events.h"
#include "runner/game_state.h"
#include "support/builtin_routine.h"
#include "world/sequence_service.h"
#include "world/world.h"

namespace {

// The two capture callbacks get no context argument, so they find the running test here. It is
// null outside SetUp and TearDown, and then they drop what they are given.
NetTest* s_current = nullptr;

void CaptureConsole(const char* text)
{
    if (s_current) s_current->console += text;
}

// Takes the place of performEventAll. The record is read during the call, and the buffer's bytes
// are copied into it, so tests can compare them without caring how long the buffer lives.
void CaptureEvent(int32_t, int32_t code)
{
    NetEvent e;
    const auto keepBytes = [](const std::string&, const RValue& value, NetEvent* out) {
        // A value that is no reference, or a reference GetIBuffer finds nothing for, leaves bytes
        // alone. The copy covers usedSize.
        if (RValue_Kind(&value) != RV_REF) return;
        if (const IBuffer* b = GetIBuffer(RValue_RefIndex(&value)))
            out->bytes.assign(reinterpret_cast<const char*>(b->data), static_cast<size_t>(b->usedSize));
    };
    const bool read = testsupport::AsyncRecord_Read(code, &e, keepBytes);
    if (read && s_current) s_current->events.push_back(std::move(e));
}

} // namespace

void NetTest::SetUp()
{
    // A function-local static is initialised once per process, so only the first test registers
    // the builtins.
    static const bool registered = [] {
        Network_RegisterFunctions();
        return true;
    }();
    (void)registered;
    s_current = this;
    Thread_MarkMainThread(); // script errors the builtins raise make their structs here
    // The reset comes before the replacements below, since a reset after them could undo them.
    Seams_ResetAll();
    World_Install();
    Backend_Install(std::make_unique<HeadlessBackend>(false));
    {
        // Starts from the service as installed and changes one entry, so its other entries keep
        // working.
        SequenceService changed = SequenceService_Get();
        changed.performEventAll = CaptureEvent;
        SequenceService_ReplaceForTest(changed);
    }
    {
        FileService files = FileService_Defaults();
        files.freeBuffer = &FreeBuffer;
        FileService_ReplaceForTest(files);
    }
    g_ConsoleSettings.outputCallback = CaptureConsole;
    Game_State().asyncLoad = -1;
    // Time stands still from here until a test calls Timing_AdvanceManualClock, so a slow machine
    // cannot trigger a timeout measured on this clock.
    Timing_UseManualClock(true, 1000000);
    // The settings are global: without this, a network_set_config in one test would reach the
    // next. The timeout follows because the assignment would overwrite it.
    Net_Settings() = NetSettings{};
    Net_Settings().connectTimeoutMs = 5000;
}

void NetTest::TearDown()
{
    // Sockets go first, then events, then the buffers events may refer to. s_current is cleared
    // last, so a callback that runs during the teardown still has a test to write to.
    Network_FreeAll();
    Async_FreeAll();
    FreeAllBuffers();
    Timing_UseManualClock(false);
    g_ConsoleSettings.outputCallback = nullptr;
    Seams_ResetAll();
    World_Install();
    Backend_Shutdown();
    s_current = nullptr;
}

RValue NetTest::Call(const char* name, std::vector<RValue> args)
{
    return testsupport::CallBuiltinByName(name, std::move(args), &lastError);
}

double NetTest::CallNumber(const char* name, std::vector<RValue> args)
{
    RValue r = Call(name, std::move(args));
    // An undefined result becomes -99, which keeps it apart from the -1 of a failed connect. The
    // number is read before the reference is released.
    const double answer = RValue_Kind(&r) == RV_UNDEFINED ? -99 : RValue_AsReal(&r);
    RValue_FreeIfRef(&r);
    return answer;
}

void NetTest::Frame()
{
    // Delivery follows the socket step, so what a step posts reaches events within the same frame.
    Network_Process();
    Async_Tick();
}

bool NetTest::FramesUntil(const std::function<bool()>& pred)
{
    // pred is asked once per frame: it may take what it looks at.
    bool held = pred();
    // A predicate that already holds runs no frame. The short sleep gives the loopback time to
    // move bytes, and the last answer is returned without asking again.
    for (int i = 0; i < 5000 && !held; ++i) {
        Frame();
        held = pred();
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return held;
}

size_t NetTest::CountEvents(int type) const
{
    size_t n = 0;
    for (const NetEvent& e : events) n += e.code == kNetworkEventCode && e.Num("type") == type;
    return n;
}

// Null when there is no such event. The pointer leads into the events vector, so another delivered
// event or a clear may invalidate it.
const NetEvent* NetTest::LastEvent(int type) const
{
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->code == kNetworkEventCode && it->Num("type") == type) return &*it;
    return nullptr;
}

RValue NetTest::Buffer(const std::string& bytes)
{
    const int32_t index = CreateBuffer(static_cast<int32_t>(bytes.size()), BUFFER_GROW, 1);
    if (!bytes.empty()) Buffer_WriteBlockByIndex(index, bytes.data(), static_cast<int32_t>(bytes.size()));
    RValue v;
    v.flags = 0;
    Buffer_MakeRef(&v, index);
    return v;
}

// ---- raw peers -----------------------------------------------------------------------------

RawPeer::~RawPeer()
{
    // Tests let a peer go out of scope to make it hang up.
    if (fd >= 0) ::close(fd);
}

namespace {

// sockaddr_storage has room for either family. The length handed back is that of the family
// chosen, for connect and sendto.
sockaddr_storage Loopback(int port, bool v6, socklen_t* len)
{
    sockaddr_storage a{};
    if (v6) {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(&a);
        s6->sin6_family = AF_INET6;
        s6->sin6_addr = in6addr_loopback;
        s6->sin6_port = htons(static_cast<uint16_t>(port));
        *len = sizeof(sockaddr_in6);
    } else {
        auto* s4 = reinterpret_cast<sockaddr_in*>(&a);
        s4->sin_family = AF_INET;
        s4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        s4->sin_port = htons(static_cast<uint16_t>(port));
        *len = sizeof(sockaddr_in);
    }
    return a;
}

} // namespace

bool RawPeer::ConnectTcp(int port, bool v6)
{
    fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    socklen_t len = 0;
    sockaddr_storage a = Loopback(port, v6, &len);
    // This returns before the server accepts, because the system completes the connection from the
    // listen backlog.
    return fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), len) == 0;
}

int RawPeer::BindUdp(bool v6) { return BindUdpTo(v6 ? "::1" : "127.0.0.1", 0); }

int RawPeer::BindUdpTo(const char* address, int port)
{
    sockaddr_storage a{};
    socklen_t len = 0;
    auto* s4 = reinterpret_cast<sockaddr_in*>(&a);
    auto* s6 = reinterpret_cast<sockaddr_in6*>(&a);
    // IPv4 is tried first and IPv6 only if that fails. Text that is neither answers -1 before a
    // socket is opened.
    const bool v6 = ::inet_pton(AF_INET, address, &s4->sin_addr) != 1;
    if (v6) {
        if (::inet_pton(AF_INET6, address, &s6->sin6_addr) != 1) return -1;
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons(static_cast<uint16_t>(port));
        len = sizeof(sockaddr_in6);
    } else {
        s4->sin_family = AF_INET;
        s4->sin_port = htons(static_cast<uint16_t>(port));
        len = sizeof(sockaddr_in);
    }
    fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) return -1;
    // getsockname takes the room available and overwrites a, so s4 and s6 then show the port the
    // system chose for port 0.
    len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return v6 ? ntohs(s6->sin6_port) : ntohs(s4->sin_port);
}

bool RawPeer::SendAll(const std::string& bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        // A blocking send may take only part, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error instead of a signal that would end the test program.
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

size_t RawPeer::SendSome(const std::string& bytes)
{
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full socket buffer and a failed send both answer 0.
    return n > 0 ? static_cast<size_t>(n) : 0;
}

bool RawPeer::SendTo(int port, const std::string& bytes, bool v6)
{
    socklen_t len = 0;
    sockaddr_storage a = Loopback(port, v6, &len);
    return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), len) ==
           static_cast<ssize_t>(bytes.size());
}

std::string RawPeer::Read(int ms)
{
    std::string out;
    pollfd p{fd, POLLIN, 0};
    // Only the first byte is waited for. An empty result can mean silence, a closed connection or
    // an error.
    if (::poll(&p, 1, ms) <= 0) return out;
    char block[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, block, sizeof block, MSG_DONTWAIT);
        if (n <= 0) break;
        out.append(block, static_cast<size_t>(n));
    }
    return out;
}

bool RawPeer::SeesClose(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char block[4096];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        const ssize_t n = ::recv(fd, block, sizeof block, MSG_DONTWAIT);
        // End of stream and a reset both count as closed, and data read on the way is thrown away.
        // No frame runs in here, so the close must not depend on one.
        if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
    }
    return false;
}

// The header takes 12 bytes, so "one" becomes 15.
std::string Framed(const std::string& payload)
{
    std::string out(kNetHeaderSize, '\0');
    Net_WriteHeader(reinterpret_cast<uint8_t*>(out.data()), static_cast<uint32_t>(payload.size()));
    return out + payload;
}

std::string WsClientFrame(int opcode, const std::string& payload, bool fin, bool masked)
{
    std::string f;
    f += static_cast<char>((fin ? 0x80 : 0) | opcode);
    const int mask = masked ? 0x80 : 0;
    // Lengths up to 125 fit in the second byte; 126 and 127 announce a 16-bit or 64-bit length,
    // high byte first. A masked payload of 300 bytes gives 0xFE, 0x01, 0x2C.
    if (payload.size() <= 125) {
        f += static_cast<char>(mask | static_cast<int>(payload.size()));
    } else if (payload.size() < 65536) {
        f += static_cast<char>(mask | 126);
        f += static_cast<char>(payload.size() >> 8);
        f += static_cast<char>(payload.size() & 0xFF);
    } else {
        f += static_cast<char>(mask | 127);
        // Widened to 64 bits first, so the shift by 56 is defined even where size_t has 32.
        for (int i = 7; i >= 0; --i) f += static_cast<char>((static_cast<uint64_t>(payload.size()) >> (8 * i)) & 0xFF);
    }
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    if (masked) f.append(key, 4);
    // The four key bytes repeat over the payload, so byte 5 is XORed with key[1].
    for (size_t i = 0; i < payload.size(); ++i) f += masked ? static_cast<char>(payload[i] ^ key[i & 3]) : payload[i];
    return f;
}

LoopbackListener::LoopbackListener()
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the system picks a free one. The backlog lets a client connect
    // before the test calls accept.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
}

LoopbackListener::~LoopbackListener()
{
    ::close(fd);
}
