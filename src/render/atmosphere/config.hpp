// The physical configuration of the spectral atmosphere and the sizes of
// its four look-up tables, with the checks every producer and consumer of
// tables runs first.
#pragma once

#include <cstdint>
#include <string>

#include "render/atmosphere/error.hpp"

namespace qv::render::atmosphere {

// Every host-side table payload, bake scratch and upload copy is refused
// above this many bytes (512 MiB) before the memory ledger is asked.
inline constexpr std::uint64_t kHostPayloadLimitBytes = 536870912;

// Sizes of the table axes. Texels of the two scattering tables are
// (mu_view, mu_sun, height x nu); see the bake for each axis's meaning.
struct LutDimensions {
    std::uint32_t transmittance_mu = 32;
    std::uint32_t transmittance_height = 8;
    std::uint32_t scattering_mu_view = 17;
    std::uint32_t scattering_mu_sun = 17;
    std::uint32_t scattering_height = 8;
    std::uint32_t scattering_nu = 16;
    std::uint32_t aerial_distance = 8;
    std::uint32_t aerial_mu_view = 8;
    std::uint32_t aerial_height = 8;

    bool operator==(const LutDimensions&) const = default;

    // Every axis holds 2 to 256 samples.
    Result<void> validate() const;
    // Bytes of the four RGBA16F tables together (8 bytes a texel).
    Result<std::uint64_t> payload_bytes() const;
    // "LutDimensions { transmittance_mu: 32, ..., aerial_height: 8 }".
    std::string debug() const;
};

// The standard sizes: every producer uses them and the shipped bank holds
// nothing else.
inline constexpr LutDimensions kStandardDimensions{};

struct AtmosphereConfig {
    float turbidity = 2.0f;
    float ozone_du = 300.0f;
    float mie_g = 0.8f;
    float bottom_radius_m = 6360000.0f;
    float top_radius_m = 6460000.0f;
    float rayleigh_scale_height_m = 8000.0f;
    float mie_scale_height_m = 1200.0f;
    float max_aerial_distance_m = 160000.0f;
    float ground_albedo = 0.3f;
    std::uint32_t scattering_orders = 4;
    LutDimensions lut_dimensions{};

    // Checks in a fixed order and reports the first failure; the payload of
    // the dimensions must stay within the host payload limit.
    Result<void> validate() const;

    // Thickness of the atmosphere, metres.
    float atmosphere_height() const noexcept { return top_radius_m - bottom_radius_m; }
};

// The standard planet with the given variable parameters and the standard
// dimensions.
AtmosphereConfig standard_config(float turbidity, float ozone_du, float mie_g, float ground_albedo,
                                 std::uint32_t scattering_orders);

}  // namespace qv::render::atmosphere
