// The unit meshes the hard-proxy reference of a fused scene is built from:
// the icosahedron (LiDAR spheres), the once-subdivided icosphere (splat
// iso-ellipsoids) and the double-sided 16-gon (LiDAR surfels), each with
// the scale that makes its size match the shape it stands for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qv::trace::hybrid::render_fused {

struct ProxyTemplate {
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<std::uint32_t, 3>> faces;
    float scale = 1.0f;
};

// 12 vertices and 20 faces, or 42 and 80 subdivided once; every face winds
// outward. The scale 2 / (1 + r_in), r_in the nearest face centroid's
// distance, makes the mean of the inscribed and circumscribed radii 1.
ProxyTemplate icosphere(bool subdivide);

// The centre and 16 rim points of the unit circle in the xy plane, each
// wedge in both windings (32 faces); the scale gives it the circle's area.
ProxyTemplate proxy_disc();

// The radius at which a LiDAR sphelet's coverage opacity x (1 - b^2/r^2)
// falls to one half; none when the opacity never reaches it (<= 0.5).
std::optional<float> lidar_half_coverage_radius(float lidar_radius, float lidar_opacity) noexcept;

// The Mahalanobis radius at which a splat's optical depth opacity x kappa x
// exp(-d^2/2) falls to ln 2 (half transmittance), capped at 3 standard
// deviations; none when even its centre stays below ln 2.
std::optional<float> splat_half_transmittance_radius(float opacity, float kappa) noexcept;

}  // namespace qv::trace::hybrid::render_fused
