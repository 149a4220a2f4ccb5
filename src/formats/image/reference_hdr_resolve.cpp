#include "formats/image/reference_hdr_resolve.hpp"

#include <algorithm>
#include <cmath>

namespace qv::formats::image {
namespace {

std::uint8_t resolve_channel(float v) {
    // The comparison is false for NaN, so NaN joins the negatives at 0.
    const float x = v > 0.0f ? v : 0.0f;
    // Reinhard; infinity would give inf/inf, its limit is 1.
    const float y = std::isinf(x) ? 1.0f : x / (1.0f + x);
    const float encoded = y <= 0.0031308f ? 12.92f * y : 1.055f * std::pow(y, 1.0f / 2.4f) - 0.055f;
    const float scaled = std::clamp(encoded, 0.0f, 1.0f) * 255.0f + 0.5f;
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

}  // namespace

std::vector<std::uint8_t> resolve_reference_hdr_to_rgba8(std::span<const float> rgba) {
    const std::size_t pixels = rgba.size() / 4;
    std::vector<std::uint8_t> out(pixels * 4);
    for (std::size_t p = 0; p < pixels; ++p) {
        for (std::size_t c = 0; c < 3; ++c) out[p * 4 + c] = resolve_channel(rgba[p * 4 + c]);
        out[p * 4 + 3] = 255;
    }
    return out;
}

}  // namespace qv::formats::image
