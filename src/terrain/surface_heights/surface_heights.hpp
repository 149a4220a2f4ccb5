// The terrain surface's height on the host, as the terrain vertex stage
// computes it: the height field sampled bilinearly, and the height curve the
// settings bend it with. The CPU frame reconstruction and the globe descent
// use them to land exactly where the GPU puts the surface.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "terrain/params/core_settings.hpp"

namespace qv::terrain::surface_heights {

// Normalises `height` into [min, max] (a span below 1e-6 is raised to it),
// bends it by the settings' curve ("smoothstep", "pow" with the curve power,
// "lut" with the table, anything else linear), blends by the strength and
// maps the result back into the range.
float apply_height_curve(const terrain::params::CoreSettings& settings, float height, float min, float max);

// Bilinear lookup at uv (clamped to [0, 1]) in a row-major grid of at least
// width x height samples; neighbours past the last row or column are
// clamped, so uv = 1 gives the edge value exactly.
float sample_height_bilinear(std::span<const float> heights, std::uint32_t width, std::uint32_t height,
                             std::array<float, 2> uv);

}  // namespace qv::terrain::surface_heights
