// A scripted debugger for the tests: a client on loopback that speaks the
// link's handshake and packets. In pumped mode every wait services the link
// on this thread (Debug_NetworkTick); unpumped, it blocks on the socket while
// another thread services the link. Every wait gives up after a bound, so a
// fault shows as a failure, never a hang.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Bytes of a request payload or a whole packet.
class Packet {
public:
    Packet& U32(uint32_t v) { return Put(&v, 4); }
    Packet& U64(uint64_t v) { return Put(&v, 8); }
    Packet& F64(double v) { return Put(&v, 8); }
    // A debug string (length + 1, text, zero).
    Packet& String(std::string_view text);
    Packet& Put(const void* data, size_t size);
    Packet& Append(const Packet& other) { return Put(other.bytes.data(), other.bytes.size()); }
    // The request {magic, 44, length, command} + this payload.
    std::vector<uint8_t> Request(uint32_t command) const;
    std::vector<uint8_t> bytes;
};

// A reply read front to back; past its end every read gives 0 and marks it short.
class ReplyReader {
public:
    explicit ReplyReader(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    uint32_t U32() { return Get<uint32_t>(); }
    uint64_t U64() { return Get<uint64_t>(); }
    uint16_t U16() { return Get<uint16_t>(); }
    double F64() { return Get<double>(); }
    float F32() { return Get<float>(); }
    std::string String();
    void Skip(size_t size) { m_pos = size < Left() ? m_pos + size : m_bytes.size(); }
    size_t Left() const { return m_pos < m_bytes.size() ? m_bytes.size() - m_pos : 0; }
    bool Short() const { return m_short; }

private:
    template <typename T>
    T Get()
    {
        T v;
        Take(&v, sizeof v);
        return v;
    }
    bool Take(void* out, size_t size);
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
    bool m_short = false;
};

class TestDebugger {
public:
    // pump: called while waiting (null: block on the socket instead).
    explicit TestDebugger(std::function<void()> pump) : m_pump(std::move(pump)) {}
    ~TestDebugger();
    TestDebugger(const TestDebugger&) = delete;
    TestDebugger& operator=(const TestDebugger&) = delete;

    // Connects to 127.0.0.1 (or ::1) and completes the handshake.
    bool Connect(int port, bool ipv6 = false);
    void SendRaw(const std::vector<uint8_t>& bytes);
    void Send(uint32_t command, const Packet& payload = Packet()) { SendRaw(payload.Request(command)); }
    // The next reply whole (header included), or empty when none came or the link closed.
    std::vector<uint8_t> Reply();
    // Sends and reads the reply's payload (after the 12-byte header).
    ReplyReader Ask(uint32_t command, const Packet& payload = Packet());
    // Services the link a few times; true when the server closed the connection.
    bool ClosedByServer();
    void Close();
    int Fd() const { return m_fd; }
    void SetPump(std::function<void()> pump) { m_pump = std::move(pump); }

private:
    bool ReadExactly(uint8_t* out, size_t size);
    std::function<void()> m_pump;
    int m_fd = -1;
};
