// The built-in colour maps' PNG images, embedded at build time from data/.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qv::render::colormap {

// The image of a built-in map; empty for any other name.
std::span<const std::uint8_t> embedded_ramp_png(std::string_view name) noexcept;

}  // namespace qv::render::colormap
