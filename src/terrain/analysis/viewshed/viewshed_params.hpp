// A line-of-sight request over a north-up geographic height grid (columns
// east in equal steps of longitude, rows south in equal steps of latitude,
// row 0 northernmost), and what the GPU pass reads of it.
//
// Pixel convention, shared with the shader: sample centres lie at integer
// pixel coordinates, lon = west + (x + 0.5)·pixel_lon_deg and
// lat = north − (y + 0.5)·pixel_lat_deg; the grid's footprint is
// [−0.5, width − 0.5] × [−0.5, height − 0.5]. Results are per sample.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "geo/spheroid/earth_model.hpp"
#include "geo/spheroid/refraction_model.hpp"

namespace qv::terrain::analysis::viewshed {

// The shader packs quadtree node coordinates into 13 bits per axis: at most
// 8192 bilinear cells, so 8193 samples, per axis.
inline constexpr std::uint32_t kMaxSamplesPerAxis = 8193;

struct ViewshedParams {
    geo::spheroid::EarthModel earth;
    geo::spheroid::RefractionModel refraction;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float observer_x = 0.0f;  // pixel; 0 for the shadow mask
    float observer_y = 0.0f;
    float observer_height_m = 0.0f;
    float target_height_m = 0.0f;
    // Viewshed: farther cells are not visible. Shadow mask: each sun ray's length.
    float max_distance_m = 0.0f;
    float observer_lat_rad = 0.0f;  // geodetic origin of the geodesics
    float observer_lon_rad = 0.0f;
    float west_deg = 0.0f;
    float north_deg = 0.0f;
    float pixel_lon_deg = 0.0f;
    float pixel_lat_deg = 0.0f;
    float sphere_radius_m = 0.0f;  // the Sphere model's radius; 0 otherwise
};

// (1/M along the meridian, 1/N along the prime vertical, 1 − k, 1 for a
// curved earth and 0 for a flat one).
using PhysicsTerms = std::array<float, 4>;

// The 80-byte uniform block, five 16-byte vectors.
struct ViewshedUniforms {
    std::array<std::uint32_t, 4> dimensions;  // width, height, 0, 0
    std::array<float, 4> observer;            // x, y, eye height, target height
    std::array<float, 4> metric;              // max distance, pixel lon, pixel lat, sphere radius
    std::array<float, 4> physics;
    std::array<float, 4> geodetic;            // origin lat, lon (radians), west, north (degrees)
};
static_assert(sizeof(ViewshedUniforms) == 80);

// One sample's viewshed answer as the shader writes it.
struct ViewshedCell {
    std::uint32_t visible;  // 1 visible, 0 hidden, 2 the geodesic left the footprint
    float curvature_drop_m;
    float refraction_gain_m;
    float horizon_distance_m;
};
static_assert(sizeof(ViewshedCell) == 16);

struct ViewshedOutput {
    std::vector<bool> visible;
    std::vector<float> curvature_drop_m;
    std::vector<float> refraction_gain_m;
    std::vector<float> horizon_distance_m;
};

// Flat with refraction other than none, the refraction's own refusals, a
// sphere radius that is not finite and positive, an ellipsoid latitude
// outside [−90, 90]: the message for the caller.
Result<PhysicsTerms, std::string> physics_terms(const ViewshedParams& params);

// The dimensions refusal of validate_common for a grid wider or taller than
// the supported sample count, for callers to give before they spend
// per-cell work (geodesics, sun positions, copies) on such a grid.
std::optional<std::string> oversized_grid(std::size_t width, std::size_t height);

// The checks every request passes, in order: dimensions and counts, finite
// heights and per-cell inputs, the scalar fields, then the physics terms.
Result<PhysicsTerms, std::string> validate_common(std::span<const float> heights, std::size_t per_cell_inputs,
                                                  bool inputs_finite, const ViewshedParams& params);

ViewshedUniforms make_uniforms(const ViewshedParams& params, const PhysicsTerms& physics);

}  // namespace qv::terrain::analysis::viewshed
