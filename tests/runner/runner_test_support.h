// Shared helpers of the runner tests: console capture, temporary folders,
// tiny data files and service tables replaced for a test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/seams.h"
#include "platform/console.h"

namespace runner_test {

// Collects every console line while alive; standard output stays quiet.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        s_text = &m_text;
        m_savedCallback = g_ConsoleSettings.outputCallback;
        m_savedStdoutOff = g_ConsoleSettings.stdoutOff;
        g_ConsoleSettings.outputCallback = [](const char* text) { *s_text += text; };
        g_ConsoleSettings.stdoutOff = true;
    }
    ~ConsoleCapture()
    {
        g_ConsoleSettings.outputCallback = m_savedCallback;
        g_ConsoleSettings.stdoutOff = m_savedStdoutOff;
        s_text = nullptr;
    }
    const std::string& Text() const { return m_text; }
    bool Has(const std::string& piece) const { return m_text.find(piece) != std::string::npos; }
    void Clear() { m_text.clear(); }

private:
    static inline std::string* s_text = nullptr;
    std::string m_text;
    void (*m_savedCallback)(const char*) = nullptr;
    bool m_savedStdoutOff = false;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/hv_runner_test_XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The smallest data file that runs: the container with a header whose room
// order names room 0, and a room chunk with that one (empty) room.
inline std::string MinimalGameBytes()
{
    auto u32 = [](uint32_t v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    };
    // Format version 0: the room order's count at 44, its first entry at 48.
    const std::string header = std::string(44, '\0') + u32(1) + u32(0);
    const std::string gen8 = "GEN8" + u32(uint32_t(header.size())) + header;
    // The room list: one entry, the record right after it (8 + 8 + gen8 + 8 + 8 bytes
    // into the file); a record of zeros is a room without views or instances.
    const uint32_t record = uint32_t(8 + gen8.size() + 8 + 8);
    const std::string rooms = u32(1) + u32(record) + std::string(56, '\0');
    const std::string room = "ROOM" + u32(uint32_t(rooms.size())) + rooms;
    return "FORM" + u32(uint32_t(gen8.size() + room.size())) + gen8 + room;
}

// Puts a table in a service's place while it lives, and the table that was
// there back afterwards (installed or not).
template <class T>
class ServiceReplacement {
public:
    ServiceReplacement(Service<T>& service, const T& table)
        : m_service(service), m_saved(service.Get()), m_installed(*service.Installed())
    {
        m_service.Reset();
        m_service.Install(table, "test");
    }
    ~ServiceReplacement()
    {
        m_service.Reset();
        if (m_installed) m_service.Install(m_saved, "test");
    }
    ServiceReplacement(const ServiceReplacement&) = delete;
    ServiceReplacement& operator=(const ServiceReplacement&) = delete;

private:
    Service<T>& m_service;
    const T m_saved;
    const bool m_installed;
};

} // namespace runner_test
