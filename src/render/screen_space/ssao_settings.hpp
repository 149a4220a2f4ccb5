// The uniform blocks of the ambient-occlusion chain, byte images of their
// WGSL structs, and the settings changes the viewer's commands make.
#pragma once

#include <array>
#include <cstdint>

namespace qv::render::screen_space {

enum class AoTechnique : std::uint32_t { Ssao = 0, Gtao = 1 };

struct SsaoSettings {
    float radius = 0.5f;      // view units
    float intensity = 1.5f;
    float bias = 0.025f;      // view units
    // SSAO samples; GTAO uses max(num_samples / 4, 2) directions.
    std::uint32_t num_samples = 16;
    std::uint32_t technique = static_cast<std::uint32_t>(AoTechnique::Ssao);
    // Noise seed; the GPU copy holds it plus one.
    std::uint32_t frame_index = 0;
    std::array<float, 2> inv_resolution = {1.0f, 1.0f};
    // Pixels per view unit at distance 1.
    float proj_scale = 0.5f;
    // The darkest AO produced.
    float ao_min = 0.05f;

    bool operator==(const SsaoSettings&) const = default;
};
static_assert(sizeof(SsaoSettings) == 40);

// Settings at creation for a width x height viewport.
SsaoSettings default_ssao_settings(std::uint32_t width, std::uint32_t height) noexcept;

struct BlurSettings {
    std::uint32_t blur_radius = 6;
    float depth_sigma = 0.1f;
    float normal_sigma = 0.6f;
    std::uint32_t pad = 0;
};
static_assert(sizeof(BlurSettings) == 16);

struct TemporalParams {
    // Weight of the history: 0 none, 1 all.
    float temporal_alpha = 0.2f;
    std::array<float, 7> pad = {};
};
static_assert(sizeof(TemporalParams) == 32);

// The viewer's ssao- commands as changes of the settings; each clamps what
// the kernels cannot use.
void set_ssao_samples(SsaoSettings& settings, std::int64_t samples) noexcept;
// GTAO reads num_samples / 4 directions; at least 8 samples keep 2.
void set_ssao_directions(SsaoSettings& settings, std::int64_t directions) noexcept;
void set_ssao_radius(SsaoSettings& settings, float radius) noexcept;
void set_ssao_intensity(SsaoSettings& settings, float intensity) noexcept;
void set_ssao_technique(SsaoSettings& settings, std::int64_t technique) noexcept;
void set_ssao_bias_value(SsaoSettings& settings, float bias) noexcept;

}  // namespace qv::render::screen_space
