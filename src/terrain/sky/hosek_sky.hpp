// CPU side of the Hosek-Wilkie analytic sky (RGB variant): the nine
// per-channel configuration coefficients and the channel radiance for one
// turbidity, ground albedo and solar elevation, interpolated from the model's
// published tables. The per-direction formula runs in the sky shader.
#pragma once

#include <array>
#include <span>

namespace qv::terrain::sky {

inline constexpr std::size_t kHosekConfigValues = 1080;  // 2 albedos x 10 turbidities x 6 points x 9
inline constexpr std::size_t kHosekRadianceValues = 120;  // 2 albedos x 10 turbidities x 6 points

struct HosekSkyState {
    // Channel-major: red A..I, green A..I, blue A..I.
    std::array<float, 27> configs{};
    std::array<float, 3> radiances{};

    float config(std::size_t channel, std::size_t coefficient) const { return configs[channel * 9 + coefficient]; }
};

// The tables as 32-bit floats, channel 0 red, 1 green, 2 blue.
std::span<const float, kHosekConfigValues> hosek_config_table(std::size_t channel);
std::span<const float, kHosekRadianceValues> hosek_radiance_table(std::size_t channel);

// Turbidity is held to [1, 10] and ground albedo to [0, 1] (NaN takes the
// lower bound); the elevation (radians above the horizon) to [0, pi/2]. No
// failure path, no state.
HosekSkyState hosek_rgb_sky(float turbidity, float ground_albedo, float solar_elevation);

}  // namespace qv::terrain::sky
