// The uniform and storage blocks of the screen-space reflection chain, byte
// images of their WGSL structs, and the host form of its tone curve.
#pragma once

#include <array>
#include <cstdint>

namespace qv::render::screen_space {

struct SsrSettings {
    std::uint32_t max_steps = 96;  // march steps a ray; 0 is taken as 1
    float thickness = 0.1f;        // of a depth sample, view units
    float max_distance = 32.0f;    // ray length before angle scaling, view units
    float intensity = 5.0f;        // of reflected and environment colour
    std::array<float, 2> inv_resolution = {1.0f, 1.0f};
    std::array<float, 2> pad = {0.0f, 0.0f};

    bool operator==(const SsrSettings&) const = default;
};
static_assert(sizeof(SsrSettings) == 32);

// Settings at creation for a width x height viewport.
SsrSettings default_ssr_settings(std::uint32_t width, std::uint32_t height) noexcept;

// What the kernels count, with atomic additions.
struct SsrCounters {
    std::uint32_t rays = 0;
    std::uint32_t hits = 0;
    std::uint32_t total_steps = 0;
    std::uint32_t misses = 0;
    std::uint32_t miss_ibl_samples = 0;

    bool operator==(const SsrCounters&) const = default;
};
static_assert(sizeof(SsrCounters) == 20);

// Passed to a run that is to be counted: the owner fills the counters from
// the read-back copy; the run fills the CPU recording times.
struct SsrStats {
    SsrCounters counters;
    float trace_ms = 0.0f;
    float shade_ms = 0.0f;
    float fallback_ms = 0.0f;
};

struct SsrCompositeParams {
    float boost = 1.6f;         // of the reflection over the base colour
    float exposure = 1.1f;
    float gamma = 1.0f;
    float weight_floor = 0.2f;  // least weight of a hit's reflection
    float tone_white = 1.0f;
    float tone_bias = 0.0f;     // not read
    float reinhard_k = 1.0f;
    float pad0 = 0.0f;
};
static_assert(sizeof(SsrCompositeParams) == 32);

// The composite's tone curve for one channel of an exposed colour s:
// s (k s + 1) / (s + white); with k = 1 and white = 1 it is s itself.
float ssr_tone(float exposed, const SsrCompositeParams& params) noexcept;

}  // namespace qv::render::screen_space
