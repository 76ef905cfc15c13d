#include "runner/ini_file.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "platform/input_file.h"

namespace {

char* Trim(char* begin, char* end)
{
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
    *end = '\0';
    return begin;
}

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
    m_text = static_cast<char*>(MEM_ALLOC(uint64_t(length) + 1));
    if (m_text == nullptr) return;
    std::memcpy(m_text, text, length);
    const char* section = "";
    char* line = m_text;
    char* const end = m_text + length;
    while (line < end) {
        char* eol = line;
        while (eol < end && *eol != '\n' && *eol != '\r' && *eol != '\0') ++eol;
        char* next = eol < end ? eol + 1 : end;
        char* s = Trim(line, eol);
        if (*s == '[') {
            char* close = std::strchr(s, ']');
            if (close != nullptr) {
                section = Trim(s + 1, close);
                m_sections.push_back(section); // repeats are dropped below
            }
        } else if (*s != '\0' && *s != ';' && *s != '#') {
            char* eq = std::strchr(s, '=');
            if (eq != nullptr) {
                char* valueEnd = s + std::strlen(s);
                char* key = Trim(s, eq);
                char* value = Trim(eq + 1, valueEnd);
                const size_t n = std::strlen(value);
                if (n >= 2 && value[0] == '"' && value[n - 1] == '"') {
                    value[n - 1] = '\0';
                    ++value;
                }
                m_entries.push_back({section, key, value});
            }
        }
        line = next;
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
