#include "runner/ini_file.h"

#include <cstdio>
#include <cstring>

#include "core/memory.h"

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
}

bool IniFile::Load(const char* path)
{
    Clear();
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    bool ok = false;
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    if (length >= 0 && length < (1l << 30) && std::fseek(f, 0, SEEK_SET) == 0) {
        char* text = static_cast<char*>(MEM_ALLOC_RAW(static_cast<uint64_t>(length) + 1));
        if (text && std::fread(text, 1, static_cast<size_t>(length), f) == static_cast<size_t>(length)) {
            Parse(text, static_cast<uint32_t>(length));
            ok = true;
        }
        MEM_FREE(text);
    }
    std::fclose(f);
    return ok;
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
                bool known = false;
                for (const char* name : m_sections) known = known || std::strcmp(name, section) == 0;
                if (!known) m_sections.push_back(section);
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
}

const char* IniFile::Find(const char* section, const char* key) const
{
    for (const Entry& e : m_entries)
        if (std::strcmp(e.section, section) == 0 && std::strcmp(e.key, key) == 0) return e.value;
    return nullptr;
}
