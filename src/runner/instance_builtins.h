// The instance builtins of the game family: create, copy, change, destroy,
// exists, count, find, nearest and furthest, the id list, and (de)activation
// of all, of a target and of a region; also their direct forms for compiled
// scripts. They decode arguments and call the command layer.
//
// Invariants:
// - An instance is answered as an instance reference; no instance is -4.
// - A target that names no live instance (destroyed, deactivated, never
//   made) is answered as the builtin's "nothing", never read through.
// - Main thread only.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// The region the last region builtin was given.
struct InstanceRegion {
    float left, top, right, bottom;
    bool inside;
};
InstanceRegion InstanceBuiltins_LastRegion();

// Direct forms.
void Direct_instance_destroy(CInstance* self, CInstance* other, int32_t argc, RValue* args);
int32_t Direct_instance_exists(CInstance* self, CInstance* other, int32_t target);
void Direct_instance_change(CInstance* inst, int32_t object, bool perform);
void Direct_instance_activate_object(CInstance* self, CInstance* other, int32_t target);

// Registers the family's instance, collision, motion and geometry builtins in
// the family's order: the run before the room and game rows, the run after
// them, or both.
void InstanceBuiltins_RegisterBeforeRooms();
void InstanceBuiltins_RegisterAfterRooms();
void InstanceBuiltins_Register();
