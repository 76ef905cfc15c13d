// Base64 with the standard alphabet and "=" padding; no line breaks, no
// URL-safe form.
#pragma once

#include <cstddef>
#include <cstdint>

// Encoded length of n bytes, without the terminating zero: 4 * ceil(n / 3).
int64_t Base64_EncodedLength(int64_t n);
// Writes the text and a terminating zero. A buffer smaller than the encoded
// length + 1 is reported as an error; nothing is written past its end.
void Base64_Encode(const void* bytes, int64_t n, char* out, int64_t size);
// Decodes until the first "=" or non-alphabet character (white space
// included). Stores at most size bytes, or size - 1 and a zero with terminate.
void Base64_Decode(const char* text, int64_t size, void* out, bool terminate);
// Bytes the text decodes to; not positive for an empty text.
int64_t Base64_DecodedSize(const char* text);

struct RValue;
class CInstance;

// base64_encode(string): the Base64 text of the string's bytes.
void F_Base64Encode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// base64_decode(text): the decoded bytes as text, up to the first zero byte.
void F_Base64Decode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
