// The runtime's builtin variables (the instance group first, then rooms,
// views, the game, input, physics, arguments and dates), in their fixed
// order, which gives every variable its id.
#pragma once

// Starts the core's table afresh and registers every builtin variable.
// Calling it again starts over.
void Variable_BuiltIn_RegisterAll();

// Sets the working directory once from the data file's path.
void Variable_InitWorkingDirectory(const char* dataFilePath);

#include <cstdint>

struct RValue;
class CInstance;

// The view accessors (the view_ builtins use them too): the view of the
// index in the current room, view 0 for an index outside 0 to 7; without a
// room the getters answer a default and the setters store nothing.
bool VarGet_ViewCamera(CInstance* self, int32_t index, RValue* out);
bool VarGet_ViewVisible(CInstance* self, int32_t index, RValue* out);
bool VarGet_ViewXport(CInstance* self, int32_t index, RValue* out);
bool VarGet_ViewYport(CInstance* self, int32_t index, RValue* out);
bool VarGet_ViewWport(CInstance* self, int32_t index, RValue* out);
bool VarGet_ViewHport(CInstance* self, int32_t index, RValue* out);
bool VarGet_ViewSurfaceId(CInstance* self, int32_t index, RValue* out);
bool SV_ViewCamera(CInstance* self, int32_t index, RValue* value);
bool SV_ViewVisible(CInstance* self, int32_t index, RValue* value);
bool SV_ViewXport(CInstance* self, int32_t index, RValue* value);
bool SV_ViewYport(CInstance* self, int32_t index, RValue* value);
bool SV_ViewWport(CInstance* self, int32_t index, RValue* value);
bool SV_ViewHport(CInstance* self, int32_t index, RValue* value);
bool SV_ViewSurfaceId(CInstance* self, int32_t index, RValue* value);
