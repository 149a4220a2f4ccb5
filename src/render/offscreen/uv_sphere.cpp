#include "render/offscreen/uv_sphere.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qv::render::offscreen::sphere {
namespace {

// Every step is computed in f32 so the mesh is the same on every platform
// that rounds f32 correctly; the constants are the f32 roundings.
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

void store3(float (&out)[3], float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Writes v / |v|, or zero when v has no length to divide by.
void store_normalized(float (&out)[3], float x, float y, float z) {
    const float length_squared = x * x + y * y + z * z;
    if (!(length_squared > 0.0f)) {
        store3(out, 0.0f, 0.0f, 0.0f);
        return;
    }
    const float length = std::sqrt(length_squared);
    store3(out, x / length, y / length, z / length);
}

}  // namespace

UvSphereMesh generate_uv_sphere(std::uint32_t sectors, std::uint32_t stacks) {
    const std::uint32_t s = std::max<std::uint32_t>(sectors, 3);
    const std::uint32_t t = std::max<std::uint32_t>(stacks, 2);
    const float sector_step = kTwoPi / static_cast<float>(s);
    const float stack_step = kPi / static_cast<float>(t);

    UvSphereMesh mesh;
    mesh.vertices.reserve(static_cast<std::size_t>(t + 1) * (s + 1));
    for (std::uint32_t i = 0; i <= t; ++i) {
        const float theta = kHalfPi - static_cast<float>(i) * stack_step;
        const float cos_theta = std::cos(theta);
        const float sin_theta = std::sin(theta);
        for (std::uint32_t j = 0; j <= s; ++j) {
            const float phi = static_cast<float>(j) * sector_step;
            const float cos_phi = std::cos(phi);
            const float sin_phi = std::sin(phi);
            TbnVertex v{};
            store3(v.position, cos_phi * cos_theta, sin_theta, sin_phi * cos_theta);
            store3(v.normal, v.position[0], v.position[1], v.position[2]);
            v.uv[0] = static_cast<float>(j) / static_cast<float>(s);
            v.uv[1] = static_cast<float>(i) / static_cast<float>(t);
            // d(position)/d(phi): along the ring, eastwards.
            store_normalized(v.tangent, -sin_phi * cos_theta, 0.0f, cos_phi * cos_theta);
            const float* n = v.normal;
            const float* tg = v.tangent;
            store_normalized(v.bitangent, n[1] * tg[2] - n[2] * tg[1], n[2] * tg[0] - n[0] * tg[2],
                             n[0] * tg[1] - n[1] * tg[0]);
            mesh.vertices.push_back(v);
        }
    }

    mesh.indices.reserve(static_cast<std::size_t>(6) * s * (t - 1));
    for (std::uint32_t i = 0; i < t; ++i) {
        std::uint32_t k1 = i * (s + 1);
        std::uint32_t k2 = k1 + s + 1;
        for (std::uint32_t j = 0; j < s; ++j, ++k1, ++k2) {
            // The top band skips the triangle whose edge k1, k1 + 1 is the
            // pole, the bottom band the one whose edge k2, k2 + 1 is.
            if (i != 0) mesh.indices.insert(mesh.indices.end(), {k1, k1 + 1, k2});
            if (i != t - 1) mesh.indices.insert(mesh.indices.end(), {k1 + 1, k2 + 1, k2});
        }
    }
    return mesh;
}

}  // namespace qv::render::offscreen::sphere
