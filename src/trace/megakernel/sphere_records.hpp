// The megakernel's sphere record (`SphereMat` in its kernel): sixteen
// little-endian floats per sphere, in scene order. `ior` is kept and never
// read; the kernel shades anisotropically when `ax` and `ay` differ.
#pragma once

#include <array>
#include <limits>

namespace qv::trace::megakernel {

struct SphereMat {
    std::array<float, 3> center{};
    float radius = 0.0f;
    std::array<float, 3> albedo{0.8f, 0.8f, 0.8f};
    float metallic = 0.0f;
    std::array<float, 3> emissive{0.0f, 0.0f, 0.0f};
    float roughness = 0.5f;
    float ior = 1.0f;
    float ax = 0.2f;
    float ay = 0.2f;
    float pad = 0.0f;
};
static_assert(sizeof(SphereMat) == 64);

// What an empty scene binds: WebGPU refuses an empty storage binding, and
// a NaN radius makes every ray's discriminant non-finite, which the kernel
// counts as a miss.
inline SphereMat unhittable_sphere() {
    SphereMat record;
    record.radius = std::numeric_limits<float>::quiet_NaN();
    return record;
}

}  // namespace qv::trace::megakernel
