// The reciprocal texel size every screen-space settings block carries. A
// zero side counts as one, so a not-yet-sized target never divides by zero.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace qv::render::screen_space {

inline std::array<float, 2> inverse_resolution(std::uint32_t width, std::uint32_t height) noexcept {
    return {1.0f / static_cast<float>(std::max(width, 1u)), 1.0f / static_cast<float>(std::max(height, 1u))};
}

}  // namespace qv::render::screen_space
