// Networking on loopback in one process:
// - framed TCP throughput (64 KiB packets, one connection, each delivered as
//   a data event) against a plain POSIX pair (blocking send and recv of the
//   same sizes), one of each a round: "ratio" is our rate over the pair's
//   (from median times), with our p99 and worst; aim: at least 0.8;
// - 1,000 small framed packets through one frame's socket step; aim: under 1 ms;
// - UDP datagrams (sent through the table, read by the frame's step) against
//   plain sendto and recvfrom, paired the same way; aim: ratio at least 0.7;
// - round trips of 1 KiB binary messages between a ws client socket and this
//   program's ws server, against the same exchange of framed packets over
//   TCP sockets; aim: at least 70% of its round trips per second;
// - the same round trips with a wss client socket against an echoing TLS
//   server in this process (a test authority trusted through the settings;
//   server-side wss is refused by design); aim: at least 50%;
// - frame steps under hostile peers (median, p99 and worst frame); aim:
//   each under 2 ms;
// - one data event posted and freed without sockets: the user-space share
//   of every received unit.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "builtins/file_service.h"
#include "core/memory.h"
#include "files/buffer_table.h"
#include "net/net_server.h"
#include "net/net_socket.h"
#include "net/socket_table.h"
#include "net/websocket.h"
#include "net/wire.h"
#include "platform/console.h"
#include "platform/sockets.h"
#include "runner/async_events.h"
#include "runner/game_state.h"
#include "world/world.h"

#include "net/test_authority.h"
#include "paired_runs.h"
#include "percentile.h"

namespace {

void SetUpOnce()
{
    static const bool done = [] {
        MemoryManager::EnablePools(); // as the program does at start
        World_Install();
        FileService files = FileService_Defaults();
        files.freeBuffer = &FreeBuffer;
        FileService_ReplaceForTest(files);
        g_ConsoleSettings.outputCallback = [](const char*) {};
        Game_State().asyncLoad = -1;
        return true;
    }();
    (void)done;
}

// A raw server of this program and a framed client socket connected to it
// (a ws server and a raw ws client for kind 6); answers the client slot and
// the accepted client's slot.
bool Connect(int* client, int* accepted, int32_t kind = kSocketTcp)
{
    const int server = AllocSocket();
    auto* s = new vvServer(true);
    Net_SetSlotServer(server, s);
    if (s->Listen(kind, 0, 4) != 0) return false;
    s->SetId(server);
    *client = AllocSocket();
    auto* c = new vvSocket(kind);
    c->id = *client;
    c->raw = kind == kSocketWs;
    Net_SetSlotSocket(*client, c, nullptr);
    const std::string url = "ws://127.0.0.1:" + std::to_string(s->port) + "/";
    if (c->ConnectWrap(kind == kSocketWs ? url.c_str() : "127.0.0.1", s->port, false) != 0) return false;
    for (int i = 0; i < 1000 && s->clients.empty(); ++i) Network_Process();
    if (s->clients.empty()) return false;
    *accepted = s->clients[0]->id;
    s->clients[0]->raw = kind == kSocketWs;
    Async_FreeAll();
    return true;
}

// A listening TCP socket on an ephemeral loopback port (its address in *a).
int LoopbackListen(sockaddr_in* a)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    *a = sockaddr_in{};
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof *a;
    ::bind(listener, reinterpret_cast<sockaddr*>(a), sizeof *a);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(a), &len);
    return listener;
}

// One side sends, the frame steps run until the other side's data event.
void SendAndAwait(int from, const std::vector<uint8_t>& payload, bool webSocket)
{
    vvSocket* s = Net_SlotSocket(from);
    if (webSocket) s->SendWebSocket(payload.data(), payload.size(), false, false);
    else s->SendPacket(payload.data(), payload.size());
    while (Async_PendingCount() == 0) Network_Process();
    Async_FreeAll();
}

void BM_RoundTrips1KiB(benchmark::State& state)
{
    SetUpOnce();
    const bool webSocket = state.range(0) == kSocketWs;
    int client = -1, accepted = -1;
    if (!Connect(&client, &accepted, static_cast<int32_t>(state.range(0))))
        return state.SkipWithError("no loopback connection");
    const std::vector<uint8_t> payload(1024, 0x42);
    for (auto _ : state) {
        SendAndAwait(client, payload, webSocket);
        SendAndAwait(accepted, payload, webSocket);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    Network_FreeAll();
}
BENCHMARK(BM_RoundTrips1KiB)->Arg(kSocketTcp)->Arg(kSocketWs)->UseRealTime();

// ---- wss -----------------------------------------------------------------------------

struct OpenSslFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
    void operator()(SSL* p) const { SSL_free(p); }
};

// A self-signed authority's certificate for 127.0.0.1: the server presents
// it and the client trusts it as the test authority.
std::unique_ptr<X509, OpenSslFree> LoopbackCertificate(EVP_PKEY* key)
{
    std::unique_ptr<X509, OpenSslFree> cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    for (const auto& [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                     std::pair{NID_subject_alt_name, "IP:127.0.0.1"}}) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
        if (X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
            X509_add_ext(cert.get(), e, -1);
            X509_EXTENSION_free(e);
        }
    }
    X509_sign(cert.get(), key, EVP_sha256());
    return cert;
}

// The TLS end of the exchange, stepped in this thread: the handshake, the
// upgrade answered, then every whole client message sent back as one
// binary frame.
class TlsEchoServer {
public:
    TlsEchoServer() : m_key(EVP_EC_gen("P-256")), m_cert(LoopbackCertificate(m_key.get()))
    {
        SSL_CTX_use_certificate(m_ctx.get(), m_cert.get());
        SSL_CTX_use_PrivateKey(m_ctx.get(), m_key.get());
        sockaddr_in a{};
        m_listener = LoopbackListen(&a);
        port = ntohs(a.sin_port);
    }
    ~TlsEchoServer()
    {
        m_ssl.reset();
        if (m_peer >= 0) ::close(m_peer);
        ::close(m_listener);
    }
    TlsEchoServer(const TlsEchoServer&) = delete;
    TlsEchoServer& operator=(const TlsEchoServer&) = delete;

    std::string AuthorityPem() const { return PemText(m_cert.get()); }

    void Step()
    {
        if (!m_ssl) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 0) != 1) return;
            m_peer = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            m_ssl.reset(SSL_new(m_ctx.get()));
            SSL_set_fd(m_ssl.get(), m_peer);
            SSL_set_accept_state(m_ssl.get());
        }
        uint8_t buffer[16384];
        int n;
        while ((n = SSL_read(m_ssl.get(), buffer, sizeof buffer)) > 0) {
            if (!m_upgraded) {
                m_request.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
                const size_t at = m_request.find("Sec-WebSocket-Key: ");
                if (m_request.find("\r\n\r\n") == std::string::npos || at == std::string::npos) continue;
                const std::string reply = WsUpgrade_Reply(WsUpgrade_AcceptValue(m_request.substr(at + 19, 24)));
                SSL_write(m_ssl.get(), reply.data(), static_cast<int>(reply.size()));
                m_upgraded = true;
                continue;
            }
            m_frames.Append(buffer, static_cast<size_t>(n));
            WsMessage message;
            while (m_frames.Next(&message) == WsRead::kMessage) {
                size_t size = m_echo.size();
                if (!BuildWebSocketFrame(m_echo.data(), &size, message.data, message.size, false, false)) {
                    m_echo.resize(size);
                    BuildWebSocketFrame(m_echo.data(), &size, message.data, message.size, false, false);
                }
                SSL_write(m_ssl.get(), m_echo.data(), static_cast<int>(size));
            }
        }
        ERR_clear_error();
    }

    int port = 0;

private:
    std::unique_ptr<EVP_PKEY, OpenSslFree> m_key;
    std::unique_ptr<X509, OpenSslFree> m_cert;
    std::unique_ptr<SSL_CTX, OpenSslFree> m_ctx{SSL_CTX_new(TLS_server_method())};
    std::unique_ptr<SSL, OpenSslFree> m_ssl;
    int m_listener = -1;
    int m_peer = -1;
    bool m_upgraded = false;
    std::string m_request;
    WsFrameReader m_frames;
    std::vector<uint8_t> m_echo = std::vector<uint8_t>(2048);
};

// A wss client socket through the table: each round trip is one binary
// message out and its echo's data event back.
void BM_WssRoundTrips1KiB(benchmark::State& state)
{
    SetUpOnce();
    TlsEchoServer server;
    Net_Settings().testAuthorityPem = server.AuthorityPem();
    const int client = AllocSocket();
    auto* c = new vvSocket(kSocketWss);
    c->id = client;
    c->raw = true;
    Net_SetSlotSocket(client, c, nullptr);
    const std::string url = "wss://127.0.0.1:" + std::to_string(server.port) + "/";
    Net_Settings().asyncConnect = true;
    if (c->ConnectWrap(url.c_str(), server.port, false) != 0) return state.SkipWithError("no wss connection");
    for (int i = 0; i < 100000 && Async_PendingCount() == 0; ++i) {
        server.Step();
        Network_Process();
    }
    Async_FreeAll();
    const std::vector<uint8_t> payload(1024, 0x42);
    for (auto _ : state) {
        c->Send(payload.data(), payload.size());
        while (Async_PendingCount() == 0) {
            server.Step();
            Network_Process();
        }
        Async_FreeAll();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    Net_Settings() = NetSettings{};
    Network_FreeAll();
}
BENCHMARK(BM_WssRoundTrips1KiB)->UseRealTime();

// ---- paired rows: ours against the plain reference in one run ----------------------

// Per-item times of one side, in nanoseconds: wall clock, and this thread's
// processor time (which a busy shared machine does not inflate).
struct Samples {
    std::vector<double> ns, cpu;
    void Reserve(size_t n)
    {
        ns.reserve(n);
        cpu.reserve(n);
    }
    template <class F>
    void Time(F&& f)
    {
        const double c0 = ThreadMicroseconds();
        const auto t0 = std::chrono::steady_clock::now();
        f();
        ns.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
        cpu.push_back((ThreadMicroseconds() - c0) * 1000);
    }
    double At(int percent) const { return PercentileOf(ns, percent); }
};

// Counters of a paired row: "ratio" (our rate over the reference's, from
// the median item times), our median, p99 and worst item times (us) and the
// reference's median, p99 and worst.
void ReportPaired(benchmark::State& state, Samples& ours, Samples& reference)
{
    state.counters["ratio"] = reference.At(50) / ours.At(50);
    state.counters["ours_med_us"] = ours.At(50) / 1000;
    state.counters["ours_p99_us"] = ours.At(99) / 1000;
    state.counters["ours_worst_us"] = ours.At(100) / 1000;
    state.counters["ref_med_us"] = reference.At(50) / 1000;
    state.counters["ref_p99_us"] = reference.At(99) / 1000;
    state.counters["ref_worst_us"] = reference.At(100) / 1000;
}

// Counters of a frame-step row: median, p99 and worst frame (us), and the
// median and worst of the thread's processor time in a frame.
void ReportFrames(benchmark::State& state, Samples& frames)
{
    state.counters["frame_med_us"] = frames.At(50) / 1000;
    state.counters["frame_p99_us"] = frames.At(99) / 1000;
    state.counters["frame_worst_us"] = frames.At(100) / 1000;
    state.counters["frame_cpu_med_us"] = PercentileOf(frames.cpu, 50) / 1000;
    state.counters["frame_cpu_worst_us"] = PercentileOf(frames.cpu, 100) / 1000;
}

void BM_ThousandSmallPacketsInOneFrame(benchmark::State& state)
{
    SetUpOnce();
    int client = -1, accepted = -1;
    if (!Connect(&client, &accepted)) return state.SkipWithError("no loopback connection");
    std::string batch;
    for (int i = 0; i < 1000; ++i) {
        std::string packet(kNetHeaderSize + 16, 'p');
        Net_WriteHeader(reinterpret_cast<uint8_t*>(packet.data()), 16);
        batch += packet;
    }
    Samples frames;
    frames.Reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        state.PauseTiming();
        Net_SlotSocket(client)->Send(batch.data(), batch.size());
        while (Sockets_Available(Net_SlotSocket(accepted)->sock.Get()) < static_cast<int>(batch.size())) {
        }
        state.ResumeTiming();
        frames.Time([] { Network_Process(); });
        state.PauseTiming();
        if (Async_PendingCount() != 1000) state.SkipWithError("not every packet arrived in the frame");
        Async_FreeAll();
        state.ResumeTiming();
    }
    ReportFrames(state, frames);
    Network_FreeAll();
}
BENCHMARK(BM_ThousandSmallPacketsInOneFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The plain end of a TCP pair: one 64 KiB packet through blocking-style
// send and recv (interleaved so that neither side waits on a full buffer).
struct PlainTcpPair {
    PlainTcpPair()
    {
        sockaddr_in a{};
        listener = LoopbackListen(&a);
        out = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(out, reinterpret_cast<sockaddr*>(&a), sizeof a);
        in = ::accept(listener, nullptr, nullptr);
        const int on = 1;
        ::setsockopt(out, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~PlainTcpPair()
    {
        ::close(in);
        ::close(out);
        ::close(listener);
    }
    PlainTcpPair(const PlainTcpPair&) = delete;
    PlainTcpPair& operator=(const PlainTcpPair&) = delete;
    void Exchange(const std::vector<uint8_t>& payload, std::vector<uint8_t>& received) const
    {
        size_t sent = 0, got = 0;
        while (got < payload.size()) {
            if (sent < payload.size()) {
                const ssize_t n = ::send(out, payload.data() + sent, payload.size() - sent, MSG_DONTWAIT);
                if (n > 0) sent += static_cast<size_t>(n);
            }
            const ssize_t r = ::recv(in, received.data() + got, received.size() - got, MSG_DONTWAIT);
            if (r > 0) got += static_cast<size_t>(r);
        }
    }
    int listener = -1, out = -1, in = -1;
};

// Framed 64 KiB packets through the table against the plain pair, one of
// each a round (the order alternating). Aim: ratio at least 0.8.
void BM_FramedTcpAgainstPlain(benchmark::State& state)
{
    SetUpOnce();
    int client = -1, accepted = -1;
    if (!Connect(&client, &accepted)) return state.SkipWithError("no loopback connection");
    const PlainTcpPair plain;
    const std::vector<uint8_t> payload(64 << 10, 0x42);
    std::vector<uint8_t> received(64 << 10);
    Samples ours, reference;
    ours.Reserve(static_cast<size_t>(state.max_iterations));
    reference.Reserve(static_cast<size_t>(state.max_iterations));
    auto framed = [&] {
        Net_SlotSocket(client)->SendPacket(payload.data(), payload.size());
        while (Async_PendingCount() == 0) Network_Process();
        Async_FreeAll();
    };
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) ours.Time(framed);
        reference.Time([&] { plain.Exchange(payload, received); });
        if (!oursFirst) ours.Time(framed);
        oursFirst = !oursFirst;
    }
    ReportPaired(state, ours, reference);
    Network_FreeAll();
}
BENCHMARK(BM_FramedTcpAgainstPlain)->Iterations(20000)->UseRealTime();

// 64-byte datagrams through the table (sent by one socket, read by the
// frame's step) against plain sendto and recvfrom. Aim: ratio at least 0.7.
void BM_UdpAgainstPlain(benchmark::State& state)
{
    SetUpOnce();
    const int a = AllocSocket(), b = AllocSocket();
    for (const int i : {a, b}) {
        auto* s = new vvSocket(kSocketUdp);
        s->id = i;
        Net_SetSlotSocket(i, s, nullptr);
        s->CreateSocket();
        s->Bind(0);
    }
    const int port = Sockets_LocalPort(Net_SlotSocket(b)->sock.Get());
    const int in = ::socket(AF_INET, SOCK_DGRAM, 0), out = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof to;
    ::bind(in, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::getsockname(in, reinterpret_cast<sockaddr*>(&to), &len);
    std::vector<uint8_t> payload(64, 0x17), received(65536);
    Samples ours, reference;
    ours.Reserve(static_cast<size_t>(state.max_iterations));
    reference.Reserve(static_cast<size_t>(state.max_iterations));
    auto table = [&] {
        Network_SendUDP(a, "127.0.0.1", port, payload.data(), static_cast<int32_t>(payload.size()), false);
        while (Async_PendingCount() == 0) Network_Process();
        Async_FreeAll();
    };
    auto direct = [&] {
        ::sendto(out, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        sockaddr_storage from{};
        socklen_t fromLen = sizeof from;
        benchmark::DoNotOptimize(
            ::recvfrom(in, received.data(), received.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen));
    };
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) ours.Time(table);
        reference.Time(direct);
        if (!oursFirst) ours.Time(table);
        oursFirst = !oursFirst;
    }
    ReportPaired(state, ours, reference);
    ::close(in);
    ::close(out);
    Network_FreeAll();
}
BENCHMARK(BM_UdpAgainstPlain)->Iterations(50000)->UseRealTime();

// One data event of a 64-byte datagram posted and freed, without sockets:
// the user-space share of every received unit.
void BM_DataEventPostAndFree(benchmark::State& state)
{
    SetUpOnce();
    const std::vector<uint8_t> payload(64, 0x17);
    for (auto _ : state) {
        Network_PostDataEvent(3, -1, payload.data(), 64, "127.0.0.1", 40000, -1);
        Async_FreeAll();
    }
}
BENCHMARK(BM_DataEventPostAndFree);

// Hostile peers: one frame's step while a peer floods tiny datagrams (256 are
// read, the rest wait), and while a peer streams an endless framed length (at
// most 256 KiB a frame onto the pending block's fresh pages). Aim: each frame
// under 2 ms.
void BM_FrameStepUnderADatagramFlood(benchmark::State& state)
{
    SetUpOnce();
    const int b = AllocSocket();
    auto* s = new vvSocket(kSocketUdp);
    s->id = b;
    Net_SetSlotSocket(b, s, nullptr);
    s->CreateSocket();
    s->Bind(0);
    const int room = 1 << 20;
    ::setsockopt(s->sock.Get(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(Sockets_LocalPort(s->sock.Get())));
    const int out = ::socket(AF_INET, SOCK_DGRAM, 0);
    Samples frames;
    frames.Reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 300; ++i) ::sendto(out, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        state.ResumeTiming();
        frames.Time([] { Network_Process(); });
        state.PauseTiming();
        Async_FreeAll();
        char drain[16];
        while (::recv(s->sock.Get(), drain, sizeof drain, MSG_DONTWAIT) >= 0) {
        }
        state.ResumeTiming();
    }
    ::close(out);
    ReportFrames(state, frames);
    Network_FreeAll();
}
BENCHMARK(BM_FrameStepUnderADatagramFlood)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FrameStepUnderAnEndlessLength(benchmark::State& state)
{
    SetUpOnce();
    int client = -1, accepted = -1;
    if (!Connect(&client, &accepted)) return state.SkipWithError("no loopback connection");
    std::string header(kNetHeaderSize, '\0');
    Net_WriteHeader(reinterpret_cast<uint8_t*>(header.data()), kNetMaxPayload);
    Net_SlotSocket(client)->Send(header.data(), header.size());
    const std::vector<uint8_t> chunk(1 << 20, 'e');
    Samples frames;
    frames.Reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        state.PauseTiming();
        vvSocket* peer = Net_SlotSocket(client);
        vvSocket* reader = Net_SlotSocket(accepted);
        peer->Send(chunk.data(), chunk.size());
        while (Sockets_Available(reader->sock.Get()) < (64 << 10)) peer->FlushQueue();
        state.ResumeTiming();
        frames.Time([] { Network_Process(); });
    }
    ReportFrames(state, frames);
    Network_FreeAll();
}
BENCHMARK(BM_FrameStepUnderAnEndlessLength)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(12);

// A ws server that sends one endless message (parts with more to come): the
// client socket's read in the frame step takes at most 1 MiB of it. Aim:
// under 2 ms.
void BM_FrameStepUnderAnEndlessWsMessage(benchmark::State& state)
{
    SetUpOnce();
    int client = -1, accepted = -1;
    if (!Connect(&client, &accepted, kSocketWs)) return state.SkipWithError("no loopback connection");
    // Unmasked frames of 65,000 bytes, the first binary, the rest continuations.
    auto part = [](uint8_t opcode) {
        std::string f{static_cast<char>(opcode), 126, static_cast<char>(65000 >> 8), static_cast<char>(65000 & 0xFF)};
        return f + std::string(65000, 'e');
    };
    std::string chunk = part(2);
    while (chunk.size() < (1u << 20) - 65004) chunk += part(0);
    std::string rest;
    while (rest.size() < (1u << 20) - 65004) rest += part(0);
    bool first = true;
    Samples frames;
    frames.Reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        state.PauseTiming();
        vvSocket* peer = Net_SlotSocket(accepted);
        const std::string& bytes = first ? chunk : rest;
        first = false;
        peer->Send(bytes.data(), bytes.size());
        for (int i = 0; i < 100 && peer->Queued() > 0; ++i) peer->FlushQueue();
        state.ResumeTiming();
        frames.Time([&] { Net_SlotSocket(client)->ReadStream(); }); // the client's share of the frame step
    }
    ReportFrames(state, frames);
    Network_FreeAll();
}
BENCHMARK(BM_FrameStepUnderAnEndlessWsMessage)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(12);

} // namespace

BENCHMARK_MAIN();
