// A read-only INI file: "[section]" lines and "key=value" lines, kept in file
// order. Enough for "options.ini"; the script-facing INI files are the file
// layer's.
#pragma once

#include <cstdint>

#include "core/managed_vector.h"

// Larger than any settings file: a bigger one is refused unread.
constexpr uint64_t kIniFileMaxBytes = uint64_t(16) << 20;

class IniFile {
public:
    IniFile() = default;
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Reads and parses the file; false when it cannot be read (the file is
    // then empty), with the reason in *why: only a regular file of at most
    // kIniFileMaxBytes is read.
    bool Load(const char* path, const char** why = nullptr);
    // Parses text (a copy is kept).
    void Parse(const char* text, uint32_t length);

    // The value of key in section (exact names), or null. A key repeated in a
    // section answers its first value.
    const char* Find(const char* section, const char* key) const;
    // Sections in file order (a name repeated in the file is listed once).
    int32_t SectionCount() const { return static_cast<int32_t>(m_sections.size()); }
    const char* SectionName(int32_t i) const { return m_sections[static_cast<size_t>(i)]; }

private:
    struct Entry {
        const char* section;
        const char* key;
        const char* value;
    };
    void Clear();
    void Index();
    char* m_text = nullptr; // owned; entries point into it
    ManagedVector<Entry> m_entries;
    ManagedVector<const char*> m_sections;
    ManagedVector<int32_t> m_sorted; // entry indices by section, key, then file order
};
