// The runner's own routines of the resource family, group by group; the
// family's registration (resource_builtins) takes each name's routine from
// these.
#pragma once

#include <cstdint>
#include <span>

#include "core/builtin.h"

struct RValue;

struct ResourceRoutine {
    const char* name;
    BuiltinRoutine routine;
};

// script_exists, script_get_name, script_execute, script_execute_ext and the asset lookups.
std::span<const ResourceRoutine> ResourceBuiltins_ScriptRoutines();
// The room builtins (room_resource_builtins).
std::span<const ResourceRoutine> RoomResourceBuiltins_Routines();
// The object builtins (object_builtins).
std::span<const ResourceRoutine> ObjectBuiltins_Routines();
// The path builtins (path_builtins).
std::span<const ResourceRoutine> PathBuiltins_Routines();
// The timeline builtins (timeline_builtins).
std::span<const ResourceRoutine> TimelineBuiltins_Routines();
// The tag builtins (tag_builtins).
std::span<const ResourceRoutine> TagBuiltins_Routines();

// A new array of asset references of one tag into result.
void ResourceBuiltins_RefArray(RValue& result, uint32_t tag, std::span<const int32_t> ids);
