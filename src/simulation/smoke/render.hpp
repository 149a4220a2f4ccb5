// The CPU ray marcher of smoke volumes and what its cameras share: a sample
// of the fields a render reads, the ray-box test against the domain and the
// step sizes.
#pragma once

#include <cstdint>

#include "simulation/smoke/render_settings.hpp"
#include "simulation/smoke/volume.hpp"

namespace qv::simulation::smoke {

struct SmokeRenderSample {
    float density = 0.0f;
    float temperature = 0.0f;
    float soot = 0.0f;
    float humidity = 0.0f;
    float emission = 0.0f;
    float age = 0.0f;  // at least 0: an empty cell's -1 reads as 0
};

namespace render {

struct Box {
    Float3 min;
    Float3 max;
};

// [origin, origin + dims · voxel_size].
Box domain_box(const SmokeVolume& volume);

// 1/d per axis, +infinity where |d| <= 1e-12.
Float3 reciprocal_direction(const Float3& direction);

struct RaySpan {
    float t_near;  // at least 0
    float t_far;
    bool hit() const { return t_far >= t_near; }
};

// The slab test; a NaN from a ray in a slab's plane gives way to the other
// slab distance.
RaySpan ray_box(const Box& box, const Float3& origin, const Float3& inverse_direction);

// The primary and the shadow step of a render.
struct Steps {
    float primary;
    float shadow;
};
Steps render_steps(const SmokeVolume& volume, const SmokeRenderSettings& settings);

// The vector scaled to unit length, or zero when it has no usable length.
Float3 normalize_or_zero(const Float3& v);
float squared_length(const Float3& v);

}  // namespace render

}  // namespace qv::simulation::smoke
