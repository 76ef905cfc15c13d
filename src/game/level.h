// What the level's units share: the scripts of the input library and of the
// level that they call by their compiled names, the game's colour words and
// the read of the sound-effect volume every level sound plays at.
//
// Invariants:
// - Every burst goes into one particle system, global.particle_bursts, made
//   on the first burst and again whenever it no longer exists.
// - The level's units reach the input library only through its scripts'
//   compiled names (HVL_CALL_EXTERN), never by linking its code.
#pragma once

#include "core/compiled.h"
#include "game/assets.h"

// The level's scripts.
HVL_DECLARE_SCRIPT(scr_beginfun);
HVL_DECLARE_SCRIPT(vib_shoot_normal);
HVL_DECLARE_SCRIPT(vib_shoot_charge);
HVL_DECLARE_SCRIPT(vib_shoot_blast);
HVL_DECLARE_SCRIPT(vib_collision_aura);
HVL_DECLARE_SCRIPT(vib_collision_rogut);
HVL_DECLARE_SCRIPT(vib_collision_teleporter);

namespace zindle {

// Colour words as the runtime reads them: blue x 65536 + green x 256 + red.
inline constexpr int32_t kColourRollTint = 0xFFFF99;  // red 153, green 255, blue 255
inline constexpr int32_t kColourCrateText = 0x2B24F2; // red 242, green 36, blue 43
inline constexpr int32_t kColourPauseBackdrop = 0x231214; // red 20, green 18, blue 35

// No object, no sound: the scripts' -4.
inline constexpr int32_t kNoone = -4;

// `obj_settings.settings_vol_sfx`: the gain of every sound effect.
inline hvl::Value SfxGain() { return hvl::GetOnId(Obj::obj_settings, HVL_VAR("settings_vol_sfx")); }

// Whether a counter compares with a number without the runtime's error: a
// value typed in from the console (a string) is neither above nor below any
// bound, and nothing acts on it.
inline bool IsNumber(const RValue& v)
{
    const uint32_t k = RValue_Kind(&v);
    return k == RV_NUMBER || k == RV_BOOL || k == RV_INT32 || k == RV_INT64;
}

// Whether a counter orders against a number as the runtime's comparison
// orders it without raising: a number, or text that reads as one (compared as
// that number). Any other text would raise the comparison's error; undefined
// is ordered neither way by the runtime itself.
inline bool IsComparable(const RValue& v)
{
    if (IsNumber(v)) return true;
    if (RValue_Kind(&v) != RV_STRING) return false;
    bool unreadable = true;
    String_ToReal(v.str && v.str->m_text ? v.str->m_text : "", false, &unreadable);
    return !unreadable;
}

// A counter tested as a truth (`if (auraHEART)`): text that reads as no
// number counts as false instead of raising the conversion's error.
inline bool CountsAsTrue(const RValue& v)
{
    return IsComparable(v) && hvl::Truthy(v);
}

// input_check(verb) / input_check_pressed(verb) for the default player, as a truth.
inline bool Held(CInstance* self, CInstance* other, const RValue& verb)
{
    return hvl::Truthy(HVL_CALL_EXTERN(input_check, verb));
}
inline bool Pressed(CInstance* self, CInstance* other, const RValue& verb)
{
    return hvl::Truthy(HVL_CALL_EXTERN(input_check_pressed, verb));
}

// A burst of a particle-system asset at (x, y), in the one system the game's
// bursts share (particle_bursts.cpp); the scripts' form is
// part_system_position(part_system_create(asset), x, y).
void Burst(CInstance* self, CInstance* other, int32_t asset, const hvl::Value& x, const hvl::Value& y);

// The training dummy's hit, run with the dummy as self (obj_dummy.cpp):
// hp -= damage; if (hp == 0) alarm[0] = 300;
void DummyHurt(CInstance* self, CInstance* other, double damage);

} // namespace zindle
