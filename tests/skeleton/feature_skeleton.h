// A skeleton that uses every part of the format the kit reads, over the
// fixture's atlas: weighted and linked meshes, a path with a point, a concave
// clipping polygon, a sheared bone in each transform mode, IK of one and two
// bones, a transform and a path constraint, a skin that requires a bone and a
// constraint, and an animation with every kind of key. The fuzz target seeds
// from it and the allocation tests run it through the kit.
#pragma once

// Holds one skeleton as JSON text whose sections refer to each other by name, so renaming a bone,
// slot, skin or constraint means changing each place that uses it. Weighted vertices refer to
// bones by their position in the list instead: a bone count, then index, x, y and weight per bone,
// so 2, 1, 4, 4, 0.5, 2, 4, 0, 0.5 ties one vertex half to hip and half to upper. A bone inserted
// before head would shift those indices. The draw order key moves body from place 0 to 3 and cap
// from 5 to 4. The array ends in a zero byte, which callers using sizeof must subtract.
inline constexpr char kFeatureJson[] = R"({
"skeleton": { "spine": "4.1.24" },
"bones": [
  { "name": "root" },
  { "name": "hip", "parent": "root", "y": 20, "shearX": 5, "shearY": -5 },
  { "name": "upper", "parent": "hip", "length": 15, "rotation": -80 },
  { "name": "lower", "parent": "upper", "x": 15, "length": 15, "transform": "noScale" },
  { "name": "foot", "parent": "lower", "x": 15, "transform": "onlyTranslation" },
  { "name": "aim", "parent": "root", "x": 10, "y": 5 },
  { "name": "head", "parent": "hip", "x": 5, "length": 8, "transform": "noRotationOrReflection" },
  { "name": "hat", "parent": "head", "x": 8, "transform": "noScaleOrReflection", "skin": true },
  { "name": "t1", "parent": "root", "length": 6 }, { "name": "t2", "parent": "t1", "x": 6, "length": 6 }
],
"slots": [
  { "name": "body", "bone": "hip", "attachment": "skin", "dark": "202020" },
  { "name": "legs", "bone": "upper", "attachment": "leg" },
  { "name": "clip", "bone": "root", "attachment": "notch" },
  { "name": "rail", "bone": "root", "attachment": "track" },
  { "name": "tip", "bone": "foot", "attachment": "spot" },
  { "name": "cap", "bone": "hat", "attachment": "head", "blend": "screen" }
],
"ik": [
  { "name": "leg", "bones": [ "upper", "lower" ], "target": "aim", "softness": 2, "bendPositive": false },
  { "name": "look", "order": 3, "bones": [ "head" ], "target": "aim", "mix": 0.5, "compress": true, "stretch": true, "uniform": true }
],
"transform": [ { "name": "sway", "order": 1, "bones": [ "hat" ], "target": "head", "rotation": 10, "shearY": 4, "mixRotate": 0.5, "mixX": 0.2, "mixScaleX": 0.3, "mixShearY": 0.4, "local": true, "skin": true } ],
"path": [ { "name": "ride", "order": 2, "bones": [ "t1", "t2" ], "target": "rail", "spacingMode": "proportional", "rotateMode": "chainScale", "spacing": 0.5, "position": 0.1 } ],
"skins": [
  { "name": "default", "attachments": {
    "body": { "skin": { "type": "mesh", "path": "head", "uvs": [ 0, 0, 1, 0, 1, 1, 0, 1 ], "triangles": [ 0, 1, 2, 2, 3, 0 ], "hull": 4,
                        "vertices": [ 1, 1, -4, 4, 1, 2, 1, 4, 4, 0.5, 2, 4, 0, 0.5, 1, 2, 4, -4, 1, 2, 1, -4, -4, 0.3, 6, -4, 0, 0.7 ] },
              "skin2": { "type": "linkedmesh", "path": "hat", "parent": "skin", "skin": "default", "timelines": false } },
    "legs": { "leg": { "type": "mesh", "path": "hat", "uvs": [ 0, 0, 1, 0, 0, 1 ], "triangles": [ 0, 1, 2 ], "vertices": [ 0, -3, 15, -3, 0, 3 ], "hull": 3 },
              "leg2": { "type": "linkedmesh", "path": "head", "parent": "leg" } },
    "clip": { "notch": { "type": "clipping", "end": "cap", "vertexCount": 6, "vertices": [ -20, -20, 20, -20, 20, 0, 0, 0, 0, 20, -20, 20 ] } },
    "rail": { "track": { "type": "path", "lengths": [ 30, 60 ], "vertexCount": 9, "vertices": [ -5, 0, 0, 0, 5, 10, 10, 10, 15, 10, 20, 10, 25, 10, 30, 0, 35, -5 ] } },
    "tip": { "spot": { "type": "point", "x": 2, "rotation": 30 }, "box": { "type": "boundingbox", "vertexCount": 3, "vertices": [ 1, 4, 3, 0, 1, 2, 4, 0, 0, 0.5, 2, 4, 5, 0.5, 1, 3, 1, 1, 1 ] } },
    "cap": { "head": { "rotation": 15, "width": 16, "height": 8 } }
  } },
  { "name": "hatted", "bones": [ "hat" ], "transform": [ "sway" ], "attachments": { "cap": { "head": { "name": "hat", "path": "hat", "width": 20, "height": 10 } } } }
],
"events": { "step": { "int": 1, "float": 0.5, "string": "s", "audio": "step.ogg", "volume": 0.8, "balance": 0.1 } },
"animations": {
  "all": {
    "bones": {
      "hip": { "rotate": [ { "value": 0, "curve": [ 0.2, 5, 0.4, 10 ] }, { "time": 0.6, "value": 20 } ],
               "translate": [ { "x": 0, "y": 0, "curve": "stepped" }, { "time": 0.5, "x": 2, "y": -1 } ],
               "translatex": [ { "time": 0.1, "value": 1 } ], "translatey": [ { "value": -1 }, { "time": 0.9, "value": 1 } ],
               "scale": [ { "x": 1, "y": 1, "curve": [ 0.1, 1, 0.2, 1.2, 0.3, 1, 0.4, 0.8 ] }, { "time": 0.5, "x": 1.2, "y": 0.8 } ],
               "scalex": [ { "value": 1.1 } ], "scaley": [ { "value": 0.9 } ],
               "shear": [ { "x": 0, "y": 0 }, { "time": 1, "x": 10, "y": -10 } ], "shearx": [ { "value": 2 } ], "sheary": [ { "value": -2 } ] },
      "head": { "rotate": [ { "angle": 350 }, { "time": 1, "angle": 10, "curve": 0.25, "c2": 0, "c3": 0.75, "c4": 1 } ] }
    },
    "slots": {
      "body": { "rgba2": [ { "light": "ffffffff", "dark": "000000" }, { "time": 1, "light": "ff8080c0", "dark": "204060" } ],
                "attachment": [ { "time": 0.8, "name": null }, { "time": 0.9, "name": "skin" } ] },
      "cap": { "rgb": [ { "color": "ff0000" } ], "alpha": [ { "value": 1 }, { "time": 1, "value": 0.5 } ], "rgb2": [ { "light": "00ff00", "dark": "0000ff" } ],
               "rgba": [ { "color": "ffffffff" } ] }
    },
    "ik": { "leg": [ { "mix": 1, "softness": 1, "curve": [ 0.1, 1, 0.2, 0.5, 0.3, 1, 0.4, 2 ] }, { "time": 0.5, "mix": 0.5, "bendPositive": true, "stretch": true } ] },
    "transform": { "sway": [ { "mixRotate": 1, "mixX": 0.5 }, { "time": 1, "mixScaleY": 0.2, "mixShearY": 0 } ] },
    "path": { "ride": { "position": [ { "value": 0 }, { "time": 1, "value": 0.9 } ], "spacing": [ { "value": 0.5 } ], "mix": [ { "mixRotate": 0.5, "mixX": 1, "mixY": 0 } ] } },
    "attachments": { "default": {
      "body": { "skin": { "deform": [ { "time": 0 }, { "time": 0.5, "offset": 2, "vertices": [ 1, 1, 0, 0, -1, -1 ], "curve": [ 0.6, 0, 0.8, 1 ] }, { "time": 1 } ] } },
      "tip": { "box": { "deform": [ { "vertices": [ 0, 1 ] } ] } }
    } },
    "drawOrder": [ { "time": 0.3, "offsets": [ { "slot": "body", "offset": 3 }, { "slot": "cap", "offset": -1 } ] }, { "time": 0.7 } ],
    "events": [ { "time": 0.2, "name": "step" }, { "time": 0.7, "name": "step", "volume": 0.3 } ]
  },
  "rest": { "bones": { "hip": { "rotate": [ { "value": -10 } ] } } }
}
})";
