// Typed readers of builtin arguments. Each accepts a set of kinds, converts to
// the machine type the builtin wants and, on a wrong kind, reports
// "<builtin> argument <n> incorrect type (<kind>) expecting ..." naming the
// running builtin (g_pCurrentBuiltin). The fallback is answered only when the
// reporter returns (errors suppressed).
#pragma once

#include <cstdint>

struct RValue;
struct ArrayRecord;
class VVObjectBase;
class CInstance;

double Arg_GetReal(const RValue* args, int index);
float Arg_GetFloat(const RValue* args, int index);
int32_t Arg_GetInt32(const RValue* args, int index);
uint32_t Arg_GetUint32(const RValue* args, int index);
int64_t Arg_GetInt64(const RValue* args, int index);
bool Arg_GetBool(const RValue* args, int index);
// A string's own text, or another value's text form in the frame's scratch arena
// (valid until the next frame tick).
const char* Arg_GetString(const RValue* args, int index);
int64_t Arg_GetPtr(const RValue* args, int index);
void* Arg_GetPointer(const RValue* args, int index);
// With refuseImmutable set, an immutable array is refused.
ArrayRecord* Arg_GetArray(const RValue* args, int index, bool refuseImmutable = false);
VVObjectBase* Arg_GetStruct(const RValue* args, int index);
// A ref with the expected tag gives its index; other refs, undefined and structs
// are wrong kinds (silent when quiet, answering -1); anything else reads as Arg_GetInt32.
int32_t Arg_GetRefIndex(const RValue* args, int index, uint32_t tag, bool quiet = false);
// A surface argument: Arg_GetRefIndex of a REFKIND_SURFACE reference.
int32_t Arg_GetSurface(const RValue* args, int index);
// Arg_GetRefIndex, then (unless noCheck) the index must lie in 0..count-1 and,
// with a table, name a non-empty entry. The index is answered in every case.
int32_t Arg_GetRef(const RValue* args, int index, uint32_t tag, int count, void* const* table, bool noCheck,
                   bool quiet = false);
// Arg_GetRefIndex, then (unless noCheck or no predicate) the predicate must accept the index.
int32_t Arg_GetRefChecked(const RValue* args, int index, uint32_t tag, bool (*valid)(int32_t), bool noCheck,
                          bool quiet = false);
// Passes when self is an instance; else reports "<builtin>() must be called in an instance context".
bool Arg_CheckInstanceContext(CInstance* self);
