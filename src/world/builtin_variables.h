// The world's builtin variables: the instances' fields (the instance group
// but for the game's, the frame's and physics' entries), rooms and views.
// Their ids come from the core's fixed list.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// Binds them in the core's table (World_Install does).
void World_BindBuiltinVariables();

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
