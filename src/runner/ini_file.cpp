#include "runner/ini_file.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

#include "core/memory.h"
#include "platform/input_file.h"

namespace {

// Blank and comment bytes: what the reader passes over between items.
bool IniBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ';'; }

// The reader's cursor over the text, by the rules the script INI files are
// read with: names run to their "]" or "=" across lines, a key whose value is
// not on its line is dropped, a comment ends an unquoted value.
struct IniScan {
    const char* t;
    uint32_t n;
    uint32_t pos;

    // Skips blanks and comments; true when it passed a line feed or a comment.
    bool Skip()
    {
        bool passed = false;
        while (pos < n && IniBlank(t[pos])) {
            if (t[pos] == '#' || t[pos] == ';') {
                passed = true;
                while (pos < n && t[pos] != '\r' && t[pos] != '\n') ++pos;
                if (pos < n && t[pos] == '\r') ++pos;
                if (pos < n && t[pos] == '\n') ++pos;
            } else {
                passed |= t[pos] == '\n';
                ++pos;
            }
        }
        return passed;
    }
    uint32_t Find(char c, uint32_t from) const
    {
        while (from < n && t[from] != c) ++from;
        return from;
    }
    // A section header: its name's span, nothing trimmed.
    bool Section(uint32_t* begin, uint32_t* end)
    {
        Skip();
        if (pos < n && t[pos] != '[') pos = Find('[', pos);
        if (pos >= n) return false;
        const uint32_t close = Find(']', pos + 1);
        if (close >= n) {
            pos = n;
            return false;
        }
        *begin = pos + 1;
        *end = close;
        pos = close + 1;
        return true;
    }
    // A key and its value; false at a "[", at the end, or for a key whose
    // value is not on its line.
    bool Key(uint32_t* kb, uint32_t* ke, uint32_t* vb, uint32_t* ve)
    {
        Skip();
        if (pos >= n || t[pos] == '[') return false;
        const uint32_t eq = Find('=', pos);
        if (eq >= n) {
            pos = n;
            return false;
        }
        *kb = pos;
        *ke = eq;
        while (*ke > *kb && IniBlank(t[*ke - 1])) --*ke;
        pos = eq + 1;
        if (Skip()) return false;
        if (pos < n && (t[pos] == '"' || t[pos] == '\'')) {
            const char quote = t[pos];
            uint32_t end = pos + 1;
            while (end < n && t[end] != quote && t[end] != '\r' && t[end] != '\n') ++end;
            *vb = pos + 1;
            *ve = end;
            pos = end;
            if (end < n && t[end] == quote)
                while (pos < n && t[pos] != '\r' && t[pos] != '\n') ++pos;
            return true;
        }
        uint32_t end = pos;
        while (end < n && t[end] != '\r' && t[end] != '\n' && t[end] != '#' && t[end] != ';') ++end;
        *vb = pos;
        pos = end;
        while (end > *vb && (t[end - 1] == ' ' || t[end - 1] == '\t')) --end;
        *ve = end;
        return true;
    }
};

} // namespace

IniFile::~IniFile() { Clear(); }

void IniFile::Clear()
{
    MEM_FREE(m_text);
    m_text = nullptr;
    m_entries.clear();
    m_sections.clear();
    m_sorted.clear();
}

bool IniFile::Load(const char* path, const char** why)
{
    Clear();
    const char* refusal = nullptr;
    InputFile file;
    const InputFile::Status status = file.Open(path);
    if (status != InputFile::kOpen) refusal = InputFile::StatusText(status);
    else if (file.Size() > kIniFileMaxBytes) refusal = "larger than an INI file may be";
    char* text = nullptr;
    if (refusal == nullptr) {
        text = static_cast<char*>(MEM_ALLOC_RAW(file.Size() + 1));
        if (text == nullptr || !file.ReadAt(0, text, file.Size())) refusal = "unreadable";
        else Parse(text, static_cast<uint32_t>(file.Size()));
    }
    MEM_FREE(text);
    if (why) *why = refusal;
    return refusal == nullptr;
}

void IniFile::Parse(const char* text, uint32_t length)
{
    Clear();
    // The names and values, each with its terminator, never take more than
    // twice the text.
    m_text = static_cast<char*>(MEM_ALLOC(uint64_t(length) * 2 + 8));
    if (m_text == nullptr) return;
    char* out = m_text;
    auto keep = [&](uint32_t begin, uint32_t end) {
        char* at = out;
        std::memcpy(at, text + begin, end - begin);
        at[end - begin] = '\0';
        out += end - begin + 1;
        return at;
    };
    IniScan scan{text, length, length > 2 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3u : 0u};
    // The current section, when its keys are kept: a header that repeats an
    // earlier name does not reopen it (its keys are discarded), and keys
    // before the first header or after one without its "]" belong nowhere.
    const char* section = nullptr;
    std::set<std::string_view> sectionsSeen, keysSeen;
    auto enter = [&](bool read, uint32_t begin, uint32_t end) {
        section = nullptr;
        if (!read || !sectionsSeen.insert(std::string_view(text + begin, end - begin)).second) return;
        section = keep(begin, end);
        m_sections.push_back(section);
        keysSeen.clear();
    };
    uint32_t b = 0, e = 0;
    const bool first = scan.Section(&b, &e);
    enter(first, b, e);
    while (scan.pos < length) {
        uint32_t kb = 0, ke = 0, vb = 0, ve = 0;
        if (scan.Key(&kb, &ke, &vb, &ve)) {
            // The first occurrence of a key keeps its value.
            if (section && keysSeen.insert(std::string_view(text + kb, ke - kb)).second) {
                const char* key = keep(kb, ke);
                m_entries.push_back({section, key, keep(vb, ve)});
            }
        } else if (scan.pos < length && text[scan.pos] == '[') {
            const bool read = scan.Section(&b, &e);
            enter(read, b, e);
        }
    }
    Index();
}

// Sorting instead of comparing every name with every other: a file of many
// sections or keys costs n log n, not n squared.
void IniFile::Index()
{
    const auto less = [](const char* a, const char* b) { return std::strcmp(a, b) < 0; };
    // Sections: the first appearance of each name, in file order.
    ManagedVector<int32_t> order(m_sections.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return less(m_sections[a], m_sections[b]); });
    ManagedVector<int32_t> first;
    for (size_t i = 0; i < order.size(); ++i)
        if (i == 0 || std::strcmp(m_sections[order[i - 1]], m_sections[order[i]]) != 0) first.push_back(order[i]);
    std::sort(first.begin(), first.end());
    ManagedVector<const char*> unique;
    unique.reserve(first.size());
    for (int32_t i : first) unique.push_back(m_sections[i]);
    m_sections.swap(unique);
    // Entries by section, then key, each run in file order.
    m_sorted.resize(m_entries.size());
    for (size_t i = 0; i < m_sorted.size(); ++i) m_sorted[i] = static_cast<int32_t>(i);
    std::stable_sort(m_sorted.begin(), m_sorted.end(), [&](int32_t a, int32_t b) {
        const int c = std::strcmp(m_entries[a].section, m_entries[b].section);
        return c != 0 ? c < 0 : less(m_entries[a].key, m_entries[b].key);
    });
}

const char* IniFile::Find(const char* section, const char* key) const
{
    const auto before = [&](int32_t i) {
        const int c = std::strcmp(m_entries[i].section, section);
        return c != 0 ? c < 0 : std::strcmp(m_entries[i].key, key) < 0;
    };
    // The first entry not before (section, key): the key's first value when it matches.
    size_t lo = 0, hi = m_sorted.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (before(m_sorted[mid])) lo = mid + 1;
        else hi = mid;
    }
    if (lo == m_sorted.size()) return nullptr;
    const Entry& e = m_entries[m_sorted[lo]];
    return std::strcmp(e.section, section) == 0 && std::strcmp(e.key, key) == 0 ? e.value : nullptr;
}
