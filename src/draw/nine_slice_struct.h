// The nine-slice settings scripts hold: a collected native struct of class
// "NineSlice" whose members ("left", "top", "right", "bottom", "enabled",
// "tilemode") are native properties on its prototype, and the three
// builtins that make, read and install it (sprite_nineslice_create,
// sprite_get_nineslice, sprite_set_nineslice).
//
// Invariants:
// - A struct installed on sprites is kept by the object container while any
//   sprite holds it; each sprite keeps a copy of the values, which every
//   member write updates, so drawing and boxes read the sprite alone and
//   the sprite's geometry cache sees the change.
// - A struct the collector frees first lets go of every sprite still naming
//   it (their copies stay as they were).
// - Written slice sizes are stored as given (drawing takes them within the
//   frame); a tile mode written by index is stored unchanged (drawing takes
//   a mode outside 0 to 4 as one tile). Main thread only.
#pragma once

#include <cstdint>

#include "core/object.h"
#include "world/sprites.h"

class CInstance;

constexpr int32_t OBJKIND_NINESLICE = 20;

class CNineSliceData : public VVObjectBase {
public:
    explicit CNineSliceData(const SpriteNineSlice& settings);
    ~CNineSliceData() override = default;
    const SpriteNineSlice& Settings() const { return settings_; }
    // Replaces the values and copies them to every sprite holding the struct.
    void SetSettings(const SpriteNineSlice& settings);
    // Sprites holding the struct.
    int32_t BoundCount() const { return bound_; }
    void Bind();
    void Unbind();
    void PreFree() override;

private:
    SpriteNineSlice settings_;
    int32_t bound_ = 0;
};

// The sprite's struct; with make, one is made from the sprite's values (and
// installed) when it has none. Null for a null sprite or none without make.
CNineSliceData* NineSlice_StructOf(CSprite* sprite, bool make);
// Installs the struct (its values become the sprite's); null removes the
// settings (the sprite's values go back to disabled defaults).
void NineSlice_Install(CSprite* sprite, CNineSliceData* data);
// The routines of the three builtins (rows of the sprites part of "Resource..", sprite_builtins).
void F_SpriteNineSliceCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetNineSlice(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteSetNineSlice(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
