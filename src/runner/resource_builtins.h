// The resource builtin family ("Resource.."): the runner's own rows of it
// (scripts, paths, timelines, objects, rooms and the asset lookups
// asset_get_index, asset_get_type, asset_get_ids, registered by
// Function_Resource_Init; the tags after the effects), and the script
// builtins (script_exists, script_get_name, script_execute,
// script_execute_ext). The family's other parts (sprites, textures, fonts,
// curves and sequences, effects) are registered by the areas that own them,
// in the order the start-up's family list gives (runner/startup.cpp).
//
// Invariants:
// - Each row carries its routine and argument count; the ids follow the
//   family's fixed order.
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

// Registers the runner's rows of the family from the scripts to the asset
// lookups (the first routine of its own in "Resource..").
void Function_Resource_Init();

// The tag names of a string or an array of strings (other elements are
// skipped); nothing, with a console line naming the builtin, otherwise.
std::optional<std::vector<const char*>> Resource_GetTagNamesArg(const RValue* args, int position,
                                                                const char* builtin);
