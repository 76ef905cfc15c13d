/*
 * Parses controller mapping text into records, keeps them in one list, finds the record for a GUID
 * and uses it to turn raw readings into a standard input's value. Text from the system, a file or
 * a script goes through GamepadMapping_Parse, which cuts the line into items and fills one entry
 * per known key. The list owns its records through pointers, so the address GamepadMapping_Find
 * returns survives later additions but not GamepadMapping_ClearDatabase. Evaluation reads only the
 * record and the arrays passed in.
 */
#include "io/gamepad_mapping.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

#include "builtins/sandbox.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/support.h"

namespace {

// A key's position is its input number and its place in GamepadMapping::entries, so the order is
// fixed. getMappedPadValueForMappingInput also relies on each full stick axis (16, 19, 22, 25)
// being followed directly by its positive and then its negative half.
const char* const kMappingKeys[kMappingInputs] = {
    "a",        "b",         "x",          "y",       "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger",
    "guide",    "start",     "leftstick",  "rightstick", "dpup",      "dpdown",        "dpleft",      "dpright",
    "leftx",    "+leftx",    "-leftx",     "lefty",   "+lefty",       "-lefty",        "rightx",      "+rightx",
    "-rightx",  "righty",    "+righty",    "-righty", "back",         "misc1",         "misc2",       "misc3",
    "misc4",    "paddle1",   "paddle2",    "paddle3", "paddle4",      "touchpad",      "misc5",       "misc6",
};

// The database, oldest first (lookups walk it from the back: newest first).
std::vector<std::unique_ptr<GamepadMapping>> s_mappingDb;

int32_t MappingKeyIndex(const char* key, size_t length)
{
    // The key is a slice of a longer line without a terminator, so the lengths are compared as
    // well. Without that, "left" would match the first four letters of "leftshoulder".
    for (int32_t i = 0; i < kMappingInputs; ++i)
        if (std::strlen(kMappingKeys[i]) == length && strncasecmp(kMappingKeys[i], key, length) == 0) return i;
    return -1;
}

bool MappingValueIs(const char* value, size_t length, const char* word)
{
    return std::strlen(word) == length && strncasecmp(value, word, length) == 0;
}

// The leading decimal digits at p, as the C library's integer conversion
// reads them (none reads 0); false when the number is above the limit.
bool MappingNumber(const char*& p, const char* end, int32_t limit, int32_t& out)
{
    // The limit is tested after every digit, so even an endless run of digits cannot overflow the
    // 64-bit value. With limit 255, "256" goes 2, 25, 256 and is refused at the last digit.
    int64_t v = 0;
    while (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p - '0');
        if (v > limit) return false;
        ++p;
    }
    out = static_cast<int32_t>(v);
    return true;
}

// One "key:value" value into entry; false when the value is refused (the entry is untouched).
bool MappingParseValue(const char* value, size_t length, GamepadMappingEntry& entry)
{
    const char* p = value;
    const char* end = value + length;
    // Filled separately and copied to the caller's entry only at the end, so a value refused
    // halfway leaves no half-written entry. "-a1~" gives axis 1 with the negative and inverted
    // flags; "h0.4" gives hat 0 with mask 4.
    GamepadMappingEntry e;
    e.flags = 0;
    if (p < end && (*p == '+' || *p == '-')) e.flags |= *p++ == '+' ? MAP_POSITIVE : MAP_NEGATIVE;
    // A sign with nothing after it has no letter the three kinds know.
    const char letter = p < end ? *p++ : '\0';
    switch (letter) {
    case 'a':
        e.kind = MAP_AXIS;
        if (!MappingNumber(p, end, kMappingMaxIndex, e.index)) return false;
        if (p < end && *p == '~') e.flags |= MAP_INVERTED;
        break;
    case 'b':
        e.kind = MAP_BUTTON;
        if (!MappingNumber(p, end, kMappingMaxIndex, e.index)) return false;
        break;
    case 'h':
        e.kind = MAP_HAT;
        if (!MappingNumber(p, end, kMappingMaxIndex, e.index)) return false;
        if (p >= end || *p++ != '.') return false;
        if (!MappingNumber(p, end, INT32_MAX, e.hatMask)) return false;
        break;
    default: {
        // The slice has no terminator, so it is copied into a string before it is printed with %s.
        const std::string text(value, length);
        g_DebugConsole.Output("Unable to parse gamepad mapping value - %s", text.c_str());
        return false;
    }
    }
    entry = e;
    return true;
}

void MappingReportLine(const char* text, size_t length)
{
    const std::string shown(text, length);
    g_DebugConsole.Output("Unable to parse mapping string - %s\n", shown.c_str());
}

// Both ways of adding text end here. Ownership moves to the list, and the back of the list counts
// as the newest.
void MappingPushToDb(std::unique_ptr<GamepadMapping> m)
{
    m->inDatabase = true;
    s_mappingDb.push_back(std::move(m));
}

bool MappingIsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A system GUID "bus crc vendor 0 product 0 version driver" loses its crc and
// version so that it reads as the database's vendor-and-product form.
void MappingNormaliseSystemGuid(std::string& line)
{
    if (line.size() < 33 || line[32] != ',') return;
    // Anything but 32 hex digits before the comma leaves the line as it was, comments included.
    for (int i = 0; i < 32; ++i)
        if (!MappingIsHex(line[i])) return;
    // Only GUIDs with zeros in both fixed groups have the vendor-and-product layout. Then
    // "bbbbccccvvvv0000pppp0000eeeeffff" becomes "bbbb0000vvvv0000pppp000000000000": digits 4 to 7
    // and 24 to 31 are cleared, the rest stays.
    if (line.compare(12, 4, "0000") != 0 || line.compare(20, 4, "0000") != 0) return;
    line.replace(4, 4, "0000");
    line.replace(24, 8, "00000000");
}

// Also works with high below low, as the negative half axes need: low 0, high -1 and d 0.6 give
// -0.6.
float MappingLerp(float low, float high, float d) { return low + (high - low) * d; }

} // namespace

const char* GamepadMapping_KeyName(int32_t input)
{
    return input >= 0 && input < kMappingInputs ? kMappingKeys[input] : "";
}

std::unique_ptr<GamepadMapping> GamepadMapping_Parse(const char* text, size_t length, bool report)
{
    if (text == nullptr) return nullptr;
    const char* end = text + length;
    // All searches are bounded by length, because the text may be one line inside a larger block
    // with no terminator. Two commas are the least a mapping needs; the GUID itself is not checked
    // here, and one that is not 32 characters long can never be found.
    const char* comma1 = static_cast<const char*>(std::memchr(text, ',', length));
    const char* comma2 = comma1 ? static_cast<const char*>(std::memchr(comma1 + 1, ',', size_t(end - comma1 - 1))) : nullptr;
    if (comma2 == nullptr) {
        if (report) MappingReportLine(text, length);
        return nullptr;
    }
    auto m = std::make_unique<GamepadMapping>();
    m->guidText.assign(text, comma1);
    m->name.assign(comma1 + 1, comma2);
    const char* p = comma2 + 1;
    while (p < end) {
        // The colon is looked for only inside the current item. In "a:b0,junk,b:b1" the middle
        // item has none, so reading stops there: the a entry is kept and the b entry is never
        // reached.
        const char* itemEnd = static_cast<const char*>(std::memchr(p, ',', size_t(end - p)));
        if (itemEnd == nullptr) itemEnd = end;
        const char* colon = static_cast<const char*>(std::memchr(p, ':', size_t(itemEnd - p)));
        if (colon == nullptr) break; // the items end here (also the empty one after a final comma)
        const char* value = colon + 1;
        const size_t keyLength = size_t(colon - p), valueLength = size_t(itemEnd - value);
        if (MappingValueIs(p, keyLength, "platform")) {
            // A name outside these three, "Windows" included, gives 0, the same value a line
            // without a platform item keeps.
            m->platform = MappingValueIs(value, valueLength, "mac os x") ? 1
                          : MappingValueIs(value, valueLength, "linux")  ? 6
                          : MappingValueIs(value, valueLength, "android") ? 4
                                                                          : 0;
        } else {
            // Unknown keys and refused values are skipped without failing the line. When a key is
            // repeated, the last accepted value stands.
            const int32_t input = MappingKeyIndex(p, keyLength);
            if (input >= 0 && valueLength > 0) MappingParseValue(value, valueLength, m->entries[input]);
        }
        p = itemEnd + 1;
    }
    return m;
}

int32_t GamepadMapping_ParseText(const char* text, size_t length)
{
    if (text == nullptr) return 0;
    int32_t added = 0;
    const char* p = text;
    const char* end = text + length;
    while (p < end) {
        while (p < end && (*p == '\r' || *p == '\n')) ++p;
        // Line ends are skipped as a run, so "\r\n" and blank lines produce no empty mappings.
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n') ++lineEnd;
        // The length test comes first because p may already be at the end, where it must not be
        // read. A line that fails to parse is reported and the next one is still tried.
        if (lineEnd > p && *p != '#') {
            if (auto m = GamepadMapping_Parse(p, size_t(lineEnd - p))) {
                MappingPushToDb(std::move(m));
                ++added;
            }
        }
        p = lineEnd;
    }
    return added;
}

bool GamepadMapping_AddText(const char* text)
{
    if (text == nullptr) return false;
    auto m = GamepadMapping_Parse(text, std::strlen(text));
    if (!m) return false;
    MappingPushToDb(std::move(m));
    return true;
}

int32_t GamepadMapping_LoadFile(const char* name)
{
    if (name == nullptr) return 0;
    SandboxBlock bytes;
    size_t size = 0;
    if (!Sandbox_ReadFile(name, bytes, &size)) return 0;
    // The size is passed along, so the file's bytes need no terminator.
    return GamepadMapping_ParseText(static_cast<const char*>(bytes.get()), size);
}

void GamepadMapping_GuidText(const uint8_t guid[16], char out[33])
{
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // The high half of the byte comes first: 0x5e is written as "5e".
        out[2 * i] = kHex[guid[i] >> 4];
        out[2 * i + 1] = kHex[guid[i] & 15];
    }
    out[32] = '\0';
}

const GamepadMapping* GamepadMapping_Find(const uint8_t guid[16])
{
    char text[33];
    GamepadMapping_GuidText(guid, text);
    for (auto it = s_mappingDb.rbegin(); it != s_mappingDb.rend(); ++it) {
        const GamepadMapping& m = **it;
        // Mappings for other platforms stay in the list and appear in its text form, but are never
        // chosen for a device.
        if (m.platform == kMappingPlatformHere && m.guidText.size() == 32 && strcasecmp(m.guidText.c_str(), text) == 0)
            return &m;
    }
    return nullptr;
}

std::string GamepadMapping::ToString() const
{
    std::string s = guidText + "," + name + ",platform:";
    s += platform == 1 ? "Mac OS X" : platform == 4 ? "android" : platform == 6 ? "linux" : "Windows";
    s += ',';
    for (int32_t i = 0; i < kMappingInputs; ++i) {
        const GamepadMappingEntry& e = entries[i];
        if (e.kind == MAP_NONE) continue;
        s += kMappingKeys[i];
        s += ':';
        s += e.kind == MAP_AXIS ? 'a' : e.kind == MAP_BUTTON ? 'b' : 'h';
        s += std::to_string(e.index);
        if (e.kind == MAP_HAT) {
            s += '.';
            s += std::to_string(e.hatMask);
        }
        s += ',';
    }
    return s;
}

std::string GamepadMapping_DatabaseText()
{
    std::string s;
    // Newest first, while ParseText makes its last line the newest. Feeding this text back
    // therefore reverses which of two mappings with the same GUID wins.
    for (auto it = s_mappingDb.rbegin(); it != s_mappingDb.rend(); ++it) s += (*it)->ToString() + "\n";
    return s;
}

int32_t GamepadMapping_DatabaseCount() { return static_cast<int32_t>(s_mappingDb.size()); }

void GamepadMapping_ClearDatabase() { s_mappingDb.clear(); }

void GamepadMapping_LoadDefaults()
{
    // Loaded from weakest to strongest: a file entry hides a system one with the same GUID, and
    // the environment variable hides both. A missing file adds nothing and loading goes on.
    std::string system = Platform_Backend().BuiltinGamepadMappings();
    std::string normalised;
    normalised.reserve(system.size());
    size_t at = 0;
    while (at < system.size()) {
        size_t nl = system.find('\n', at);
        // The last line may lack its newline; it then runs to the end of the text, and the step
        // past it ends the loop.
        if (nl == std::string::npos) nl = system.size();
        std::string line = system.substr(at, nl - at);
        MappingNormaliseSystemGuid(line);
        normalised += line;
        normalised += '\n';
        at = nl + 1;
    }
    GamepadMapping_ParseText(normalised.data(), normalised.size());
    GamepadMapping_LoadFile("gamecontrollerdb.txt");
    if (const auto env = Platform_GetEnv("SDL_GAMECONTROLLERCONFIG")) GamepadMapping_AddText(env->c_str());
}

namespace {
void MappingMarkKind(const GamepadMapping& m, int32_t kind, uint8_t* flags, int32_t length)
{
    if (flags == nullptr || length <= 0) return;
    // Cleared first, so the caller need not prepare the array, and an index named by several
    // entries is simply marked once.
    std::memset(flags, 0, size_t(length));
    for (const GamepadMappingEntry& e : m.entries)
        if (e.kind == kind && e.index >= 0 && e.index < length) flags[e.index] = 1;
}
} // namespace

void GamepadMapping_MarkAxes(const GamepadMapping& m, uint8_t* flags, int32_t length) { MappingMarkKind(m, MAP_AXIS, flags, length); }
void GamepadMapping_MarkButtons(const GamepadMapping& m, uint8_t* flags, int32_t length)
{
    MappingMarkKind(m, MAP_BUTTON, flags, length);
}

float getMappedPadValueForMappingInput(const GamepadMapping& m, int32_t input, const float* axes, int32_t axisCount,
                                       const float* buttons, int32_t buttonCount, const int32_t* hats,
                                       int32_t hatCount)
{
    if (input < 0 || input >= kMappingInputs) return 0.0f;
    int32_t candidates[3] = {input, -1, -1};
    int32_t count = 1;
    // A stick axis may be mapped as a whole or as two halves, so the halves are tried before the
    // full entry. With "+leftx:+a0,-leftx:-a0" and a raw value of -0.6, the positive half is
    // passed over and the negative half gives d = 0.6, hence -0.6.
    if (input == 16 || input == 19 || input == 22 || input == 25) {
        candidates[0] = input + 1; // the positive half, the negative half, then the full axis
        candidates[1] = input + 2;
        candidates[2] = input;
        count = 3;
    }
    for (int32_t c = 0; c < count; ++c) {
        const int32_t in = candidates[c];
        const GamepadMappingEntry& e = m.entries[in];
        float low = 0.0f, high = 1.0f;
        // The output range depends on the input, not on its source: a full axis runs from -1 to 1,
        // a negative half from 0 to -1, everything else from 0 to 1.
        if (in == 16 || in == 19 || in == 22 || in == 25) low = -1.0f;
        else if (in == 18 || in == 21 || in == 24 || in == 27) high = -1.0f;
        float d = 0.0f;
        switch (e.kind) {
        case MAP_NONE: continue;
        case MAP_AXIS:
            if (e.index >= 0 && e.index < axisCount && axes != nullptr) {
                const float v = axes[e.index];
                // An unsigned raw axis is taken to rest at -1. A trigger mapped to one reads 0 at
                // -1, 0.5 at 0 and 1 at 1.
                float rest = -1.0f, endv = 1.0f;
                if (e.flags & MAP_POSITIVE) {
                    // A reading on the other side of zero does not belong to this half, so the
                    // next candidate is tried.
                    if (v < 0.0f) continue;
                    rest = 0.0f;
                } else if (e.flags & MAP_NEGATIVE) {
                    if (v > 0.0f) continue;
                    rest = 0.0f;
                    endv = -1.0f;
                }
                if (e.flags & MAP_INVERTED) std::swap(rest, endv);
                // The divisor is 1 or 2 in size, with either sign, and never zero. For a full axis
                // mapped as "a1~", a raw 0.25 gives (0.25 - 1) / -2 = 0.375, which becomes -0.25.
                d = (v - rest) / (endv - rest);
            }
            break;
        case MAP_BUTTON:
            d = e.index >= 0 && e.index < buttonCount && buttons != nullptr ? buttons[e.index] : 0.0f;
            break;
        case MAP_HAT:
            // One shared bit is enough, so a hat held diagonally at 3 satisfies both mask 1 and
            // mask 2.
            d = e.index >= 0 && e.index < hatCount && hats != nullptr && (hats[e.index] & e.hatMask) != 0 ? 1.0f : 0.0f;
            break;
        default:
            g_DebugConsole.Output("Unhandled pEntry->type (%d) in getMappedPadValueForMappingInput()\n", e.kind);
            continue;
        }
        return MappingLerp(low, high, d);
    }
    // Reached when no candidate has a usable entry, so an unmapped input reads as 0.
    return 0.0f;
}
