/*
 * Keeps one registered block of images and answers lookups from its header, without copying the
 * bytes, so the block must outlive its use here.
 */
#include "builtins/builtin_images.h"

#include "core/byte_order.h"

namespace {

struct Images {
    const uint8_t* block = nullptr;
    size_t blockSize = 0;
    uint64_t totalSize = 0;
    int32_t count = 0;
};
Images s_images;

} // namespace

void BuiltinImages_Register(const uint8_t* block, size_t blockSize)
{
    // Clearing first means a refused block leaves an empty table, not the previous one.
    s_images = Images{};
    if (!block || blockSize < 4) return;
    const uint32_t count = Bytes_ReadU32(block);
    // Dividing avoids overflow from a huge count: 20 bytes hold at most two entries.
    if (count > (blockSize - 4) / 8) return;
    s_images.block = block;
    s_images.blockSize = blockSize;
    s_images.count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) s_images.totalSize += Bytes_ReadU32(block + 4 + i * 8);
}

bool BuiltinImages_Contains(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return s_images.block && b >= s_images.block && static_cast<uint64_t>(b - s_images.block) < s_images.totalSize;
}

int32_t BuiltinImages_Count() { return s_images.count; }

const uint8_t* BuiltinImages_Image(int32_t n, uint32_t* size)
{
    *size = 0;
    if (n < 0 || n >= s_images.count) return nullptr;
    const uint32_t bytes = Bytes_ReadU32(s_images.block + 4 + n * 8);
    const uint32_t offset = Bytes_ReadU32(s_images.block + 8 + n * 8);
    // The 64-bit sum cannot wrap, so a large offset cannot pass as a small one.
    if (uint64_t{offset} + bytes > s_images.blockSize) return nullptr;
    *size = bytes;
    return s_images.block + offset;
}
