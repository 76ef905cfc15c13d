// Text forms of arrays, structs and methods, the visited set that stops
// cycles, and the growable text builder.
//
// Invariants:
// - The visited set holds exactly the containers whose text is being made
//   at this moment; it is empty between top-level calls (main thread).
// - A TextBuilder's text is zero-terminated whenever it is non-null.
#pragma once

#include <cstdint>

struct RValue;
class VVObjectBase;

// Appends the text form of an array or struct value (a cursor buffer).
void Container_AppendText(char*& cursor, char*& buffer, int& capacity, const RValue* value);

// Sorted set of container addresses being printed.
void VisitedSet_Add(const void* address);
bool VisitedSet_Contains(const void* address);
void VisitedSet_Remove(const void* address);
int32_t VisitedSet_Count();

struct TextBuilder {
    char* text = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;
};
// Room for count more bytes; answers text + length.
char* TextBuilder_Reserve(TextBuilder* builder, uint32_t count);
void TextBuilder_AppendValue(TextBuilder* builder, const RValue* value);
void TextBuilder_Free(TextBuilder* builder);

void* Code_AllocBuffer(uint32_t size);
void* Code_ReAlloc(void* p, uint32_t size);
void Code_Free(void* p);

// The base prototype's "toString": "{ name : value, ... }".
void Struct_ToString(RValue* result, VVObjectBase* object);
