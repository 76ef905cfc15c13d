// String builtins and the text routines behind them. Script strings are
// UTF-8; positions, lengths and counts are in characters (first-byte rule of
// core/utf8.h) except for the byte builtins.
//
// Invariants:
// - Every result text is a new string value holding its own copy, ending at
//   its first zero byte.
// - Returned blocks are memory-manager blocks; the caller frees them with MEM_FREE.
#pragma once

#include <cstdint>

struct RValue;
struct ArrayRecord;
class CInstance;

// Fills the "{k}" placeholders of tmpl with texts[k] (0 <= k < count); any
// other text, and tokens whose index is not below count, is copied. Inserted
// texts are not searched again. *outLen (if given) receives the byte length.
char* String_FillPlaceholders(const char* tmpl, const char* const* texts, int count, uint32_t* outLen = nullptr);

// Replaces the first (or, with all, every) occurrence of search at character
// boundaries; matches never overlap and replacements are not searched again.
// An empty search gives a copy of src.
char* String_Replace(const char* src, const char* search, const char* replacement, bool all,
                     uint32_t* outLen = nullptr);

// Leading bytes of text matched by repeatedly dropping the first list string
// that matches at the current position; -1 when an element is not a string.
// Empty list strings are skipped (they would match without consuming).
int32_t String_TrimStartByList(const char* text, ArrayRecord* list);
// Bytes of text kept after repeatedly cutting the first list string that
// matches just before the current end; -1 when an element is not a string.
int32_t String_TrimEndByList(const char* text, ArrayRecord* list);

// Routines registered in the conversions group.
void F_String(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringFormat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Registers the string group (string_length ... string_foreach) in order.
void Function_String_Init();
