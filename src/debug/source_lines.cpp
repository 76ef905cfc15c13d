/*
 * Turns a byte-code position into a source line number, file name and line text. A caller finds
 * the debug entry for a code offset, then passes it with the source text to the line or text
 * lookup. The line lookup builds a table on a text's first use and bisects the cached one
 * afterwards; the text lookup rescans the source each time and leaves the cache alone.
 */
#include "debug/source_lines.h"

#include <cstring>
#include <memory>
#include <vector>

#include "core/hash_map.h"

namespace {

struct LineEntry {
    int32_t charOffset;
    int32_t line;
    int32_t file; // index into the table's file names, -1 none
};

struct LineTable {
    std::vector<LineEntry> entries;
    std::vector<std::string> files;
};

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// "#line <file> <number>" starting at p (the line's second character): the
// file and number, or false.
bool ReadDirective(const char* p, std::string& file, int32_t& number)
{
    if (std::strncmp(p, "#line ", 6) != 0) return false;
    p += 6;
    const char* name = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
    file.assign(name, p);
    if (*p != ' ' && *p != '\t') return false;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return false;
    int64_t n = 0;
    // Growth stops at the 32-bit maximum while the digits are still consumed, so n cannot
    // overflow: 99999999999 stops at 9999999999 and becomes 2147483647.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (n < 0x7FFFFFFF) n = n * 10 + (*p - '0');
    number = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(n);
    return !file.empty();
}

std::unique_ptr<LineTable> BuildTable(const char* text)
{
    auto t = std::make_unique<LineTable>();
    t->entries.push_back({0, 1, -1});
    int32_t chars = 0, line = 1, file = -1;
    for (const char* p = text; *p; ++p) {
        if (IsContinuation(static_cast<unsigned char>(*p))) continue;
        if (*p == '\n') {
            ++line;
            std::string name;
            int32_t number = 0;
            // The directive begins at the following line's second character.
            if (p[1] && p[1] != '\n' && ReadDirective(p + 2, name, number)) {
                // The directive's own line takes the number, so after "#line a 10" the next line
                // is 11.
                line = number;
                t->files.push_back(name);
                file = static_cast<int32_t>(t->files.size()) - 1;
            }
            // The entry sits at the newline itself, before it is counted: "ab\ncd" gives offsets 0
            // and 2, then the end marker at 5.
            t->entries.push_back({chars, line, file});
        }
        ++chars;
    }
    // The end marker bounds the last line and is never a result. Even an empty text has two
    // entries, so the bisection's hi is at least 1.
    t->entries.push_back({chars, line, -1});
    return t;
}

struct LineCache {
    CHashMap<const char*, LineTable*, PointerHashTraits> index;
    std::vector<std::unique_ptr<LineTable>> tables;
};
LineCache& Cache()
{
    static LineCache cache;
    return cache;
}

const LineTable& TableOf(const char* text)
{
    LineCache& c = Cache();
    if (LineTable** found = c.index.Find(text)) return **found;
    // Each table has its own allocation, so the index's pointers and the returned references
    // survive growth of the vector.
    c.tables.push_back(BuildTable(text));
    c.index.Insert(text, c.tables.back().get());
    return *c.tables.back();
}

} // namespace

const DebugEntry* DebugInfo_FindEntry(const DebugEntries& e, uint32_t codeOffset)
{
    const DebugEntry* found = nullptr;
    // Stopping at the first larger offset relies on ascending order: with 0, 8 and 20, code offset
    // 12 gives the entry at 8.
    for (int32_t i = 0; i < e.count && e.entries[i].codeOffset <= codeOffset; ++i) found = &e.entries[i];
    return found;
}

int32_t DebugInfo_GetSourceLine(const DebugEntry* entry, const char* text, std::string* fileName)
{
    if (fileName) fileName->clear();
    if (!entry || !text) return -1;
    const LineTable& t = TableOf(text);
    const auto at = static_cast<int64_t>(entry->charOffset);
    // Bisection for offset(i) <= at < offset(i + 1).
    size_t lo = 0, hi = t.entries.size() - 1;
    if (at < t.entries[0].charOffset || at >= t.entries[hi].charOffset) return -1;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (t.entries[mid].charOffset <= at) lo = mid;
        else hi = mid;
    }
    const LineEntry& found = t.entries[lo];
    if (fileName && found.file >= 0) *fileName = t.files[static_cast<size_t>(found.file)];
    return found.line;
}

std::string DebugInfo_GetSourceText(const DebugEntry* entry, const char* text)
{
    if (!entry || !text) return "<unknown source line>";
    // The byte position of every character up to the entry's.
    int64_t count = 0;
    for (const char* p = text; *p; ++p)
        if (!IsContinuation(static_cast<unsigned char>(*p))) ++count;
    if (count == 0) return "";
    int64_t n = entry->charOffset;
    // An offset past the end falls back to the last character, which also guarantees that the
    // search below stops.
    if (n >= count) n = count - 1;
    const char* at = text;
    for (int64_t seen = -1;; ++at) {
        if (!IsContinuation(static_cast<unsigned char>(*at)) && ++seen == n) break;
    }
    const char* start = at;
    while (start > text && start[-1] != '\n') --start;
    std::string line;
    // The size is tested only between characters, so none is split: 254 bytes plus a 3-byte
    // character give 257.
    for (const char* p = start; *p && *p != '\n' && line.size() < 255;) {
        line.push_back(*p++);
        while (IsContinuation(static_cast<unsigned char>(*p))) line.push_back(*p++);
    }
    return line;
}

void DebugInfo_ClearLineTables()
{
    LineCache& c = Cache();
    c.index.Clear();
    c.tables.clear();
}

int32_t DebugInfo_LineTableCount() { return static_cast<int32_t>(Cache().tables.size()); }
