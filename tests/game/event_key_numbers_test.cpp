// The game's and the input library's code name every event subtype and key
// by its constant: a number written where a name belongs fails here with its
// file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace eventkeynumbers
{
// The text with comments and the insides of string and character literals
// blanked, newlines kept (so offsets still give line numbers).
std::string CodeOnly(const std::string& text)
{
    std::string out = text;
    enum { kCode, kLine, kBlock, kString, kChar } state = kCode;
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (state) {
        case kCode:
            if (c == '/' && next == '/') state = kLine;
            else if (c == '/' && next == '*') state = kBlock;
            else if (c == '"') state = kString;
            else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1]))))
                state = kChar; // not a digit separator
            if (state == kLine || state == kBlock) out[i] = ' ';
            break;
        case kLine:
            if (c == '\n') state = kCode;
            else out[i] = ' ';
            break;
        case kBlock:
            if (c == '*' && next == '/') {
                out[i] = out[i + 1] = ' ';
                ++i;
                state = kCode;
            } else if (c != '\n') {
                out[i] = ' ';
            }
            break;
        case kString:
        case kChar:
            if (c == '\\') {
                out[i] = ' ';
                if (next != '\n' && i + 1 < out.size()) out[++i] = ' ';
            } else if (c == (state == kString ? '"' : '\'')) {
                state = kCode;
            } else if (c != '\n') {
                out[i] = ' ';
            }
            break;
        }
    }
    return out;
}

bool IsNumber(const std::string& arg)
{
    static const std::regex number(R"(\s*[-+]?\s*[0-9][0-9A-Za-z_.']*\s*)");
    return std::regex_match(arg, number);
}

// Each place the text writes an event subtype or a key as a number: "line: call".
std::vector<std::string> NumbersIn(const std::string& text)
{
    const std::string code = CodeOnly(text);
    std::vector<std::string> found;
    const auto note = [&](size_t at, const std::string& what) {
        const auto line = 1 + std::count(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(at), '\n');
        found.push_back(std::to_string(line) + ": " + what);
    };
    // An event form's arguments after the object and the event.
    static const std::regex event(R"(\b(HVL_EVENT|HVL_EVENT_NAME|ZINDLE_EVENT|ZINDLE_TRACED)\s*\(([^()]*)\))");
    for (auto it = std::sregex_iterator(code.begin(), code.end(), event); it != std::sregex_iterator(); ++it) {
        std::stringstream args((*it)[2].str());
        std::string arg;
        for (int i = 0; std::getline(args, arg, ','); ++i)
            if (i >= 2 && IsNumber(arg)) note(static_cast<size_t>(it->position()), it->str());
    }
    // A key given to a keyboard builtin or to the library's key-name table by its number.
    static const std::regex key(
        R"(\b(keyboard_check\w*|keyboard_clear|keyboard_key_press|keyboard_key_release|keyboard_set_map|__input_key_name_set)\s*,([^,()]*)[,)])");
    for (auto it = std::sregex_iterator(code.begin(), code.end(), key); it != std::sregex_iterator(); ++it)
        if (IsNumber((*it)[2].str())) note(static_cast<size_t>(it->position()), it->str());
    return found;
}
} // namespace eventkeynumbers

TEST(EventKeyNumbers, FindsNumbersWhereNamesBelong)
{
    struct Case {
        const char* text;
        size_t found;
    };
    const Case cases[] = {
        {"HVL_EVENT(obj_a, Create, 0)\n", 1},
        {"HVL_EVENT(obj_a, Alarm, 1) { return result; }\n", 1},
        {"ZINDLE_EVENT(obj_a,\n   Other, 10),\n", 1},
        {"HVL_EVENT_NAME(obj_a, KeyPress, 116)\n", 1},
        {"HVL_CALL(keyboard_check, 230)\n", 1},
        {"HVL_CALL(keyboard_check_pressed, 0x74)\n", 1},
        {"HVL_CALL_SCRIPT(__input_key_name_set, 223, hvl::String(\"x\"))\n", 1},
        // Names, and numbers only in comments or texts.
        {"HVL_EVENT(obj_a, Create)\nHVL_EVENT(obj_a, Alarm, alarm0)\n", 0},
        {"HVL_EVENT(obj_a, Draw, ev_gui) // HVL_EVENT(obj_a, Draw, 64)\n", 0},
        {"/* HVL_CALL(keyboard_check, 230) */ HVL_CALL(keyboard_check, hvl::key::ico_clear)\n", 0},
        {"HVL_STR(\"HVL_EVENT(obj_a, Create, 0)\"); HVL_CALL(keyboard_check, k)\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(eventkeynumbers::NumbersIn(c.text).size(), c.found) << c.text;
    EXPECT_EQ(eventkeynumbers::NumbersIn("\n\nHVL_EVENT(obj_a, Create, 0)").at(0), "3: HVL_EVENT(obj_a, Create, 0)");
}

TEST(EventKeyNumbers, GameAndInputLibraryWriteNone)
{
    namespace fs = std::filesystem;
    size_t files = 0;
    for (const char* area : {"game", "zedir"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(HV_SOURCE_DIR) / area)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            ++files;
            for (const std::string& at : eventkeynumbers::NumbersIn(text.str()))
                ADD_FAILURE() << entry.path().string() << ":" << at;
        }
    }
    EXPECT_GT(files, 100u); // both areas were found
}
