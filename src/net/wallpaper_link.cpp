/*
 * Keeps a wallpaper's configuration and subscription data in step with a host program over TCP, as
 * JSON messages behind a 4-byte length. Wallpaper_Process drives the manager, which pings,
 * reconnects and reads; Wallpaper_Receive cuts the bytes into messages, and
 * Wallpaper_HandleMessage applies each to the held structs, raises an event and may answer.
 * Scripts supply the definition and subscriptions through the two builtins, which also save them
 * as text so that they can be sent again when the host says "connected". All of this shares the
 * single state behind Link().
 */
#include "net/wallpaper_link.h"

#include <cerrno>
#include <cstring>

#include "builtins/argpad.h"
#include "builtins/callback.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/object.h"
#include "core/value.h"
#include "core/variable.h"
#include "files/json.h"
#include "net/net_socket.h"
#include "net/socket_table.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/mutex.h"
#include "platform/sockets.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/mouse_hook.h"

namespace {

// The link's state: one per process.
struct WallpaperLinkState {
    std::unique_ptr<NetworkManager> manager;
    bool hasDefinition = false;
    std::string definition;
    bool hasInitialValues = false;
    // Kept as text, so that a reset can parse a new struct from it.
    std::string initialValues;
    // Struct values the collector's container holds; undefined while there is none.
    RValue config{};
    RValue subscriptionData{};
    bool hasSubscriptions = false;
    std::string subscriptions;
    std::vector<uint8_t> pending; // bytes of a message not yet whole
    WallpaperEventSink sink = &PerformEventAll;
};

WallpaperLinkState& Link()
{
    static WallpaperLinkState state;
    return state;
}

bool IsStruct(const RValue* v)
{
    // The kind is tested before obj is read, and a null object is no struct.
    return RValue_Kind(v) == RV_OBJECT && v->obj && v->obj->OBJECT_KIND == OBJKIND_STRUCT;
}

// The member of a struct by name, or null when it has none.
const RValue* MemberOf(const RValue* object, const char* name)
{
    if (!IsStruct(object)) return nullptr;
    const int32_t id = Code_Variable_Find(name);
    if (id < 0) return nullptr;
    const RValue* m = object->obj->FindOwnMember(id);
    // An unset member counts as missing, so callers need only one null test.
    return m && RValue_Kind(m) != RV_UNSET ? m : nullptr;
}

void SetMember(RValue* object, const char* name, const RValue* value)
{
    // The object is used unchecked; callers pass a value already known to be a struct.
    Variable_SetOnObject(object->obj, Code_Variable_FindAlloc(name), ARRAY_INDEX_NONE, value);
}

void SetTextMember(RValue* object, const char* name, const char* text)
{
    HeldValue t;
    RValue_InitString(t.get(), text);
    SetMember(object, name, t.get());
}

// A new struct {"type": type, "value": value}.
void MakeTyped(RValue* out, const char* type, const RValue* value)
{
    RValue_NewStruct(out);
    SetTextMember(out, "type", type);
    SetMember(out, "value", value);
}

// Replaces a held struct: the old one is let go, the new one kept.
void Store(RValue& slot, const RValue* value)
{
    // The old object has to leave the container before the assignment overwrites the only pointer
    // to it here. Both tests let an undefined value stand on either side, which is how
    // Wallpaper_Reset empties a slot.
    if (RValue_Kind(&slot) == RV_OBJECT && slot.obj) GCObjectContainer_Remove(slot.obj);
    RValue_Assign(&slot, value);
    if (RValue_Kind(&slot) == RV_OBJECT && slot.obj) GCObjectContainer_Keep(slot.obj);
}

std::string Stringify(const RValue* value)
{
    std::string text;
    if (!RValueToJSONText(value, &text)) text.clear();
    return text;
}

bool WallpaperMode() { return g_CommandLine.wallpaper; }

void Send(const std::string& text)
{
    // Does nothing outside wallpaper mode or before Wallpaper_Start, so callers need no test of
    // their own. The result is dropped: a broken connection is acted on when a ping fails in
    // Process.
    if (WallpaperMode() && Link().manager) Link().manager->SendJson(text.data(), text.size());
}

void SendConfig()
{
    if (RValue_Kind(&Link().config) == RV_OBJECT) Send(Stringify(&Link().config));
}

// ---- building the values struct ------------------------------------------------------------------

// Fills out with a values struct from an array of entries; false (after the
// report) when the definition is malformed.
bool BuildValues(const RValue* entries, RValue* out, int32_t depth)
{
    // The top level has depth 0 and each nested section adds one; the limit itself is still
    // accepted. This bounds the recursion on definitions a script supplies.
    if (depth > kWallpaperMaxSectionDepth) {
        Runtime_ReportError("Error in LiveWallpaper config definition. Sections nested too deeply.");
        return false;
    }
    // An example: a section named "a" whose children hold one entry with name "b" and value 3
    // gives {"a": {"b": 3}}. On failure out may be partly filled, and the callers discard it.
    RValue_NewStruct(out);
    const ArrayRecord* array = entries->arr;
    const int32_t count = array ? array->length : 0;
    for (int32_t i = 0; i < count; ++i) {
        const RValue* entry = array->ItemAt(i);
        if (!IsStruct(entry)) {
            Runtime_ReportError("Error in LiveWallpaper config definition. Array members should be objects.");
            return false;
        }
        const RValue* type = MemberOf(entry, "type");
        const RValue* name = MemberOf(entry, "name");
        const RValue* value = MemberOf(entry, "value");
        const RValue* children = MemberOf(entry, "children");
        const bool section = type && RValue_Kind(type) == RV_STRING && std::strcmp(RValue_GetText(type), "section") == 0;
        const char* nameText = name && RValue_Kind(name) == RV_STRING ? RValue_GetText(name) : nullptr;
        if (section) {
            // A section without children adds nothing, whatever value it names.
            if (!children) continue;
            if (RValue_Kind(children) != RV_ARRAY) {
                Runtime_ReportError(
                    "Error in LiveWallpaper config definition. Expected array in children property in section.");
                return false;
            }
            HeldValue nested;
            // Children are built even when the section has no name, so a malformed entry inside it
            // still fails the whole definition.
            if (!BuildValues(children, nested.get(), depth + 1)) return false;
            // A section without a name has nowhere to put its values.
            if (nameText) SetMember(out, nameText, nested.get());
            continue;
        }
        // An entry without a text name or a value is passed over without an error.
        if (!nameText || !value) continue;
        HeldValue copy;
        // Only plain values are accepted. Booleans are stored as reals, while the two integer
        // kinds keep their type.
        switch (RValue_Kind(value)) {
        case RV_NUMBER:
        case RV_BOOL: RValue_InitReal(copy.get(), RValue_AsReal(value)); break;
        case RV_STRING: RValue_InitString(copy.get(), RValue_GetText(value)); break;
        case RV_INT32: RValue_InitInt32(copy.get(), value->v32); break;
        case RV_INT64: RValue_InitInt64(copy.get(), value->v64); break;
        default:
            Runtime_ReportError("Error in LiveWallpaper config definition. Unsupported value of property '%s' of kind '%i'.",
                                nameText, static_cast<int>(RValue_Kind(value)));
            return false;
        }
        SetMember(out, nameText, copy.get());
    }
    return true;
}

// ---- applying what the host sends -----------------------------------------------------------

// Replaces the "value" of a held {"type", "value"} struct and performs the
// event. False when the value is refused: the message's handling ends there.
bool ApplyValue(RValue& holder, const RValue* value, int32_t event)
{
    // With nothing held yet there is nothing to update; that is not a refusal, so the caller
    // carries on and no event is raised.
    if (RValue_Kind(&holder) != RV_OBJECT) return true;
    if (!IsStruct(value)) {
        g_DebugConsole.Output("Error in LiveWallpaper config update. Expected object as argument.\n");
        return false;
    }
    if (!IsStruct(MemberOf(&holder, "value"))) return true;
    // The whole value is replaced, not merged: members the new struct lacks are gone. It is stored
    // before the event runs, so a handler reading the variable sees the new state.
    SetMember(&holder, "value", value);
    Link().sink(EVENT_OTHER, event);
    return true;
}

bool ResetConfig()
{
    HeldValue values;
    std::string error;
    // Parsing the saved text makes a struct independent of the held one, so changes made to that
    // since the definition do not leak into the reset.
    if (!Link().hasInitialValues || !JSONTextToRValue(values.get(), Link().initialValues.c_str(), &error)) {
        g_DebugConsole.Output("JSON parse error of LiveWallpaper config update.\n");
        return false;
    }
    return ApplyValue(Link().config, values.get(), kWallpaperConfigEvent);
}

// ---- builtins and variables ---------------------------------------------------------------------

void F_WallpaperSetConfig(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    (void)result;
    const RValue* definition = a.get();
    if (RValue_Kind(definition) != RV_ARRAY) {
        Runtime_ReportError("Error in LiveWallpaper config definition. Expected array.");
        return;
    }
    HeldValue values;
    // Nothing in the link has changed up to here, so a malformed definition leaves the previous
    // configuration in force.
    if (!BuildValues(definition, values.get(), 0)) {
        Runtime_ReportError("Error parsing LiveWallpaper initial config.");
        return;
    }
    WallpaperLinkState& s = Link();
    HeldValue message;
    MakeTyped(message.get(), "config_definition", definition);
    s.definition = Stringify(message.get());
    s.hasDefinition = true;
    HeldValue config;
    MakeTyped(config.get(), "config", values.get());
    Store(s.config, config.get());
    s.initialValues = Stringify(values.get());
    s.hasInitialValues = true;
    // The event runs before anything is sent, and SendConfig serialises the held struct
    // afterwards, so changes the handler makes to it are included. The definition goes out ahead
    // of the values it describes.
    s.sink(EVENT_OTHER, kWallpaperConfigEvent);
    Send(s.definition);
    SendConfig();
}

void F_WallpaperSetSubscriptions(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    (void)result;
    // Unlike the configuration, which is stored and raises its event in any mode, subscriptions
    // have no effect outside wallpaper mode.
    if (!WallpaperMode()) return;
    const RValue* names = a.get();
    // Anything but an array counts as an empty list, which cancels earlier subscriptions.
    const ArrayRecord* array = RValue_Kind(names) == RV_ARRAY ? names->arr : nullptr;
    const int32_t count = array ? array->length : 0;
    HeldValue copy;
    RValue_NewArray(copy.get(), count);
    bool mouse = false;
    for (int32_t i = 0; i < count; ++i) {
        const RValue* name = array->ItemAt(i);
        if (RValue_Kind(name) != RV_STRING) {
            Runtime_ReportError("Error in LiveWallpaper subscriptions definition. Array members should be strings.");
            return;
        }
        if (std::strcmp(RValue_GetText(name), "desktop_mouse") == 0) {
            mouse = true;
            Platform_SetMouseHook(true);
        }
        Array_SetElementInPlace(copy.get(), name, nullptr, i);
    }
    // The hook follows the latest list: leaving "desktop_mouse" out of a new call turns it off
    // again.
    if (!mouse) Platform_SetMouseHook(false);
    WallpaperLinkState& s = Link();
    HeldValue inner;
    RValue_NewStruct(inner.get());
    SetTextMember(inner.get(), "subscriber", "win_runner");
    SetMember(inner.get(), "subscriptions", copy.get());
    HeldValue message;
    MakeTyped(message.get(), "subscriptions", inner.get());
    s.subscriptions = Stringify(message.get());
    s.hasSubscriptions = true;
    // The data starts as an empty struct because ApplyValue replaces only a "value" that is
    // already a struct; without it the host's first data would be ignored.
    HeldValue empty;
    RValue_NewStruct(empty.get());
    HeldValue data;
    MakeTyped(data.get(), "subscription_data", empty.get());
    Store(s.subscriptionData, data.get());
    Send(s.subscriptions);
}

// The "value" of a held struct; no value while there is none.
bool ReadHeldValue(const RValue& holder, RValue* out)
{
    const RValue* value = MemberOf(&holder, "value");
    if (!value) return false;
    RValue_Assign(out, value);
    return true;
}

bool GetWallpaperConfig(CInstance*, int32_t, RValue* out) { return ReadHeldValue(Link().config, out); }
bool GetSubscriptionData(CInstance*, int32_t, RValue* out) { return ReadHeldValue(Link().subscriptionData, out); }

} // namespace

// ---- the manager ------------------------------------------------------------------------------------

NetworkManager::NetworkManager(std::string host, int32_t port) : m_host(std::move(host)), m_port(port) {}

NetworkManager::~NetworkManager() = default;

void NetworkManager::DropSocket()
{
    m_socket.reset();
    // A partial message must not outlive its connection. With 10 bytes of a 50-byte message left
    // over, the start of the next connection's stream would be taken for the missing 40.
    Link().pending.clear();
}

void NetworkManager::Connect()
{
    if (m_socket) return;
    MutexGuard lock(Sockets_Mutex());
    m_socket = std::make_unique<vvSocket>(kSocketTcp);
    m_readBlock.resize(size_t(m_receiveSize));
    g_DebugConsole.Output("Connecting to %s:%i...\n", m_host.c_str(), m_port);
    NetSettings& settings = Net_Settings();
    const bool wasAsync = settings.asyncConnect;
    // The setting is process-wide, so it is changed and put back under the same lock, whether the
    // connect succeeds or fails.
    settings.asyncConnect = true; // the link never waits for the host
    const int rc = m_socket->ConnectWrap(m_host.c_str(), m_port, false);
    settings.asyncConnect = wasAsync;
    if (rc < 0) {
        g_DebugConsole.Output("Error connecting socket to %s:%i. Error code: %i, errno: %i!\n", m_host.c_str(), m_port,
                              rc, errno);
        DropSocket();
    }
}

int64_t NetworkManager::SendJson(const char* text, size_t length)
{
    if (!m_socket) return -1;
    MutexGuard lock(Sockets_Mutex());
    uint8_t prefix[4];
    const uint32_t n = static_cast<uint32_t>(length);
    // The length goes out lowest byte first, whatever the machine's byte order: 300 becomes 2C 01
    // 00 00. It counts the text only, not these four bytes.
    for (int i = 0; i < 4; ++i) prefix[i] = static_cast<uint8_t>(n >> (8 * i));
    const int64_t sent = m_socket->SendParts(prefix, sizeof prefix, text, length);
    if (sent < 0) g_DebugConsole.Output("Error sending packet. Error code: %i!\n", static_cast<int>(sent));
    return sent;
}

void NetworkManager::Process()
{
    const int64_t now = Timing_Microseconds();
    // The ping interval is also the retry interval: a dropped or refused connection is tried again
    // here, not on every call.
    if (now - m_lastPing >= m_pingInterval) {
        m_lastPing = now;
        Connect();
        if (!m_socket) return;
        // The size passed below leaves out the terminating zero, so the message is 16 bytes long.
        static const char kPing[] = "{\"type\": \"ping\"}";
        if (SendJson(kPing, sizeof kPing - 1) < 0) {
            DropSocket();
            return;
        }
    }
    if (!m_socket) return;
    // Messages an earlier frame read go first.
    int32_t messages = kWallpaperMessageBudget;
    // Passing no new bytes works through what is already buffered. The message count is shared
    // with the reads below, so old and new messages together stay within one budget.
    if (!Wallpaper_Receive(nullptr, 0, &messages)) DropSocket();
    if (!m_socket) return;
    {
        // Reading starts only when the socket reports bytes waiting; then it
        // goes on until a read gives nothing (or fails, as once they are read).
        MutexGuard lock(Sockets_Mutex());
        m_socket->FlushQueue();
        if (!m_socket->sock.Valid() || Sockets_Available(m_socket->sock.Get()) <= 0) return;
    }
    size_t budget = kWallpaperFrameBudget;
    // When the message budget runs out first, complete messages may remain in the pending buffer;
    // the call above takes them up next time.
    while (budget > 0 && messages > 0 && m_socket) {
        int64_t got;
        {
            MutexGuard lock(Sockets_Mutex());
            // Checked on each pass, since the lock was released while the previous messages were
            // handled.
            if (!m_socket->sock.Valid()) return;
            const size_t want = std::min(budget, m_readBlock.size());
            // The lock covers only the receive. Handling a message can run events and send
            // answers, and SendJson takes the mutex itself.
            got = Sockets_Recv(m_socket->sock.Get(), m_readBlock.data(), want);
        }
        g_DebugConsole.Output("NetworkManager::Process, read %i bytes.\n", static_cast<int>(got));
        if (got <= 0) return;
        budget -= size_t(got);
        if (!Wallpaper_Receive(m_readBlock.data(), size_t(got), &messages)) {
            g_DebugConsole.Output("NetworkManager::Process, malformed message length: connection dropped.\n");
            DropSocket();
        }
    }
}

// ---- the link ---------------------------------------------------------------------------------------

namespace {

// The length of the message at the buffer's offset (the buffer holds its 4 bytes).
uint32_t MessageLength(const std::vector<uint8_t>& buffer, size_t at)
{
    uint32_t n = 0;
    // Reverses the prefix SendJson writes: 2C 01 00 00 reads as 300.
    for (int i = 0; i < 4; ++i) n |= uint32_t(buffer[at + size_t(i)]) << (8 * i);
    return n;
}

} // namespace

bool Wallpaper_Receive(const uint8_t* data, size_t size, int32_t* budget)
{
    std::vector<uint8_t>& buffer = Link().pending;
    if (size > 0) buffer.insert(buffer.end(), data, data + size);
    size_t at = 0;
    bool ok = true;
    // One read may hold several messages or part of one. With a 16-byte message and 3 more bytes
    // buffered, the loop moves at to 20, then stops because 3 bytes are too few for a length. A
    // null budget means no limit.
    while (buffer.size() - at >= 4 && (!budget || *budget > 0)) {
        const uint32_t n = MessageLength(buffer, at);
        // A negative or oversized length is no message of the host's.
        if (n > kWallpaperMaxMessage) {
            ok = false;
            break;
        }
        // The loop condition guarantees at least 4 bytes past at, so this unsigned subtraction
        // cannot wrap. An incomplete message stays buffered, length included.
        if (buffer.size() - at - 4 < n) break;
        const char* text = reinterpret_cast<const char*>(buffer.data() + at + 4);
        const int shown = n > 256 ? 256 : static_cast<int>(n);
        g_DebugConsole.Output("NetworkManager::Process, processing message of %i bytes: %.*s.\n", static_cast<int>(n),
                              shown, text);
        at += 4 + size_t(n);
        if (budget) --*budget;
        // The handler copies the text before anything it runs can touch the buffer.
        Wallpaper_HandleMessage(text, n);
    }
    if (!ok) {
        // After a bad length there is no telling where the next message begins, so everything is
        // discarded and the caller drops the connection.
        buffer.clear();
        return false;
    }
    // Handled messages are removed in one step at the end, which moves the remaining bytes only
    // once.
    buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(at));
    return true;
}

void Wallpaper_HandleMessage(const char* text, size_t length)
{
    HeldValue parsed;
    std::string error;
    // The copy also supplies the terminating zero that the parser's C string needs and the
    // received bytes lack.
    const std::string json(text, length);
    if (!JSONTextToRValue(parsed.get(), json.c_str(), &error)) {
        g_DebugConsole.Output("JSON parse error of packet.\n");
        return;
    }
    if (!IsStruct(parsed.get())) {
        g_DebugConsole.Output("Unsupported structure of packet.\n");
        return;
    }
    const RValue* type = MemberOf(parsed.get(), "type");
    // A packet without a text type is ignored silently, as is one whose type matches none of the
    // cases below.
    if (!type || RValue_Kind(type) != RV_STRING) return;
    const RValue* value = MemberOf(parsed.get(), "value");
    const char* kind = RValue_GetText(type);
    WallpaperLinkState& s = Link();
    // A refused value ends the message's handling, as its error would.
    if (std::strcmp(kind, "config_update") == 0) {
        if (value) ApplyValue(s.config, value, kWallpaperConfigEvent);
    } else if (std::strcmp(kind, "config_reset") == 0) {
        // The host does not know the values a reset restores, so they are sent back; an update
        // came from the host and is not echoed.
        if (!ResetConfig()) return;
        SendConfig();
    } else if (std::strcmp(kind, "connected") == 0) {
        // The host's values are applied first, so the configuration sent back already includes
        // them. A "connected" without a value still gets the definition, configuration and
        // subscriptions.
        if (value && !ApplyValue(s.config, value, kWallpaperConfigEvent)) return;
        if (s.hasDefinition) Send(s.definition);
        SendConfig();
        if (s.hasSubscriptions) Send(s.subscriptions);
    } else if (std::strcmp(kind, "subscription_data") == 0) {
        if (value) ApplyValue(s.subscriptionData, value, kWallpaperSubscriptionEvent);
    }
}

void Wallpaper_Start(const char* host, int32_t port)
{
    WallpaperLinkState& s = Link();
    s.manager = std::make_unique<NetworkManager>(host, port);
    // Connects at once instead of waiting for a ping to fall due. Definitions and subscriptions
    // set before this are kept and go out when the host reports "connected".
    s.manager->Connect();
}

void Wallpaper_Process()
{
    if (Link().manager) Link().manager->Process();
}

void Wallpaper_Reset()
{
    WallpaperLinkState& s = Link();
    // The manager goes first, taking its connection with it. Storing an undefined value then
    // releases each held struct from the collector's container. The event sink is left as it was.
    s.manager.reset();
    HeldValue none;
    Store(s.config, none.get());
    Store(s.subscriptionData, none.get());
    s.hasDefinition = s.hasInitialValues = s.hasSubscriptions = false;
    s.definition.clear();
    s.initialValues.clear();
    s.subscriptions.clear();
    s.pending.clear();
}

// Null restores the default, so the sink can be called without a test.
void Wallpaper_SetEventSink(WallpaperEventSink sink) { Link().sink = sink ? sink : &PerformEventAll; }

void Wallpaper_RegisterFunctions()
{
    Code_Function_Add("wallpaper_set_config", F_WallpaperSetConfig, 1);
    Code_Function_Add("wallpaper_set_subscriptions", F_WallpaperSetSubscriptions, 1);
    Variable_BuiltIn_Register("wallpaper_config", &GetWallpaperConfig, nullptr);
    Variable_BuiltIn_Register("wallpaper_subscription_data", &GetSubscriptionData, nullptr);
}
