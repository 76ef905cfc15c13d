// The architecture document's diagram of areas is the floors the areas' links
// and includes make: the same areas, each on the floor one above the highest
// area it uses, and its column "on" the areas it uses that it does not
// already reach through another of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/build_files.h"

namespace {

namespace fs = std::filesystem;
using Areas = std::set<std::string>;

// One row as the document states it. A floor of -1 means that no floor number had been read yet,
// and an empty set stands for "-" in the "on" column.
struct DiagramRow {
    int floor = -1;
    Areas on;
};

// Strips spaces only, so tabs stay. Text of nothing but spaces returns early, since substr from
// npos would throw.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A file that can't be opened reads as empty text, which ReadUses then treats as an area without
// an hv_add_area line.
std::string Slurp(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rows of the diagram: the code block whose heading line starts with
// "floor  area". A row whose area column is blank continues the one above.
std::map<std::string, DiagramRow> ReadDiagram(const fs::path& doc)
{
    std::map<std::string, DiagramRow> rows;
    std::ifstream in(doc);
    std::string line;
    size_t areaAt = 0, onAt = 0, whatAt = 0;
    bool inside = false;
    int floor = -1;
    while (std::getline(in, line)) {
        if (!inside) {
            if (line.rfind("floor  area", 0) != 0) continue;
            inside = true;
            // The heading's own words fix where each column starts, so the rows below are cut by
            // position and must stay aligned with it.
            areaAt = line.find("area");
            onAt = line.find(" on ") + 1;
            whatAt = line.find("what it holds");
            continue;
        }
        if (line.rfind("```", 0) == 0) break;
        // Nothing on a continuing line is read, so a row's whole "on" list has to stand on its
        // first line.
        if (line.size() <= areaAt || line[areaAt] == ' ') continue;
        const std::string floorText = Trim(line.substr(0, areaAt));
        // A blank floor column keeps the number of the row above, so areas sharing a floor need it
        // written only once.
        if (!floorText.empty()) floor = std::stoi(floorText);
        const std::string area = Trim(line.substr(areaAt, onAt - areaAt));
        const std::string on = Trim(line.substr(onAt, whatAt - onAt));
        DiagramRow row{floor, {}};
        std::stringstream list(on);
        for (std::string item; std::getline(list, item, ',');)
            if (Trim(item) != "-") row.on.insert(Trim(item));
        rows[area] = row;
    }
    return rows;
}

// The areas an area uses: its includes of other areas' headers and the areas
// its hv_add_area line links.
std::map<std::string, Areas> ReadUses(const fs::path& src)
{
    std::map<std::string, Areas> uses;
    for (const auto& entry : fs::directory_iterator(src))
        if (entry.is_directory()) uses[entry.path().filename().string()];
    const std::regex link("hv_add_area\\((\\w+)([^)]*)\\)");
    const std::string include = "#include \"";
    for (auto& [area, used] : uses) {
        // Only files directly in the area's folder are read, not those in its subfolders.
        for (const auto& file : fs::directory_iterator(src / area)) {
            const std::string ext = file.path().extension().string();
            if (ext != ".h" && ext != ".cpp") continue;
            std::ifstream in(file.path());
            for (std::string line; std::getline(in, line);) {
                line = Trim(line);
                if (line.rfind(include, 0) != 0) continue;
                const size_t slash = line.find('/', include.size());
                if (slash == std::string::npos) continue;
                const std::string named = line.substr(include.size(), slash - include.size());
                // The first folder of the include path counts only if it is another area; an area
                // in its own set would make a cycle.
                if (named != area && uses.count(named)) used.insert(named);
            }
        }
        const std::string cmake = Slurp(src / area / "CMakeLists.txt");
        std::smatch m;
        if (!std::regex_search(cmake, m, link)) continue;
        std::stringstream words(m[2].str());
        bool deps = false;
        // Only words after DEPS count, up to OBJECT or APART: "a DEPS b c APART d" gives b and c
        // if both are areas.
        for (std::string word; words >> word;) {
            if (word == "DEPS") deps = true;
            else if (word == "OBJECT" || word == "APART") deps = false;
            else if (deps && uses.count(word) && word != area) used.insert(word);
        }
    }
    return uses;
}

// Finds the longest chain of uses below an area, keeping results in floors. With a using nothing,
// b using a, and c using both, the floors are 0, 1 and 2.
int FloorOf(const std::string& area, const std::map<std::string, Areas>& uses, std::map<std::string, int>& floors,
            int depth = 0)
{
    if (auto known = floors.find(area); known != floors.end()) return known->second;
    // A chain without repeats is at most uses.size() - 1 deep, so going deeper proves a cycle.
    if (depth > int(uses.size())) return 1000; // a cycle: no floor fits
    int floor = 0;
    for (const std::string& used : uses.at(area)) floor = std::max(floor, FloorOf(used, uses, floors, depth + 1) + 1);
    return floors[area] = floor;
}

// Everything used directly or indirectly. An area's uses are followed only on its first insertion,
// so the walk ends even on a cycle.
Areas Reached(const std::string& area, const std::map<std::string, Areas>& uses)
{
    Areas reached;
    std::vector<std::string> next(uses.at(area).begin(), uses.at(area).end());
    while (!next.empty()) {
        const std::string a = next.back();
        next.pop_back();
        if (!reached.insert(a).second) continue;
        next.insert(next.end(), uses.at(a).begin(), uses.at(a).end());
    }
    return reached;
}

// Sets are sorted, so the order in which the document lists areas doesn't matter to the
// comparison.
std::string Show(int floor, const Areas& on)
{
    std::string text = "floor " + std::to_string(floor) + " on";
    for (const std::string& a : on) text += " " + a;
    return on.empty() ? text + " -" : text;
}

TEST(ArchitectureDocument, TheDiagramIsTheFloorsTheLinksAndIncludesMake)
{
    const fs::path doc = test_support::BuildFile(HV_ARCHITECTURE_DOC);
    const fs::path src = doc.parent_path().parent_path() / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    const std::map<std::string, DiagramRow> diagram = ReadDiagram(doc);
    const std::map<std::string, Areas> uses = ReadUses(src);
    ASSERT_FALSE(diagram.empty()) << "no diagram in " << doc;

    std::map<std::string, int> floors;
    for (const auto& [area, used] : uses) {
        const auto row = diagram.find(area);
        if (row == diagram.end()) {
            ADD_FAILURE() << "src/" << area << " has no row in the diagram";
            continue;
        }
        Areas direct;
        // If c uses a and b, and b uses a, then a is reached through b and only b remains for c's
        // row.
        for (const std::string& a : used) {
            bool through = false;
            for (const std::string& b : used)
                if (b != a && Reached(b, uses).count(a)) through = true;
            if (!through) direct.insert(a);
        }
        const int floor = FloorOf(area, uses, floors);
        EXPECT_EQ(Show(row->second.floor, row->second.on), Show(floor, direct))
            << area << ": the document's row, then what the links and includes make";
    }
    // The program itself stands one floor above every area; any other row
    // names an area.
    int top = 0;
    for (const auto& [area, floor] : floors) top = std::max(top, floor);
    for (const auto& [area, row] : diagram) {
        if (uses.count(area)) continue;
        // The phrase has no comma, so ReadDiagram keeps it as one item. A misspelt area name also
        // ends up here and fails.
        EXPECT_EQ(row.on, Areas{"every area (src/main.cpp)"}) << area;
        EXPECT_EQ(row.floor, top + 1) << area;
    }
}

} // namespace
