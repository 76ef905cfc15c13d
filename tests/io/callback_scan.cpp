/*
 * Searches C++ source as plain text, without parsing it, for function pointers that one area's
 * headers declare and another area's code sets. ReadSources loads the files and puts each through
 * CodeOnly, and the scanning helpers count on that: they match brackets and words without checking
 * for comments or literals. FilledFromAnotherArea then works in two stages. It first gathers
 * pointer type names, class bodies and header declarations, and then looks through each file for
 * uses of the declared names. Positions are offsets into a file's text, and nothing but constant
 * regexes is kept between calls.
 */
#include "callback_scan.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace callback_scan {

namespace {

namespace fs = std::filesystem;

// The cast matters: std::isalnum is undefined for a negative char, which a non-ASCII byte can be.
// Digits count too, so a number also reads as a word until ForEachWord drops it.
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The size test comes first because size() - 2 would wrap round on a shorter path and compare
// would throw.
bool IsHeader(const SourceFile& f) { return f.path.size() > 2 && f.path.compare(f.path.size() - 2, 2, ".h") == 0; }

// Returns text.size() when only spaces are left, so callers must check the bound before they
// index.
size_t SkipSpaces(const std::string& text, size_t at)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

// The last non-space character before `at` (npos: none).
size_t BackOverSpaces(const std::string& text, size_t at)
{
    // Decrementing before the read leaves out the character at `at` itself and lets the loop end
    // cleanly at offset 0.
    while (at > 0) {
        --at;
        if (!std::isspace(static_cast<unsigned char>(text[at]))) return at;
    }
    return std::string::npos;
}

// The identifier that ends at `last` (inclusive).
std::string WordEndingAt(const std::string& text, size_t last)
{
    // Works with the offset one past the word, so a word that starts the text stops at 0 without
    // the unsigned index wrapping.
    size_t begin = last + 1;
    while (begin > 0 && IsIdentChar(text[begin - 1])) --begin;
    return text.substr(begin, last + 1 - begin);
}

// Gives an empty string when text[at] is no identifier character. Callers use that as the test for
// "no name here".
std::string WordAt(const std::string& text, size_t at)
{
    size_t end = at;
    while (end < text.size() && IsIdentChar(text[end])) ++end;
    return text.substr(at, end - at);
}

// The ')' that closes the '(' at `open` (npos when none does).
size_t Closing(const std::string& text, size_t open)
{
    int depth = 0;
    // Starts on the '(' itself, which raises the depth to 1. In "(a, (b))" the depth goes 1, 2, 1,
    // 0 and the result is offset 7, not the inner ')' at 6.
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) return i;
    }
    return std::string::npos;
}

// Calls fn(word, position) for every identifier of the text.
template <class Fn>
void ForEachWord(const std::string& text, Fn fn)
{
    for (size_t i = 0; i < text.size();) {
        if (!IsIdentChar(text[i])) {
            ++i;
            continue;
        }
        const size_t begin = i;
        while (i < text.size() && IsIdentChar(text[i])) ++i;
        // The whole run has been passed before this test, so 0xFF is dropped in one piece and its
        // FF is never reported as a word.
        if (!std::isdigit(static_cast<unsigned char>(text[begin]))) fn(text.substr(begin, i - begin), begin);
    }
}

// The statement from `at` to its first ; or { outside parentheses.
std::string StatementFrom(const std::string& text, size_t at)
{
    int depth = 0;
    size_t stop = at;
    // Parentheses are counted so that a ; or { within a parameter list does not end the statement.
    // The stopping character is left out of the result, and without one the statement runs to the
    // end of the text.
    for (; stop < text.size(); ++stop) {
        if (text[stop] == '(') ++depth;
        if (text[stop] == ')') --depth;
        if (depth == 0 && (text[stop] == ';' || text[stop] == '{')) break;
    }
    return text.substr(at, stop - at);
}

// The names of the function-pointer types: `using X = R (*)(...)` and
// `typedef R (*X)(...)`.
std::set<std::string> PointerTypes(const std::vector<SourceFile>& files)
{
    // From `using Hook = void (*)(int)` this captures Hook. An alias of another alias has no (*)
    // and does not match.
    static const std::regex usingAlias(R"(^using\s+(\w+)\s*=[^;]*\(\s*\*\s*\)\s*\()");
    static const std::regex typedefAlias(R"(^typedef[^;]*\(\s*\*\s*(\w+)\s*\)\s*\()");
    std::set<std::string> types;
    for (const SourceFile& f : files)
        ForEachWord(f.text, [&](const std::string& word, size_t at) {
            if (word != "using" && word != "typedef") return;
            // Cutting out the statement first keeps the search from running on into a later
            // declaration, and lets the ^ of both patterns stand for the keyword.
            const std::string statement = StatementFrom(f.text, at);
            std::smatch m;
            if (std::regex_search(statement, m, word == "using" ? usingAlias : typedefAlias)) types.insert(m[1]);
        });
    return types;
}

// True when a parameter list holds a function pointer, either spelled out or through one of the
// named types.
bool TakesARoutine(const std::string& parameters, const std::set<std::string>& types)
{
    // Spaces are removed so that `void ( * fn)(int)` is found by the same "(*" search as the tight
    // spelling.
    std::string squeezed;
    for (char c : parameters)
        if (!std::isspace(static_cast<unsigned char>(c))) squeezed += c;
    if (squeezed.find("(*") != std::string::npos) return true;
    for (size_t i = 0; i < parameters.size();) {
        if (!IsIdentChar(parameters[i])) {
            ++i;
            continue;
        }
        // Whole words are compared, so a type Hook is not found inside HookList. The word has at
        // least one character here, so the loop moves on.
        const std::string word = WordAt(parameters, i);
        if (types.count(word)) return true;
        i += word.size();
    }
    return false;
}

// The function-pointer variables a stretch declares outside any parentheses
// or braces: `R (*name)(...)` and `Type name` followed by = { [ ; or the end.
std::vector<std::string> PointerVariables(const std::string& text, const std::set<std::string>& types)
{
    std::vector<std::string> names;
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Tested before the depth is raised below, since the '(' of `(*name)` is itself at depth
        // 0. The name counts only if ')' and then '(' follow, which tells a function pointer from
        // a parenthesized expression.
        if (depth == 0 && c == '(') {
            size_t at = SkipSpaces(text, i + 1);
            if (at < text.size() && text[at] == '*') {
                at = SkipSpaces(text, at + 1);
                const std::string name = WordAt(text, at);
                const size_t after = SkipSpaces(text, at + name.size());
                if (!name.empty() && after < text.size() && text[after] == ')' &&
                    SkipSpaces(text, after + 1) < text.size() && text[SkipSpaces(text, after + 1)] == '(')
                    names.push_back(name);
            }
        }
        if (c == '(' || c == '{') ++depth;
        // A stray closing bracket leaves the depth at 0. A negative depth would hide every
        // declaration after it.
        if ((c == ')' || c == '}') && depth > 0) --depth;
        // The loop moves by single characters, so only the first one of a word may go on.
        // Otherwise the tail of MyHook would pass for the type Hook.
        if (depth != 0 || !IsIdentChar(c) || (i > 0 && IsIdentChar(text[i - 1]))) continue;
        const std::string word = WordAt(text, i);
        if (!types.count(word)) continue;
        size_t at = SkipSpaces(text, i + word.size());
        if (at < text.size() && text[at] == '>') at = SkipSpaces(text, at + 1); // std::atomic<Type>
        const std::string name = WordAt(text, at);
        const size_t after = SkipSpaces(text, at + name.size());
        // The end of the text is accepted because StatementFrom has already cut off the ; or {. A
        // '(' is not in the list, so `Hook Get()`, a function that returns a pointer, is no
        // variable.
        if (!name.empty() && (after >= text.size() || std::string("={[;").find(text[after]) != std::string::npos))
            names.push_back(name);
    }
    return names;
}

// The declarations of a header whose line begins with extern, static or
// inline, up to their first ; or { outside parentheses.
std::vector<std::string> StorageDeclarations(const std::string& text)
{
    std::vector<std::string> found;
    for (size_t line = 0; line < text.size();) {
        // A line break is not skipped here, so an empty line gives an empty word and the search
        // goes on with the next line. Indented lines count too, which brings in static members of
        // classes.
        const size_t at = text.find_first_not_of(" \t", line);
        if (at == std::string::npos) break;
        const std::string word = WordAt(text, at);
        if (word == "extern" || word == "static" || word == "inline") found.push_back(StatementFrom(text, at));
        const size_t next = text.find('\n', at);
        line = next == std::string::npos ? text.size() : next + 1;
    }
    return found;
}

// The bodies of the classes the files define (`struct Type {...}`, `class
// Type {...}`), by type; the first definition of a name counts.
std::map<std::string, std::string> ClassBodies(const std::vector<SourceFile>& files)
{
    std::map<std::string, std::string> bodies;
    for (const SourceFile& f : files)
        ForEachWord(f.text, [&](const std::string& word, size_t at) {
            if (word != "struct" && word != "class") return;
            // Offsets are passed on from the keyword: past `struct`, past the spaces, to the name,
            // and from there to the first ; { or (.
            const size_t nameAt = SkipSpaces(f.text, at + word.size());
            const std::string type = WordAt(f.text, nameAt);
            const size_t open = f.text.find_first_of(";{(", nameAt);
            // A forward declaration reaches ; first and a function returning `struct T` reaches (,
            // so neither has a body to store. The count test keeps the first definition in file
            // order.
            if (type.empty() || open == std::string::npos || f.text[open] != '{' || bodies.count(type)) return;
            int depth = 0;
            for (size_t i = open; i < f.text.size(); ++i) {
                if (f.text[i] == '{') ++depth;
                if (f.text[i] == '}' && --depth == 0) {
                    // The outer braces are left out, so the class's own fields stand at depth 0
                    // for PointerVariables while nested bodies stay deeper and are passed over.
                    bodies[type] = f.text.substr(open + 1, i - open - 1);
                    return;
                }
            }
        });
    return bodies;
}

// Set... or ..._Set... (..._set...), a capital or a digit after the Set.
bool IsSetterName(const std::string& name)
{
    const auto setAt = [&](size_t at) {
        // The bound makes sure that a character follows "Set", and that character decides: SetHook
        // counts, Settle does not.
        return at + 3 < name.size() && (name[at] == 'S' || name[at] == 's') && name.compare(at + 1, 2, "et") == 0 &&
               (std::isupper(static_cast<unsigned char>(name[at + 3])) ||
                std::isdigit(static_cast<unsigned char>(name[at + 3])));
    };
    // At the start of a name only a capital S counts; after an underscore either case does, as in
    // Audio_SetHook or audio_setHook.
    if (name[0] == 'S' && setAt(0)) return true;
    for (size_t at = name.find('_'); at != std::string::npos; at = name.find('_', at + 1))
        if (setAt(at + 1)) return true;
    return false;
}

// Whether the name `at` text[at] opens a declaration: a type word or * & >
// before it (not a member access, not `return`), and ; { = or a qualifier
// after its parameter list.
bool IsDeclaration(const std::string& text, size_t at, size_t close)
{
    const size_t before = BackOverSpaces(text, at);
    if (before == std::string::npos) return false;
    const char b = text[before];
    if (b == '>' && before > 0 && text[before - 1] == '-') return false;
    // `void SetHook(Hook h);` has the word void before the name and passes. `return SetHook(f);`
    // looks alike, so the keywords that can stand before a call are ruled out.
    if (IsIdentChar(b)) {
        const std::string word = WordEndingAt(text, before);
        if (word == "return" || word == "else" || word == "case" || word == "throw" || word == "new") return false;
    } else if (b != '*' && b != '&' && b != '>') {
        return false;
    }
    for (size_t after = SkipSpaces(text, close + 1); after < text.size();) {
        const char c = text[after];
        if (c == ';' || c == '{' || c == '=') return true;
        const std::string word = WordAt(text, after);
        // Any other character gives an empty word, which is none of the four, so the loop ends
        // here and cannot stay on one spot.
        if (word != "const" && word != "noexcept" && word != "override" && word != "final") return false;
        after = SkipSpaces(text, after + word.size());
    }
    return false;
}

// Whether the call of a setter at `at` fills global state: a plain or
// qualified call, or a member call on an accessor's result or a global
// object (g_..., s_...); a member call on an object the caller holds sets that
// object alone.
bool CallsIntoGlobalState(const std::string& text, size_t at)
{
    // `SetHook(f)` and `Audio().SetHook(f)` count, and so does `g_mixer->SetHook(f)`;
    // `voice.SetHook(f)` does not.
    const size_t before = BackOverSpaces(text, at);
    if (before == std::string::npos) return true;
    size_t object = std::string::npos;
    if (text[before] == '.') object = BackOverSpaces(text, before);
    else if (text[before] == '>' && before > 0 && text[before - 1] == '-') object = BackOverSpaces(text, before - 1);
    else return true;
    if (object == std::string::npos) return false;
    if (text[object] == ')') return true;
    const std::string word = WordEndingAt(text, object);
    return word.rfind("g_", 0) == 0 || word.rfind("s_", 0) == 0;
}

// Whether the ' at `at` stands inside a number (10'000, 0xFF'FF).
bool InANumber(const std::string& text, size_t at)
{
    // Goes back over earlier separators as well, so the second ' of 1'000'000 still finds the
    // leading 1. For L'a' the run begins with L, and the quote is taken as a literal.
    size_t begin = at;
    while (begin > 0 && (IsIdentChar(text[begin - 1]) || text[begin - 1] == '\'')) --begin;
    return begin < at && std::isdigit(static_cast<unsigned char>(text[begin]));
}

// `file` points into the vector given to FilledFromAnotherArea and holds only as long as that
// vector is unchanged.
struct Declared {
    std::string name;
    const SourceFile* file;
};

bool Exempt(const std::string& name, const std::set<std::string>& covered)
{
    // With Audio in the covered set, Audio_SetHook and anything beginning with g_Audio are exempt.
    // rfind from position 0 is a prefix test.
    for (const std::string& type : covered)
        if (name.rfind(type + "_", 0) == 0 || name.rfind("g_" + type, 0) == 0) return true;
    // The kits beside platform that need no runtime (the audio library, the
    // skeleton kit) take their user's routines through their own
    // configuration calls, part of the kit's interface.
    return name.rfind("VVAL_", 0) == 0 ||
           (name.size() > 2 && name[0] == 's' && name[1] == 'p' && std::isupper(static_cast<unsigned char>(name[2])));
}

} // namespace

std::vector<SourceFile> ReadSources(const fs::path& src)
{
    std::vector<SourceFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        // The area comes from the path relative to src: io/keys.cpp belongs to io, and a file
        // directly in src to main.
        const fs::path relative = entry.path().lexically_relative(src);
        std::ifstream in(entry.path());
        std::ostringstream text;
        text << in.rdbuf();
        files.push_back({relative.generic_string(),
                         relative.has_parent_path() ? relative.begin()->string() : std::string("main"),
                         CodeOnly(text.str())});
    }
    // Directory iteration has no set order. Sorting makes the results repeatable and settles which
    // class definition ClassBodies meets first.
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

std::string CodeOnly(const std::string& text)
{
    // Characters are replaced and never removed, so offsets and line numbers stay those of the
    // input.
    std::string out = text;
    const auto blank = [&](size_t from, size_t to) {
        for (size_t i = from; i < to && i < out.size(); ++i)
            if (out[i] != '\n') out[i] = ' ';
    };
    for (size_t i = 0; i < out.size(); ++i) {
        // Raw strings must come before the ordinary quotes: a backslash escapes nothing in them,
        // and they may hold quotes and line breaks.
        if (out[i] == '"' && i > 0 && out[i - 1] == 'R') { // a raw string: R"delim(...)delim"
            const size_t open = out.find('(', i);
            const size_t end = open == std::string::npos
                                   ? std::string::npos
                                   : out.find(")" + out.substr(i + 1, open - i - 1) + "\"", open);
            if (end == std::string::npos) break;
            // `end` is the ')' of the closing mark and open - i is the delimiter's length plus
            // one, so end + open - i is the closing quote. For R"x(a)x" the values are i 1, open
            // 3, end 5, and the quote is at 7.
            blank(i + 1, end + open - i);
            i = end + open - i;
        } else if (out[i] == '\'' && InANumber(out, i)) {
            continue; // a digit separator
        } else if (out[i] == '"' || out[i] == '\'') {
            const char quote = out[i];
            size_t end = i + 1;
            // A line break ends the literal even without a closing quote, so an odd quote spoils
            // one line at most. A backslash skips the next character, so \" does not close the
            // string.
            for (; end < out.size() && out[end] != quote && out[end] != '\n'; ++end)
                if (out[end] == '\\') ++end;
            blank(i + 1, end);
            // The opening and closing quotes themselves stay. Jumping to the closing one keeps it
            // from opening a new literal, and // inside a string from starting a comment.
            i = end;
        } else if (out.compare(i, 2, "//") == 0) {
            const size_t end = out.find('\n', i);
            blank(i, end == std::string::npos ? out.size() : end);
            i = end == std::string::npos ? out.size() : end;
        } else if (out.compare(i, 2, "/*") == 0) {
            const size_t end = out.find("*/", i + 2);
            blank(i, end == std::string::npos ? out.size() : end + 2);
            i = end == std::string::npos ? out.size() : end + 1;
        }
    }
    return out;
}

std::vector<Filled> FilledFromAnotherArea(const std::vector<SourceFile>& files, const std::set<std::string>& covered)
{
    const std::set<std::string> types = PointerTypes(files);
    const std::map<std::string, std::string> bodies = ClassBodies(files);
    std::vector<Declared> setters, globals, members;
    // From `extern audio::Mixer g_mixer` this takes Mixer and g_mixer. The namespace is dropped
    // because ClassBodies stores types by their bare names.
    static const std::regex globalObject(R"(^extern\s+(?:\w+::)*(\w+)\s+(g_\w+)\s*$)");
    for (const SourceFile& f : files) {
        if (!IsHeader(f)) continue;
        ForEachWord(f.text, [&](const std::string& name, size_t at) {
            const size_t open = SkipSpaces(f.text, at + name.size());
            if (open >= f.text.size() || f.text[open] != '(' || !IsSetterName(name)) return;
            const size_t close = Closing(f.text, open);
            // Calls in inline header code look like setters too, so only what reads as a
            // declaration is collected.
            if (close == std::string::npos || !IsDeclaration(f.text, at, close)) return;
            if (TakesARoutine(f.text.substr(open + 1, close - open - 1), types)) setters.push_back({name, &f});
        });
        for (const std::string& declaration : StorageDeclarations(f.text)) {
            for (const std::string& name : PointerVariables(declaration, types)) globals.push_back({name, &f});
            std::smatch m;
            if (!std::regex_search(declaration, m, globalObject)) continue;
            if (const auto body = bodies.find(m[1]); body != bodies.end())
                for (const std::string& field : PointerVariables(body->second, types))
                    members.push_back({std::string(m[2]) + "." + field, &f});
        }
    }

    std::vector<Filled> found;
    const auto note = [&](const Declared& d, const SourceFile& by) {
        const Filled filled{d.name, d.file->path, by.path};
        // Overloads in one header, or several calls in one file, give equal entries, and only the
        // first is kept. The linear search leaves the order of discovery as it is.
        if (!Exempt(d.name, covered) && std::find(found.begin(), found.end(), filled) == found.end())
            found.push_back(filled);
    };
    // Whether `word` at `at` is followed by = (not ==), past spaces and, for a
    // member, ". field".
    const auto assigned = [](const std::string& text, size_t at, const std::string& word, const std::string& field) {
        size_t after = SkipSpaces(text, at + word.size());
        // For g_mixer.onDone the text must go on with a dot and exactly onDone before the =. An
        // empty field means a plain variable, and this step is left out.
        if (!field.empty()) {
            if (after >= text.size() || text[after] != '.') return false;
            after = SkipSpaces(text, after + 1);
            if (WordAt(text, after) != field) return false;
            after = SkipSpaces(text, after + field.size());
        }
        return after + 1 < text.size() && text[after] == '=' && text[after + 1] != '=';
    };
    // The declared names by the word a filling use begins with.
    std::map<std::string, std::vector<const Declared*>> setterUses, variableUses;
    // The maps hold pointers to the vectors' elements, so they are built only once the vectors are
    // complete; a later push_back could move the elements.
    for (const Declared& d : setters) setterUses[d.name].push_back(&d);
    for (const std::vector<Declared>* list : {&globals, &members})
        for (const Declared& d : *list) variableUses[d.name.substr(0, d.name.find('.'))].push_back(&d);
    for (const SourceFile& by : files) {
        ForEachWord(by.text, [&](const std::string& word, size_t at) {
            if (const auto s = setterUses.find(word); s != setterUses.end()) {
                const size_t open = SkipSpaces(by.text, at + word.size());
                const size_t close = open < by.text.size() && by.text[open] == '(' ? Closing(by.text, open)
                                                                                   : std::string::npos;
                // A name without a '(' after it, such as one whose address is taken, leaves close
                // at npos and is no call. Declarations of the same name are not uses either.
                if (close != std::string::npos && !IsDeclaration(by.text, at, close) &&
                    CallsIntoGlobalState(by.text, at))
                    for (const Declared* d : s->second)
                        if (by.area != d->file->area) note(*d, by);
            }
            if (const auto v = variableUses.find(word); v != variableUses.end()) {
                const size_t before = BackOverSpaces(by.text, at);
                // After a dot or an arrow the word is a member of some other object that happens
                // to share the name, not the global.
                if (before != std::string::npos && (by.text[before] == '.' || by.text[before] == '>')) return;
                for (const Declared* d : v->second) {
                    const size_t dot = d->name.find('.');
                    // Splits off what follows the dot, the counterpart of the key cut from the
                    // same name above; a plain variable gets an empty field.
                    const std::string field = dot == std::string::npos ? "" : d->name.substr(dot + 1);
                    if (by.area != d->file->area && assigned(by.text, at, word, field)) note(*d, by);
                }
            }
        });
    }
    return found;
}

} // namespace callback_scan
