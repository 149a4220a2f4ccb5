// The host stand-in for screen-space reflections: a vertically flipped copy
// of the frame is faded into its lower rows, not at all in the top row and
// most in the bottom one, tinted slightly blue. Driven by the SSR settings.
#pragma once

#include <cstdint>
#include <span>

#include "render/lighting_settings/screen_space.hpp"

namespace qv::scene::settings {

// The blend weight of row y of a frame `height` rows tall.
float mirror_blend_weight(const render::lighting_settings::PySSRSettings& settings, std::uint32_t y, std::uint32_t height) noexcept;

// In place over a width x height RGBA8 frame; `copy` is working storage of
// the frame's size (its contents are overwritten). Alpha is kept.
void apply_mirror_blend(const render::lighting_settings::PySSRSettings& settings, std::uint32_t width, std::uint32_t height,
                        std::span<std::uint8_t> rgba, std::span<std::uint8_t> copy);

}  // namespace qv::scene::settings
