#include "vector/coverage/pinned_crossing.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

// Built with -ffp-contract=off (see CMakeLists.txt): every product below is
// rounded before it is added, as the shader's barriers force.

namespace qv::vector::coverage {

namespace {

float fma_two_roundings(float a, float b, float c) {
    const float product = a * b;
    return product + c;
}

float pinned_reciprocal(float x) {
    const float ax = std::fabs(x);
    float y = std::bit_cast<float>(0x7ef311c3u - std::bit_cast<std::uint32_t>(ax));
    for (int i = 0; i < 3; ++i) {
        const float e = ax * y;
        const float s = 2.0f - e;
        y = y * s;
    }
    return x < 0.0f ? -y : y;
}

float pinned_inverse_sqrt(float x) {
    const float xc = std::max(x, 1.17549435e-38f);
    const float half_x = 0.5f * xc;
    float y = std::bit_cast<float>(0x5f3759dfu - (std::bit_cast<std::uint32_t>(xc) >> 1u));
    for (int i = 0; i < 3; ++i) {
        const float yy = y * y;
        const float h = half_x * yy;
        const float s = 1.5f - h;
        y = y * s;
    }
    return y;
}

float pinned_sqrt(float x) {
    if (x <= 0.0f) return 0.0f;
    return x * pinned_inverse_sqrt(x);
}

}  // namespace

float pinned_crossing_x(const PrimitiveRecord& record, float y) {
    const auto& g = record.geometry;
    if (record.kind() == kPrimitiveLine) {
        const float numerator = fma_two_roundings(y - g[1], g[2] - g[0], 0.0f);
        const float t = numerator * pinned_reciprocal(g[3] - g[1]);
        return fma_two_roundings(t, 1.0f, g[0]);
    }
    const float d = y - g[1];
    const float radius_squared = g[2] * g[2];
    const float inner = std::max(fma_two_roundings(-d, d, radius_squared), 0.0f);
    return fma_two_roundings(g[3], pinned_sqrt(inner), g[0]);
}

}  // namespace qv::vector::coverage
