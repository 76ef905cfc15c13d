/*
 * Turns the text of a sprite list into checked descriptions and stops at the first line that
 * breaks a rule. ParseSpriteList cuts the text into lines and hands each one that is neither blank
 * nor a comment to ParseLine, which has SplitLine cut it into fields and then checks them from
 * syntax to meaning. An error is built from the inside out: the helper says what is wrong, and
 * ParseSpriteList puts the list's name and the line number in front.
 */
#include "zindle_assets/sprite_list.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace ZindleAssets {

namespace {

// ParseLine searches this table by name. The count is written out, so a new shape must raise it:
// too small a count does not compile, and too large a one leaves an entry with an empty name.
constexpr std::array<std::pair<std::string_view, Shape>, 12> kShapes{{
    {"rect", Shape::rect},
    {"frame", Shape::frame},
    {"disc", Shape::disc},
    {"ring", Shape::ring},
    {"arrow", Shape::arrow},
    {"diamond", Shape::diamond},
    {"digits", Shape::digits},
    {"button", Shape::button},
    {"picture", Shape::picture},
    {"labels", Shape::labels},
    {"tiles", Shape::tiles},
    {"text", Shape::text},
}};

// Fields 0 to 13: index, name, nine numbers, shape, fill and line colour. ParseLine addresses them
// by these positions.
constexpr size_t kFieldCount = 14;
// The optional fields after them, in this order.
constexpr std::string_view kStill = "still";
constexpr std::string_view kBadge = "badge";
// Room for both optional words. The quoted text is not held to this limit, because SplitLine
// returns before the check when it meets one.
constexpr size_t kMaxFields = kFieldCount + 2;
// ParseLine's message about names spells this number out, so change both together.
constexpr size_t kMaxNameLength = 64;

// A carriage return counts as space because lines are cut at '\n' alone; a list with Windows line
// ends reads the same.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool ParseInt(std::string_view field, int32_t& out)
{
    // The whole field must be used up: "12px" stops early and is refused, as are an empty field,
    // "+5" and a number beyond 32 bits.
    const char* end = field.data() + field.size();
    const auto [at, ec] = std::from_chars(field.data(), end, out);
    return ec == std::errc() && at == end;
}

bool ParseColour(std::string_view field, uint32_t& out)
{
    // With exactly six digits the value fits in 24 bits. A prefix does not pass: "0x12ab" stops at
    // the 'x'.
    if (field.size() != 6) return false;
    const char* end = field.data() + field.size();
    const auto [at, ec] = std::from_chars(field.data(), end, out, 16);
    return ec == std::errc() && at == end;
}

bool ValidName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxNameLength) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// The fields of one line and its quoted text; false with `error` set.
bool SplitLine(std::string_view line, std::vector<std::string_view>& fields, std::string& text, std::string& error)
{
    // The fields are views into `line`, so they are valid just as long as the text behind it;
    // `text` is a copy.
    fields.clear();
    text.clear();
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsSpace(line[at])) ++at;
        if (at == line.size()) break;
        // A quote opens the text only at the start of a field; in the middle of a word it is an
        // ordinary character.
        if (line[at] == '"') {
            const size_t close = line.find('"', at + 1);
            if (close == std::string_view::npos) {
                error = "the text has no closing quote";
                return false;
            }
            for (size_t rest = close + 1; rest < line.size(); ++rest)
                if (!IsSpace(line[rest])) {
                    error = "something follows the text";
                    return false;
                }
            text.assign(line.substr(at + 1, close - at - 1));
            // A lone quote stands for the text, so that an empty text "" still counts as given. No
            // ordinary field can look like it, since a field starting with a quote takes this
            // branch.
            fields.push_back("\"");
            return true;
        }
        const size_t start = at;
        while (at < line.size() && !IsSpace(line[at])) ++at;
        if (fields.size() == kMaxFields) {
            error = "too many fields";
            return false;
        }
        fields.push_back(line.substr(start, at - start));
    }
    return true;
}

bool ParseLine(std::string_view line, int32_t expectedIndex, SpriteDescription& s, std::string& error)
{
    std::vector<std::string_view> fields;
    if (!SplitLine(line, fields, s.text, error)) return false;
    const bool hasText = !fields.empty() && fields.back() == "\"";
    if (hasText) fields.pop_back();
    // The optional words come off the back, `badge` before `still`, which fixes their order:
    // "badge still" leaves `badge` behind as a fifteenth field and is refused. The size test keeps
    // the fourteen required fields from being taken for options.
    if (fields.size() > kFieldCount && fields.back() == kBadge) {
        s.badge = true;
        fields.pop_back();
    }
    if (fields.size() > kFieldCount && fields.back() == kStill) {
        s.still = true;
        fields.pop_back();
    }
    if (fields.size() > kFieldCount) {
        error = "too many fields";
        return false;
    }
    if (fields.size() != kFieldCount) {
        error = "expected " + std::to_string(kFieldCount) + " fields, found " + std::to_string(fields.size());
        return false;
    }
    // The two arrays run in parallel: numbers[i] receives field numberFields[i]. Field 1, the
    // name, is left out. Messages count from one, so a bad width (field 2) is reported as field 3.
    int32_t* numbers[] = {&s.index,   &s.width,   &s.height,   &s.xOrigin,   &s.yOrigin, &s.frames,
                          &s.boxLeft, &s.boxTop,  &s.boxRight, &s.boxBottom};
    const size_t numberFields[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (size_t i = 0; i < std::size(numberFields); ++i)
        if (!ParseInt(fields[numberFields[i]], *numbers[i])) {
            error = "field " + std::to_string(numberFields[i] + 1) + " is not a whole number";
            return false;
        }
    // The index must equal the sprite's position in the result, so a later lookup by index can use
    // the vector directly.
    if (s.index != expectedIndex) {
        error = "index " + std::to_string(s.index) + " where " + std::to_string(expectedIndex) + " was expected";
        return false;
    }
    if (!ValidName(fields[1])) {
        error = "the name must be 1 to 64 of a-z, 0-9 and _";
        return false;
    }
    s.name.assign(fields[1]);
    if (s.width < 1 || s.height < 1 || s.width > kMaxSpriteSide || s.height > kMaxSpriteSide) {
        error = "the size must be 1 to " + std::to_string(kMaxSpriteSide) + " on each side";
        return false;
    }
    if (s.frames < 1 || s.frames > kMaxSpriteFrames) {
        error = "the frame count must be 1 to " + std::to_string(kMaxSpriteFrames);
        return false;
    }
    if (s.xOrigin < -kMaxSpriteSide || s.xOrigin > kMaxSpriteSide || s.yOrigin < -kMaxSpriteSide ||
        s.yOrigin > kMaxSpriteSide) {
        error = "the origin is too far from the sprite";
        return false;
    }
    // The edges are inclusive: a sprite 32 wide allows a right edge of 31 at most, and left may
    // equal right. The left and top edges need no upper test, as they cannot pass right and
    // bottom.
    if (s.boxLeft < 0 || s.boxTop < 0 || s.boxRight < s.boxLeft || s.boxBottom < s.boxTop ||
        s.boxRight >= s.width || s.boxBottom >= s.height) {
        error = "the collision box must lie inside the sprite, left <= right and top <= bottom";
        return false;
    }
    const auto shape = std::find_if(kShapes.begin(), kShapes.end(), [&](const auto& p) { return p.first == fields[11]; });
    if (shape == kShapes.end()) {
        error = "unknown shape '" + std::string(fields[11]) + "'";
        return false;
    }
    s.shape = shape->second;
    if (!ParseColour(fields[12], s.fill) || !ParseColour(fields[13], s.line)) {
        error = "a colour must be six hexadecimal digits";
        return false;
    }
    const bool wantsText =
        s.shape == Shape::button || s.shape == Shape::picture || s.shape == Shape::labels || s.shape == Shape::text;
    // Wrong both ways: a text that would be ignored is refused just like one that is lacking.
    if (wantsText != hasText) {
        error = wantsText ? "this shape needs a text" : "this shape takes no text";
        return false;
    }
    // "a|b|c" needs three frames. An empty text still makes one item, so it passes with one frame.
    if (s.shape == Shape::labels && SplitText(s.text).size() != size_t(s.frames)) {
        error = "a labels sprite needs one text item per frame";
        return false;
    }
    if ((s.shape == Shape::button || s.shape == Shape::picture || s.shape == Shape::text) && s.frames != 1) {
        error = "a button, picture or text has one frame";
        return false;
    }
    if (s.badge && s.shape != Shape::disc && s.shape != Shape::ring && s.shape != Shape::arrow &&
        s.shape != Shape::diamond) {
        error = "a badge shows a disc, ring, arrow or diamond";
        return false;
    }
    return true;
}

} // namespace

std::vector<std::string> SplitText(std::string_view text)
{
    // Empty items are kept: "a||b" gives "a", "" and "b", and a bar at the end gives an empty last
    // item. The result has at least one item.
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        items.emplace_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) return items;
        start = bar + 1;
    }
}

std::optional<std::vector<SpriteDescription>> ParseSpriteList(std::string_view text, std::string& error,
                                                       std::string_view listName)
{
    std::vector<SpriteDescription> sprites;
    size_t lineNumber = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        // Without a newline at the end of the text this steps one past its size, which ends the
        // loop; a final newline adds no extra line.
        at = end + 1;
        ++lineNumber;
        const std::string where = std::string(listName) + " line " + std::to_string(lineNumber) + ": ";
        if (line.size() > kMaxLineLength) {
            error = where + "longer than " + std::to_string(kMaxLineLength) + " characters";
            return std::nullopt;
        }
        if (line.find('\0') != std::string_view::npos) {
            error = where + "holds a zero byte";
            return std::nullopt;
        }
        size_t first = 0;
        while (first < line.size() && IsSpace(line[first])) ++first;
        if (first == line.size() || line[first] == '#') continue;
        // Tested after blank lines and comments are skipped, so these do not use up the limit,
        // though they do count in the line numbers.
        if (sprites.size() == kMaxSprites) {
            error = where + "more than " + std::to_string(kMaxSprites) + " sprites";
            return std::nullopt;
        }
        SpriteDescription s;
        // The number of sprites so far is the index this line must carry.
        if (!ParseLine(line, int32_t(sprites.size()), s, error)) {
            error = where + error;
            return std::nullopt;
        }
        sprites.push_back(std::move(s));
    }
    // A text without any sprite lines gives an empty list, not an error.
    return sprites;
}

} // namespace ZindleAssets
