// The device's fill rule computed pixel by pixel with exact integers: a
// pixel centre is covered when it lies strictly inside the snapped triangle,
// or on a top or left edge. The rasterizer's span walk must agree with it.
#pragma once

#include <cmath>
#include <cstdint>

namespace fill_rule {

inline bool Covered(const float (*p)[2], int px, int py)
{
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = int64_t(std::floor(double(p[i][0]) * 256 + 0.5));
        Y[i] = int64_t(std::floor(double(p[i][1]) * 256 + 0.5));
    }
    const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return false;
    const int o[3] = {0, area > 0 ? 1 : 2, area > 0 ? 2 : 1};
    const int64_t cx = int64_t(px) * 256 + 128, cy = int64_t(py) * 256 + 128;
    for (int i = 0; i < 3; ++i) {
        const int64_t xi = X[o[i]], yi = Y[o[i]], xj = X[o[(i + 1) % 3]], yj = Y[o[(i + 1) % 3]];
        const int64_t a = yi - yj, b = xj - xi;
        const int64_t e = a * (cx - xi) + b * (cy - yi);
        const bool topLeft = a > 0 || (a == 0 && b > 0);
        if (e < 0 || (e == 0 && !topLeft)) return false;
    }
    return true;
}

} // namespace fill_rule
