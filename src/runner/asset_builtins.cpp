// The asset lookup builtins; see asset_builtins.h.
#include "runner/asset_builtins.h"

#include "core/arg.h"
#include "core/builtin.h"
#include "core/script_table.h"
#include "core/value.h"
#include "runner/object_table.h"
#include "runner/path.h"
#include "world/room_list.h"

namespace {

// object_exists(index): the game's objects; the runtime's internal object is none of them.
void F_ObjectExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t index = argc > 0 ? Arg_GetInt32(args, 0) : -1;
    RValue_AssignBool(&result, Object_Exists(index) && index != Object_InternalIndex());
}

// room_exists(index)
void F_RoomExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignBool(&result, argc > 0 && Room_Exists(Arg_GetInt32(args, 0)));
}

// room_get_name(index): "<undefined>" for no room.
void F_RoomGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetString(&result, argc > 0 ? Room_Name(Arg_GetInt32(args, 0)) : "<undefined>");
}

// script_get_name(id): the name without the compiled prefix, "<undefined>" for no script.
void F_ScriptGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetString(&result, argc > 0 ? Script_GetName(Arg_GetInt32(args, 0)) : "<undefined>");
}

// path_exists(index)
void F_PathExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignBool(&result, argc > 0 && Path_Exists(Arg_GetInt32(args, 0)));
}

// asset_get_index(name): an object or room index, a script id, else -1.
void F_AssetGetIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* name = argc > 0 ? Arg_GetString(args, 0) : nullptr;
    int32_t index = -1;
    if (name && *name) {
        index = Object_FindByName(name);
        if (index < 0) index = Room_Find(name);
        if (index < 0) index = Script_FindByName(name);
    }
    RValue_AssignReal(&result, index);
}

// texture_debug_messages(on): the graphics layer has no texture lines to switch.
void F_TextureDebugMessages(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_AssignReal(&result, 0); }

} // namespace

void AssetBuiltins_Register()
{
    Code_Function_Add("object_exists", F_ObjectExists, 1);
    Code_Function_Add("room_exists", F_RoomExists, 1);
    Code_Function_Add("room_get_name", F_RoomGetName, 1);
    Code_Function_Add("script_get_name", F_ScriptGetName, 1);
    Code_Function_Add("path_exists", F_PathExists, 1);
    Code_Function_Add("asset_get_index", F_AssetGetIndex, 1);
    Code_Function_Add("texture_debug_messages", F_TextureDebugMessages, 1);
}
