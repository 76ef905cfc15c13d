/*
 * Parses JSON text into a flat array of nodes that refer to each other by index, and looks up
 * object members in the result. Parse copies the text into a buffer and runs a recursive descent
 * over the copy: Value picks the kind of value, Container calls Value again for each child, and
 * String unescapes in place. Names and strings of nodes therefore point into the buffer and last
 * only as long as the JsonText. A failure records a message and comes back as -1 through every
 * level.
 */
#include "skeleton/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "skeleton/kit_internal.h"

namespace {

// Reading position over the document's buffer. Each reader leaves p just past what it consumed;
// end is one past the last byte of text and is checked before each read.
struct JsonCursor {
    JsonText& doc;
    char* p;
    char* end;

    void Fail(const char* why)
    {
        // The first failure stands, since an empty message means none so far. The offset is where
        // reading stopped, which can be just past the offending byte, and it counts a skipped
        // byte-order mark.
        if (!doc.error[0]) std::snprintf(doc.error, sizeof doc.error, "JSON byte %d: %s", static_cast<int>(p - doc.buffer), why);
    }

    void SkipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    }

    // Appends a node without links (-1) and returns its index, or -1 when memory fails. The array
    // grows 64, 128, 256 and so on and may move, so callers keep indices and never a pointer or
    // reference across a call.
    int NewNode(JsonType type)
    {
        if (doc.nodeCount == doc.nodeCapacity) {
            const int capacity = doc.nodeCapacity ? doc.nodeCapacity * 2 : 64;
            void* grown = spKit_reallocate(doc.nodes, sizeof(JsonNode) * static_cast<size_t>(capacity), __FILE__, __LINE__);
            if (!grown) {
                Fail("out of memory");
                return -1;
            }
            doc.nodes = static_cast<JsonNode*>(grown);
            doc.nodeCapacity = capacity;
        }
        doc.nodes[doc.nodeCount] = {type, nullptr, nullptr, 0, -1, -1, 0};
        return doc.nodeCount++;
    }

    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // A string at p (after its quote): unescaped in place, terminated.
    const char* String()
    {
        // The write position never overtakes p, because each escape yields no more bytes than it
        // takes up. Unread text thus stays intact while the string shrinks toward its start.
        char* out = p;
        const char* start = p;
        while (p < end && *p != '"') {
            char c = *p++;
            // Without the cast, bytes of UTF-8 sequences would be negative where char is signed
            // and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                Fail("control character in string");
                return nullptr;
            }
            if (c != '\\') {
                *out++ = c;
                continue;
            }
            // A backslash as the last byte leaves the loop here and is reported below as an
            // unterminated string.
            if (p >= end) break;
            c = *p++;
            switch (c) {
            case '"': case '\\': case '/': *out++ = c; break;
            case 'b': *out++ = '\b'; break;
            case 'f': *out++ = '\f'; break;
            case 'n': *out++ = '\n'; break;
            case 'r': *out++ = '\r'; break;
            case 't': *out++ = '\t'; break;
            case 'u': {
                if (end - p < 4) {
                    Fail("short escape");
                    return nullptr;
                }
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = HexDigit(p[i]);
                    if (digit < 0) {
                        Fail("bad escape");
                        return nullptr;
                    }
                    code = code * 16 + static_cast<unsigned>(digit);
                }
                p += 4;
                // Six escaped bytes always have room for the three UTF-8 bytes;
                // surrogate halves are kept as they are.
                if (code < 0x80) {
                    *out++ = static_cast<char>(code);
                } else if (code < 0x800) {
                    *out++ = static_cast<char>(0xC0 | (code >> 6));
                    *out++ = static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    *out++ = static_cast<char>(0xE0 | (code >> 12));
                    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    *out++ = static_cast<char>(0x80 | (code & 0x3F));
                }
                break;
            }
            default:
                Fail("bad escape");
                return nullptr;
            }
        }
        if (p >= end) {
            Fail("unterminated string");
            return nullptr;
        }
        ++p;      // the closing quote
        *out = 0; // never past the closing quote
        return start;
    }

    // Checks the shape first, so that the conversion sees only digits, sign, point and exponent.
    // At least one digit is needed in each part: "1." and "1e" fail, while leading zeros pass.
    int Number()
    {
        const char* start = p;
        if (p < end && *p == '-') ++p;
        auto digits = [&] {
            const char* from = p;
            while (p < end && *p >= '0' && *p <= '9') ++p;
            return p > from;
        };
        if (!digits()) {
            Fail("bad number");
            return -1;
        }
        if (p < end && *p == '.') {
            ++p;
            if (!digits()) {
                Fail("bad number");
                return -1;
            }
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            if (!digits()) {
                Fail("bad number");
                return -1;
            }
        }
        double value = 0;
        const auto result = std::from_chars(start, p, value);
        // A number too large for a double, such as 1e999, is refused, so number nodes are always
        // finite.
        if (result.ec != std::errc() || !std::isfinite(value)) {
            Fail("number out of range");
            return -1;
        }
        const int node = NewNode(JSON_NUMBER);
        if (node >= 0) doc.nodes[node].number = value;
        return node;
    }

    bool Literal(const char* word)
    {
        const size_t length = std::strlen(word);
        // The length is compared first so that memcmp stays inside the text. What follows the word
        // is left to the caller: in "truex" the x fails there.
        if (static_cast<size_t>(end - p) < length || std::memcmp(p, word, length) != 0) {
            Fail("bad literal");
            return false;
        }
        p += length;
        return true;
    }

    int Value(int depth)
    {
        // The root has depth 0 and each container adds one, which bounds the recursion and so the
        // stack that nested input can use.
        if (depth > kJsonMaxDepth) {
            Fail("nesting too deep");
            return -1;
        }
        SkipSpace();
        if (p >= end) {
            Fail("value expected");
            return -1;
        }
        const char c = *p;
        if (c == '{' || c == '[') return Container(depth, c == '{');
        if (c == '"') {
            ++p;
            const char* text = String();
            if (!text) return -1;
            const int node = NewNode(JSON_STRING);
            if (node >= 0) doc.nodes[node].text = text;
            return node;
        }
        if (c == 't') return Literal("true") ? NewNode(JSON_TRUE) : -1;
        if (c == 'f') return Literal("false") ? NewNode(JSON_FALSE) : -1;
        if (c == 'n') return Literal("null") ? NewNode(JSON_NULL) : -1;
        if (c == '-' || (c >= '0' && c <= '9')) return Number();
        Fail("unexpected character");
        return -1;
    }

    int Container(int depth, bool object)
    {
        // The container takes its node before its children do. For [1,2] as the whole text, the
        // array is node 0 with first 1 and count 2, and node 1 has next 2.
        const int node = NewNode(object ? JSON_OBJECT : JSON_ARRAY);
        if (node < 0) return -1;
        ++p;
        SkipSpace();
        const char close = object ? '}' : ']';
        if (p < end && *p == close) {
            ++p;
            return node;
        }
        int last = -1;
        for (;;) {
            const char* key = nullptr;
            if (object) {
                SkipSpace();
                if (p >= end || *p != '"') {
                    Fail("member name expected");
                    return -1;
                }
                ++p;
                if (!(key = String())) return -1;
                SkipSpace();
                if (p >= end || *p != ':') {
                    Fail("':' expected");
                    return -1;
                }
                ++p;
            }
            // A comma leads back here without a check for the closing bracket, so a trailing comma
            // fails: "[1,]" finds no value, and "{"a":1,}" no member name.
            const int child = Value(depth + 1);
            if (child < 0) return -1;
            // Null for array elements. The name was read before the value, but is stored only now
            // that the child has a node.
            doc.nodes[child].key = key;
            if (last < 0) doc.nodes[node].first = child;
            else doc.nodes[last].next = child;
            last = child;
            ++doc.nodes[node].count;
            SkipSpace();
            if (p < end && *p == ',') {
                ++p;
                continue;
            }
            if (p < end && *p == close) {
                ++p;
                return node;
            }
            Fail(object ? "',' or '}' expected" : "',' or ']' expected");
            return -1;
        }
    }
};

} // namespace

JsonText::~JsonText()
{
    SP_FREE(buffer);
    SP_FREE(nodes);
}

int JsonText::Parse(const char* text, size_t length)
{
    error[0] = 0;
    if (!text) {
        std::snprintf(error, sizeof error, "JSON text missing");
        return -1;
    }
    // The copy is what String writes into; the caller's text stays unchanged.
    buffer = spKit_copyTextLength(text, length);
    if (!buffer) {
        std::snprintf(error, sizeof error, "out of memory");
        return -1;
    }
    JsonCursor cursor{*this, buffer, buffer + length};
    // A byte-order mark is allowed before the value.
    if (length >= 3 && std::memcmp(buffer, "\xEF\xBB\xBF", 3) == 0) cursor.p += 3;
    const int root = cursor.Value(0);
    if (root < 0) return -1;
    cursor.SkipSpace();
    // Only white space may follow the root value, so "1 2" is refused.
    if (cursor.p != cursor.end) {
        cursor.Fail("text after the value");
        return -1;
    }
    return root;
}

// Walks the members in document order, so the first of duplicate names wins. A negative index or a
// node that is no object gives -1, which lets lookups be nested without checking each step.
int JsonText::Member(int object, const char* name) const
{
    if (object < 0 || nodes[object].type != JSON_OBJECT) return -1;
    for (int child = nodes[object].first; child >= 0; child = nodes[child].next)
        if (std::strcmp(nodes[child].key, name) == 0) return child;
    return -1;
}
