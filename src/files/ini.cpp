/*
 * Turns INI text into sections and keys held in memory, edits them there and renders them back to
 * text. Parsing moves one cursor, m_pos, through m_text, while m_line counts line ends so that a
 * value can be tied to its key's line; m_current is the section that receives the keys. Edits only
 * raise the dirty flag, and the disk is touched when Write runs, on a close or a flush command.
 * The builtins share s_openIni, so a script must open an INI before it reads or changes one.
 */
#include "files/ini.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "builtins/argpad.h"
#include "builtins/sandbox.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "core/value_text.h"

namespace files {

namespace {

// Comment starters count as blank, so the skipping loop enters on them; trimming a key name also
// strips them from its end, as in "size# =3", which gives "size".
bool IniBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ';'; }

} // namespace

// Parse's result is ignored: a file that cannot be read gives an empty INI, and a later save can
// then create it. A null name becomes an empty one, but the INI still counts as named.
IniFile::IniFile(const char* name) : m_hasName(true), m_name(name ? name : "") { Parse(); }

bool IniFile::OpenFromString(const char* text)
{
    // Null counts as empty text. Setting m_haveText keeps Parse from loading a file, so this
    // succeeds even with nothing to parse.
    m_text = text ? text : "";
    m_haveText = true;
    return Parse();
}

bool IniFile::Load()
{
    SandboxBlock bytes;
    size_t size = 0;
    if (!LoadSave_ReadFromEither(m_name.c_str(), bytes, &size)) return false;
    m_text.assign(static_cast<const char*>(bytes.get()), size);
    m_haveText = true;
    return true;
}

// Leaves m_pos on the first character that matters, or at the end of the text. ReadKey depends on
// m_line changing here when a line end is passed.
void IniFile::SkipBlanksAndComments()
{
    while (m_pos < m_text.size() && IniBlank(m_text[m_pos])) {
        const char c = m_text[m_pos];
        if (c == '#' || c == ';') {
            while (m_pos < m_text.size() && m_text[m_pos] != '\r' && m_text[m_pos] != '\n') ++m_pos;
            // A CR LF pair is taken as one line end, so a comment adds exactly one to m_line.
            if (m_pos < m_text.size() && m_text[m_pos] == '\r') ++m_pos;
            if (m_pos < m_text.size() && m_text[m_pos] == '\n') ++m_pos;
            ++m_line;
            continue;
        }
        if (c == '\n') ++m_line;
        ++m_pos;
    }
}

bool IniFile::ReadSection(std::string* name)
{
    SkipBlanksAndComments();
    if (m_pos >= m_text.size()) return false;
    if (m_text[m_pos] != '[') {
        // Reached only for the first header, since Parse otherwise calls with the cursor on a
        // bracket. Whatever comes before the first "[" is skipped, including keys that have no
        // section.
        const size_t open = m_text.find('[', m_pos);
        if (open == std::string::npos) {
            m_pos = m_text.size();
            return false;
        }
        m_pos = open;
    }
    const size_t close = m_text.find(']', m_pos + 1);
    if (close == std::string::npos) {
        // An unclosed header ends the parse: with the cursor at the end, Parse's loop stops.
        m_pos = m_text.size();
        return false;
    }
    *name = m_text.substr(m_pos + 1, close - m_pos - 1);
    m_pos = close + 1;
    return true;
}

bool IniFile::ReadKey(std::string* name, std::string* value)
{
    SkipBlanksAndComments();
    // The bracket is left unread, which is how Parse knows that a header comes next.
    if (m_pos >= m_text.size() || m_text[m_pos] == '[') return false;
    const size_t eq = m_text.find('=', m_pos);
    if (eq == std::string::npos) {
        m_pos = m_text.size();
        return false;
    }
    size_t end = eq;
    while (end > m_pos && IniBlank(m_text[end - 1])) --end;
    *name = m_text.substr(m_pos, end - m_pos);
    m_pos = eq + 1;
    // The line number is kept so the skip below can show whether it left the key's line. For "a="
    // followed by "b=2" on the next line, m_line goes up, "a" is dropped and the cursor already
    // stands on "b".
    const int32_t line = m_line;
    SkipBlanksAndComments();
    if (m_line != line) return false; // nothing on the key's own line
    if (m_pos < m_text.size() && (m_text[m_pos] == '"' || m_text[m_pos] == '\'')) {
        const char quote = m_text[m_pos++];
        const size_t start = m_pos;
        // Quotes keep blanks, "#" and ";" in the value. There are no escapes: the value ends at
        // the same kind of quote or, without one, at the line's end.
        while (m_pos < m_text.size() && m_text[m_pos] != quote && m_text[m_pos] != '\r' && m_text[m_pos] != '\n')
            ++m_pos;
        *value = m_text.substr(start, m_pos - start);
        // Text after the closing quote is ignored up to the line's end, so it is not read as the
        // next key.
        if (m_pos < m_text.size() && m_text[m_pos] == quote)
            while (m_pos < m_text.size() && m_text[m_pos] != '\r' && m_text[m_pos] != '\n') ++m_pos;
        return true;
    }
    const size_t start = m_pos;
    // An unquoted value also ends at a comment: "a=red ; note" stops at ";" and the trim below
    // leaves "red".
    while (m_pos < m_text.size() && m_text[m_pos] != '\r' && m_text[m_pos] != '\n' && m_text[m_pos] != '#' &&
           m_text[m_pos] != ';')
        ++m_pos;
    size_t stop = m_pos;
    while (stop > start && (m_text[stop - 1] == ' ' || m_text[stop - 1] == '\t')) --stop;
    *value = m_text.substr(start, stop - start);
    return true;
}

void IniFile::AddSection(const std::string& name)
{
    auto it = m_sections.find(name);
    if (it == m_sections.end()) {
        IniSection s;
        s.name = name;
        s.id = m_nextSectionId++;
        it = m_sections.emplace(name, std::move(s)).first;
    }
    // The pointer stays valid while other sections are added, because std::map does not move its
    // nodes; erasing this section would end it.
    m_current = &it->second;
}

// False means there was no text to read, and nothing has changed. Sections already held are not
// cleared, and they win over sections of the same name in the new text.
bool IniFile::Parse()
{
    if (!m_haveText && !(m_hasName && Load())) return false;
    m_pos = 0;
    m_line = 0;
    m_current = nullptr;
    // Steps over a UTF-8 byte order mark. Left in place, it would hide a comment at the very
    // start, and a "[" inside that comment would pass for a header.
    if (m_text.size() > 2 && std::memcmp(m_text.data(), "\xEF\xBB\xBF", 3) == 0) m_pos = 3;
    std::string name, value;
    // Keys under a repeated header are discarded: the repeat is its own, unlisted section.
    IniSection discard;
    auto readHeader = [&] {
        if (!ReadSection(&name)) {
            m_current = nullptr;
            return;
        }
        if (m_sections.count(name)) {
            discard = IniSection{};
            m_current = &discard;
        } else {
            AddSection(name);
        }
    };
    readHeader();
    while (m_pos < m_text.size()) {
        const size_t before = m_pos;
        if (ReadKey(&name, &value)) {
            if (m_current) {
                IniKey k;
                k.name = name;
                k.value = value;
                // The index rises for a repeated key too, although emplace then stores nothing.
                // Gaps do no harm, as indices serve only for sorting.
                k.index = m_current->keyCount++;
                m_current->keys.emplace(name, std::move(k)); // the first occurrence keeps its value
            }
        } else if (m_pos < m_text.size() && m_text[m_pos] == '[') {
            readHeader();
        }
        // Each pass must use up at least one byte, or the loop would not end.
        if (m_pos == before) ++m_pos;
    }
    m_text.clear();
    m_text.shrink_to_fit();
    // The text is used once: a further Parse reloads a named file, and fails for an unnamed INI
    // until it is given text again.
    m_haveText = false;
    return true;
}

const IniKey* IniFile::Find(const std::string& section, const std::string& key) const
{
    const IniSection* s = FindSection(section);
    if (!s) return nullptr;
    auto it = s->keys.find(key);
    return it == s->keys.end() ? nullptr : &it->second;
}

const IniSection* IniFile::FindSection(const std::string& section) const
{
    auto it = m_sections.find(section);
    return it == m_sections.end() ? nullptr : &it->second;
}

bool IniFile::SetValue(const char* section, const char* key, const char* value)
{
    // Raised before the checks, because Write saves only a dirty INI: the flush command below must
    // reach the disk even when no value has changed.
    m_dirty = true;
    // This section name is reserved: nothing is stored under it, and its one recognised key and
    // value save the file at once while the INI stays open.
    if (section && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key && value && std::strcmp(key, "INI_FILE_FLUSH") == 0 && std::strcmp(value, "NOW") == 0) Write(true);
        return true;
    }
    if (!section || !key) return false;
    AddSection(section);
    IniSection& s = *m_current;
    // AddSection hands its section over through m_current, which is cleared again so that no
    // pointer outlives a later DeleteSection.
    m_current = nullptr;
    auto it = s.keys.find(key);
    if (it == s.keys.end()) {
        IniKey k;
        k.name = key;
        // Only a new key takes an index, so overwriting a value keeps the key's place in the
        // output.
        k.index = s.keyCount++;
        it = s.keys.emplace(key, std::move(k)).first;
    }
    it->second.value = value ? value : "";
    return true;
}

bool IniFile::DeleteKey(const std::string& section, const std::string& key)
{
    auto s = m_sections.find(section);
    // Removing a key that is not there leaves the INI clean. A section that loses its last key
    // stays and is still written as a bare header.
    if (s == m_sections.end() || !s->second.keys.erase(key)) return false;
    m_dirty = true;
    return true;
}

bool IniFile::DeleteSection(const std::string& section)
{
    // A section added again under this name later gets a new id and so moves to the end of the
    // output.
    if (!m_sections.erase(section)) return false;
    m_dirty = true;
    return true;
}

// The text is returned whether or not anything is saved. Without creationOrder, sections and keys
// come out in the maps' name order. Comments and layout of the source are gone, since parsing does
// not keep them.
std::string IniFile::Write(bool creationOrder)
{
    std::vector<const IniSection*> sections;
    for (const auto& s : m_sections) sections.push_back(&s.second);
    if (creationOrder)
        std::sort(sections.begin(), sections.end(), [](const IniSection* a, const IniSection* b) { return a->id < b->id; });
    std::string out;
    for (const IniSection* s : sections) {
        out += "[" + s->name + "]\r\n";
        std::vector<const IniKey*> keys;
        for (const auto& k : s->keys) keys.push_back(&k.second);
        if (creationOrder)
            std::sort(keys.begin(), keys.end(), [](const IniKey* a, const IniKey* b) { return a->index < b->index; });
        // Values are quoted whatever they hold, so a number 5 under "k" becomes k="5" and leading
        // or trailing blanks survive the next parse.
        for (const IniKey* k : keys) out += k->name + "=\"" + k->value + "\"\r\n";
    }
    if (m_dirty) {
        if (m_hasName) LoadSave_WriteToSaveArea(m_name.c_str(), out.data(), out.size());
        m_dirty = false;
    }
    return out;
}

} // namespace files

namespace
{

std::unique_ptr<files::IniFile> s_openIni;

// The open INI, or null after the error (the report ends the builtin, also
// when errors are suppressed).
files::IniFile* IniOpen(const char* error)
{
    if (!s_openIni) Runtime_ReportError("%s", error);
    return s_openIni.get();
}

void F_IniOpen(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* name = Arg_GetString(a.get(), 0);
    if (!name || !*name) return;
    // The earlier INI is saved before the new one is built, because the constructor reads the
    // file: reopening the same name then sees the changes. An empty name has returned above and
    // leaves the open INI alone.
    Ini_CloseOpen();
    s_openIni = std::make_unique<files::IniFile>(name);
}

void F_IniOpenFromString(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* text = Arg_GetString(a.get(), 0);
    Ini_CloseOpen();
    s_openIni = std::make_unique<files::IniFile>();
    s_openIni->OpenFromString(text);
}

void F_IniClose(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (!s_openIni) {
        RValue_SetString(&result, "");
        return;
    }
    // The close also answers the INI's full text, which is how a script gets back an INI opened
    // from a string. It must be taken before the reset.
    RValue_SetString(&result, s_openIni->Write(true).c_str());
    s_openIni.reset();
}

void F_IniReadString(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    files::IniFile* ini = IniOpen("Trying to read from undefined INI file");
    if (!ini) return;
    const char* section = Arg_GetString(a.get(), 0);
    const char* key = Arg_GetString(a.get(), 1);
    if (const files::IniKey* k = ini->Find(section, key)) {
        RValue_SetString(&result, k->value.c_str());
        return;
    }
    // The default is used only when the key is missing, and is turned into text if it is another
    // kind of value. A key with an empty value answers "".
    ValueText text(a.get() + 2);
    RValue_SetString(&result, text.Text());
}

void F_IniReadReal(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    files::IniFile* ini = IniOpen("Trying to read from undefined INI file");
    if (!ini) return;
    const char* section = Arg_GetString(a.get(), 0);
    const char* key = Arg_GetString(a.get(), 1);
    const double fallback = Arg_GetReal(a.get(), 2);
    const files::IniKey* k = ini->Find(section, key);
    // atof reads a leading number and gives 0 for other text: "12px" is 12 and "abc" is 0, not the
    // fallback.
    RValue_AssignReal(&result, k ? std::atof(k->value.c_str()) : fallback);
}

void F_IniWriteString(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    files::IniFile* ini = IniOpen("Trying to write to undefined INI file");
    if (!ini) return;
    ini->SetValue(Arg_GetString(a.get(), 0), Arg_GetString(a.get(), 1), Arg_GetString(a.get(), 2));
}

void F_IniWriteReal(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    files::IniFile* ini = IniOpen("Trying to write to undefined INI file");
    if (!ini) return;
    char text[256];
    // Six decimals are kept: 0.5 is stored as 0.500000, and a third reads back as 0.333333.
    std::snprintf(text, sizeof text, "%f", Arg_GetReal(a.get(), 2));
    ini->SetValue(Arg_GetString(a.get(), 0), Arg_GetString(a.get(), 1), text);
}

void F_IniKeyExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    files::IniFile* ini = IniOpen("Trying to read from undefined INI file");
    if (!ini) return;
    RValue_AssignReal(&result, ini->Find(Arg_GetString(a.get(), 0), Arg_GetString(a.get(), 1)) ? 1 : 0);
}

void F_IniSectionExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    files::IniFile* ini = IniOpen("Trying to read from undefined INI file");
    if (!ini) return;
    RValue_AssignReal(&result, ini->FindSection(Arg_GetString(a.get(), 0)) ? 1 : 0);
}

void F_IniKeyDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    files::IniFile* ini = IniOpen("Trying to change undefined INI file");
    if (!ini) return;
    ini->DeleteKey(Arg_GetString(a.get(), 0), Arg_GetString(a.get(), 1));
}

void F_IniSectionDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    files::IniFile* ini = IniOpen("Trying to change undefined INI file");
    if (!ini) return;
    ini->DeleteSection(Arg_GetString(a.get(), 0));
}

} // namespace

// Does nothing when no INI is open; otherwise Write must come first, since destroying an IniFile
// does not save it.
void Ini_CloseOpen()
{
    if (s_openIni) s_openIni->Write(true);
    s_openIni.reset();
}

void Ini_Discard() { s_openIni.reset(); }

void Ini_RegisterBuiltins()
{
    // The number in each row equals the ArgPad size in its routine; change the two together.
    // ini_close takes no arguments and has no pad.
    Code_Function_Add("ini_open_from_string", F_IniOpenFromString, 1);
    Code_Function_Add("ini_open", F_IniOpen, 1);
    Code_Function_Add("ini_close", F_IniClose, 0);
    Code_Function_Add("ini_read_string", F_IniReadString, 3);
    Code_Function_Add("ini_read_real", F_IniReadReal, 3);
    Code_Function_Add("ini_write_string", F_IniWriteString, 3);
    Code_Function_Add("ini_write_real", F_IniWriteReal, 3);
    Code_Function_Add("ini_key_exists", F_IniKeyExists, 2);
    Code_Function_Add("ini_section_exists", F_IniSectionExists, 1);
    Code_Function_Add("ini_key_delete", F_IniKeyDelete, 2);
    Code_Function_Add("ini_section_delete", F_IniSectionDelete, 1);
}
