// sRGB-encoded colour bytes to linear colour bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv::render::colormap {

// The RGBA8 pixels with R, G and B decoded from sRGB to linear (each byte
// the integer part of linear * 255 + 0.5) and A copied; bytes after the last
// whole pixel are dropped.
std::vector<std::uint8_t> to_linear_u8_rgba(std::span<const std::uint8_t> rgba);

}  // namespace qv::render::colormap
