// The temporal resolve's settings: the byte image of its uniform block, kept
// on the CPU and uploaded before every resolve.
#pragma once

#include <array>
#include <cstdint>

namespace qv::render::taa {

struct TaaSettings {
    std::array<float, 2> resolution{1.0f, 1.0f};  // pixels
    std::array<float, 2> jitter_offset{0.0f, 0.0f};  // pixels, this frame's camera offset
    float history_weight = 0.9f;
    float clamp_gamma = 1.25f;  // half-width of the history box in standard deviations
    float motion_scale = 100.0f;  // history weight falls to 0 at a velocity of 1 / motion_scale
    std::uint32_t frame_index = 0;
};
static_assert(sizeof(TaaSettings) == 32);

// The settings for `width` x `height` pixels, everything else at its default.
TaaSettings taa_settings_for(std::uint32_t width, std::uint32_t height) noexcept;

// The owner's history weight, kept in [0, 0.99] so that the current frame
// always contributes (NaN gives 0).
float clamp_history_weight(float weight) noexcept;

// What is uploaded: the settings, with no history weight while the history
// holds nothing to blend with.
TaaSettings settings_for_upload(const TaaSettings& settings, bool history_reset) noexcept;

}  // namespace qv::render::taa
