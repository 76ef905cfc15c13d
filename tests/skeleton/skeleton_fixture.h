// The hand-made skeleton of the kit's tests (and the fuzz target's seeds):
// a root bone and an arm bone (x 10, turned 90 degrees) with one 16 x 8
// region "head" on the arm, a 20 x 10 bounding box on the root, a square
// clipping attachment, two skins, one event and a few animations. Its IK and
// transform constraints have every mix at 0, so they leave the pose alone.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "skeleton/skeleton_kit.h"

// The regions use two notations on purpose: head gives bounds and offsets in one line each, hat
// gives xy, size, orig and offset apart. On the 64 x 32 page head covers 16 / 64 by 8 / 32, a
// quarter each way. hat is trimmed: 16 x 8 remain of 20 x 10, starting at (2, 1).
inline constexpr char kFixtureAtlas[] = R"(
page.png
size: 64,32
format: RGBA8888
filter: Linear,Linear
repeat: none
head
  rotate: false
  bounds: 0,0,16,8
  offsets: 0,0,16,8
  index: -1
hat
  xy: 32, 16
  size: 16, 8
  orig: 20, 10
  offset: 2, 1
)";

// Tests depend on the exact text. They damage it by searching for pieces, spacing included, and
// fetch attachments by slot index: hit 0, clip 1, body 2, mesh 3. The clip ends at body, so mesh
// is drawn outside it. The final brace must stay the last character, since one test cuts a single
// byte and expects a refusal.
inline constexpr char kFixtureJson[] = R"({
"skeleton": { "hash": "fixture", "spine": "4.1.00", "x": -8, "y": -4, "width": 16, "height": 8, "images": "./", "audio": "" },
"bones": [
  { "name": "root" },
  { "name": "arm", "parent": "root", "length": 12, "x": 10, "rotation": 90, "color": "ff0000ff" }
],
"slots": [
  { "name": "hit", "bone": "root", "attachment": "box" },
  { "name": "clip", "bone": "root", "attachment": "clip" },
  { "name": "body", "bone": "arm", "attachment": "head", "color": "ff8040ff", "dark": "102030", "blend": "additive" },
  { "name": "mesh", "bone": "root", "attachment": "tri" }
],
"ik": [ { "name": "ik1", "bones": [ "arm" ], "target": "root", "mix": 0, "softness": 2 } ],
"transform": [ { "name": "t1", "bones": [ "arm" ], "target": "root", "mixRotate": 0, "mixX": 0, "mixScaleX": 0, "mixShearY": 0 } ],
"path": [],
"skins": [
  {
    "name": "default",
    "attachments": {
      "hit": { "box": { "type": "boundingbox", "vertexCount": 4, "vertices": [ 0, 0, 20, 0, 20, 10, 0, 10 ], "color": "60f000ff" } },
      "clip": { "clip": { "type": "clipping", "end": "body", "vertexCount": 4, "vertices": [ 0, 0, 10, 0, 10, 10, 0, 10 ] } },
      "body": { "head": { "width": 16, "height": 8 }, "point": { "type": "point", "x": 1 } },
      "mesh": { "tri": { "type": "mesh", "path": "head", "uvs": [ 0, 0, 1, 0, 0, 1 ], "triangles": [ 0, 1, 2 ], "vertices": [ 0, 0, 20, 0, 0, 10 ], "hull": 3, "width": 16, "height": 8 } }
    }
  },
  {
    "name": "alt",
    "bones": [ "arm" ],
    "attachments": {
      "body": { "head": { "name": "hat", "path": "hat", "x": 1, "width": 20, "height": 10, "color": "ffffff80" } }
    }
  }
],
"events": { "step": { "int": 3, "float": 1.5, "string": "s" }, "quiet": {} },
"animations": {
  "turn": {
    "bones": { "arm": { "rotate": [ { "value": 0 }, { "time": 1, "value": 90 } ] } },
    "events": [ { "time": 0.5, "name": "step" } ]
  },
  "jump": {
    "bones": { "root": { "translate": [ { "x": 0, "curve": "stepped" }, { "time": 1, "x": 10, "y": 4 } ], "shear": [ { "time": 0, "x": 3 } ] } },
    "slots": { "body": { "rgba": [ { "color": "ffffffff" }, { "time": 1, "color": "00000000" } ],
                         "attachment": [ { "time": 0.5, "name": null } ] },
               "mesh": { "rgba2": [ { "light": "ffffffff", "dark": "000000" } ] } },
    "drawOrder": [ { "time": 0 } ],
    "deform": {}
  },
  "still": {
    "bones": { "arm": { "rotate": [ { "value": 0 } ] }, "root": { "translate": [ { "x": 5 } ], "scale": [ { "x": 2, "y": 3 } ] } }
  },
  "spin": {
    "bones": { "arm": { "rotate": [ { "value": 90 } ] } },
    "events": [ { "time": 0, "name": "quiet", "string": "own" } ]
  }
}
})";

// The kit's objects must go back through its own dispose functions, not delete. These stateless
// deleters tie each type to the right one.
struct FixtureAtlasDelete {
    void operator()(spAtlas* atlas) const { spAtlas_dispose(atlas); }
};
struct FixtureJsonDelete {
    void operator()(spSkeletonJson* json) const { spSkeletonJson_dispose(json); }
};
struct FixtureDataDelete {
    void operator()(spSkeletonData* data) const { spSkeletonData_dispose(data); }
};
using FixtureAtlas = std::unique_ptr<spAtlas, FixtureAtlasDelete>;
using FixtureJson = std::unique_ptr<spSkeletonJson, FixtureJsonDelete>;
using FixtureData = std::unique_ptr<spSkeletonData, FixtureDataDelete>;

// The fixture's atlas, reader and data, loaded (data null on failure).
struct FixtureSkeleton {
    // Declared first so that it is destroyed last: region attachments in the data keep pointers to
    // the atlas's regions.
    FixtureAtlas atlas;
    // Kept after loading because its error text explains why data is null.
    FixtureJson json;
    FixtureData data;
};

inline FixtureSkeleton LoadFixtureSkeleton(const char* jsonText = kFixtureJson)
{
    FixtureSkeleton fixture;
    // The size leaves out the terminator of the literal, so the reader sees only the text.
    fixture.atlas.reset(spAtlas_create(kFixtureAtlas, static_cast<int>(sizeof kFixtureAtlas - 1), "", nullptr));
    // Without an atlas there is no reader either, so both json and data come back null.
    if (!fixture.atlas) return fixture;
    fixture.json.reset(spSkeletonJson_create(fixture.atlas.get()));
    fixture.data.reset(spSkeletonJson_readSkeletonData(fixture.json.get(), jsonText));
    return fixture;
}

// Poses must be released before the data they were created from, so declare a FixturePose after
// its FixtureSkeleton.
struct FixtureSkeletonDelete {
    void operator()(spSkeleton* skeleton) const { spSkeleton_dispose(skeleton); }
};
using FixturePose = std::unique_ptr<spSkeleton, FixtureSkeletonDelete>;

struct FixtureStateDelete {
    void operator()(spAnimationState* state) const { spAnimationState_dispose(state); }
};
struct FixtureStateDataDelete {
    void operator()(spAnimationStateData* data) const { spAnimationStateData_dispose(data); }
};
using FixtureState = std::unique_ptr<spAnimationState, FixtureStateDelete>;
using FixtureStateData = std::unique_ptr<spAnimationStateData, FixtureStateDataDelete>;

// A skeleton with an animation state over its data.
struct FixtureStateSkeleton {
    // The members stand in order of dependence. Destruction runs backwards through them: state,
    // state data, skeleton, and last the loaded data that the others were made from.
    FixtureSkeleton fixture;
    FixturePose skeleton;
    FixtureStateData stateData;
    FixtureState state;

    // True when the text loaded and everything was made.
    bool Load(const char* json = kFixtureJson)
    {
        // The moved-in result keeps atlas and reader alive along with the data, so the error text
        // can still be read after a false return.
        fixture = LoadFixtureSkeleton(json);
        if (!fixture.data) return false;
        skeleton.reset(spSkeleton_create(fixture.data.get()));
        stateData.reset(spAnimationStateData_create(fixture.data.get()));
        state.reset(spAnimationState_create(stateData.get()));
        // Creation results are checked together here, so a caller that got true can use the
        // members without further tests.
        return skeleton && stateData && state;
    }
    // The result belongs to the loaded data and is null for an unknown name. Call it only after
    // Load returned true.
    spAnimation* Animation(const char* name) { return spSkeletonData_findAnimation(fixture.data.get(), name); }
    // Advances the tracks by delta seconds and then poses the skeleton, in that order, so the pose
    // shows the new time. World transforms are not recomputed; call
    // spSkeleton_updateWorldTransform before reading world positions.
    void Step(float delta)
    {
        spAnimationState_update(state.get(), delta);
        spAnimationState_apply(state.get(), skeleton.get());
    }
};

// The text with the first occurrence of from replaced by to (unchanged when absent).
inline std::string FixtureReplaced(std::string text, const char* from, const char* to)
{
    // A miss gives no signal, so from must match the text character for character. The replacement
    // may be longer or shorter: for "abc", replacing "b" by "xy" gives "axyc".
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, std::strlen(from), to);
    return text;
}
