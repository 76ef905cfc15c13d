// The runner's own rows of the resource family, group by group, each row
// beside its routine with its argument count, in the family's order; the
// family's registration (resource_builtins) registers the groups in turn.
#pragma once

#include <cstdint>
#include <span>

#include "core/builtin.h"

struct RValue;

// The room builtins (room_resource_builtins).
std::span<const BuiltinEntry> RoomResourceBuiltins_Rows();
// The object builtins (object_builtins).
std::span<const BuiltinEntry> ObjectBuiltins_Rows();
// The path builtins (path_builtins).
std::span<const BuiltinEntry> PathBuiltins_Rows();
// The timeline builtins (timeline_builtins).
std::span<const BuiltinEntry> TimelineBuiltins_Rows();
// Registers the tag builtins (tag_builtins), the family's last rows of the
// runner: they follow the effects.
void TagBuiltins_Register();

// A new array of asset references of one tag into result.
void ResourceBuiltins_RefArray(RValue& result, uint32_t tag, std::span<const int32_t> ids);
