// One spectral atmosphere reference render as its caller asks for it, its
// result, the checks every request passes before anything is created, and
// the host's step from a pixel's XYZ sum to linear RGB.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::trace::hybrid {

// Angles in degrees, lengths in metres.
struct VoduzaSpectralReferenceDesc {
    std::span<const float> heights;  // row-major, dem_height rows of dem_width samples
    std::uint32_t dem_width = 0;
    std::uint32_t dem_height = 0;
    std::pair<float, float> spacing{1.0f, 1.0f};
    float exaggeration = 1.0f;
    std::array<float, 3> origin{0.0f, 1.0f, 0.0f};
    std::array<float, 3> look_at{1.0f, 1.0f, 0.0f};
    std::array<float, 3> up{0.0f, 1.0f, 0.0f};
    float fov_y = 20.0f;
    float sun_azimuth_deg = 90.0f;
    float sun_elevation_deg = 10.0f;
    float sun_intensity = 20.0f;
    float turbidity = 2.0f;
    float ozone_du = 300.0f;
    float mie_g = 0.8f;
    float ground_albedo = 0.3f;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t seed = 7;
    std::uint32_t spp = 64;
    float variance_threshold = 1e-3f;
    bool enabled = true;
    // Measure the dispatch with a one-shot GPU timing (the caller decides).
    bool gpu_timing = false;
};

struct VoduzaSpectralReferenceOutput {
    std::vector<float> mean_xyz;    // 3 per pixel, row-major: the unclipped estimator
    std::vector<float> linear_rgb;  // 3 per pixel: voduza_finalize_xyz_sum of each pixel's sum
    std::uint64_t terrain_primary_hits = 0;
    std::uint64_t gpu_resource_bytes = 0;
    float variance = 0.0f;  // the largest per-pixel variance of the sample-mean Y
    std::uint32_t seed = 0;
    std::uint32_t spp = 0;
    bool converged = false;
};

// Samples and wavelength paths one request may ask for.
inline constexpr std::uint32_t kVoduzaMaxSpp = 4096;
inline constexpr std::uint64_t kVoduzaMaxWavelengthPaths = 8000000;
inline constexpr std::uint32_t kVoduzaWavelengthCount = 11;
inline constexpr std::uint32_t kVoduzaMaxDepth = 6;

// width x height x spp x 11, saturating at 2^64 - 1.
std::uint64_t voduza_wavelength_paths(std::uint32_t width, std::uint32_t height, std::uint32_t spp) noexcept;

// The request's checks in their fixed order; the first failure is a Render
// error and nothing is created.
Result<void> validate_desc(const VoduzaSpectralReferenceDesc& desc);

// An XYZ sum over `samples` (>= 1) camera samples as linear sRGB (D65),
// each row divided by what a flat unit spectrum gives through the kernel's
// eleven-sample table, so that a constant spectrum maps to (1, 1, 1);
// negative channels become 0. Single precision throughout.
std::array<float, 3> voduza_finalize_xyz_sum(const std::array<float, 3>& xyz_sum, std::uint32_t samples) noexcept;

}  // namespace qv::trace::hybrid
