/*
 * Converts sRGB RGBA bytes to linear ones through a 256-entry table computed from the sRGB curve;
 * alpha carries no such curve and is copied unchanged.
 */
#include "render/colormap/srgb.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace qv::render::colormap {

namespace {

std::uint8_t srgb_byte_to_linear_byte(std::uint8_t c) {
    const float x = static_cast<float>(c) / 255.0f;
    const float linear = x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
    // Adding 0.5 before the cast rounds to the nearest byte: 128 becomes about 0.216, then 55.
    return static_cast<std::uint8_t>(std::clamp(linear, 0.0f, 1.0f) * 255.0f + 0.5f);
}

const std::array<std::uint8_t, 256>& srgb_to_linear_table() {
    // Built once, on the first call; C++ makes this initialisation safe when several threads
    // arrive together.
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int c = 0; c < 256; ++c) t[c] = srgb_byte_to_linear_byte(static_cast<std::uint8_t>(c));
        return t;
    }();
    return table;
}

}  // namespace

std::vector<std::uint8_t> to_linear_u8_rgba(std::span<const std::uint8_t> rgba) {
    const auto& table = srgb_to_linear_table();
    // The integer division drops an incomplete last texel: 10 bytes in give 8 out.
    std::vector<std::uint8_t> out(rgba.size() / 4 * 4);
    for (std::size_t i = 0; i < out.size(); i += 4) {
        out[i] = table[rgba[i]];
        out[i + 1] = table[rgba[i + 1]];
        out[i + 2] = table[rgba[i + 2]];
        out[i + 3] = rgba[i + 3];
    }
    return out;
}

}  // namespace qv::render::colormap
