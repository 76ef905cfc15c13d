// INI files of scripts: one text parsed into sections of key/value pairs,
// looked up, changed and written back (atomically) to the save area. The
// builtins work on one open INI at a time.
//
// Invariants:
// - Look-ups are exact and case-sensitive; the first occurrence of a section
//   or of a key in a section wins; output follows creation order.
// - A value belongs to its key's line: a key with nothing (or only a
//   comment) after its "=" is dropped.
// - The parser always moves forward, so any text (damaged or hostile) ends.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace files {

struct IniKey {
    std::string name;
    std::string value;
    int32_t index = 0;
};

struct IniSection {
    std::string name;
    int32_t keyCount = 0;
    int32_t id = 0;
    std::map<std::string, IniKey> keys;
};

class IniFile {
public:
    // A file INI: loaded from the save area, else the game folder, when read.
    explicit IniFile(const char* name);
    // An INI without a name, parsed from text (never written to disk).
    IniFile() = default;
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    bool OpenFromString(const char* text);
    bool Parse();
    const IniKey* Find(const std::string& section, const std::string& key) const;
    const IniSection* FindSection(const std::string& section) const;
    bool SetValue(const char* section, const char* key, const char* value);
    bool DeleteKey(const std::string& section, const std::string& key);
    bool DeleteSection(const std::string& section);
    // The text in creation order; saves the file when dirty and named.
    std::string Write(bool creationOrder = true);
    bool Dirty() const { return m_dirty; }

private:
    void SkipBlanksAndComments();
    bool ReadSection(std::string* name);
    bool ReadKey(std::string* name, std::string* value);
    bool Load();
    void AddSection(const std::string& name);

    bool m_hasName = false;
    std::string m_name;
    std::string m_text;
    bool m_haveText = false;
    size_t m_pos = 0;
    int32_t m_line = 0;
    bool m_dirty = false;
    int32_t m_nextSectionId = 0;
    std::map<std::string, IniSection> m_sections;
    IniSection* m_current = nullptr;
};

} // namespace files

void Ini_RegisterBuiltins();
// Closes the open INI (written when dirty).
void Ini_CloseOpen();
// Drops the open INI unwritten (shut-down: changes live until a close or flush).
void Ini_Discard();
