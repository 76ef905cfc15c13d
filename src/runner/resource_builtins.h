// The resource builtin family ("Resource.."): its 192 names in their fixed
// order with their argument counts, registered at once by
// Function_Resource_Init; the asset lookup builtins (asset_get_index,
// asset_get_type, asset_get_ids), the script builtins (script_exists,
// script_get_name, script_execute, script_execute_ext) and the tag builtins.
//
// Invariants:
// - Every name of the family is registered by the runner, in order. A name
//   whose routine belongs to an area above (sprites, fonts, textures,
//   sequences, curves, effects) takes the routine that area hands over with
//   ResourceBuiltins_Provide at its registration; a name nobody provides
//   answers -1, as for an asset that does not exist.
// - script_execute and script_execute_ext put the pending-new count back on
//   every exit, errors and exceptions included.
// - Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/builtin.h"

struct RValue;

struct ResourceFamilyRow {
    const char* name;
    int32_t argc;
};

// The family's rows in registration order.
std::span<const ResourceFamilyRow> ResourceBuiltins_Rows();
// Hands the routine of one of the family's names over (before the family
// registers, or replacing the stand-in in place after). A name outside the
// family is refused with a report and an exception.
void ResourceBuiltins_Provide(const char* name, BuiltinRoutine routine);
// Registers the family (the first routine of "Resource..").
void Function_Resource_Init();

// The tag names of a string or an array of strings (other elements are
// skipped); nothing, with a console line naming the builtin, otherwise.
std::optional<std::vector<const char*>> Resource_GetTagNamesArg(const RValue* args, int position,
                                                                const char* builtin);
