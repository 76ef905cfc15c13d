// The live-wallpaper link: with -wallpaper, a TCP connection to the wallpaper
// host on the local machine (port 38183) over which both sides exchange JSON
// messages, each preceded by its 32-bit little-endian length. The game
// declares its settings (wallpaper_set_config) and the host data it wants
// (wallpaper_set_subscriptions); scripts read the current settings and the
// latest host data through wallpaper_config and wallpaper_subscription_data,
// told by Other events 79 and 81. Subscriptions that name "desktop_mouse"
// turn the desktop mouse hook on (runner/mouse_hook.h); ones without it, off.
//
// Invariants:
// - Game thread only; the socket is never blocking, and one frame reads at
//   most kWallpaperFrameBudget bytes and handles at most
//   kWallpaperMessageBudget messages; whole messages left over wait, in
//   order, for the next frame, which handles them before it reads again.
// - A message longer than kWallpaperMaxMessage, or with a negative length,
//   drops the connection; the next ping time reconnects. Bytes of a message
//   not yet whole wait in the reassembly buffer for the next frame.
// - The config and subscription-data structs are held by the collector's
//   container while the link keeps them, and let go when replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class vvSocket;

constexpr int32_t kWallpaperPort = 38183;
constexpr int32_t kWallpaperReceiveSize = 65536;
constexpr int64_t kWallpaperPingInterval = 10'000'000; // microseconds
constexpr size_t kWallpaperMaxMessage = size_t(1) << 20;
constexpr size_t kWallpaperFrameBudget = size_t(1) << 20;
constexpr int32_t kWallpaperMessageBudget = 256;
// Sections of a config definition nest at most this deep.
constexpr int32_t kWallpaperMaxSectionDepth = 32;

// Other-event subtypes of the link.
constexpr int32_t kWallpaperConfigEvent = 79;
constexpr int32_t kWallpaperSubscriptionEvent = 81;

// The connection to the host.
class NetworkManager {
public:
    NetworkManager(std::string host, int32_t port);
    ~NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // Makes a socket and starts connecting when there is none.
    void Connect();
    // Once per frame: pings (and reconnects) every ping interval, then reads
    // and handles what the host sent.
    void Process();
    // The 4-byte length and the text as one send; -1 without a socket.
    int64_t SendJson(const char* text, size_t length);
    bool HasSocket() const { return m_socket != nullptr; }

private:
    void DropSocket();

    std::unique_ptr<vvSocket> m_socket;
    int32_t m_receiveSize = kWallpaperReceiveSize;
    int64_t m_lastPing = 0;
    std::string m_host;
    int32_t m_port;
    int64_t m_pingInterval = kWallpaperPingInterval;
    std::vector<uint8_t> m_readBlock;
};

// Start-up step "Wallpaper Network": makes the manager (host and port given
// for tests; the program uses 127.0.0.1 and kWallpaperPort) and connects.
void Wallpaper_Start(const char* host, int32_t port);
// The end of every frame's Update: the manager's Process (nothing outside wallpaper mode).
void Wallpaper_Process();
// Shut-down and tests: the manager, the stored texts and structs go.
void Wallpaper_Reset();

// Bytes from the host: appended to the reassembly buffer, each whole message
// handled in order while *budget (when given) lasts, one a message. False
// when the stream is malformed (the caller drops the connection; the buffer
// is emptied).
bool Wallpaper_Receive(const uint8_t* data, size_t size, int32_t* budget = nullptr);
// Handles one message text (JSON) as the host's.
void Wallpaper_HandleMessage(const char* text, size_t length);

// How the link performs its Other events (every active instance by default);
// tests record them instead.
using WallpaperEventSink = void (*)(int32_t type, int32_t subtype);
void Wallpaper_SetEventSink(WallpaperEventSink sink);

// The two builtins and the two read-only variables.
void Wallpaper_RegisterFunctions();
