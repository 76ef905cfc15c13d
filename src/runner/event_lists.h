// Event object lists and collision pairs: for each event key the ascending
// indices of the objects whose table holds it, and the set of object pairs
// that have a collision event between them, built once before the first room.
//
// Invariants:
// - Lists exist for types 0 to 14 and subtypes 0 to 255; a key outside the
//   built ranges (and every Collision key) has an empty list.
// - Each pair is stored once as max << 32 | min, in insertion order.
// - Main thread only; fixed between ObjectLists_Build and ObjectLists_Free.
#pragma once

#include <cstdint>

constexpr int32_t OBJECT_LIST_TYPES = 15;
constexpr int32_t OBJECT_LIST_SUBTYPES = 256;

// Builds every list type by type, then CreateColPairs.
void ObjectLists_Build();
// Builds the lists of one type for subtypes 0 to lastSubtype.
void ObjectLists_BuildType(int32_t type, int32_t lastSubtype);
// Marks collision objects (flag 0x8) and fills the pair set.
void CreateColPairs();
// Frees every list and empties the pair set.
void ObjectLists_Free();

// The list of (type, subtype): its length and items (null when empty).
int32_t ObjectLists_Count(int32_t type, int32_t subtype);
const int32_t* ObjectLists_Items(int32_t type, int32_t subtype);
// The pair set in insertion order, and membership.
int32_t ColPairs_Count();
int64_t ColPairs_At(int32_t i);
bool ColPairs_Contains(int32_t a, int32_t b);
