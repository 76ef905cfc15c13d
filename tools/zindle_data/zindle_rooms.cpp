/*
 * Reads a room's text line by line into a room description. Run splits each line into words and
 * Directive hands them to the method for the first word. A layer line opens a layer, and the lines
 * after it fill the last layer. Tile keys and rows are gathered in members and encoded by
 * FinishTiles when another directive or the end of the text closes the layer. The first fault sets
 * the error and stops the reading, leaving the room partly filled.
 */
#include "zindle_rooms.h"

#include <charconv>
#include <map>
#include <vector>

namespace ZindleData {

namespace {

// The words are views into the line, so the text must outlive them. A carriage return counts as a
// blank, which lets files with CRLF line ends parse the same way.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        // After trailing blanks the start is already the end of the line; the test keeps an empty
        // word out, and Directive relies on words having a first character.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Succeeds only when the whole word is a number in range: "12x" stops early and fails, and so does
// a value too big for T. A leading plus sign is refused too. The base applies to integers only.
template <class T>
bool Number(std::string_view word, T& out, int base = 10)
{
    const char* end = word.data() + word.size();
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>)
        r = std::from_chars(word.data(), end, out);
    else
        r = std::from_chars(word.data(), end, out, base);
    return r.ec == std::errc() && r.ptr == end;
}

bool Colour(std::string_view word, uint32_t& out)
{
    // RRGGBB as written; the file stores blue in the high byte.
    uint32_t rgb = 0;
    // The length is checked because Number alone would accept "FF". For FF8000 the red byte FF
    // ends up lowest and the result is 0x0080FF.
    if (word.size() != 6 || !Number(word, rgb, 16)) return false;
    out = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    return true;
}

// Reads one text into one room. It holds references to the caller's objects, so they must outlive
// it, and its line count and tile state are meant for a single Run.
class Parser {
public:
    Parser(const RoomLookups& lookups, int32_t& nextId, DataFile::RoomDesc& room, std::string& error)
        : m_lookups(lookups), m_nextId(nextId), m_room(room), m_error(error)
    {
    }

    bool Run(std::string_view text)
    {
        size_t pos = 0;
        // The test is <= so that the last line is read even without a newline. An empty text also
        // gets one pass, as one empty line.
        while (pos <= text.size()) {
            ++m_line;
            const size_t nl = text.find('\n', pos);
            std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
            // Past the last line, pos becomes size + 1, the one value that ends the loop.
            pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
            const std::vector<std::string_view> w = Words(line);
            // '#' opens a comment line only: in tile rows it is a tile.
            if (!w.empty() && w[0][0] != '#' && !Directive(w)) return false;
        }
        // A tile layer at the end of the text has no later directive to close it, so it is encoded
        // here.
        if (!FinishTiles()) return false;
        // The size line may stand anywhere in the file, so its absence is known only at the end.
        if (!m_sized) {
            m_error = "no size line";
            return false;
        }
        return true;
    }

private:
    // The result is false in every case, so callers can report a fault and leave in one return
    // statement.
    bool Fail(const std::string& what)
    {
        m_error = "line " + std::to_string(m_line) + ": " + what;
        return false;
    }

    // A lookup that was not set counts as an unknown name, since calling an empty std::function
    // would throw. On failure `out` holds the negative result, and the caller must stop.
    bool Resolve(const std::function<int32_t(std::string_view)>& lookup, std::string_view kind,
                 std::string_view name, int32_t& out)
    {
        out = lookup ? lookup(name) : -1;
        if (out < 0) return Fail("no " + std::string(kind) + " named " + std::string(name));
        return true;
    }

    bool Int(std::string_view word, int32_t& out)
    {
        if (!Number(word, out)) return Fail("not a whole number: " + std::string(word));
        return true;
    }

    bool Real(std::string_view word, float& out)
    {
        if (!Number(word, out)) return Fail("not a number: " + std::string(word));
        return true;
    }

    // Only the most recent layer can be filled, so a sprite line after a newer instance layer is
    // refused. The pointer is good until another layer is added, which may move the vector's
    // contents.
    DataFile::RoomLayerDesc* LastLayer(int32_t type)
    {
        if (m_room.layers.empty() || m_room.layers.back().type != type) return nullptr;
        return &m_room.layers.back();
    }

    bool Directive(const std::vector<std::string_view>& w)
    {
        const std::string_view d = w[0];
        // Must run before the directive is handled: FinishTiles writes to the last layer, and a
        // layer directive would put a new one there. Only key and row keep the tile layer open.
        if (d != "row" && d != "key" && !FinishTiles()) return false;
        if (d == "size") {
            if (w.size() != 3) return Fail("size W H");
            if (!Int(w[1], m_room.width) || !Int(w[2], m_room.height)) return false;
            // Each side may be from 1 up to and including kMaxRoomSide.
            if (m_room.width <= 0 || m_room.height <= 0 || m_room.width > kMaxRoomSide || m_room.height > kMaxRoomSide)
                return Fail("room size out of range");
            m_sized = true;
            return true;
        }
        if (d == "colour") {
            if (w.size() != 2 || !Colour(w[1], m_room.colour)) return Fail("colour RRGGBB");
            return true;
        }
        if (d == "persistent") {
            if (w.size() != 1) return Fail("persistent takes nothing");
            m_room.persistent = true;
            return true;
        }
        if (d == "creation") {
            if (w.size() != 2) return Fail("creation FUNCTION");
            return Resolve(m_lookups.function, "compiled function", w[1], m_room.creationCode);
        }
        if (d == "view") return View(w);
        if (d == "layer") return Layer(w);
        if (d == "key") return Key(w);
        if (d == "row") return Row(w);
        if (d == "sprite" || d == "sequence") return Asset(w);
        if (d == "instance") return Instance(w);
        return Fail("unknown directive " + std::string(d));
    }

    bool View(const std::vector<std::string_view>& w)
    {
        // Nine words are the directive and eight numbers; thirteen add "follow", the object and
        // two borders.
        if (w.size() != 9 && w.size() != 13) return Fail("view X Y W H PX PY PW PH [follow OBJECT BX BY]");
        DataFile::RoomViewDesc v;
        v.visible = true;
        // The order of these pointers is the order of the numbers on the line; word 0 is the
        // directive, hence i + 1 below.
        int32_t* fields[] = {&v.x, &v.y, &v.width, &v.height, &v.portX, &v.portY, &v.portWidth, &v.portHeight};
        for (size_t i = 0; i < 8; ++i)
            if (!Int(w[i + 1], *fields[i])) return false;
        if (v.width <= 0 || v.height <= 0 || v.portWidth <= 0 || v.portHeight <= 0) return Fail("empty view");
        if (w.size() == 13) {
            if (w[9] != "follow") return Fail("expected follow");
            if (!Resolve(m_lookups.object, "object", w[10], v.object)) return false;
            if (!Int(w[11], v.borderX) || !Int(w[12], v.borderY)) return false;
        }
        // Checked before adding, so the eighth view is accepted and the ninth refused.
        if (m_room.views.size() >= 8) return Fail("more than eight views");
        m_room.views.push_back(v);
        m_room.flags |= 1; // views on
        return true;
    }

    bool Layer(const std::vector<std::string_view>& w)
    {
        if (w.size() < 4) return Fail("layer NAME DEPTH KIND ...");
        DataFile::RoomLayerDesc layer;
        layer.name = std::string(w[1]);
        // The new layer is not in the list yet, so it is compared with earlier ones only.
        for (const DataFile::RoomLayerDesc& other : m_room.layers)
            if (other.name && *other.name == w[1]) return Fail("a second layer named " + std::string(w[1]));
        if (!Int(w[2], layer.depth)) return false;
        // The id is the layer's position in the room: 0 for the first, 1 for the second.
        layer.id = static_cast<int32_t>(m_room.layers.size());
        const std::string_view kind = w[3];
        if (kind == "instances" || kind == "assets") {
            if (w.size() != 4) return Fail(std::string(kind) + " takes nothing more");
            // Instance and Asset ask LastLayer for these same numbers, so they must change
            // together.
            layer.type = kind == "instances" ? 2 : 3;
        } else if (kind == "background") {
            layer.type = 1;
            if (w.size() < 5 || !Colour(w[4], layer.background.colour)) return Fail("background RRGGBB ...");
            // Colour leaves the top byte zero; this sets it to full alpha.
            layer.background.colour |= 0xFF000000u;
            for (size_t i = 5; i < w.size(); ++i) {
                // The ++i consumes the sprite's name so that it is not read as an option. When
                // "sprite" is the last word there is no name to take, and it ends as an unknown
                // option.
                if (w[i] == "sprite" && i + 1 < w.size()) {
                    if (!Resolve(m_lookups.sprite, "sprite", w[++i], layer.background.sprite)) return false;
                } else if (w[i] == "htiled") {
                    layer.background.htiled = true;
                } else if (w[i] == "vtiled") {
                    layer.background.vtiled = true;
                } else if (w[i] == "stretch") {
                    layer.background.stretch = true;
                } else {
                    return Fail("unknown background option " + std::string(w[i]));
                }
            }
        } else if (kind == "tiles") {
            if (w.size() != 5) return Fail("tiles TILESET");
            layer.type = 4;
            if (!Resolve(m_lookups.tileset, "tile set", w[4], layer.tilemap.tileset)) return false;
            // Opens the layer for key and row lines. Keys are cleared as well as rows, so each
            // tile layer has to define its own characters.
            m_inTiles = true;
            m_keys.clear();
            m_rows.clear();
        } else {
            return Fail("unknown layer kind " + std::string(kind));
        }
        // Reached only when the line was correct in full, so a refused layer is never added. From
        // here FinishTiles can find an open tile layer at the back of the list.
        m_room.layers.push_back(std::move(layer));
        return true;
    }

    bool Key(const std::vector<std::string_view>& w)
    {
        if (!m_inTiles) return Fail("key outside a tile layer");
        // The dot is reserved because Row turns it into an empty cell without looking at the keys.
        if (w.size() != 3 || w[1].size() != 1 || w[1] == ".") return Fail("key C TILE");
        int32_t tile = 0;
        if (!Int(w[2], tile)) return false;
        // Indices run from 0 to 524287, which fit in 19 bits, so the higher bits of a cell stay
        // clear.
        if (tile < 0 || tile >= (1 << 19)) return Fail("tile index out of range");
        // A second key for the same character replaces the first for later rows only; earlier rows
        // already hold their tile numbers.
        m_keys[w[1][0]] = static_cast<uint32_t>(tile);
        return true;
    }

    bool Row(const std::vector<std::string_view>& w)
    {
        if (!m_inTiles) return Fail("row outside a tile layer");
        if (w.size() != 2) return Fail("row CHARACTERS (no spaces)");
        std::vector<uint32_t> cells;
        for (const char c : w[1]) {
            if (c == '.') {
                cells.push_back(0);
                continue;
            }
            const auto it = m_keys.find(c);
            // Characters are resolved as the row is read, so a key has to stand above the first
            // row that uses it.
            if (it == m_keys.end()) return Fail(std::string("no key for '") + c + "'");
            cells.push_back(it->second);
        }
        // The first row sets the width that the later ones must match.
        if (!m_rows.empty() && cells.size() != m_rows.front().size()) return Fail("rows of different lengths");
        // The + 1 counts the row about to be added: with 40 rows held, one more of 100 cells is
        // tested as 4100. The product is taken in 64 bits so that it cannot overflow before the
        // comparison.
        if (static_cast<int64_t>(cells.size()) * static_cast<int64_t>(m_rows.size() + 1) > kMaxTileCells)
            return Fail("tile layer too large");
        m_rows.push_back(std::move(cells));
        return true;
    }

    // Does nothing and succeeds when no tile layer is open, so it can be called before each
    // directive.
    bool FinishTiles()
    {
        if (!m_inTiles) return true;
        // Cleared before the work, so the layer is closed only once and later key or row lines are
        // refused until another tile layer opens.
        m_inTiles = false;
        DataFile::RoomLayerDesc& layer = m_room.layers.back();
        if (m_rows.empty()) return Fail("tile layer " + *layer.name + " has no rows");
        layer.tilemap.width = static_cast<int32_t>(m_rows.front().size());
        layer.tilemap.height = static_cast<int32_t>(m_rows.size());
        std::vector<uint32_t> cells;
        // Cells are joined row by row, so the cell at column x of row y is at y * width + x.
        for (const std::vector<uint32_t>& row : m_rows) cells.insert(cells.end(), row.begin(), row.end());
        layer.tilemap.encoded = DataFile::Tilemap_Encode(cells);
        return true;
    }

    bool Asset(const std::vector<std::string_view>& w)
    {
        DataFile::RoomLayerDesc* layer = LastLayer(3);
        if (!layer) return Fail(std::string(w[0]) + " outside an asset layer");
        if (w.size() != 4) return Fail(std::string(w[0]) + " NAME X Y");
        if (w[0] == "sprite") {
            DataFile::RoomSpriteDesc s;
            // The number is the count of sprites already in this layer, so it starts at 0 in each
            // layer; sequences count separately in the same way.
            s.name = "graphic_" + std::to_string(layer->sprites.size());
            // The checks stop at the first failure, which has already written the error message.
            // The sprite is added only when all have passed.
            if (!Resolve(m_lookups.sprite, "sprite", w[1], s.sprite) || !Int(w[2], s.x) || !Int(w[3], s.y)) return false;
            layer->sprites.push_back(std::move(s));
            return true;
        }
        DataFile::RoomSequenceDesc s;
        s.name = "graphic_" + std::to_string(layer->sequences.size());
        if (!Resolve(m_lookups.sequence, "sequence", w[1], s.sequence) || !Int(w[2], s.x) || !Int(w[3], s.y))
            return false;
        layer->sequences.push_back(std::move(s));
        return true;
    }

    // Adds the full record to the room and only its id to the layer, so the two lists are linked
    // by that id.
    bool Instance(const std::vector<std::string_view>& w)
    {
        DataFile::RoomLayerDesc* layer = LastLayer(2);
        if (!layer) return Fail("instance outside an instance layer");
        if (w.size() < 4) return Fail("instance OBJECT X Y [options]");
        DataFile::RoomInstanceDesc inst;
        if (!Resolve(m_lookups.object, "object", w[1], inst.object) || !Int(w[2], inst.x) || !Int(w[3], inst.y))
            return false;
        // Options may come in any order, and a repeated one replaces the earlier value. One that
        // lacks its values at the end of the line is reported as unknown.
        for (size_t i = 4; i < w.size(); ++i) {
            const std::string_view option = w[i];
            if ((option == "code" || option == "precode") && i + 1 < w.size()) {
                int32_t& field = option == "code" ? inst.creationCode : inst.preCreationCode;
                if (!Resolve(m_lookups.function, "compiled function", w[++i], field)) return false;
            } else if (option == "scale" && i + 2 < w.size()) {
                if (!Real(w[i + 1], inst.scaleX) || !Real(w[i + 2], inst.scaleY)) return false;
                // Steps over the two factors; the loop's own ++i then moves past the word "scale".
                i += 2;
            } else if (option == "angle" && i + 1 < w.size()) {
                if (!Real(w[++i], inst.angle)) return false;
            } else {
                return Fail("unknown instance option " + std::string(option));
            }
        }
        // The id is taken only after the whole line has parsed, so a refused line uses none.
        inst.id = m_nextId++;
        layer->instances.push_back(inst.id);
        m_room.instances.push_back(inst);
        return true;
    }

    const RoomLookups& m_lookups;
    // A reference, so the ids used here also advance the caller's counter and the next room
    // continues from it.
    int32_t& m_nextId;
    DataFile::RoomDesc& m_room;
    std::string& m_error;
    // Raised before each line is read, so messages count from 1.
    int m_line = 0;
    bool m_sized = false;
    bool m_inTiles = false;
    std::map<char, uint32_t> m_keys;
    std::vector<std::vector<uint32_t>> m_rows;
};

} // namespace

// The caller may set the name, speed and colour beforehand; a value stays unless the text has a
// directive for it. On success nextInstanceId is the next free id, ready for the following room.
bool ParseRoom(std::string_view text, const RoomLookups& lookups, int32_t& nextInstanceId, DataFile::RoomDesc& room,
               std::string& error)
{
    room.recordVersion = 2; // layers are written
    return Parser(lookups, nextInstanceId, room, error).Run(text);
}

} // namespace ZindleData
