// The converging terrain reference render: the set-up of render_terrain,
// then frames of four passes (estimator, temporal and spatial reuse, the
// reservoir publish) until the largest per-pixel variance of the mean frame
// luminance is below the request's threshold, then the checks of the
// reservoir chain and the accumulation, every readback, the runtime shader
// contract and the certificate passes. A render that does not converge
// fails; it never returns an unconverged image.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "trace/hybrid/path_tracer.hpp"
#include "trace/hybrid/terrain_reference_desc.hpp"

namespace qv::trace::hybrid {

// Images are row-major, top row first, width x height pixels.
struct TerrainReferenceOutput {
    std::vector<std::uint8_t> rgba;         // 4 per pixel, alpha 255
    std::vector<float> albedo;              // 3 per pixel, the centre ray's
    std::vector<float> normal;              // 3 per pixel
    std::vector<float> depth;               // 1 per pixel, NaN on misses
    std::vector<float> radiance;            // 3 per pixel, accumulation / frames
    std::vector<float> luminance_variance;  // 1 per pixel
    // Last-frame sums of node visits, min-max loads, height loads, rays.
    std::array<std::uint64_t, 4> primary{};
    std::array<std::uint64_t, 4> shadow{};
    std::uint64_t peak_host_visible_bytes = 0;
    std::uint64_t reservoir_valid_count = 0;
    std::uint64_t minmax_pyramid_bytes = 0;
    std::uint64_t gpu_resource_bytes = 0;
    std::uint32_t frames = 0;
    float variance = 0.0f;  // the largest luminance_variance
    std::uint32_t mip_count = 0;
    std::uint32_t reservoir_m_min = 0;
    std::uint32_t reservoir_m_max = 0;
    bool converged = false;
};

// `value` in exponent notation with `decimals` digits after the point and
// the exponent without sign or leading zeros when positive ("2.500e-4",
// "1.0e-3", "5.0e2"); infinities print as "inf" / "-inf", NaN as "NaN".
std::string terrain_exponent_text(double value, int decimals);

// The whole render on the tracer given (an SDF scene is compiled into a
// tracer of its own); the tracer is not modified.
Result<TerrainReferenceOutput> render_converged_terrain_reference(const HybridPathTracer& tracer,
                                                                  const TerrainReferenceDesc& desc);

}  // namespace qv::trace::hybrid
