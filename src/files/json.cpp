// JSON conversion (files/json.h says what it keeps): script values and ds
// maps and lists to and from JSON text, straight or through json-c's tree.
//
// Sections:
// - conversion state, filters, references and atoms
// - values to json-c's tree (RValueToJSON's parts)
// - text written straight from values (JsonTextWriter)
// - marker strings and plain JSON read straight into values
//   (JsonDirectReader)
// - values to and from json-c's tree, text to values (JSONTextToRValue)
// - ds maps and lists (MapToJSONText, JSONTextToMap)
// - the builtins (json_stringify, json_parse, json_encode, json_decode)
// - secure map files
// - entry points and registration
#include "files/json.h"

#include <json-c/json.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "builtins/argpad.h"
#include "builtins/asset_service.h"
#include "builtins/base64.h"
#include "builtins/ds_list.h"
#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "builtins/sandbox.h"
#include "builtins/type.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/graphics_service.h"
#include "core/hash_map.h"
#include "core/ibuffer.h"
#include "core/memory.h"
#include "core/method.h"
#include "core/object.h"
#include "core/property.h"
#include "core/utf8.h"
#include "core/value.h"
#include "core/value_text.h"
#include "core/variable.h"
#include "files/buffer_table.h"
#include "platform/system_info.h"
#include "runner/game_options.h"
#include "world/instance.h"
#include "world/particle_service.h"
#include "world/room_list.h"


namespace
{

// ---- conversion state, filters, references and atoms --------------------------------------------

// Conversion state of the running builtin (restored on return).
const RValue* s_stringifyFilter = nullptr;
const RValue* s_parseFilter = nullptr;
bool s_noMarkers = false;
std::vector<const void*> s_converting; // containers being written (cycles give null)
int32_t s_depth = 0;

struct JsonStateScope {
    const RValue* stringify = s_stringifyFilter;
    const RValue* parse = s_parseFilter;
    bool noMarkers = s_noMarkers;
    ~JsonStateScope()
    {
        s_stringifyFilter = stringify;
        s_parseFilter = parse;
        s_noMarkers = noMarkers;
    }
};

// Enters a container; false when it is already being written or too deep.
struct JsonGuard {
    const void* key;
    bool entered = false;
    explicit JsonGuard(const void* k) : key(k)
    {
        if (s_depth >= kJsonMaxDepth) return;
        for (const void* p : s_converting)
            if (p == k) return;
        s_converting.push_back(k);
        ++s_depth;
        entered = true;
    }
    ~JsonGuard()
    {
        if (!entered) return;
        s_converting.pop_back();
        --s_depth;
    }
};

struct JsonHeld {
    RValue v;
    JsonHeld() { v.flags = 0; RValue_InitUndefined(&v); }
    ~JsonHeld() { RValue_FreeIfRef(&v); }
    JsonHeld(const JsonHeld&) = delete;
    JsonHeld& operator=(const JsonHeld&) = delete;
};

void JsonCallFilter(const RValue* filter, const char* key, RValue* value)
{
    JsonHeld args[2];
    RValue_InitString(&args[0].v, key ? key : "");
    RValue_CopyConstruct(&args[1].v, value);
    JsonHeld out;
    const RValue* bound = filter;
    VVObjectBase* self = GC_GlobalObject();
    Method_CallSelf(self, &out.v, bound, 2, &args[0].v);
    RValue_Assign(value, &out.v);
}

std::string JsonRefMarker(const RValue* value)
{
    const uint32_t tag = RValue_RefTag(value);
    const int32_t index = RValue_RefIndex(value);
    std::string text = std::string("@ref ") + RefKind_Name(tag);
    const uint32_t family = tag & 0xFF000000u;
    if (family == 0x01000000u) {
        const char* name = AssetService_Get().name(tag, index);
        text += std::string("(") + (name ? name : "-1") + ")";
    } else if (family == 0x02000000u || family == 0x04000000u || family == 0x08000000u) {
        text += "(" + std::to_string(index) + ")";
    }
    return text;
}

// What a value that holds no members or elements is written as.
struct JsonAtom {
    enum Kind { Null, Bool, Int, Double, Text } kind = Null;
    int64_t i = 0;
    double d = 0;
    const char* text = nullptr; // the value's own text, a literal or scratch
    char scratch[48];
    std::string ref;
};

// False for containers (arrays, structs, marked maps and lists), which the
// caller walks; otherwise fills atom.
bool JsonAtomOf(const RValue* value, JsonAtom* atom)
{
    if (value->kind & (DS_MARK_MAP | DS_MARK_LIST)) return false;
    switch (RValue_Kind(value)) {
    case RV_NUMBER: {
        const double d = value->val;
        atom->kind = JsonAtom::Text;
        if (std::isnan(d)) atom->text = "@@nan$$";
        else if (std::isinf(d)) atom->text = d > 0 ? "@@infinity$$" : "@@-infinity$$";
        else atom->kind = JsonAtom::Double, atom->d = d;
        return true;
    }
    case RV_STRING: {
        const char* t = RValue_GetText(value);
        atom->kind = JsonAtom::Text;
        atom->text = t ? t : "";
        return true;
    }
    case RV_ARRAY:
    case RV_OBJECT:
        return false;
    case RV_PTR:
        if (value->ptr) {
            std::snprintf(atom->scratch, sizeof atom->scratch, "%p", value->ptr);
            atom->kind = JsonAtom::Text;
            atom->text = atom->scratch;
        }
        return true;
    case RV_INT32:
        atom->kind = JsonAtom::Int;
        atom->i = value->v32;
        return true;
    case RV_INT64: {
        const int64_t i = value->v64;
        const double d = static_cast<double>(i);
        if (i >= -2147483647LL && i <= 2147483646LL) {
            atom->kind = JsonAtom::Int;
            atom->i = i;
        } else if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && static_cast<int64_t>(d) == i) {
            atom->kind = JsonAtom::Double;
            atom->d = d;
        } else {
            std::snprintf(atom->scratch, sizeof atom->scratch, "@i64@%" PRIx64 "$i64$", static_cast<uint64_t>(i));
            atom->kind = JsonAtom::Text;
            atom->text = atom->scratch;
        }
        return true;
    }
    case RV_BOOL:
        atom->kind = JsonAtom::Bool;
        atom->i = value->val != 0;
        return true;
    case RV_REF:
        atom->ref = JsonRefMarker(value);
        atom->kind = JsonAtom::Text;
        atom->text = atom->ref.c_str();
        return true;
    default:
        return true;
    }
}

// The list a marked value names, or null.
CDS_List* JsonMarkedList(const RValue* value)
{
    const int32_t index = RValue_AsInt32(value);
    DSSlotTable* t = DS_Table(DS_KIND_LIST);
    return index >= 0 && index < t->length ? static_cast<CDS_List*>(t->slots[index]) : nullptr;
}

// Calls visit(id, name) for each member a struct writes, in the member
// tables' order: the struct's own, then each prototype's; set, not callable,
// not a hidden slot, and the first of its id.
template <typename Visit>
void JsonForEachMember(VVObjectBase* o, Visit&& visit)
{
    // Ids of the levels walked so far (an id is unique within one level); most
    // structs' chains hold few, so they start on the stack.
    int32_t local[32];
    std::vector<int32_t> spilled;
    int32_t* written = local;
    size_t count = 0;
    int32_t levels = 0;
    for (VVObjectBase* p = o; p && levels < JS_MAX_CHAIN; p = p->prototype, ++levels) {
        const size_t before = count;
        const bool more = p->prototype && p->prototype != p;
        for (int32_t position = 0; position < p->MemberPositions(); ++position) {
            int32_t id;
            const RValue* cell = p->MemberAt(position, &id);
            if (!cell || RValue_Kind(cell) == RV_UNSET || Method_IsCallable(cell) || JS_IsHiddenSlot(id)) continue;
            if (std::find(written, written + before, id) != written + before) continue;
            if (more) {
                if (count == std::size(local)) spilled.assign(local, local + count);
                if (count >= std::size(local)) {
                    spilled.push_back(id);
                    written = spilled.data();
                } else {
                    local[count] = id;
                }
                ++count;
            }
            const char* name = Code_Variable_GetName(id);
            visit(id, name ? name : "");
        }
        if (!more) break;
    }
}

// The text of a ds_map key.
std::string JsonMapKey(const RValue* key)
{
    if (RValue_Kind(key) == RV_STRING) return RValue_GetText(key) ? RValue_GetText(key) : "";
    ValueText text(key);
    return text.Text();
}

// ---- values to json-c's tree --------------------------------------------------------------------

json_object* JsonMapToJSON(CDS_Map* map);

json_object* JsonListToJSON(CDS_List* list)
{
    JsonGuard guard(list);
    if (!guard.entered) return nullptr;
    json_object* arr = json_object_new_array();
    for (int32_t i = 0; i < list->Size(); ++i) {
        const std::string key = std::to_string(i);
        json_object_array_add(arr, RValueToJSON(key.c_str(), list->GetItem(i)));
    }
    return arr;
}

json_object* JsonStructToJSON(VVObjectBase* o)
{
    JsonGuard guard(o);
    if (!guard.entered) return nullptr;
    json_object* obj = json_object_new_object();
    JsonForEachMember(o, [&](int32_t id, const char* name) {
        JsonHeld member;
        Variable_GetFromObject(o, id, ARRAY_INDEX_NONE, &member.v, false, false);
        json_object_object_add(obj, name, RValueToJSON(name, &member.v));
    });
    return obj;
}

json_object* JsonValueToJSON(const RValue* value)
{
    JsonAtom atom;
    if (JsonAtomOf(value, &atom)) {
        switch (atom.kind) {
        case JsonAtom::Null: return nullptr;
        case JsonAtom::Bool: return json_object_new_boolean(atom.i != 0);
        case JsonAtom::Int: return json_object_new_int64(atom.i);
        case JsonAtom::Double: return json_object_new_double(atom.d);
        case JsonAtom::Text: return json_object_new_string(atom.text);
        }
    }
    if (value->kind & DS_MARK_MAP) {
        CDS_Map* map = DS_GetMap(RValue_AsInt32(value));
        return map ? JsonMapToJSON(map) : nullptr;
    }
    if (value->kind & DS_MARK_LIST) {
        CDS_List* list = JsonMarkedList(value);
        return list ? JsonListToJSON(list) : nullptr;
    }
    if (RValue_Kind(value) == RV_OBJECT) return value->obj ? JsonStructToJSON(value->obj) : nullptr;
    const ArrayRecord* r = value->arr;
    JsonGuard guard(r);
    if (!guard.entered || !r) return nullptr;
    json_object* arr = json_object_new_array();
    for (int32_t i = 0; i < r->length; ++i) {
        const std::string key = std::to_string(i);
        json_object_array_add(arr, RValueToJSON(key.c_str(), r->items + i));
    }
    return arr;
}

json_object* JsonMapToJSON(CDS_Map* map)
{
    JsonGuard guard(map);
    if (!guard.entered) return nullptr;
    json_object* obj = json_object_new_object();
    map->ForEach([&](DSMapNode* n) {
        const std::string key = JsonMapKey(&n->key);
        json_object_object_add(obj, key.c_str(), RValueToJSON(key.c_str(), &n->value));
    });
    return obj;
}

// ---- text written straight from values ----------------------------------------------------------

// Text grown geometrically in one memory-manager block, handed to a string
// value without a copy. Growth past what memory can provide (or a string's
// length limit) fails the text, and writing stops.
class JsonText {
public:
    JsonText() = default;
    ~JsonText() { MEM_FREE(m_data); }
    JsonText(const JsonText&) = delete;
    JsonText& operator=(const JsonText&) = delete;

    bool Failed() const { return m_failed; }
    void MarkFailed() { m_failed = true; }
    void Append(const char* bytes, size_t n)
    {
        if (n > m_cap - m_size && !Grow(n)) return;
        std::memcpy(m_data + m_size, bytes, n);
        m_size += n;
    }
    void Append(char c) { Append(&c, 1); }
    void Append(const char* text) { Append(text, std::strlen(text)); }
    void Blanks(size_t n)
    {
        if (n > m_cap - m_size && !Grow(n)) return;
        std::memset(m_data + m_size, ' ', n);
        m_size += n;
    }
    // The text as a new string value.
    void MoveInto(RValue* result)
    {
        if (m_failed || !m_data) return RValue_SetString(result, "");
        m_data[m_size] = 0;
        RefString* s = RefString_Adopt(m_data, static_cast<uint32_t>(m_size));
        m_data = nullptr;
        RValue_FreeIfRef(result);
        result->flags = 0;
        result->kind = RV_STRING;
        result->str = s;
    }
    std::string ToString() const { return m_failed ? std::string() : std::string(m_data ? m_data : "", m_size); }

private:
    static constexpr size_t kMaxText = INT32_MAX - 1; // a string's length limit

    [[gnu::noinline]] bool Grow(size_t n)
    {
        const size_t need = m_size + n;
        if (m_failed || n > kMaxText || need > kMaxText) return Fail();
        size_t cap = std::max<size_t>(m_cap * 2, 256);
        cap = std::min(std::max(cap, need), kMaxText);
        if (!MemoryManager::CanProvide(cap + 1)) return Fail();
        // Grown where it lies when the heap has room after it (no copy); + 1: the terminator.
        auto* bigger = static_cast<char*>(MEM_REALLOC_RAW(m_data, cap + 1));
        if (!bigger) return Fail();
        MemoryManager::Prefault(bigger + m_size, cap - m_size); // a large text fills most of it: mapped in one go
        m_data = bigger;
        m_cap = cap;
        return true;
    }
    bool Fail()
    {
        m_failed = true;
        return false;
    }

    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_cap = 0; // bytes of text the block holds (one more for the terminator)
    bool m_failed = false;
};

constexpr auto kJsonEscaped = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 32; ++c) t[c] = true;
    t['"'] = t['\\'] = t['/'] = true;
    return t;
}();

// "%.17g" of d followed by ".0" (it shows no point) when d is a multiple of
// 2^-k for k at most 10 below 10^15 (the numbers scripts mostly hold): its
// decimal digits are then exact and at most 17 significant, and %g shows them
// in full, fixed (the exponent lies in [-4, 17)). Writes them at out and
// returns their end; null for any other number, which the library formats.
char* JsonShortDyadic(double d, char* out)
{
    if (!(std::fabs(d) < 1e15)) return nullptr; // NaN too
    double scaled = d;
    int k = 0;
    while (static_cast<double>(static_cast<int64_t>(scaled)) != scaled) {
        if (++k > 10) return nullptr;
        scaled *= 2; // exact
    }
    const int64_t n = static_cast<int64_t>(scaled);
    if (n == 0) { // 0 or -0: "0" or "-0"
        if (std::signbit(d)) *out++ = '-';
        std::memcpy(out, "0.0", 3);
        return out + 3;
    }
    // |d| = N / 10^k with N = |n| 5^k; N's last digit is not 0 when k > 0.
    uint64_t big = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    for (int i = 0; i < k; ++i) {
        if (big > UINT64_MAX / 5) return nullptr;
        big *= 5;
    }
    char digits[24];
    const int length = static_cast<int>(std::to_chars(digits, digits + sizeof digits, big).ptr - digits);
    if (k > 0 && length > 17) return nullptr; // more significant digits than %.17g keeps
    if (n < 0) *out++ = '-';
    const int whole = length - k; // digits before the point (none: "0.")
    if (whole <= 0) {
        *out++ = '0';
    } else {
        std::memcpy(out, digits, static_cast<size_t>(whole));
        out += whole;
    }
    *out++ = '.';
    if (k == 0) {
        *out++ = '0';
        return out;
    }
    for (int i = whole; i < 0; ++i) *out++ = '0';
    const int from = whole > 0 ? whole : 0;
    std::memcpy(out, digits + from, static_cast<size_t>(length - from));
    return out + (length - from);
}

// Writes values straight to JSON text, byte for byte as json-c prints the
// tree RValueToJSON makes of them: plain, or pretty (two blanks per level).
class JsonTextWriter {
public:
    JsonTextWriter(JsonText* out, bool pretty) : m_out(*out), m_pretty(pretty) {}

    // key: the member name; null for an element, whose key is its index.
    void Value(const char* key, int32_t index, const RValue* value, int level)
    {
        if (m_out.Failed()) return;
        if (s_stringifyFilter && Method_IsCallable(s_stringifyFilter)) {
            char digits[16];
            if (!key) {
                *std::to_chars(digits, digits + sizeof digits - 1, index).ptr = 0;
                key = digits;
            }
            JsonHeld copy;
            RValue_CopyConstruct(&copy.v, value);
            JsonCallFilter(s_stringifyFilter, key, &copy.v);
            return Unfiltered(&copy.v, level);
        }
        Unfiltered(value, level);
    }

    // Entries whose key texts repeat keep the first one's place and the last
    // one's value, so each value is written apart first.
    void Map(CDS_Map* map, int level)
    {
        JsonGuard guard(map);
        if (!guard.entered) return m_out.Append("null", 4);
        std::vector<std::pair<std::string, std::string>> entries;
        std::unordered_map<std::string, size_t> where;
        map->ForEach([&](DSMapNode* n) {
            std::string key = JsonMapKey(&n->key);
            JsonText text;
            JsonTextWriter(&text, m_pretty).Value(key.c_str(), 0, &n->value, level + 1);
            if (text.Failed()) m_out.MarkFailed();
            const auto [at, fresh] = where.emplace(key, entries.size());
            if (fresh) entries.emplace_back(std::move(key), text.ToString());
            else entries[at->second].second = text.ToString();
        });
        m_out.Append('{');
        for (size_t i = 0; i < entries.size() && !m_out.Failed(); ++i) {
            MemberStart(i == 0, entries[i].first.c_str(), level);
            m_out.Append(entries[i].second.data(), entries[i].second.size());
        }
        MembersEnd(level);
    }

private:
    void Unfiltered(const RValue* value, int level)
    {
        JsonAtom atom;
        if (JsonAtomOf(value, &atom)) return Atom(atom);
        if (value->kind & DS_MARK_MAP) {
            CDS_Map* map = DS_GetMap(RValue_AsInt32(value));
            return map ? Map(map, level) : m_out.Append("null", 4);
        }
        if (value->kind & DS_MARK_LIST) {
            CDS_List* list = JsonMarkedList(value);
            JsonGuard guard(list);
            if (!list || !guard.entered) return m_out.Append("null", 4);
            return Elements(list->Size(), level, [&](int32_t i) { return list->GetItem(i); });
        }
        if (RValue_Kind(value) == RV_OBJECT) return value->obj ? Struct(value->obj, level) : m_out.Append("null", 4);
        const ArrayRecord* r = value->arr;
        JsonGuard guard(r);
        if (!r || !guard.entered) return m_out.Append("null", 4);
        Elements(r->length, level, [&](int32_t i) { return r->items + i; });
    }

    void Atom(const JsonAtom& atom)
    {
        char digits[64];
        switch (atom.kind) {
        case JsonAtom::Null: return m_out.Append("null", 4);
        case JsonAtom::Bool: return atom.i ? m_out.Append("true", 4) : m_out.Append("false", 5);
        case JsonAtom::Int: return m_out.Append(digits, std::to_chars(digits, digits + sizeof digits, atom.i).ptr - digits);
        case JsonAtom::Double: {
            // "%.17g", with ".0" when that shows neither a point nor an exponent.
            if (char* end = JsonShortDyadic(atom.d, digits)) return m_out.Append(digits, end - digits);
            char* end = std::to_chars(digits, digits + sizeof digits - 2, atom.d, std::chars_format::general, 17).ptr;
            if (!std::memchr(digits, '.', end - digits) && !std::memchr(digits, 'e', end - digits)) {
                *end++ = '.';
                *end++ = '0';
            }
            return m_out.Append(digits, end - digits);
        }
        case JsonAtom::Text: return Quoted(atom.text);
        }
    }

    void Quoted(const char* text)
    {
        m_out.Append('"');
        const char* run = text;
        for (const char* p = text;; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (!kJsonEscaped[c]) continue;
            m_out.Append(run, p - run);
            if (c == 0) break;
            run = p + 1;
            switch (c) {
            case '\b': m_out.Append("\\b", 2); break;
            case '\t': m_out.Append("\\t", 2); break;
            case '\n': m_out.Append("\\n", 2); break;
            case '\f': m_out.Append("\\f", 2); break;
            case '\r': m_out.Append("\\r", 2); break;
            case '"': m_out.Append("\\\"", 2); break;
            case '\\': m_out.Append("\\\\", 2); break;
            case '/': m_out.Append("\\/", 2); break;
            default: {
                const char hex[] = {'\\', 'u', '0', '0', "0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 15]};
                m_out.Append(hex, sizeof hex);
            }
            }
        }
        m_out.Append('"');
    }

    void Indent(int level)
    {
        if (m_pretty) m_out.Blanks(static_cast<size_t>(level) * 2);
    }

    template <typename Item>
    void Elements(int32_t count, int level, Item&& item)
    {
        m_out.Append('[');
        if (m_pretty) m_out.Append('\n');
        for (int32_t i = 0; i < count && !m_out.Failed(); ++i) {
            if (i) m_out.Append(m_pretty ? ",\n" : ",", m_pretty ? 2 : 1);
            Indent(level + 1);
            Value(nullptr, i, item(i), level + 1);
        }
        if (m_pretty) {
            if (count > 0) m_out.Append('\n');
            Indent(level);
        }
        m_out.Append(']');
    }

    // A member's name and the start of its value.
    void MemberStart(bool first, const char* name, int level)
    {
        if (!first) m_out.Append(',');
        if (m_pretty) m_out.Append('\n');
        Indent(level + 1);
        Quoted(name);
        m_out.Append(':');
    }

    void MembersEnd(int level)
    {
        if (m_pretty) {
            m_out.Append('\n');
            Indent(level);
        }
        m_out.Append('}');
    }

    void Struct(VVObjectBase* o, int level)
    {
        JsonGuard guard(o);
        if (!guard.entered) return m_out.Append("null", 4);
        m_out.Append('{');
        bool any = false;
        JsonForEachMember(o, [&](int32_t id, const char* name) {
            if (m_out.Failed()) return;
            JsonHeld member;
            Variable_GetFromObject(o, id, ARRAY_INDEX_NONE, &member.v, false, false);
            MemberStart(!any, name, level);
            any = true;
            Value(name, 0, &member.v, level + 1);
        });
        MembersEnd(level);
    }

    JsonText& m_out;
    bool m_pretty;
};

// ---- marker strings and plain JSON read straight into values ------------------------------------

// Whether the data structure, instance or handle a reference marker names is
// there now: a freed one is not. Kinds whose owners answer only how many they
// handed out count every index handed out.
bool JsonRefExists(uint32_t tag, int32_t index)
{
    if ((tag & 0xFF000000u) == 0x02000000u) {
        for (int32_t kind = DS_KIND_MAP; kind <= DS_KIND_PRIORITY; ++kind) {
            if (DS_KindTag(kind) != tag) continue;
            DsLock lock;
            const DSSlotTable* t = DS_Table(kind);
            return index < t->length && t->slots[index] != nullptr;
        }
        return false;
    }
    switch (tag) {
    case REFKIND_INSTANCE: return Instance_FindById(index) != nullptr;
    case REFKIND_BUFFER: return GetIBuffer(index) != nullptr;
    case REFKIND_LAYER: return Layer_Exists(index);
    case REFKIND_SURFACE: return GraphicsService_Get().surfaceExists(index);
    case 0x8000002: /* vertex buffer */ return GraphicsService_Get().vertexBufferExists(index);
    case 0x8000003: /* vertex format */ return GraphicsService_Get().vertexFormatExists(index);
    case REFKIND_PARTICLE_SYSTEM: return ParticleService_Get().systemExists(index);
    case REFKIND_PARTICLE_TYPE: return ParticleService_Get().typeExists(index);
    default: return RefKind_IsValidIndex(tag, index);
    }
}

// The value a marker string stands for (or the plain string); markers off: always plain.
void JsonStringValue(const char* text, size_t len, RValue* result, bool markers)
{
    if (!markers || len == 0 || text[0] != '@') return RValue_InitString(result, text); // no marker: no copy to look
    const std::string s(text, len);
    if (markers && !s.empty() && s[0] == '@') {
        if (s == "@@nan$$") return RValue_InitReal(result, NAN);
        if (s == "@@infinity$$") return RValue_InitReal(result, INFINITY);
        if (s == "@@-infinity$$") return RValue_InitReal(result, -INFINITY);
        if (s.size() > 10 && s.rfind("@i64@", 0) == 0 && s.compare(s.size() - 5, 5, "$i64$") == 0) {
            const std::string hex = s.substr(5, s.size() - 10);
            if (!hex.empty() && hex.size() <= 16 && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
                return RValue_InitInt64(result, static_cast<int64_t>(std::strtoull(hex.c_str(), nullptr, 16)));
        }
        if (s.rfind("@ref ", 0) == 0) {
            RValue_InitUndefined(result);
            const size_t open = s.find('(', 5);
            if (open == std::string::npos) return;
            const size_t close = s.find(')', open);
            const std::string kind = s.substr(5, open - 5);
            const std::string inner = s.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
            const int64_t tag = RefKind_FromName(kind.c_str());
            if (tag < 0) return;
            const uint32_t t = static_cast<uint32_t>(tag);
            const uint32_t family = t & 0xFF000000u;
            if (family == 0x01000000u) {
                const int32_t idx = AssetService_Get().find(t, inner.c_str());
                return RValue_InitRefTag(result, t, idx);
            }
            if (family != 0x02000000u && family != 0x04000000u && family != 0x08000000u) return;
            char* end = nullptr;
            const long long idx = std::strtoll(inner.c_str(), &end, 10);
            if (end == inner.c_str() || idx < 0 || idx > INT32_MAX) return;
            if (JsonRefExists(t, static_cast<int32_t>(idx))) RValue_InitRefTag(result, t, static_cast<int32_t>(idx));
            return;
        }
    }
    RValue_InitString(result, s.c_str());
}

// Plain JSON read straight into values, without json-c's tree. It reads only
// what it can read exactly as json-c and the conversion above would; at
// anything else (json-c's lenient forms, every refusal, lone surrogates,
// \u0000, integers past 18 digits, numbers out of range, repeated keys,
// nesting past kDirectDepth, text after the value) it gives up, and the caller reads the
// text through json-c, which decides those cases and words their errors.
// As structs and arrays (json_parse), or with dataStructures as json_decode's
// conversion makes them: objects marked ds_maps, arrays marked ds_lists, made
// in the same order (so they get the same slots), booleans and integers as
// reals (integers clamped to int32 as json-c answers them); the caller holds
// DsMutex and destroys what a reader that gave up made (DS_DestroyMarked).
// A new map or list in the next slot of its table, out its marked index
// (json_decode's containers; the caller holds DsMutex).
template <typename T> T* JsonNewMarked(RValue* out)
{
    constexpr bool kMap = std::is_same_v<T, CDS_Map>;
    auto* made = new T();
    const int32_t index = kMap ? DS_MapAllocSlot() : DS_ListAllocSlot();
    DS_Table(kMap ? DS_KIND_MAP : DS_KIND_LIST)->slots[index] = made;
    RValue_InitReal(out, index);
    out->kind |= kMap ? DS_MARK_MAP : DS_MARK_LIST;
    return made;
}

// A table of the bytes in `bytes` (the zero byte always among them).
constexpr std::array<bool, 256> JsonByteSet(std::string_view bytes)
{
    std::array<bool, 256> set{};
    for (const char b : bytes) set[static_cast<unsigned char>(b)] = true;
    set[0] = true;
    return set;
}
// Bytes that end a number, true/false/null or any other scalar's run.
constexpr std::array<bool, 256> kJsonEndsScalar = JsonByteSet(",]} \t\n\r:");
// Bytes that end a run of a quoted text's plain bytes.
constexpr std::array<bool, 256> kJsonEndsQuoted = JsonByteSet("\"\\");
// Bytes that end a run of plain text in quotes as the reader takes it
// (controls are refused there).
constexpr auto kJsonEndsPlainText = [] {
    std::array<bool, 256> set = JsonByteSet("\"\\");
    for (int c = 0; c < 0x20; ++c) set[static_cast<size_t>(c)] = true;
    return set;
}();
// Inside brackets, the bytes that count when finding a value's end.
constexpr std::array<bool, 256> kJsonCountedInside = JsonByteSet("\"[]{}");
inline bool JsonIn(const std::array<bool, 256>& set, char c)
{
    return set[static_cast<unsigned char>(c)];
}

class JsonDirectReader {
public:
    JsonDirectReader(const char* text, bool markers, bool dataStructures = false)
        : m_at(text), m_markers(markers), m_ds(dataStructures)
    {
    }
    JsonDirectReader(const JsonDirectReader&) = delete;
    JsonDirectReader& operator=(const JsonDirectReader&) = delete;

    // result is undefined; false: gave up (result may hold part of the value).
    bool Read(RValue* result)
    {
        SkipSpace();
        if (!Value(result, 0)) return false;
        SkipSpace();
        return *m_at == 0;
    }

private:
    static constexpr int kDirectDepth = 100; // below json-c's limit, which decides past it
    // json_decode reads as json-c's plain parse does: a value nested at its
    // tokener's default depth or deeper makes the text no JSON.
    static constexpr int kDecodeDepth = JSON_TOKENER_DEFAULT_DEPTH;

    void SkipSpace()
    {
        while (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t') ++m_at;
    }

    bool Literal(const char* word, size_t len)
    {
        if (std::strncmp(m_at, word, len) != 0) return false;
        m_at += len;
        return true;
    }

    bool Value(RValue* out, int depth)
    {
        if (m_ds && depth >= kDecodeDepth) return false;
        switch (*m_at) {
        case '{': return depth < kDirectDepth && (m_ds ? Map(out, depth + 1) : Struct(out, depth + 1));
        case '[': return depth < kDirectDepth && (m_ds ? List(out, depth + 1) : Array(out, depth + 1));
        case '"': return String(out);
        case 't': m_ds ? RValue_InitReal(out, 1) : RValue_InitBool(out, 1); return Literal("true", 4);
        case 'f': m_ds ? RValue_InitReal(out, 0) : RValue_InitBool(out, 0); return Literal("false", 5);
        case 'n': return Literal("null", 4); // undefined, as the conversion makes null
        default: return Number(out);
        }
    }

    // A value for a data structure, or (having destroyed what it made) false.
    bool DsValue(RValue* v, int depth)
    {
        RValue_SetUndefined(v);
        if (Value(v, depth)) return true;
        DS_DestroyMarked(v);
        return false;
    }

    // An object as a new marked ds_map (json_decode), its slot taken first.
    bool Map(RValue* out, int depth)
    {
        ++m_at;
        CDS_Map* map = JsonNewMarked<CDS_Map>(out);
        SkipSpace();
        if (*m_at == '}') return ++m_at, true;
        JsonHeld key, member;
        for (;;) {
            std::string_view name;
            if (*m_at != '"' || !Text(&name)) return false;
            RValue_FreeIfRef(&key.v);
            key.v.kind = RV_STRING;
            key.v.str = CopyText(name);
            SkipSpace();
            if (*m_at != ':') return false;
            ++m_at;
            SkipSpace();
            if (map->Find(&key.v)) return false; // a repeated key: json-c keeps the last, in the first's place
            if (!DsValue(&member.v, depth)) return false;
            map->AppendRaw(&key.v, &member.v);
            SkipSpace();
            if (*m_at == '}') return ++m_at, true;
            if (*m_at != ',') return false;
            ++m_at;
            SkipSpace();
        }
    }

    // An array as a new marked ds_list (json_decode), its elements in order.
    bool List(RValue* out, int depth)
    {
        ++m_at;
        CDS_List* list = JsonNewMarked<CDS_List>(out);
        SkipSpace();
        if (*m_at == ']') return ++m_at, true;
        JsonHeld element;
        for (;;) {
            if (!DsValue(&element.v, depth)) return false;
            list->Add(&element.v);
            SkipSpace();
            if (*m_at == ']') return ++m_at, true;
            if (*m_at != ',') return false;
            ++m_at;
            SkipSpace();
        }
    }

    static RefString* CopyText(std::string_view text)
    {
        const size_t len = text.size();
        auto* copy = static_cast<char*>(MEM_ALLOC_RAW(len + 1));
        std::memcpy(copy, text.data(), len);
        copy[len] = 0;
        return RefString_Adopt(copy, static_cast<uint32_t>(len));
    }

    bool Struct(RValue* out, int depth)
    {
        ++m_at;
        RValue_NewStruct(out);
        SkipSpace();
        if (*m_at == '}') return ++m_at, true;
        JsonHeld member;
        for (;;) {
            std::string_view key;
            if (*m_at != '"' || !Text(&key)) return false;
            const int32_t id = NameId(key);
            SkipSpace();
            if (*m_at != ':') return false;
            ++m_at;
            SkipSpace();
            // A repeated key: json-c converts only its last value, in the first
            // one's place; that order of conversion is left to json-c.
            if (out->obj->FindOwnMember(id)) return false;
            RValue_SetUndefined(&member.v);
            if (!Value(&member.v, depth)) return false;
            Variable_SetOnObject(out->obj, id, ARRAY_INDEX_NONE, &member.v);
            SkipSpace();
            if (*m_at == '}') return ++m_at, true;
            if (*m_at != ',') return false;
            ++m_at;
            SkipSpace();
        }
    }

    // The variable id of a member name. Names met before in this text (read
    // without escapes) are found again in a small table keyed by their bytes,
    // which point into the text: a document of many records repeats a few
    // names, and their lookup needs no copy with a zero byte.
    int32_t NameId(std::string_view name)
    {
        const bool inText = name.data() != m_text.data();
        uint32_t h = 2166136261u;
        for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        NameSeen& seen = m_names[(h * 0x9E3779B1u) >> (32 - kNamesSeenBits)];
        if (inText && seen.at && seen.length == name.size() && std::memcmp(seen.at, name.data(), name.size()) == 0)
            return seen.id;
        if (inText) m_text.assign(name); // the lookup needs its zero byte
        const int32_t id = Code_Variable_FindAlloc(m_text.c_str());
        if (inText) seen = NameSeen{name.data(), name.size(), id};
        return id;
    }

    // The end of the value at `at` (null at the end of the text): brackets are
    // only counted and scalars run to a delimiter; reading the value checks
    // it, and must end at the same place.
    static const char* ValueEnd(const char* at)
    {
        int open = 0;
        do {
            switch (*at) {
            case 0: return nullptr;
            case '"':
                for (++at;; at += 2) {
                    while (!JsonIn(kJsonEndsQuoted, *at)) ++at;
                    if (*at != '\\') break;
                    if (at[1] == 0) return nullptr;
                }
                if (*at == 0) return nullptr;
                ++at;
                break;
            case '[':
            case '{': ++open, ++at; break;
            case ']':
            case '}':
                if (open == 0) return at;
                --open, ++at;
                break;
            default:
                if (open > 0) {
                    // Inside brackets only quotes and brackets count.
                    for (++at; !JsonIn(kJsonCountedInside, *at);) ++at;
                    break;
                }
                while (!JsonIn(kJsonEndsScalar, *at)) ++at;
                return at;
            }
        } while (open > 0);
        return at;
    }

    // As the conversion of json-c's tree: the array is made first and its
    // elements from the last to the first, so values are allocated in the
    // same order (a struct's member order depends on the struct it reuses).
    bool Array(RValue* out, int depth)
    {
        ++m_at;
        const size_t base = m_bounds.size();
        SkipSpace();
        if (*m_at != ']') {
            for (;;) {
                const char* end = ValueEnd(m_at);
                if (!end) return false;
                m_bounds.push_back({m_at, end});
                m_at = end;
                SkipSpace();
                if (*m_at == ']') break;
                if (*m_at != ',') return false;
                ++m_at;
                SkipSpace();
            }
        }
        const char* after = m_at + 1;
        const int32_t n = static_cast<int32_t>(m_bounds.size() - base);
        RValue_NewArray(out, n);
        JsonHeld element;
        for (int32_t i = n - 1; i >= 0; --i) {
            const Bounds b = m_bounds[base + static_cast<size_t>(i)]; // a copy: nested arrays push more
            m_at = b.start;
            RValue_SetUndefined(&element.v);
            if (!Value(&element.v, depth) || m_at != b.end) return false;
            Array_SetElementInPlace(out, &element.v, nullptr, i);
        }
        m_bounds.resize(base);
        m_at = after;
        return true;
    }

    bool String(RValue* out)
    {
        std::string_view text;
        if (!Text(&text)) return false;
        if (m_markers && !text.empty() && text[0] == '@') {
            if (text.data() != m_text.data()) m_text.assign(text);
            JsonStringValue(m_text.c_str(), m_text.size(), out, true);
            return true;
        }
        out->kind = RV_STRING;
        out->str = CopyText(text);
        return true;
    }

    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // The four hex digits after "\u"; -1 when they are not.
    int Code(const char* at)
    {
        int code = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = HexDigit(at[i]);
            if (d < 0) return -1;
            code = code << 4 | d;
        }
        return code;
    }

    void PutUtf8(uint32_t c)
    {
        char bytes[4];
        char* end = bytes;
        UTF8_WriteChar(end, c);
        m_text.append(bytes, end);
    }

    // The quoted text at m_at (without a zero byte inside): the bytes in the
    // source when it has no escapes, else decoded into m_text.
    bool Text(std::string_view* text)
    {
        const char* at = ++m_at;
        while (!JsonIn(kJsonEndsPlainText, *at)) ++at;
        if (*at == '"') {
            *text = std::string_view(m_at, static_cast<size_t>(at - m_at));
            m_at = at + 1;
            return true;
        }
        m_text.clear();
        at = m_at;
        for (;;) {
            const char* run = at;
            while (!JsonIn(kJsonEndsPlainText, *at)) ++at;
            m_text.append(run, static_cast<size_t>(at - run));
            if (*at == '"') break;
            if (*at != '\\') return false; // a control byte or the end of the text
            const char e = at[1];
            at += 2;
            switch (e) {
            case '"': m_text += '"'; break;
            case '\\': m_text += '\\'; break;
            case '/': m_text += '/'; break;
            case 'b': m_text += '\b'; break;
            case 'f': m_text += '\f'; break;
            case 'n': m_text += '\n'; break;
            case 'r': m_text += '\r'; break;
            case 't': m_text += '\t'; break;
            case 'u': {
                int code = Code(at);
                if (code <= 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
                at += 4;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (at[0] != '\\' || at[1] != 'u') return false;
                    const int low = Code(at + 2);
                    if (low < 0xDC00 || low > 0xDFFF) return false;
                    at += 6;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                PutUtf8(static_cast<uint32_t>(code));
                break;
            }
            default: return false;
            }
        }
        m_at = at + 1;
        *text = m_text;
        return true;
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? and nothing of a number after it.
    bool Number(RValue* out)
    {
        const char* start = m_at;
        const char* at = start;
        const bool negative = *at == '-';
        if (negative) ++at;
        if (*at == '0') {
            ++at;
        } else if (*at >= '1' && *at <= '9') {
            while (*at >= '0' && *at <= '9') ++at;
        } else {
            return false;
        }
        const char* digitsEnd = at;
        bool fraction = false;
        if (*at == '.') {
            ++at;
            if (*at < '0' || *at > '9') return false;
            while (*at >= '0' && *at <= '9') ++at;
            fraction = true;
        }
        if (*at == 'e' || *at == 'E') {
            ++at;
            if (*at == '+' || *at == '-') ++at;
            if (*at < '0' || *at > '9') return false;
            while (*at >= '0' && *at <= '9') ++at;
            fraction = true;
        }
        if ((*at >= '0' && *at <= '9') || *at == '.' || *at == '+' || *at == '-' || *at == 'e' || *at == 'E')
            return false;
        m_at = at;
        if (fraction) {
            double d = 0;
            const auto [end, ec] = std::from_chars(start, at, d);
            if (ec != std::errc() || end != at) return false;
            RValue_InitReal(out, d);
            return true;
        }
        const char* digits = start + (negative ? 1 : 0);
        if (digitsEnd - digits > 18) return false;
        int64_t i = 0;
        for (const char* d = digits; d < digitsEnd; ++d) i = i * 10 + (*d - '0');
        if (negative) i = -i;
        // As the conversion of json-c's integers: beyond int32's range an
        // int64, or for data structures the int32 json-c clamps it to.
        if (m_ds) RValue_InitReal(out, static_cast<double>(std::clamp<int64_t>(i, INT32_MIN, INT32_MAX)));
        else if (i > 2147483647LL || i < -2147483647LL) RValue_InitInt64(out, i);
        else RValue_InitReal(out, static_cast<double>(i));
        return true;
    }

    const char* m_at;
    bool m_markers;
    bool m_ds;
    struct Bounds {
        const char* start;
        const char* end;
    };
    std::string m_text;            // a text with escapes decoded, or a name to look up
    std::vector<Bounds> m_bounds;  // elements of the arrays being read
    struct NameSeen {
        const char* at = nullptr; // the name's bytes in the text
        size_t length = 0;
        int32_t id = -1;
    };
    static constexpr uint32_t kNamesSeenBits = 6;
    std::array<NameSeen, 1u << kNamesSeenBits> m_names{};
};

} // namespace

// ---- values to and from json-c's tree, text to values -------------------------------------------

json_object* RValueToJSON(const char* key, const RValue* value)
{
    if (s_stringifyFilter && Method_IsCallable(s_stringifyFilter)) {
        JsonHeld copy;
        RValue_CopyConstruct(&copy.v, value);
        JsonCallFilter(s_stringifyFilter, key, &copy.v);
        DsLock lock;
        return JsonValueToJSON(&copy.v);
    }
    DsLock lock;
    return JsonValueToJSON(value);
}

void JSONToRValue(const char* key, json_object* json, RValue* result)
{
    RValue_FreeIfRef(result);
    RValue_InitUndefined(result);
    switch (json ? json_object_get_type(json) : json_type_null) {
    case json_type_null:
        break;
    case json_type_boolean:
        RValue_InitBool(result, json_object_get_boolean(json) ? 1 : 0);
        break;
    case json_type_double:
        RValue_InitReal(result, json_object_get_double(json));
        break;
    case json_type_int: {
        const int64_t i = json_object_get_int64(json);
        if (i > 2147483647LL || i < -2147483647LL) RValue_InitInt64(result, i);
        else RValue_InitReal(result, static_cast<double>(i));
        break;
    }
    case json_type_object: {
        RValue_NewStruct(result);
        JsonHeld member;
        json_object_object_foreach(json, name, child)
        {
            JSONToRValue(name, child, &member.v);
            Variable_SetOnObject(result->obj, Code_Variable_FindAlloc(name), ARRAY_INDEX_NONE, &member.v);
        }
        break;
    }
    case json_type_array: {
        const int32_t n = static_cast<int32_t>(json_object_array_length(json));
        RValue_NewArray(result, n);
        JsonHeld element;
        const bool filtered = s_parseFilter && Method_IsCallable(s_parseFilter);
        for (int32_t i = n - 1; i >= 0; --i) {
            char key[16] = "";
            if (filtered) *std::to_chars(key, key + sizeof key - 1, i).ptr = 0; // the key only the filter reads
            JSONToRValue(key, json_object_array_get_idx(json, static_cast<size_t>(i)), &element.v);
            Array_SetElementInPlace(result, &element.v, nullptr, i);
        }
        break;
    }
    case json_type_string:
        JsonStringValue(json_object_get_string(json), static_cast<size_t>(json_object_get_string_len(json)), result,
                        !s_noMarkers);
        break;
    }
    if (s_parseFilter && Method_IsCallable(s_parseFilter)) JsonCallFilter(s_parseFilter, key, result);
}

namespace
{

// Parses the whole text: the value, or null with the error text.
json_object* JsonParseAll(const char* text, std::string* error, bool* isNull)
{
    *isNull = false;
    json_tokener* tok = json_tokener_new_ex(kJsonParseDepth);
    if (!tok) {
        *error = "out of memory";
        return nullptr;
    }
    const size_t len = std::strlen(text);
    // The terminating zero is passed too: it ends a number at the very end.
    json_object* obj = json_tokener_parse_ex(tok, text, static_cast<int>(len >= INT32_MAX ? INT32_MAX : len + 1));
    json_tokener_error err = json_tokener_get_error(tok);
    if (err == json_tokener_continue) err = json_tokener_error_parse_eof;
    if (!obj && err == json_tokener_success) *isNull = true;
    if (err != json_tokener_success) {
        *error = json_tokener_error_desc(err);
        json_object_put(obj);
        json_tokener_free(tok);
        return nullptr;
    }
    size_t at = tok->char_offset;
    json_tokener_free(tok);
    while (at < len && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    // Only a value that came out is checked for trailing text: the literal
    // null gives none, and so undefined without an error.
    if (obj && at < len && !Options_Flag(Option_AllowTrailingJSON)) {
        *error = "extra characters at the end of JSON";
        json_object_put(obj);
        *isNull = false;
        return nullptr;
    }
    return obj;
}

} // namespace

bool JSONTextToRValueDirect(RValue* result, const char* text)
{
    RValue_FreeIfRef(result);
    RValue_InitUndefined(result);
    if (!text) return false;
    JsonDirectReader reader(text, !s_noMarkers);
    if (reader.Read(result)) return true;
    RValue_SetUndefined(result);
    return false;
}

bool JSONTextToRValueByJsonC(RValue* result, const char* text, std::string* error)
{
    RValue_FreeIfRef(result);
    RValue_InitUndefined(result);
    if (!text) return true;
    bool isNull = false;
    json_object* obj = JsonParseAll(text, error, &isNull);
    if (!obj) return isNull;
    JSONToRValue("", obj, result);
    json_object_put(obj);
    return true;
}

bool JSONTextToRValue(RValue* result, const char* text, std::string* error)
{
    // A filter sees values in the conversion's order: json-c's path calls it.
    const bool filtered = s_parseFilter && Method_IsCallable(s_parseFilter);
    if (!filtered && JSONTextToRValueDirect(result, text)) return true;
    return JSONTextToRValueByJsonC(result, text, error);
}

// ---- ds maps and lists --------------------------------------------------------------------------

bool MapToJSONText(int32_t mapIndex, std::string* out)
{
    DsLock lock;
    CDS_Map* map = DS_GetMap(mapIndex);
    if (!map) return false;
    json_object* obj = JsonMapToJSON(map);
    *out = json_object_to_json_string_ext(obj, JSON_C_TO_STRING_SPACED);
    json_object_put(obj);
    return true;
}

namespace
{

int32_t JsonObjectToNewMap(json_object* obj);
int32_t JsonArrayToNewList(json_object* arr);

// A ds value of a JSON value: nested objects and arrays become marked indices.
void JsonToMapValue(json_object* v, RValue* out)
{
    RValue_InitUndefined(out);
    switch (v ? json_object_get_type(v) : json_type_null) {
    case json_type_object:
        RValue_InitReal(out, JsonObjectToNewMap(v));
        out->kind |= DS_MARK_MAP;
        break;
    case json_type_array:
        RValue_InitReal(out, JsonArrayToNewList(v));
        out->kind |= DS_MARK_LIST;
        break;
    case json_type_boolean:
        RValue_InitReal(out, json_object_get_boolean(v) ? 1 : 0);
        break;
    case json_type_double:
        RValue_InitReal(out, json_object_get_double(v));
        break;
    case json_type_int:
        RValue_InitReal(out, json_object_get_int(v));
        break;
    case json_type_string:
        JsonStringValue(json_object_get_string(v), static_cast<size_t>(json_object_get_string_len(v)), out, true);
        break;
    default:
        break;
    }
}

// fresh: the map was empty. A parsed object's keys are distinct (the parser
// keeps the last of equal keys), so each is appended without a search, in the
// same bucket order as adding would give: a decode costs time in proportion
// to its keys, not their square.
void JsonFillMap(CDS_Map* map, json_object* obj, bool fresh)
{
    json_object_object_foreach(obj, name, child)
    {
        JsonHeld key, value;
        RValue_InitString(&key.v, name);
        JsonToMapValue(child, &value.v);
        if (fresh) map->AppendRaw(&key.v, &value.v);
        else if (!map->Add(&key.v, &value.v)) DS_DestroyMarked(&value.v);
    }
}

int32_t JsonObjectToNewMap(json_object* obj)
{
    DsLock lock;
    auto* map = new CDS_Map();
    const int32_t index = DS_MapAllocSlot();
    DS_Table(DS_KIND_MAP)->slots[index] = map;
    JsonFillMap(map, obj, true);
    return index;
}

int32_t JsonArrayToNewList(json_object* arr)
{
    DsLock lock;
    auto* list = new CDS_List();
    const int32_t index = DS_ListAllocSlot();
    DS_Table(DS_KIND_LIST)->slots[index] = list;
    const size_t n = json_object_array_length(arr);
    for (size_t i = 0; i < n; ++i) {
        JsonHeld value;
        JsonToMapValue(json_object_array_get_idx(arr, i), &value.v);
        list->Add(&value.v);
    }
    return index;
}

} // namespace

int32_t JSONTextToMap(const char* text, int32_t mapIndex)
{
    if (!text) return -1;
    std::string error;
    bool isNull = false;
    json_object* obj = JsonParseAll(text, &error, &isNull);
    if (!obj || json_object_get_type(obj) != json_type_object) {
        json_object_put(obj);
        return -1;
    }
    int32_t result = -1;
    if (mapIndex < 0) {
        result = JsonObjectToNewMap(obj);
    } else {
        DsLock lock;
        if (CDS_Map* map = DS_GetMap(mapIndex)) JsonFillMap(map, obj, false);
    }
    json_object_put(obj);
    return result;
}

namespace
{

// ---- the builtins -------------------------------------------------------------------------------

void F_JsonStringify(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        Runtime_ReportError("json_stringify expects a parameter");
        return;
    }
    JsonStateScope scope;
    s_stringifyFilter = argc >= 3 ? args + 2 : nullptr;
    const bool pretty = argc >= 2 && RValue_AsBool(args + 1);
    JsonText text;
    {
        DsLock lock;
        JsonTextWriter(&text, pretty).Value("", 0, args, 0);
    }
    if (text.Failed()) {
        Runtime_ReportError("json_stringify : the text is too long");
        return;
    }
    text.MoveInto(&result);
}

void F_JsonParse(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || RValue_Kind(args) != RV_STRING) {
        Runtime_ReportError("json_parse : expects a string argument");
        return;
    }
    JsonStateScope scope;
    s_parseFilter = argc >= 2 && RValue_Kind(args + 1) != RV_UNDEFINED ? args + 1 : nullptr;
    s_noMarkers = argc >= 3 && RValue_AsBool(args + 2);
    RValue_SetUndefined(&result);
    const char* text = RValue_GetText(args);
    if (!text) return;
    std::string error;
    JsonHeld value;
    if (!JSONTextToRValue(&value.v, text, &error)) {
        Runtime_ReportError("JSON parse error : %s", error.c_str());
        return;
    }
    RValue_Assign(&result, &value.v);
}

void F_JsonEncode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const int32_t index = Arg_GetRefIndex(a.get(), 0, DS_TAG_MAP);
    const bool pretty = argc >= 2 && RValue_AsBool(a.get() + 1);
    RValue_SetString(&result, "");
    if (index < 0) return;
    DsLock lock;
    CDS_Map* map = DS_GetMap(index);
    if (!map) return;
    // json_encode has no filter of its own: called from a json_stringify
    // filter, that filter sees the map's values too.
    JsonText text;
    JsonTextWriter(&text, pretty).Map(map, 0);
    if (text.Failed()) {
        Runtime_ReportError("json_encode : the text is too long");
        return;
    }
    text.MoveInto(&result);
}

// json_decode of plain JSON read straight into data structures (without
// json-c's tree, whose every object costs a hash table): the new map's index,
// or -1 when the direct reader gave up (what it made is gone again, and the
// slots it took are free for json-c's path to take in the same order).
int32_t JsonDecodeDirect(const char* text)
{
    DsLock lock;
    JsonDirectReader reader(text, true, true);
    JsonHeld top;
    const char* first = text + std::strspn(text, " \t\n\r");
    if (*first == '{') {
        if (reader.Read(&top.v)) return static_cast<int32_t>(top.v.val);
        DS_DestroyMarked(&top.v);
        return -1;
    }
    // Any other value goes under "default" of a map made before it.
    JsonHeld wrapper, key;
    CDS_Map* map = JsonNewMarked<CDS_Map>(&wrapper.v);
    RValue_InitString(&key.v, "default");
    if (reader.Read(&top.v)) {
        map->AppendRaw(&key.v, &top.v);
        return static_cast<int32_t>(wrapper.v.val);
    }
    DS_DestroyMarked(&top.v);
    DS_DestroyMarked(&wrapper.v);
    return -1;
}

void F_JsonDecode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    json_object* parsed = nullptr;
    if (RValue_Kind(a.get()) == RV_STRING && RValue_GetText(a.get())) {
        if (const int32_t index = JsonDecodeDirect(RValue_GetText(a.get())); index >= 0) {
            RValue_FreeIfRef(&result);
            RValue_InitRefTag(&result, DS_TAG_MAP, index);
            return;
        }
        // json-c's plain parse: its default depth, and whatever follows the
        // first whole value is left unread.
        const char* text = RValue_GetText(a.get());
        json_tokener* tok = json_tokener_new();
        bool parsedWhole = false;
        if (tok) {
            parsed = json_tokener_parse_ex(tok, text, -1);
            parsedWhole = json_tokener_get_error(tok) == json_tokener_success;
            json_tokener_free(tok);
        }
        if (!parsedWhole) {
            json_object_put(parsed);
            parsed = json_object_new_string(text);
        }
    } else {
        parsed = json_object_new_double(Arg_GetReal(a.get(), 0));
    }
    json_object* top = parsed;
    if (!parsed || json_object_get_type(parsed) != json_type_object) {
        top = json_object_new_object();
        json_object_object_add(top, "default", parsed);
    }
    const int32_t index = JsonObjectToNewMap(top);
    json_object_put(top);
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, DS_TAG_MAP, index);
}

// ---- secure map files ---------------------------------------------------------------------------

std::string JsonSecureText(int32_t mapIndex)
{
    std::string json;
    if (!MapToJSONText(mapIndex, &json) || json.empty()) json = "{ }";
    char* text = DS_SecureEncode(Platform_GetMachineId().c_str(), json.c_str());
    std::string out = text ? text : "";
    MEM_FREE(text);
    return out;
}

int32_t JsonSecureLoad(const char* bytes, int64_t n)
{
    char* json = DS_SecureDecode(Platform_GetMachineId().c_str(), bytes, n);
    if (!json) return -2;
    const int32_t index = JSONTextToMap(json, -1);
    MEM_FREE(json);
    return index;
}

void F_SecureSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    // Resolved as every map builtin resolves its map: a free slot reports.
    DS_ArgStructure(a.get(), 0, DS_KIND_MAP, true);
    const int32_t map = Arg_GetRefIndex(a.get(), 0, DS_TAG_MAP);
    const char* name = Arg_GetString(a.get(), 1);
    const std::string text = JsonSecureText(map);
    LoadSave_WriteToSaveArea(name, text.data(), text.size());
    RValue_AssignReal(&result, 0);
}

void F_SecureSaveBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    DS_ArgStructure(a.get(), 0, DS_KIND_MAP, true);
    const int32_t map = Arg_GetRefIndex(a.get(), 0, DS_TAG_MAP);
    const int32_t buffer = Arg_GetRefIndex(a.get(), 1, REFKIND_BUFFER);
    JsonHeld text;
    RValue_InitString(&text.v, JsonSecureText(map).c_str());
    RValue_AssignReal(&result, BufferWriteValue(buffer, DT_CHARS, &text.v));
}

void JsonSetMapResult(RValue& result, int32_t index)
{
    if (index == -2) return; // the key did not match: -1 stays
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, DS_TAG_MAP, index);
}

void F_SecureLoad(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignReal(&result, -1);
    SandboxBlock bytes;
    size_t size = 0;
    if (!LoadSave_ReadFromSaveArea(Arg_GetString(a.get(), 0), bytes, &size)) return;
    JsonSetMapResult(result, JsonSecureLoad(static_cast<const char*>(bytes.get()), static_cast<int64_t>(size)));
}

void F_SecureLoadBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RValue_AssignReal(&result, -1);
    IBuffer* b = GetIBuffer(Arg_GetRefIndex(a.get(), 0, REFKIND_BUFFER));
    if (!b) return;
    // The key first: a text that is not this machine's leaves the position
    // just past what was compared.
    char key[kSecureKeyLength + 1];
    std::vector<char> bytes(kSecureKeyLength, 0);
    if (b->ReadBytes(bytes.data(), 1, kSecureKeyLength) < kSecureKeyLength) return;
    DS_MakeSecureKey(Platform_GetMachineId().c_str(), key);
    if (std::memcmp(key, bytes.data(), kSecureKeyLength) != 0) return;
    // Then the rest, asked for as size - 79 bytes (the read stops at the end).
    const int64_t rest = std::max<int64_t>(int64_t{b->size} - (kSecureKeyLength - 1), 0);
    bytes.resize(static_cast<size_t>(kSecureKeyLength + rest) + 1, 0);
    const int64_t n = b->ReadBytes(bytes.data() + kSecureKeyLength, 1, rest);
    JsonSetMapResult(result, JsonSecureLoad(bytes.data(), kSecureKeyLength + n));
}

} // namespace

// ---- entry points and registration --------------------------------------------------------------

bool RValueToJSONText(const RValue* value, std::string* out)
{
    JsonStateScope scope;
    JsonText text;
    {
        DsLock lock;
        JsonTextWriter(&text, false).Value("", 0, value, 0);
    }
    if (text.Failed()) return false;
    RValue held;
    held.flags = 0;
    RValue_InitUndefined(&held);
    text.MoveInto(&held);
    const char* written = RValue_GetText(&held);
    out->assign(written ? written : "");
    RValue_FreeIfRef(&held);
    return true;
}

void Json_RegisterBuiltins()
{
    Code_Function_Add("json_stringify", F_JsonStringify, -1);
    Code_Function_Add("json_parse", F_JsonParse, 1);
    Code_Function_Add("json_encode", F_JsonEncode, -1);
    Code_Function_Add("json_decode", F_JsonDecode, 1);
}

void Json_RegisterSecureBuiltins()
{
    Code_Function_Add("ds_map_secure_save", F_SecureSave, 2);
    Code_Function_Add("ds_map_secure_load", F_SecureLoad, 1);
    Code_Function_Add("ds_map_secure_load_buffer", F_SecureLoadBuffer, 1);
    Code_Function_Add("ds_map_secure_save_buffer", F_SecureSaveBuffer, 2);
}
