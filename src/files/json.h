// JSON conversion: script values to and from JSON text (structs and arrays:
// json_stringify, json_parse; ds_maps and ds_lists: json_encode, json_decode),
// with marker strings for what JSON cannot hold (NaN, infinities, 64-bit
// integers, references). Plain JSON text is read straight into values, the
// rest (json-c's lenient forms, errors) by json-c; json_stringify and
// json_encode write straight from the values, byte for byte the text json-c
// prints of the tree RValueToJSON builds.
//
// Invariants:
// - Parsing nests at most 128 levels (json-c's tokener limit); writing stops
//   at kJsonMaxDepth and at any container already being written (null there);
//   members in hidden slots (JS_IsHiddenSlot) are never written.
// - Filters and the no-markers flag are restored when a builtin returns, so
//   conversions may nest.
// - Map and list conversions hold DsMutex (re-entrant on this thread).
#pragma once

#include <cstdint>
#include <string>

struct RValue;
struct json_object;

constexpr int32_t kJsonParseDepth = 128;
constexpr int32_t kJsonMaxDepth = 512;

// A new json-c value of the value (null for JSON null); the caller puts it.
json_object* RValueToJSON(const char* key, const RValue* value);
// Fills result from a json-c value.
void JSONToRValue(const char* key, json_object* json, RValue* result);
// The text json_stringify writes of the value; false when it is too long.
bool RValueToJSONText(const RValue* value, std::string* out);
// Parses text into result; false with *error set when it does not parse.
// Plain JSON is read straight into values; the rest goes through json-c.
bool JSONTextToRValue(RValue* result, const char* text, std::string* error);
// The two ways JSONTextToRValue reads. Direct: plain JSON only, false (result
// undefined) for any text it leaves to json-c. ByJsonC: json-c's tree converted.
bool JSONTextToRValueDirect(RValue* result, const char* text);
bool JSONTextToRValueByJsonC(RValue* result, const char* text, std::string* error);
// The map's text in json-c's spaced form; false when the index names no map.
bool MapToJSONText(int32_t mapIndex, std::string* out);
// index < 0: a new map from a JSON object text (its index); otherwise the
// members join that map and the answer is -1. -1 when the text is no object.
int32_t JSONTextToMap(const char* text, int32_t mapIndex);

void Json_RegisterBuiltins();
// The four ds_map_secure_ builtins (machine-bound map files and buffers).
void Json_RegisterSecureBuiltins();
