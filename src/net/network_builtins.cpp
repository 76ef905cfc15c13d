/*
 * Exposes sockets and servers to scripts as built-in functions, which Network_RegisterFunctions
 * adds by name. A handler takes its arguments through ArgPad, writes a fallback answer before
 * anything can fail, refuses to run in a wallpaper, then checks its input and overwrites the
 * answer with the outcome; network_destroy writes no answer. Scripts know sockets and servers by
 * slot index, so handlers look the index up and call the object found. Code that touches such an
 * object directly holds Sockets_Mutex until it returns; the UDP sends and network_destroy pass the
 * bare index on instead.
 */
#include "net/network_builtins.h"

#include <cstring>

#include "builtins/argpad.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/ibuffer.h"
#include "core/value.h"
#include "files/buffer_table.h"
#include "net/net_server.h"
#include "net/net_socket.h"
#include "net/rely.h"
#include "net/socket_table.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/mutex.h"
#include "platform/sockets.h"

namespace {

// Every network builtin refuses to run in a live wallpaper.
bool RefusedInWallpaper(const char* name)
{
    // Callers return at once on true and leave the result as it stands, so the fallback answer has
    // to be written before this is called.
    if (!g_CommandLine.wallpaper) return false;
    Runtime_ReportError("Error :: %s invalid in a Live Wallpaper\n", name);
    return true;
}

// The buffer named by an argument, or null (no error).
IBuffer* BufferArg(const RValue* args, int index)
{
    return GetIBuffer(Arg_GetRefIndex(args, index, REFKIND_BUFFER, true));
}

// A send size must lie inside the buffer: the bytes come from its start.
bool SizeFits(const char* name, int32_t size, const IBuffer* buffer)
{
    // The sign test matters because callers cast the size to size_t afterwards, where -1 would
    // become an enormous count. With a 16-byte buffer, 0 and 16 pass while 17 and -1 are refused.
    if (size >= 0 && size <= buffer->size) return true;
    g_DebugConsole.Output("%s: size %d does not fit the buffer (%d bytes)\n", name, size, buffer->size);
    return false;
}

// A connect's socket: a used slot holding a socket, else the script error.
vvSocket* ConnectTarget(int32_t index)
{
    vvSocket* s = Net_SlotSocket(index);
    if (!s) Runtime_ReportError("Illegal socket index");
    return s;
}

// Script results here are reals, so callers cast 64-bit send counts to double; a count bounded by
// an int32 size survives that exactly.
void Answer(RValue& result, double value)
{
    RValue_AssignReal(&result, value);
}

void F_CreateSocket(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // Every early return below relies on this: the -1 stands unless the last line replaces it with
    // the slot index.
    Answer(result, -1);
    if (RefusedInWallpaper("network_create_socket")) return;
    const int32_t kind = Arg_GetInt32(a.get(), 0);
    MutexGuard lock(Sockets_Mutex());
    Net_Settings().started = true;
    // Rejected before a slot is allocated, so there is nothing to undo. The started flag set above
    // stays set even so.
    if (kind == kSocketBluetooth) return Runtime_ReportError("Error: Bluetooth not yet implemented");
    const int32_t index = AllocSocket();
    if (index < 0) return Runtime_ReportError("Cannot allocate any more sockets");
    // Once stored in the slot, the object is reached through its index; this code never deletes
    // it, and failure paths elsewhere go through FreeSocket(index).
    auto* s = new vvSocket(kind);
    s->id = index;
    Net_SetSlotSocket(index, s, nullptr);
    // Datagram kinds get their operating-system socket now, since they can send without connecting
    // first. Stream kinds 0, 3, 6 and 7 start with only the slot and its object.
    if (!Net_IsStreamKind(kind)) s->CreateSocket();
    Answer(result, index);
}

// Differs from network_create_socket in that the operating-system socket is made at once for
// stream kinds too, and is bound to the given port.
void F_CreateSocketExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    Answer(result, -1);
    if (RefusedInWallpaper("network_create_socket_ext")) return;
    const int32_t kind = Arg_GetInt32(a.get(), 0);
    const int32_t port = Arg_GetInt32(a.get(), 1);
    Net_Settings().started = true;
    if (kind == kSocketBluetooth) return Runtime_ReportError("Error: Bluetooth not yet implemented");
    const int32_t index = AllocSocket();
    if (index < 0) return Runtime_ReportError("Cannot allocate any more sockets");
    MutexGuard lock(Sockets_Mutex());
    auto* s = new vvSocket(kind);
    s->id = index;
    Net_SetSlotSocket(index, s, nullptr);
    s->CreateSocket();
    // Kind 3 skips the bind, so its port argument has no effect. For other kinds a failed bind
    // gives the slot back, and the answer stays -1.
    if (kind != 3 && s->Bind(port) != 0) {
        FreeSocket(index);
        return;
    }
    Answer(result, index);
}

// Serves both server builtins: raw goes to the vvServer constructor, and name only labels the
// wallpaper refusal.
void CreateServer(RValue& result, int argc, RValue* args, bool raw, const char* name)
{
    ArgPad<3> a(argc, args);
    Answer(result, -1);
    if (RefusedInWallpaper(name)) return;
    const int32_t kind = Arg_GetInt32(a.get(), 0);
    const int32_t port = Arg_GetInt32(a.get(), 1);
    const int32_t maxClients = Arg_GetInt32(a.get(), 2);
    MutexGuard lock(Sockets_Mutex());
    Net_Settings().started = true;
    // The limit itself is allowed. The message adds one because it says "less than": if the limit
    // were 100, it would read "less than 101", and 100 would still pass.
    if (maxClients > kServerMaxClients)
        return Runtime_ReportError("Maximum number of clients for server must be less than %d on this platform",
                                   kServerMaxClients + 1);
    if (maxClients < 1) return Runtime_ReportError("Maximum number of clients for server cannot be less than 1");
    if (kind == kSocketBluetooth) return Runtime_ReportError("Error: Bluetooth not yet implemented");
    // Only servers refuse this kind; the socket builtins accept it for client connections. Like
    // the checks above, this runs before a slot is taken.
    if (kind == kSocketWss) return Runtime_ReportError("Error: WSS not yet implemented");
    const int32_t index = AllocSocket();
    if (index < 0) return Runtime_ReportError("Cannot allocate anymore sockets");
    // The server goes into its slot before it listens, so a failed Listen is undone by
    // FreeSocket(index) alone. SetId runs only once listening has succeeded.
    auto* server = new vvServer(raw);
    Net_SetSlotServer(index, server);
    if (server->Listen(kind, port, maxClients) != 0) {
        FreeSocket(index);
        return;
    }
    server->SetId(index);
    Answer(result, index);
}

void F_CreateServer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CreateServer(result, argc, args, false, "network_create_server");
}

void F_CreateServerRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    CreateServer(result, argc, args, true, "network_create_server_raw");
}

// The four connects: framed ones run the handshake; async ones report later.
void Connect(RValue& result, int argc, RValue* args, bool raw, bool async, bool countChecked, const char* name)
{
    ArgPad<3> a(argc, args);
    // The condition groups as (async || raw), so the fallback is 0 for network_connect and -1 for
    // the other three.
    Answer(result, async || raw ? -1 : 0);
    if (RefusedInWallpaper(name)) return;
    Net_Settings().started = true;
    // Only the framed pair insists on exactly three arguments; the raw pair passes countChecked as
    // false.
    if (countChecked && argc != 3) return Runtime_ReportError("Illegal argument count");
    const int32_t index = Arg_GetInt32(a.get(), 0);
    const char* host = Arg_GetString(a.get(), 1);
    const int32_t port = Arg_GetInt32(a.get(), 2);
    MutexGuard lock(Sockets_Mutex());
    vvSocket* s = ConnectTarget(index);
    if (!s) return;
    // Remembered on the socket beyond this call: network_send_packet and network_send_raw compare
    // it with their own style and warn when the two are mixed.
    s->raw = raw;
    NetSettings& settings = Net_Settings();
    // The asynchronous setting is shared by all connects, so an async builtin switches it on for
    // this one call and puts the old value back below. The lock is held throughout, so other code
    // that takes the lock never sees the temporary value. A plain network_connect does not switch
    // it off: with the setting on, its 0 can mean merely started.
    const bool wasAsync = settings.asyncConnect;
    if (async) settings.asyncConnect = true;
    // Raw streams and datagram sockets connect plainly; WebSocket kinds go
    // through their client either way.
    const bool webSocket = s->kind == kSocketWs || s->kind == kSocketWss;
    // A raw TCP socket takes ConnectRaw; a raw ws socket takes ConnectWrap with the handshake off;
    // a framed connect of any kind takes ConnectWrap with it on.
    const int rc = raw && !webSocket ? s->ConnectRaw(host, port) : s->ConnectWrap(host, port, !raw);
    settings.asyncConnect = wasAsync;
    // Async callers get the socket index back: for socket 5, a result of 0 answers 5 and a failure
    // answers -1. The others get the connect's own result.
    if (async) Answer(result, rc >= 0 ? index : -1);
    else Answer(result, rc);
}

void F_Connect(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Connect(result, argc, args, false, false, true, "network_connect");
}

void F_ConnectAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Connect(result, argc, args, false, true, true, "network_connect_async");
}

void F_ConnectRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Connect(result, argc, args, true, false, false, "network_connect_raw");
}

void F_ConnectRawAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Connect(result, argc, args, true, true, false, "network_connect_raw_async");
}

void F_SendPacket(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    Answer(result, -1);
    if (RefusedInWallpaper("network_send_packet")) return;
    const int32_t index = Arg_GetInt32(a.get(), 0);
    MutexGuard lock(Sockets_Mutex());
    vvSocket* s = Net_SlotSocket(index);
    if (!s) return; // free slots, servers and indices out of range send nothing
    // This only warns; the packet is still sent. Datagram sockets are exempt because the test
    // covers stream kinds alone.
    if (Net_IsStreamKind(s->kind) && s->raw)
        g_DebugConsole.Output(
            "WARNING: network_send_packet() called on RAW socket - you appear to be mixing raw/non-raw APIs.\n");
    IBuffer* buffer = BufferArg(a.get(), 1);
    const int32_t size = Arg_GetInt32(a.get(), 2);
    if (!buffer || !SizeFits("network_send_packet", size, buffer)) return;
    // WebSocket kinds need their own frame around the data, so they bypass SendPacket. The flags
    // ask for the framed form in a binary message.
    if (s->kind == kSocketWs || s->kind == kSocketWss) {
        Answer(result, static_cast<double>(s->SendWebSocket(buffer->data, static_cast<size_t>(size), true, false)));
        return;
    }
    Answer(result, static_cast<double>(s->SendPacket(buffer->data, static_cast<size_t>(size))));
}

void F_SendRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    Answer(result, -1);
    if (RefusedInWallpaper("network_send_raw")) return;
    // The options argument may be left out, which counts as 0: no message type requested.
    const int32_t options = argc >= 4 ? Arg_GetInt32(a.get(), 3) : 0;
    // Both bits first, then anything beyond them (negative values as unsigned).
    if ((options & 3) == 3)
        return Runtime_ReportError("network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
    // Worked values: 7 and -1 have both low bits set and were caught above as a combined use. 4
    // fails here, and so does -4, whose low bits are clear but which is 4294967292 as unsigned.
    // Only 0, 1 and 2 get through.
    if (static_cast<uint32_t>(options) > 3) return Runtime_ReportError("network_send_raw() - Invalid 'options' parameter");
    const int32_t index = Arg_GetInt32(a.get(), 0);
    MutexGuard lock(Sockets_Mutex());
    vvSocket* s = Net_SlotSocket(index);
    if (!s) return;
    if (Net_IsStreamKind(s->kind) && !s->raw)
        g_DebugConsole.Output(
            "WARNING: network_send_raw() called on NON-RAW socket - you appear to be mixing raw/non-raw APIs.\n");
    IBuffer* buffer = BufferArg(a.get(), 1);
    const int32_t size = Arg_GetInt32(a.get(), 2);
    if (!buffer) return;
    const bool ws = s->kind == kSocketWs || s->kind == kSocketWss;
    // These tests need the socket's kind, so they wait until the slot has been looked up. Option 0
    // is accepted for every kind.
    if (!ws && (options & 1))
        return Runtime_ReportError("network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket");
    if (!ws && (options & 2))
        return Runtime_ReportError("network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket");
    if (!SizeFits("network_send_raw", size, buffer)) return;
    // Options 0 and 1 both send a binary message; only bit 2 selects text. Other kinds send the
    // bytes as they are, without a packet header.
    if (ws) Answer(result, static_cast<double>(s->SendWebSocket(buffer->data, size, false, (options & 2) != 0)));
    else Answer(result, static_cast<double>(s->Send(buffer->data, static_cast<size_t>(size))));
}

// Shared by the framed and raw UDP builtins. It checks the buffer and size, then passes the index
// itself to Network_SendUDP rather than looking the socket up here.
void SendUDP(RValue& result, int argc, RValue* args, bool framed, const char* name)
{
    ArgPad<5> a(argc, args);
    Answer(result, -1);
    if (RefusedInWallpaper(name)) return;
    const int32_t index = Arg_GetInt32(a.get(), 0);
    const char* host = Arg_GetString(a.get(), 1);
    const int32_t port = Arg_GetInt32(a.get(), 2);
    IBuffer* buffer = BufferArg(a.get(), 3);
    const int32_t size = Arg_GetInt32(a.get(), 4);
    if (!buffer || !SizeFits(name, size, buffer)) return;
    Answer(result, static_cast<double>(Network_SendUDP(index, host, port, buffer->data, size, framed)));
}

void F_SendUDP(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SendUDP(result, argc, args, true, "network_send_udp");
}

void F_SendUDPRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SendUDP(result, argc, args, false, "network_send_udp_raw");
}

void F_SendBroadcast(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    Answer(result, -1);
    if (RefusedInWallpaper("network_send_broadcast")) return;
    MutexGuard lock(Sockets_Mutex());
    Net_Settings().started = true;
    IBuffer* buffer = BufferArg(a.get(), 2);
    // Unlike the other sends, which quietly answer -1 for a missing buffer, this one raises a
    // script error.
    if (!buffer) return Runtime_ReportError("Illegal Buffer ID");
    const int32_t index = Arg_GetInt32(a.get(), 0);
    const int32_t port = Arg_GetInt32(a.get(), 1);
    const int32_t size = Arg_GetInt32(a.get(), 3);
    // Net_SlotSender also finds a server's socket, which Net_SlotSocket does not, so a datagram
    // server can broadcast by its own index.
    vvSocket* s = Net_SlotSender(index);
    if (!s) {
        g_DebugConsole.Output("network_send_broadcast - invalid socket ID specified (%d)\n", index);
        return;
    }
    if (Net_IsStreamKind(s->kind)) {
        g_DebugConsole.Output("network_send_broadcast - can only send broadcast on UDP sockets\n");
        return;
    }
    if (!SizeFits("network_send_broadcast", size, buffer)) return;
    const int rc = s->Broadcast(port, buffer->data, static_cast<size_t>(size));
    // Success answers the size asked for, not Broadcast's own result: 32 bytes with a result of 0
    // answers 32. A negative result passes through unchanged.
    Answer(result, rc < 0 ? rc : size);
}

void F_Resolve(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // Set first so that a refused call still answers a string rather than a number.
    RValue_SetString(&result, "");
    if (RefusedInWallpaper("network_resolve")) return;
    Net_Settings().started = true;
    sockaddr_in6 address{};
    // Zero-filled, so a name that does not resolve leaves it empty and the script receives an
    // empty string.
    char text[64] = {};
    if (Sockets_Resolve(Arg_GetString(a.get(), 0), &address))
        Sockets_AddressToText(reinterpret_cast<const sockaddr*>(&address), text, sizeof text);
    RValue_SetString(&result, text);
}

void F_Destroy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (RefusedInWallpaper("network_destroy")) return;
    // The same call releases sockets and servers, as the failure paths of the create builtins
    // show.
    FreeSocket(Arg_GetInt32(a.get(), 0));
}

void F_SetTimeout(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    Answer(result, 0);
    if (RefusedInWallpaper("network_set_timeout")) return;
    const int32_t index = Arg_GetInt32(a.get(), 0);
    const int32_t readMs = Arg_GetInt32(a.get(), 1);
    const int32_t writeMs = Arg_GetInt32(a.get(), 2);
    MutexGuard lock(Sockets_Mutex());
    // Works for servers as well as sockets; an index without either leaves the answer at 0.
    if (vvSocket* s = Net_SlotSender(index)) Answer(result, s->SetTimeouts(readMs, writeMs));
}

void F_SetConfig(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    Answer(result, 0);
    if (RefusedInWallpaper("network_set_config")) return;
    const int32_t option = Arg_GetInt32(a.get(), 0);
    MutexGuard lock(Sockets_Mutex());
    NetSettings& settings = Net_Settings();
    // Options 0 and 1 change settings shared by all sockets, and argument 1 is the new value. From
    // option 2 on, argument 1 is a slot index instead, so these two must return before it is read
    // as one.
    if (option == 0) {
        settings.connectTimeoutMs = Arg_GetInt32(a.get(), 1);
        return;
    }
    if (option == 1) {
        settings.asyncConnect = Arg_GetBool(a.get(), 1);
        return;
    }
    // Checking the range before the slot means an unknown option is reported even when the index
    // is bad. It also leaves only 6 and 7 for the default case below.
    if (option < 2 || option > 7) return Runtime_ReportError("network_set_config : unknown parameter");
    const int32_t index = Arg_GetInt32(a.get(), 1);
    vvSocket* socket = Net_SlotSocket(index);
    // Both lookups are needed to tell three cases apart: neither is found for an unused slot, only
    // the sender for a server, and both for a plain socket.
    vvSocket* sender = Net_SlotSender(index);
    if (!sender) return; // no such slot: nothing happens
    switch (option) {
    case 2:
        if (!socket) return Runtime_ReportError("unable to enable reliable UDP on a server it must be a socket");
        socket->reliable = true;
        return;
    case 3:
        if (!socket) return Runtime_ReportError("unable to disable reliable UDP on a server it must be a socket");
        socket->reliable = false;
        return;
    case 4:
        // The one option here whose call result reaches the script; the others leave the answer at
        // 0.
        Answer(result, sender->SetLinger());
        return;
    case 5:
        if (!socket) return Runtime_ReportError("unable to set WS Protocol on a server it must be a socket");
        // The string member keeps its own copy of the text, so the socket does not depend on the
        // script's argument afterwards.
        socket->wsProtocol = Arg_GetString(a.get(), 2);
        return;
    default:
        // The adapters as the frame step last read them: it alone looks
        // again, so no change it has to carry to every multicast socket is
        // taken from it here.
        sender->SetMulticast(option == 6, Net_Adapters());
        return;
    }
}

} // namespace

void Network_RegisterFunctions()
{
    // Empties the slot table before the functions are added, so registering again does not carry
    // over sockets from an earlier round.
    Network_FreeAll();
    Code_Function_Add("network_create_socket", F_CreateSocket, 1);
    Code_Function_Add("network_create_socket_ext", F_CreateSocketExt, 2);
    Code_Function_Add("network_create_server", F_CreateServer, 3);
    Code_Function_Add("network_create_server_raw", F_CreateServerRaw, 3);
    Code_Function_Add("network_connect", F_Connect, 3);
    Code_Function_Add("network_connect_async", F_ConnectAsync, 3);
    Code_Function_Add("network_connect_raw", F_ConnectRaw, 3);
    Code_Function_Add("network_connect_raw_async", F_ConnectRawAsync, 3);
    Code_Function_Add("network_send_packet", F_SendPacket, 3);
    Code_Function_Add("network_send_raw", F_SendRaw, 3);
    Code_Function_Add("network_send_broadcast", F_SendBroadcast, 3);
    Code_Function_Add("network_send_udp", F_SendUDP, 5);
    Code_Function_Add("network_send_udp_raw", F_SendUDPRaw, 5);
    Code_Function_Add("network_resolve", F_Resolve, 1);
    Code_Function_Add("network_destroy", F_Destroy, 1);
    Code_Function_Add("network_set_timeout", F_SetTimeout, 3);
    // Registered with -1 instead of a fixed count because the arguments vary by option: only
    // option 5 reads a third one.
    Code_Function_Add("network_set_config", F_SetConfig, -1);
}
