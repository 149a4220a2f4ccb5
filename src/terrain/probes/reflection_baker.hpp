// The CPU ray tracer behind the reflection probes: height look-ups, ray
// marching against the heightfield with bisection refinement, and the
// environment look-up that rays which escape the terrain show.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "terrain/probes/height_grid.hpp"
#include "terrain/probes/probe_placement.hpp"

namespace qv::terrain::probes {

// An equirectangular RGB image (three floats per texel, row-major), y up.
struct EnvironmentImage {
    std::span<const float> rgb;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // Only an image whose texels are all there is sampled.
    bool usable() const noexcept {
        return width != 0 && height != 0 && rgb.size() / 3 / width >= height;
    }
};

struct SurfaceHit {
    foundation::math::Vec3 position{};  // x, y and the scaled height
    foundation::math::Vec3 normal{0.0f, 0.0f, 1.0f};
    float raw_height = 0.0f;
};

struct HeightfieldTracer {
    HeightGrid heights;
    float span = 1.0f;
    float height_scale = 1.0f;
    std::uint32_t trace_steps = 8;  // raised to 8
    std::uint32_t refine_steps = 0;
    float trace_distance = 1.5f;
    std::optional<EnvironmentImage> environment;
    float environment_intensity = 1.0f;
    float environment_rotation = 0.0f;  // radians about the image's y axis

    // The raw height at (x, y): none without heights, outside the terrain
    // square (NaN included), or where no finite sample remains.
    std::optional<float> sample_height_raw(float x, float y) const;

    // Marches max(trace_steps, 8) equal steps over the trace distance, stops
    // at the first sample on or above the ray and bisects the bracket
    // `refine_steps` times. No hit when the ray stays above the terrain or
    // leaves its square.
    std::optional<SurfaceHit> trace_surface(const foundation::math::Vec3& origin, const foundation::math::Vec3& direction) const;

    // The environment seen along the direction: the rotated image, or a
    // blue-grey sky gradient without one.
    foundation::math::Vec3 sample_environment(const foundation::math::Vec3& direction) const;
};

}  // namespace qv::terrain::probes
