#include "mesh/primitives/primitives.hpp"

#include <algorithm>
#include <cmath>

namespace qv::primitives {

namespace {

constexpr float kHalfTurn = 3.1415927f;
constexpr float kFullTurn = 6.2831855f;

}  // namespace

mesh::TriangleMesh generate_plane(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t rx = std::max<std::uint32_t>(x, 1), ry = std::max<std::uint32_t>(y, 1);
    const std::size_t columns = std::size_t{rx} + 1, rows = std::size_t{ry} + 1;
    mesh::TriangleMesh out;
    out.positions.reserve(columns * rows);
    out.normals.reserve(columns * rows);
    out.uvs.reserve(columns * rows);
    out.indices.reserve(6 * std::size_t{rx} * ry);
    const float fx = static_cast<float>(rx), fy = static_cast<float>(ry);
    for (std::uint32_t i = 0; i <= ry; ++i) {
        const float v = static_cast<float>(i) / fy;
        for (std::uint32_t j = 0; j <= rx; ++j) {
            const float u = static_cast<float>(j) / fx;
            out.positions.push_back({u - 0.5f, v - 0.5f, 0.0f});
            out.normals.push_back({0.0f, 0.0f, 1.0f});
            out.uvs.push_back({u, 1.0f - v});
        }
    }
    for (std::uint32_t k = 0; k < ry; ++k) {
        for (std::uint32_t c = 0; c < rx; ++c) {
            const std::uint32_t a = k * (rx + 1) + c;
            out.indices.insert(out.indices.end(), {a, a + rx + 2, a + rx + 1, a, a + 1, a + rx + 2});
        }
    }
    return out;
}

mesh::TriangleMesh generate_sphere(std::uint32_t rings, std::uint32_t segments, float radius) {
    const std::uint32_t r = std::max<std::uint32_t>(rings, 2), s = std::max<std::uint32_t>(segments, 3);
    const std::size_t count = (std::size_t{r} + 1) * (std::size_t{s} + 1);
    mesh::TriangleMesh out;
    out.positions.reserve(count);
    out.normals.reserve(count);
    out.uvs.reserve(count);
    out.indices.reserve(6 * std::size_t{r} * s);
    for (std::uint32_t i = 0; i <= r; ++i) {
        const float v = static_cast<float>(i) / static_cast<float>(r);
        const float theta = v * kHalfTurn;
        const float ring_radius = std::sin(theta) * radius;
        const float y = std::clamp(std::cos(theta) * radius, -std::fabs(radius), std::fabs(radius));
        for (std::uint32_t j = 0; j <= s; ++j) {
            const float u = static_cast<float>(j) / static_cast<float>(s);
            const float phi = u * kFullTurn;
            const std::array<float, 3> p{std::cos(phi) * ring_radius, y, std::sin(phi) * ring_radius};
            const float inv = 1.0f / std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            out.positions.push_back(p);
            if (std::isfinite(inv) && inv > 0.0f)
                out.normals.push_back({p[0] * inv, p[1] * inv, p[2] * inv});
            else
                out.normals.push_back({0.0f, 0.0f, 0.0f});
            out.uvs.push_back({u, 1.0f - v});
        }
    }
    for (std::uint32_t k = 0; k < r; ++k) {
        for (std::uint32_t c = 0; c < s; ++c) {
            const std::uint32_t h = k * (s + 1) + c;
            out.indices.insert(out.indices.end(), {h, h + 1, h + s + 1, h + 1, h + s + 2, h + s + 1});
        }
    }
    return out;
}

}  // namespace qv::primitives
