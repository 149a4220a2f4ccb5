// CPU diagnostics and fixture generators of the spectral atmosphere: the
// reference aerial perspective at one ray state, small validation
// environments from the bank's tables or the integrators, and the check of a
// caller's wavelength samples. None of them touches the GPU.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "render/atmosphere/colour.hpp"
#include "render/atmosphere/config.hpp"
#include "render/atmosphere/error.hpp"
#include "render/atmosphere/reference_sky.hpp"

namespace qv::render::atmosphere {

// max(0, max(L, 0) + clamp(T, 0, 1) x S) per channel; a NaN in L counts as
// 0 and a NaN in T makes the channel 0.
Rgb aerial_combination(const Rgb& in_scattered, const Rgb& transmittance, const Rgb& surface);

// The linear RGB of a surface seen through `distance_m` of atmosphere from
// an observer at `altitude_m` (clipped to the longest aerial path).
Result<Rgb> reference_aerial_radiance(const AtmosphereConfig& config, const Rgb& surface, float altitude_m,
                                                float distance_m, const Vec3& view_dir, const Vec3& sun_dir);

// Validation environments: at most 2048 x 1024 pixels.
inline constexpr std::string_view kEnvironmentSizeMessage = "VODUZA environment dimensions must be 2..2048 by 2..1024";
inline constexpr std::string_view kSunElevationMessage = "sun_elevation_deg must be finite and in [-90, 90]";
inline constexpr std::string_view kEnvironmentModeMessage = "mode must be 'lut' or 'reference'";

enum class EnvironmentMode { Lut, Reference };

bool environment_size_supported(std::uint32_t width, std::uint32_t height) noexcept;
// The sun at azimuth 0 and the given elevation; nothing for a non-finite or
// out-of-range elevation.
std::optional<Vec3> sun_from_elevation(float elevation_deg) noexcept;
// Exactly "lut" or "reference".
std::optional<EnvironmentMode> parse_environment_mode(std::string_view text) noexcept;

// The sky from the ground: "reference" integrates every pixel, "lut" reads
// the bank's accumulated-scattering table (no bake fallback).
Result<EquirectangularImage> generate_environment(const AtmosphereConfig& config, std::uint32_t width,
                                                            std::uint32_t height, const Vec3& sun,
                                                            EnvironmentMode mode);

// The refusal text for samples that are not eleven finite values.
std::optional<std::string> wavelength_samples_problem(std::span<const float> samples);

}  // namespace qv::render::atmosphere
