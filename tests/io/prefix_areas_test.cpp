// A function's prefix names the area that defines it (docs/ARCHITECTURE.md,
// rule 5): the sources' column-0 function definitions, grouped by prefix with
// letter case aside, come from one area each, but for the names and forms
// rule 5 lists, name by name (a file the rule names sets aside only the names
// it lists there); one name is defined in one area; every name rule 5 lists
// is defined somewhere in src.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/build_files.h"

namespace prefix_areas_test {
namespace {

namespace fs = std::filesystem;

struct Definition {
    std::string name;   // Prefix_Name
    std::string prefix; // lower case, without the underscore
    std::string area;   // src/<area>/...
    std::string file;   // area/stem, as rule 5 names files
};

// What rule 5 sets aside.
struct RuleFive {
    std::set<std::string> names; // listed one by one
    std::set<std::string> forms; // lower-case prefixes every owner uses
};

std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Slurp(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The prefix of a routine name: capitalised word(s) before the first
// underscore, followed by more name ("" when the name is no such form).
std::string PrefixOf(const std::string& name)
{
    const size_t underscore = name.find('_');
    if (underscore == 0 || underscore == std::string::npos || underscore + 1 >= name.size()) return "";
    if (!std::isupper(static_cast<unsigned char>(name[0]))) return "";
    for (size_t i = 0; i < underscore; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return "";
    return Lower(name.substr(0, underscore));
}

// Past the parameter list opened at `open`, skipping qualifiers and a
// trailing return type: whether a body follows.
bool BodyFollows(const std::string& text, size_t open)
{
    int depth = 0;
    size_t i = open;
    for (; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) break;
    }
    if (i >= text.size()) return false;
    for (++i; i < text.size();) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        if (text[i] == '{') return true;
        if (text.compare(i, 2, "->") == 0) {
            i += 2;
            while (i < text.size() && text[i] != '{' && text[i] != ';') ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && IsIdentChar(text[end])) ++end;
        const std::string word = text.substr(i, end - i);
        if (word != "const" && word != "noexcept" && word != "override" && word != "final") return false;
        i = end;
    }
    return false;
}

// A column-0 line "<type> Prefix_Name(" whose parameter list is followed by
// a body. Member definitions (X::Prefix_Name) and macro rows (no type before
// the name) are not prefixed functions.
void CollectDefinitions(const std::string& text, const std::string& area, const std::string& file,
                        std::vector<Definition>& out)
{
    static const std::set<std::string> kNotTypes = {"return", "else", "case", "using", "typedef", "namespace",
                                                    "static_assert", "delete", "new", "throw", "goto"};
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t lineStart = start;
        start = end + 1;
        if (line.empty() || !(std::isalpha(static_cast<unsigned char>(line[0])) || line[0] == '_')) continue;
        const size_t open = line.find('(');
        if (open == std::string::npos) continue;
        size_t nameEnd = open;
        while (nameEnd > 0 && line[nameEnd - 1] == ' ') --nameEnd;
        size_t nameBegin = nameEnd;
        while (nameBegin > 0 && IsIdentChar(line[nameBegin - 1])) --nameBegin;
        if (nameBegin == 0 || nameBegin == nameEnd) continue; // no type before the name
        const std::string name = line.substr(nameBegin, nameEnd - nameBegin);
        const std::string prefix = PrefixOf(name);
        if (prefix.empty()) continue;
        const std::string type = line.substr(0, nameBegin);
        if (type.size() >= 2 && type.compare(type.size() - 2, 2, "::") == 0) continue;
        if (type.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_ \t:<>,*&") !=
            std::string::npos)
            continue;
        size_t wordEnd = 0;
        while (wordEnd < type.size() && IsIdentChar(type[wordEnd])) ++wordEnd;
        if (kNotTypes.count(type.substr(0, wordEnd))) continue;
        if (!BodyFollows(text, lineStart + open)) continue;
        out.push_back({name, prefix, area, file});
    }
}

std::vector<Definition> ReadDefinitions(const fs::path& src)
{
    std::vector<Definition> out;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const fs::path path = entry.path();
        if (path.extension() != ".cpp" && path.extension() != ".h") continue;
        const fs::path relative = path.lexically_relative(src);
        const std::string area = relative.has_parent_path() ? relative.begin()->string() : "main";
        const std::string file = (relative.parent_path() / relative.stem()).generic_string();
        CollectDefinitions(Slurp(path), area, file, out);
    }
    return out;
}

// The backticked words of a stretch of the rule's text.
std::vector<std::string> Quoted(const std::string& text)
{
    std::vector<std::string> words;
    for (size_t at = text.find('`'); at != std::string::npos;) {
        const size_t close = text.find('`', at + 1);
        if (close == std::string::npos) break;
        words.push_back(text.substr(at + 1, close - at - 1));
        at = text.find('`', close + 1);
    }
    return words;
}

bool IsIdentifier(const std::string& word)
{
    if (word.empty() || std::isdigit(static_cast<unsigned char>(word[0]))) return false;
    for (char c : word)
        if (!IsIdentChar(c)) return false;
    return true;
}

// Rule 5 of the document: the item "5. **A prefix names" up to the next
// heading. Every backticked name with a prefix is set aside, by itself; the
// sentence "Prefixes of a form every owning area uses: ..." names the forms.
RuleFive ReadRuleFive(const std::string& doc)
{
    RuleFive rule;
    const size_t begin = doc.find("5. **A prefix names");
    if (begin == std::string::npos) return rule;
    const size_t end = doc.find("\n#", begin);
    const std::string text = doc.substr(begin, end == std::string::npos ? std::string::npos : end - begin);

    for (const std::string& word : Quoted(text))
        if (IsIdentifier(word) && !PrefixOf(word).empty()) rule.names.insert(word);

    const size_t forms = text.find("Prefixes of a form every owning area uses:");
    if (forms != std::string::npos) {
        const size_t stop = text.find('(', forms);
        for (const std::string& word : Quoted(text.substr(forms, stop - forms)))
            if (word.size() > 1 && word.back() == '_') rule.forms.insert(Lower(word.substr(0, word.size() - 1)));
    }
    return rule;
}

bool SetAside(const Definition& d, const RuleFive& rule)
{
    return rule.names.count(d.name) || rule.forms.count(d.prefix);
}

TEST(PrefixAreas, EachPrefixIsDefinedInOneAreaButForRuleFive)
{
    const fs::path doc = test_support::BuildFile(HV_ARCHITECTURE_DOC);
    const fs::path src = doc.parent_path().parent_path() / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    const RuleFive rule = ReadRuleFive(Slurp(doc));
    ASSERT_FALSE(rule.names.empty()) << "no rule 5 in " << doc;
    ASSERT_TRUE(rule.forms.count("f")) << "rule 5 names no forms";
    const std::vector<Definition> definitions = ReadDefinitions(src);
    ASSERT_GT(definitions.size(), 1000u) << "the scan of " << src << " found too little";

    // prefix -> area -> names defined there
    std::map<std::string, std::map<std::string, std::set<std::string>>> byPrefix;
    std::map<std::string, std::set<std::string>> areasOfName;
    for (const Definition& d : definitions) {
        if (!rule.forms.count(d.prefix)) areasOfName[d.name].insert(d.area);
        if (!SetAside(d, rule)) byPrefix[d.prefix][d.area].insert(d.name);
    }
    for (const auto& [prefix, areas] : byPrefix) {
        if (areas.size() < 2) continue;
        std::string where;
        for (const auto& [area, names] : areas) {
            where += "\n  " + area + ":";
            for (const std::string& name : names) where += " " + name;
        }
        ADD_FAILURE() << "the prefix " << prefix << "_ is defined in " << areas.size()
                      << " areas (rename by the defining area, or list a name the system's interfaces fix in rule 5):"
                      << where;
    }
    for (const auto& [name, areas] : areasOfName) {
        if (areas.size() < 2) continue;
        std::string where;
        for (const std::string& area : areas) where += " " + area;
        ADD_FAILURE() << name << " is defined in several areas, one name for several operations:" << where;
    }
    for (const std::string& name : rule.names)
        EXPECT_TRUE(areasOfName.count(name) || rule.forms.count(PrefixOf(name)))
            << "rule 5 lists " << name << ", which no area defines";
}

// The scan itself, on a small file: what counts as a definition.
TEST(PrefixAreas, TheScanTakesColumnZeroDefinitionsOnly)
{
    const std::string text = "void Room_Start(int a,\n"
                             "                int b)\n"
                             "{\n"
                             "}\n"
                             "int32_t Room_Count() { return 1; }\n"
                             "std::vector<int>& Room_List() const noexcept { return v; }\n"
                             "void Room_Declared(int a);\n"
                             "void CRoom::Room_Member() {}\n"
                             "ROW_MACRO(Room_Row, 1) { }\n"
                             "    void Room_Indented() {}\n"
                             "return Room_Call(x) {\n"
                             "static int s_x = Room_Value(3);\n"
                             "bool lowercase_name() {}\n";
    std::vector<Definition> out;
    CollectDefinitions(text, "world", "world/room", out);
    std::vector<std::string> names;
    for (const Definition& d : out) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Room_Start", "Room_Count", "Room_List"}));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].prefix, "room");
}

// Rule 5 sets aside the names it lists, each by itself, and the forms: a
// name it does not list stays checked even in a file it names.
TEST(PrefixAreas, RuleFiveSetsAsideItsNamesOneByOneAndItsForms)
{
    const std::string doc = "5. **A prefix names the area** (`Runner_` in the runner), kept: the state in\n"
                            "   `io/input_state` (`Platform_SetKeyState`, ...), the pump in `runner/entry`\n"
                            "   (`Platform_Pump`); `Draw_SetAlpha` in `gfx/quad`.\n"
                            "   Prefixes of a form every owning area uses: `F_` and `Direct_` (`X_Y`).\n"
                            "\n### Next\n`Late_Name`\n";
    const RuleFive rule = ReadRuleFive(doc);
    EXPECT_EQ(rule.names, (std::set<std::string>{"Platform_SetKeyState", "Platform_Pump", "Draw_SetAlpha", "X_Y"}));
    EXPECT_EQ(rule.forms, (std::set<std::string>{"f", "direct"}));
    EXPECT_TRUE(SetAside({"Platform_SetKeyState", "platform", "io", "io/input_state"}, rule));
    EXPECT_FALSE(SetAside({"Platform_OnFocusLost", "platform", "io", "io/input_state"}, rule))
        << "an unlisted name in a file the rule names";
    EXPECT_FALSE(SetAside({"Platform_OnFocusLost", "platform", "io", "io/window"}, rule));
    EXPECT_TRUE(SetAside({"F_Anything", "f", "draw", "draw/x"}, rule));
    EXPECT_FALSE(SetAside({"Runner_Step", "runner", "io", "io/input_state"}, rule));
}

} // namespace
} // namespace prefix_areas_test
