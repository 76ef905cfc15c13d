// A hand-made skeleton for the skeleton tests: bone "root" at the origin and
// bone "arm" 10 px to its right; slot "body" on root shows the 8 x 8 region
// "square" centred on the bone (corners (-4, -4) and (4, 4)); slot "hand" on
// arm shows the bounding box "box" (a 4 x 4 square about the bone: world
// (8, -2) to (12, 2) in the setup pose); skin "default" and skin "alt" (whose
// "body" is the region "square" at x 2). Animation "spin" turns arm from 0
// to 90 degrees over 1 s with the event "hit" at 0.5 s and 1 s; "move"
// moves root from (0, 0) to (20, 0) over 2 s. The atlas has one 16 x 16
// page "fixture.png" with "square" at (0, 0, 8, 8).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "draw/skeleton_block.h"
#include "draw/skeleton_sprite.h"
#include "world/sprites.h"

inline const char* SkeletonFixture_Json()
{
    return R"({
"skeleton": {"spine": "4.1.00"},
"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10}],
"slots": [{"name": "body", "bone": "root", "attachment": "square"},
          {"name": "hand", "bone": "arm", "attachment": "box"}],
"skins": [
  {"name": "default", "attachments": {
     "body": {"square": {"width": 8, "height": 8}},
     "hand": {"box": {"type": "boundingbox", "vertexCount": 4, "vertices": [-2, -2, 2, -2, 2, 2, -2, 2]}}}},
  {"name": "alt", "attachments": {"body": {"square": {"x": 2, "width": 8, "height": 8}}}}
],
"events": {"hit": {"int": 7, "float": 1.5, "string": "pow"}},
"animations": {
  "spin": {"bones": {"arm": {"rotate": [{"time": 0, "value": 0}, {"time": 1, "value": 90}]}},
           "events": [{"time": 0.5, "name": "hit"}, {"time": 1, "name": "hit", "int": 9}]},
  "move": {"bones": {"root": {"translate": [{"time": 0, "x": 0, "y": 0}, {"time": 2, "x": 20, "y": 0}]}}}
}
})";
}

inline const char* SkeletonFixture_Atlas()
{
    return "fixture.png\n"
           "size: 16,16\n"
           "format: RGBA8888\n"
           "filter: Nearest,Nearest\n"
           "repeat: none\n"
           "square\n"
           "  xy: 0, 0\n"
           "  size: 8, 8\n"
           "  orig: 8, 8\n"
           "  offset: 0, 0\n"
           "  index: -1\n";
}

// The skeleton (the fixture's unless json is given) as a kind-2 sprite whose
// one 16 x 16 page is the given entry (-1: none), 30 frames a second; its
// valid data or null.
inline CSkeletonSprite* SkeletonFixture_Load(CSprite& sprite, int32_t entry, const std::string& json = SkeletonFixture_Json())
{
    sprite.Clear();
    sprite.kind = 2;
    sprite.playbackSpeed = 30, sprite.playbackSpeedType = SPRITE_SPEED_PER_SECOND;
    if (entry >= 0) sprite.tpes = {entry};
    SkeletonBlock block;
    block.format = 2;
    block.json = json;
    block.atlas = SkeletonFixture_Atlas();
    block.pages = {{16, 16, 0}};
    SkeletonSprite_LoadFromBlock(sprite, block);
    return SkeletonSprite_Of(&sprite);
}
