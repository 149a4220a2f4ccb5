// The environment of a fused view: the sun direction from its azimuth and
// elevation, and an analytic Hosek-Wilkie sky baked into a small
// equirectangular radiance map whose upper hemisphere has a cosine-weighted
// mean luminance of 1, so that the view's sky intensity alone sets its
// brightness. Host work only; the caller supplies the model's coefficients
// (the terrain sky's `hosek_rgb_sky` for `fused_sky_model`'s arguments).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qv::trace::hybrid::render_fused {

inline constexpr std::uint32_t kFusedSkyWidth = 256;
inline constexpr std::uint32_t kFusedSkyHeight = 128;

// The nine Hosek-Wilkie coefficients A..I per channel (red, green, blue in
// this order) and each channel's radiance scale.
struct FusedSkyCoefficients {
    std::array<float, 27> configs{};
    std::array<float, 3> radiances{};
};

// (cos e cos a, sin e, cos e sin a) in the terrain frame (y up); azimuth 0
// looks along +x, 90 along +z. Degrees in.
std::array<float, 3> fused_sun_direction(float azimuth_degrees, float elevation_degrees);

// What the sky model is evaluated for: turbidity held to [1, 10], ground
// albedo to [0, 1] (NaN to the lower bound) and the solar elevation in
// radians, 0 for a sun at or below the horizon.
struct FusedSkyModel {
    float turbidity = 1.0f;
    float ground_albedo = 0.0f;
    float solar_elevation = 0.0f;
};
FusedSkyModel fused_sky_model(float turbidity, float ground_albedo, const std::array<float, 3>& sun_direction);

// Where a view's sky coefficients come from: the terrain sky's tables live
// outside the tracers, so the caller of a fused render supplies them.
class FusedSkySource {
public:
    virtual ~FusedSkySource() = default;
    virtual FusedSkyCoefficients coefficients(const FusedSkyModel& model) const = 0;
};

// 256 x 128 RGB texels (three floats each, top row first; row j at polar
// angle (j + 0.5) / 128 pi from the zenith, column k at azimuth
// ((k + 0.5) / 256 - 0.5) 2 pi). The lower hemisphere looks at the horizon
// and is scaled by the ground albedo; every value is finite, non-negative and
// at most 65504 after the normalisation.
std::vector<float> bake_fused_sky(const FusedSkyCoefficients& sky, float ground_albedo,
                                  const std::array<float, 3>& sun_direction);

}  // namespace qv::trace::hybrid::render_fused
