/*
 * Builds the unit proxy meshes on the CPU and solves for the radii at which soft primitives reach
 * half strength. The icosphere path goes from a fixed table through optional subdivision and a
 * winding pass to a scale measured on the finished faces. Vertices stay at unit size; the scale is
 * only stored beside them, for the user of the template to apply.
 */
#include "trace/hybrid/fused_proxy_templates.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <utility>

namespace qv::trace::hybrid::render_fused {

namespace {

using ProxyVec = std::array<float, 3>;

ProxyVec proxy_normalized(const ProxyVec& v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / len, v[1] / len, v[2] / len};
}

// Returns the index of the unit-sphere vertex midway between a and b, appending it on first use.
// The sorted key makes edge (5, 11) and edge (11, 5) share one vertex, which keeps the mesh
// closed: 30 edges add 30 vertices to the 12, giving 42 rather than 72.
std::uint32_t proxy_midpoint(ProxyTemplate& t, std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t>& cache,
                             std::uint32_t a, std::uint32_t b) {
    const auto key = std::minmax(a, b);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    // These references point into the vector that the next push_back may reallocate, so they must
    // not be used after it.
    const ProxyVec& va = t.vertices[a];
    const ProxyVec& vb = t.vertices[b];
    t.vertices.push_back(proxy_normalized({(va[0] + vb[0]) * 0.5f, (va[1] + vb[1]) * 0.5f, (va[2] + vb[2]) * 0.5f}));
    const auto index = static_cast<std::uint32_t>(t.vertices.size() - 1);
    cache.emplace(key, index);
    return index;
}

// Swaps the last two indices of every face whose normal points toward the
// centre, so the wavefront tracer's proxies all face outward.
void proxy_wind_outward(ProxyTemplate& t) {
    for (auto& f : t.faces) {
        const ProxyVec& a = t.vertices[f[0]];
        const ProxyVec& b = t.vertices[f[1]];
        const ProxyVec& c = t.vertices[f[2]];
        const ProxyVec e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const ProxyVec e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const ProxyVec n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        // The vertex sum is three times the centroid, so the sign tells whether the normal points
        // away from the origin. This holds only for shapes that surround the origin.
        const float outward = n[0] * (a[0] + b[0] + c[0]) + n[1] * (a[1] + b[1] + c[1]) + n[2] * (a[2] + b[2] + c[2]);
        if (outward < 0.0f) std::swap(f[1], f[2]);
    }
}

float proxy_inscribed_scale(const ProxyTemplate& t) {
    float r_in = std::numeric_limits<float>::infinity();
    for (const auto& f : t.faces) {
        ProxyVec centroid{};
        for (std::uint32_t i : f)
            for (int k = 0; k < 3; ++k) centroid[k] += t.vertices[i][k] / 3.0f;
        r_in = std::min(r_in, std::sqrt(centroid[0] * centroid[0] + centroid[1] * centroid[1] + centroid[2] * centroid[2]));
    }
    // With r_in = 0.8 the scale is 1.111, so the radii become 1.111 and 0.889, whose mean is 1.
    return 2.0f / (1.0f + r_in);
}

}  // namespace

ProxyTemplate icosphere(bool subdivide) {
    constexpr float p = 0.5257311f;
    constexpr float q = 0.8506508f;
    ProxyTemplate t;
    t.vertices = {{-p, q, 0},  {p, q, 0},  {-p, -q, 0}, {p, -q, 0}, {0, -p, q},  {0, p, q},
                  {0, -p, -q}, {0, p, -q}, {q, 0, -p},  {q, 0, p},  {-q, 0, -p}, {-q, 0, p}};
    t.faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
               {11, 10, 2}, {10, 7, 6}, {7, 1, 8},   {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
               {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    if (subdivide) {
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> cache;
        std::vector<std::array<std::uint32_t, 3>> faces;
        faces.reserve(t.faces.size() * 4);
        for (const auto& [a, b, c] : std::vector(t.faces)) {
            const std::uint32_t ab = proxy_midpoint(t, cache, a, b);
            const std::uint32_t bc = proxy_midpoint(t, cache, b, c);
            const std::uint32_t ca = proxy_midpoint(t, cache, c, a);
            // Three corner triangles and the middle one, each listed in the parent's winding
            // order.
            faces.push_back({a, ab, ca});
            faces.push_back({b, bc, ab});
            faces.push_back({c, ca, bc});
            faces.push_back({ab, bc, ca});
        }
        t.faces = std::move(faces);
    }
    proxy_wind_outward(t);
    t.scale = proxy_inscribed_scale(t);
    return t;
}

ProxyTemplate proxy_disc() {
    ProxyTemplate t;
    t.vertices.push_back({0.0f, 0.0f, 0.0f});
    for (int i = 0; i < 16; ++i) {
        const double theta = i * 2.0 * std::numbers::pi / 16.0;
        t.vertices.push_back({static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta)), 0.0f});
    }
    for (std::uint32_t i = 1; i <= 16; ++i) {
        // Rim vertices are numbered 1 to 16 because 0 is the centre; i = 16 wraps to 1 and closes
        // the disc.
        const std::uint32_t next = (i % 16) + 1;
        t.faces.push_back({0, i, next});
        t.faces.push_back({0, next, i});
    }
    // A 16-gon of circumradius s has area 8 s² sin(π/8); setting that equal to π gives s of about
    // 1.013.
    t.scale = static_cast<float>(std::sqrt(std::numbers::pi / (8.0 * std::sin(std::numbers::pi / 8.0))));
    return t;
}

std::optional<float> lidar_half_coverage_radius(float lidar_radius, float lidar_opacity) noexcept {
    // The negated test also sends a NaN opacity to the empty result, and it keeps the square
    // root's argument positive below.
    if (!(lidar_opacity > 0.5f)) return std::nullopt;
    // Solves opacity · (1 - b²/r²) = 0.5 for b: radius 2 at opacity 1 gives about 1.414.
    return lidar_radius * std::sqrt(1.0f - 0.5f / lidar_opacity);
}

std::optional<float> splat_half_transmittance_radius(float opacity, float kappa) noexcept {
    constexpr float kLn2 = 0.6931472f;
    const float a = opacity * kappa / kLn2;
    if (!(a > 1.0f)) return std::nullopt;
    // Solves a · exp(-d²/2) = 1 for d. Opacity 1 with kappa 2 gives a ≈ 2.885 and d ≈ 1.456; the
    // cap of 9 applies to d², hence 3 deviations. At a = 1 the radius would be 0, which the test
    // above already reports as none.
    return std::sqrt(std::min(2.0f * std::log(a), 9.0f));
}

}  // namespace qv::trace::hybrid::render_fused
