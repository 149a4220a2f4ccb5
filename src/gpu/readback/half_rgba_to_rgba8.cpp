/*
 * Converts the padded bytes of a half-float RGBA copy into a tight 8-bit image on the CPU, without
 * touching the device. The row stride comes from half_rgba_row_pitch, so the copy that filled the
 * buffer must have used that same pitch.
 */
#include "gpu/readback/half_rgba_to_rgba8.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/util/half_float.hpp"
#include "gpu/webgpu/texture_readback.hpp"

namespace qv::gpu::readback {

namespace {

constexpr std::uint32_t kHalfRgbaTexelBytes = 8;

}  // namespace

std::uint64_t half_rgba_row_pitch(std::uint32_t width) noexcept {
    return gpu::padded_bytes_per_row(width, kHalfRgbaTexelBytes);
}

std::uint8_t half_channel_to_byte(std::uint16_t half) noexcept {
    const float v = foundation::util::half_to_float(half);
    // std::max and std::min would pass a NaN through, and casting it to an integer is undefined,
    // so it is caught first.
    if (std::isnan(v)) return 0;
    // 0.5 gives 127.5 + 0.5 = 128; 1.0 gives 255.5, which ends as 255.
    const float scaled = std::min(std::max(v, 0.0f), 1.0f) * 255.0f + 0.5f;
    return static_cast<std::uint8_t>(std::min(std::max(scaled, 0.0f), 255.0f));
}

Result<std::vector<std::uint8_t>> half_rgba_rows_to_rgba8(std::span<const std::uint8_t> padded, std::uint32_t width,
                                                          std::uint32_t height) {
    const std::uint64_t pitch = half_rgba_row_pitch(width);
    // The last row needs no padding: at 33x2 the pitch is 512, and 512 + 264 = 776 bytes suffice.
    // Height 0 is split off because height - 1 would wrap.
    const std::uint64_t needed = height == 0 ? 0 : (height - std::uint64_t{1}) * pitch + std::uint64_t{width} * 8;
    if (padded.size() < needed)
        return unexpected(Error::readback("half-float readback holds " + std::to_string(padded.size()) +
                                          " bytes, the " + std::to_string(width) + "x" + std::to_string(height) +
                                          " image needs " + std::to_string(needed)));
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    std::uint8_t* out = rgba.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = padded.data() + y * pitch;
        for (std::uint32_t x = 0; x < width; ++x, out += 4) {
            const std::uint8_t* texel = row + std::size_t{x} * kHalfRgbaTexelBytes;
            for (int c = 0; c < 3; ++c)
                out[c] = half_channel_to_byte(static_cast<std::uint16_t>(texel[2 * c] | (texel[2 * c + 1] << 8)));
            out[3] = 255;
        }
    }
    return rgba;
}

}  // namespace qv::gpu::readback
