// The host stand-in for screen-space global illumination: dark pixels are
// lifted towards a slightly warm grey, the darker the more. Driven by the
// SSGI settings; pixels are independent.
#pragma once

#include <cstdint>
#include <span>

#include "render/lighting_settings/screen_space.hpp"

namespace qv::scene::settings {

// The lift a black pixel gets: intensity, ray steps and ray radius each
// scaled into a bounded factor and multiplied.
float ambient_fill_level(const render::lighting_settings::PySSGISettings& settings) noexcept;

// In place over tightly packed RGBA8 pixels (any whole number of them);
// alpha is kept.
void apply_ambient_fill(const render::lighting_settings::PySSGISettings& settings, std::span<std::uint8_t> rgba);

}  // namespace qv::scene::settings
