// Expected 64 x 64 frames of filled triangles: the background, and the
// colour wherever a triangle covers a pixel centre under the device's fill rule.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/fill_rule.h"

struct GoldenTri {
    float p[3][2];
};

inline std::vector<uint32_t> Golden_Covering(const std::vector<GoldenTri>& tris, uint32_t colour, uint32_t background)
{
    std::vector<uint32_t> out(64 * 64, background);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (const GoldenTri& t : tris)
                if (fill_rule::Covered(t.p, x, y)) {
                    out[size_t(y * 64 + x)] = colour;
                    break;
                }
    return out;
}
