// UTF-8 routines on zero-terminated texts, used by the string builtins and by
// anything else that walks script text character by character.
//
// Invariants:
// - A character's length is decided by its first byte alone (UTF8_CharLength);
//   continuation bytes are not validated.
// - No routine ever steps past the terminating zero: a character cut short by
//   the end of the text ends at that zero.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 for a byte below 0x80, 4 for 0xF0..0xF7, otherwise 3 when bit 0x20 is set, else 2.
inline int UTF8_CharLength(unsigned char b0)
{
    if (b0 < 0x80) return 1;
    if ((b0 & 0xF8) == 0xF0) return 4;
    return (b0 & 0x20) ? 3 : 2;
}

// The position after the character at p, stopping at the terminator.
// At the terminator itself it answers p.
const char* UTF8_Next(const char* p);

// The code point at the cursor; the cursor moves past the character. A zero
// byte decodes as 0 and the cursor stays. A character cut short by the
// terminator decodes as U+FFFD and the cursor stops on the terminator.
uint32_t UTF8_DecodeChar(const char*& cursor);
// The code point at p; nothing moves.
uint32_t UTF8_PeekChar(const char* p);
// Writes 1 to 4 bytes (surrogates and values above 0x10FFFF like any other
// value) and moves the cursor past them. The caller provides 4 bytes of room.
void UTF8_WriteChar(char*& cursor, uint32_t cp);
// Bytes UTF8_WriteChar uses for the code point.
int UTF8_EncodedLength(uint32_t cp);
// Number of characters: the bytes that are not continuation bytes (10xxxxxx).
int UTF8_Length(const char* text);
// 0 when the first n characters agree, else a minus b at the first difference.
int UTF8_CompareN(const char* a, const char* b, int n);
// 0 when the texts agree ignoring case, else the difference of the raw code
// points where they first differ ignoring case.
int UTF8_CompareNoCase(const char* a, const char* b);
// The last character equal to c1 or c2, or null.
const char* UTF8_FindLastOf2(const char* text, uint32_t c1, uint32_t c2);
// Whether the character at p is white space (the trim builtins' set).
bool UTF8_IsSpace(const char* p);
bool UTF8_IsSpaceCodePoint(uint32_t cp);

// Case mapping and byte classes in the runtime's character-type locale (the
// current one when it is UTF-8, otherwise C.UTF-8). Only code points of the
// Basic Multilingual Plane are mapped; others pass unchanged.
uint32_t UTF8_ToLower(uint32_t cp);
uint32_t UTF8_ToUpper(uint32_t cp);
bool UTF8_IsUpper(uint32_t cp);
bool UTF8_IsLower(uint32_t cp);
// The C library's byte tests (isdigit, isalpha, isalnum) in the same locale.
bool UTF8_ByteIsDigit(unsigned char b);
bool UTF8_ByteIsAlpha(unsigned char b);
bool UTF8_ByteIsAlnum(unsigned char b);

// A new memory-manager block of (units + 1) bytes: the low byte of each 16-bit
// unit and a terminating zero. Free with MEM_FREE.
char* Text_WideToNarrowLowByte(const uint16_t* text);
