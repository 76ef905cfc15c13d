// The runtime's table of built-in images (particle shapes and overlay
// pictures): a block in the program's own data holding a 32-bit image count,
// then per image a 32-bit byte size and a 32-bit byte offset from the block's
// start. Registration keeps the block and the sum of the image sizes.
//
// Invariants:
// - Image n is answered only when its bytes lie inside the registered block.
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Keeps the table (blockSize bytes); a table whose header does not fit keeps nothing.
void BuiltinImages_Register(const uint8_t* block, size_t blockSize);
// Whether p lies in the range from the block's start over the summed image sizes.
bool BuiltinImages_Contains(const void* p);
int32_t BuiltinImages_Count();
// Image n's bytes and size, or null.
const uint8_t* BuiltinImages_Image(int32_t n, uint32_t* size);
