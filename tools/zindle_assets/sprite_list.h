// The game's sprite list (data/zindle/sprites.txt) and tile-set list
// (data/zindle/tilesets.txt, whose frames are the tiles): one line per image in
// index order, giving its name, size, origin, frame count, collision box and
// how the generator draws it. Blank lines and lines starting with '#' are
// skipped. A line:
//
//   <index> <name> <width> <height> <x origin> <y origin> <frames>
//       <box left> <box top> <box right> <box bottom> <shape> <fill> <line> [still] [badge] ["text"]
//
// `still` marks frames the runtime must not animate (playback speed 0): the
// game picks the frame itself. `badge` draws an icon that a number is
// written over (the heads-up display's): a round badge (a rounded bar when
// wider than high) with a dark centre in the line colour and a rim in the
// fill colour, the shape small in the fill colour in its upper half, so the
// lower half stays dark for the number.
// Colours are six hexadecimal digits RRGGBB. The shapes:
//   rect     a filled rectangle with a 2-pixel border in the line colour
//   frame    the border only
//   disc     a filled circle with a border
//   ring     a circle's border, a quarter of its radius thick
//   arrow    an arrow pointing right
//   diamond  a filled diamond with a border
//   digits   a rectangle showing its frame number
//   button   a rectangle with the text centred in it
//   picture  the fill colour and the text's lines ('|' breaks) centred
//   labels   a rectangle per frame showing item n of the text ('|' separates
//            one item per frame)
//   tiles    tiles of a tile set: frame 0 empty, every other frame a block
//            in the fill colour, shaded a step darker per frame, with a
//            border in the line colour
//   text     the text's lines in the line colour, on nothing
// The text, when given, is in double quotes at the end of the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZindleAssets {

enum class Shape { rect, frame, disc, ring, arrow, diamond, digits, button, picture, labels, tiles, text };

struct SpriteDescription {
    int32_t index = 0;
    std::string name;
    int32_t width = 0, height = 0;
    int32_t xOrigin = 0, yOrigin = 0;
    int32_t frames = 1;
    int32_t boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
    Shape shape = Shape::rect;
    uint32_t fill = 0, line = 0; // 0xRRGGBB
    std::string text;
    bool still = false; // not animated: playback speed 0
    bool badge = false; // drawn as a badge with a dark centre
};

// Limits on what a line may ask for, so a damaged list cannot ask for
// unbounded memory.
inline constexpr int32_t kMaxSpriteSide = 1000; // fits a texture page with its padding
inline constexpr int32_t kMaxSpriteFrames = 16;
inline constexpr size_t kMaxLineLength = 512;
inline constexpr size_t kMaxSprites = 1024;

// The images of the list, or nothing with `error` naming the list, the line
// and what is wrong with it. Indices must run 0, 1, 2, ... in the order of
// the lines.
std::optional<std::vector<SpriteDescription>> ParseSpriteList(std::string_view text, std::string& error,
                                                       std::string_view listName = "sprites");

// The frames' text items of a sprite: the text split at '|'.
std::vector<std::string> SplitText(std::string_view text);

} // namespace ZindleAssets
