// Reading and filling surfaces through the device, for the surface tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx/readback.h"
#include "gfx/surface.h"
#include "gfx/texture_page.h"
#include "gfx/vertex_batch.h"

namespace gfx_test {

// The surface's pixel (x, y) as 0xAABBGGRR.
inline uint32_t SurfacePixel(int32_t id, int32_t x, int32_t y)
{
    const std::vector<uint8_t> p = Texture_ReadbackRect(Texture_GetNative(GR_Surface_GetColourTexture(id)), x, y, 1, 1);
    return p.size() == 4 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0;
}

// Clears a surface to a colour through the device.
inline void FillSurface(int32_t id, uint32_t rgba)
{
    ASSERT_TRUE(GR_Surface_PushTarget(0, id, -1));
    GR_Clear(rgba, 1.0f, 0, 7);
    ASSERT_TRUE(GR_Surface_PopTarget());
}

} // namespace gfx_test
