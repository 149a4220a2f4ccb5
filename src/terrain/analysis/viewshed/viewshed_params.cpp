/*
 * Checks a line-of-sight request and reduces its earth and refraction models to the few numbers
 * the shader needs. validate_common is the gate: it tests dimensions, finiteness and scalar ranges
 * in that order, then returns the result of physics_terms. make_uniforms packs those terms with
 * the parameters and checks nothing itself, so it has to come after the gate. Refusals are plain
 * strings, which the caller turns into its own error type.
 */
#include "terrain/analysis/viewshed/viewshed_params.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

namespace qv::terrain::analysis::viewshed {

namespace {

constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84E2 = 0.0066943799901413165;
constexpr double kWgs84AOneMinusE2 = 6335439.3272928195;  // a·(1 - e²)

qv::Unexpected<std::string> refuse(std::string message) { return qv::unexpected(std::move(message)); }

// Shared by oversized_grid and validate_common, so both refuse a grid in the same words.
std::string dimensions_message(std::size_t width, std::size_t height) {
    return "DEM/position lengths do not match supported dimensions " + std::to_string(width) + "x" +
           std::to_string(height) +
           " (both dimensions must be at least 2 and packed traversal supports at most 8192 cells per axis)";
}

bool scalars_valid(const ViewshedParams& p) {
    const float fields[] = {p.observer_x,       p.observer_y,       p.observer_height_m, p.target_height_m,
                            p.max_distance_m,   p.observer_lat_rad, p.observer_lon_rad,  p.west_deg,
                            p.north_deg,        p.pixel_lon_deg,    p.pixel_lat_deg,     p.sphere_radius_m};
    // Needed besides the range tests below, which an infinite distance or pixel spacing would
    // pass.
    if (!std::all_of(std::begin(fields), std::end(fields), [](float v) { return std::isfinite(v); })) return false;
    // Sample centres lie on whole coordinates, so the grid reaches half a cell past them: a width
    // of 100 accepts observer_x from -0.5 to 99.5.
    const double right = static_cast<double>(p.width) - 0.5;
    const double bottom = static_cast<double>(p.height) - 0.5;
    return p.observer_x >= -0.5f && p.observer_x <= right && p.observer_y >= -0.5f && p.observer_y <= bottom &&
           p.observer_height_m >= 0.0f && p.target_height_m >= 0.0f && p.max_distance_m > 0.0f &&
           p.pixel_lon_deg > 0.0f && p.pixel_lat_deg > 0.0f && p.sphere_radius_m >= 0.0f;
}

}  // namespace

Result<PhysicsTerms, std::string> physics_terms(const ViewshedParams& params) {
    const bool flat = std::holds_alternative<geo::spheroid::EarthModel::Flat>(params.earth.shape);
    if (flat && !std::holds_alternative<geo::spheroid::RefractionModel::NoRefraction>(params.refraction.model))
        return refuse("flat earth only supports refraction_model='none'");
    auto k = params.refraction.k();
    if (!k.ok()) return refuse(k.error());

    double inverse_north = 0.0;
    double inverse_east = 0.0;
    if (const auto* sphere = std::get_if<geo::spheroid::EarthModel::Sphere>(&params.earth.shape)) {
        if (!std::isfinite(sphere->radius_m) || !(sphere->radius_m > 0.0))
            return refuse("sphere radius must be finite and positive");
        inverse_north = inverse_east = 1.0 / sphere->radius_m;
    } else if (const auto* ellipsoid = std::get_if<geo::spheroid::EarthModel::Wgs84Ellipsoid>(&params.earth.shape)) {
        const double latitude = ellipsoid->observer_latitude_deg;
        if (!std::isfinite(latitude) || !(std::abs(latitude) <= 90.0))
            return refuse("latitude must be finite and in [-90, 90]");
        // w is 1 at the equator and shrinks towards the poles. North uses the meridian radius a(1
        // - e²) / w³, east the prime vertical radius a / w: about 6335439 m and 6378137 m at the
        // equator, and both about 6399594 m at a pole.
        const double s = std::sin(latitude * (std::numbers::pi / 180.0));
        const double w = std::sqrt(1.0 - kWgs84E2 * s * s);
        inverse_north = 1.0 / (kWgs84AOneMinusE2 / (w * w * w));
        inverse_east = 1.0 / (kWgs84A / w);
    }
    // Curvature is passed as inverse radii, so a flat earth is simply 0. For k = 0.13 the third
    // term is 0.87. The arithmetic stays in double until this narrowing.
    return PhysicsTerms{static_cast<float>(inverse_north), static_cast<float>(inverse_east),
                        static_cast<float>(1.0 - *k), flat ? 0.0f : 1.0f};
}

// Tests the upper limit only: a 1 x 1 grid gives nullopt here, yet validate_common refuses it.
std::optional<std::string> oversized_grid(std::size_t width, std::size_t height) {
    if (width <= kMaxSamplesPerAxis && height <= kMaxSamplesPerAxis) return std::nullopt;
    return dimensions_message(width, height);
}

Result<PhysicsTerms, std::string> validate_common(std::span<const float> heights, std::size_t per_cell_inputs,
                                                  bool inputs_finite, const ViewshedParams& params) {
    const auto in_range = [](std::uint32_t n) { return n >= 2 && n <= kMaxSamplesPerAxis; };
    const std::size_t cells = std::size_t{params.width} * params.height;
    if (!in_range(params.width) || !in_range(params.height) || heights.size() != cells || per_cell_inputs != cells)
        return refuse(dimensions_message(params.width, params.height));
    // Scans every height, so it runs after the cheap size tests.
    if (!inputs_finite || !std::all_of(heights.begin(), heights.end(), [](float h) { return std::isfinite(h); }))
        return refuse("DEM heights and geodesic positions must be finite (" + std::to_string(heights.size()) +
                      " heights)");
    if (!scalars_valid(params)) return refuse("viewshed dimensions, observer, heights, spacing, and distance are invalid");
    return physics_terms(params);
}

// The two zeros fill dimensions up to four values. The struct is uploaded as raw bytes, so its
// field order must match the shader's uniform block.
ViewshedUniforms make_uniforms(const ViewshedParams& p, const PhysicsTerms& physics) {
    return ViewshedUniforms{
        .dimensions = {p.width, p.height, 0, 0},
        .observer = {p.observer_x, p.observer_y, p.observer_height_m, p.target_height_m},
        .metric = {p.max_distance_m, p.pixel_lon_deg, p.pixel_lat_deg, p.sphere_radius_m},
        .physics = physics,
        .geodetic = {p.observer_lat_rad, p.observer_lon_rad, p.west_deg, p.north_deg},
    };
}

}  // namespace qv::terrain::analysis::viewshed
