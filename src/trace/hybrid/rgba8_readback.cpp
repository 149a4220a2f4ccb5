/*
 * Converts half-float texel rows copied into a GPU buffer to packed 8-bit RGBA on the host. The
 * pitch passed to the mapping function must be the one the rows were copied with, normally the
 * result of the pitch function, or rows after the first are read from the wrong offset. Pixels are
 * converted only once the mapping has succeeded and covers all rows.
 */
#include "trace/hybrid/rgba8_readback.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "foundation/util/debug_text.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "trace/hybrid/half_blocks.hpp"

namespace qv::trace::hybrid {
namespace {

// Itself a multiple of 256, so it is the longest row whose rounded-up pitch still fits 32 bits;
// one byte more would round up to 2^32.
constexpr std::uint64_t kRgba16fLargestRow = 0xFFFFFFFFull - 255;
constexpr std::uint32_t kRgba16fTexelBytes = 8;

std::uint8_t half_to_unorm8(float value) {
    // clamp lets NaN through, and casting NaN to an integer is undefined, so it is caught first.
    if (std::isnan(value)) return 0;
    // The added half makes the truncating cast round to nearest: 0.5 gives 128, and 1.0 gives
    // 255.5, which the min brings back to 255.
    const float scaled = std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f;
    return static_cast<std::uint8_t>(std::min(scaled, 255.0f));
}

}  // namespace

Result<std::uint32_t> rgba16f_copy_pitch(std::uint32_t width) {
    const std::uint64_t row = std::uint64_t{width} * kRgba16fTexelBytes;
    if (row > kRgba16fLargestRow) return unexpected(Error::readback("Padded texture row exceeds u32"));
    return gpu::readback::align_copy_bpr(static_cast<std::uint32_t>(row));
}

Result<std::vector<std::uint8_t>> map_rgba16f_rows_as_rgba8(const gpu::Device& device, const gpu::Buffer& read,
                                                            std::uint32_t pitch, std::uint32_t width,
                                                            std::uint32_t height) {
    const std::uint64_t size = std::uint64_t{pitch} * height;
    const std::uint64_t row = std::uint64_t{width} * kRgba16fTexelBytes;
    auto mapping = gpu::BufferMapping::request(device, read, gpu::MapMode::Read, 0, size);
    if (!mapping.ok()) return unexpected(std::move(mapping).error());
    const std::optional<gpu::MapOutcome> outcome = mapping->wait(device);
    if (!outcome) return unexpected(Error::readback("map_async channel closed"));
    if (outcome->status != gpu::MapStatus::Success) {
        return unexpected(Error::readback("MapAsync failed: " + std::string(gpu::map_status_name(outcome->status)) +
                                          "(" + foundation::util::debug_quote(outcome->message) + ")"));
    }
    const std::span<const std::uint8_t> mapped = mapping->bytes();
    if (mapped.size() < size) return unexpected(Error::readback("MapAsync failed: the mapped range is not readable"));

    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Steps by pitch but decodes only the row's own bytes, leaving out the padding: at width
        // 100, 800 of 1024 bytes.
        const std::vector<float> rgb =
            render_fused::decode_f16(mapped.subspan(std::size_t{y} * pitch, static_cast<std::size_t>(row)), 3);
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = rgba.data() + (std::size_t{y} * width + x) * 4;
            for (int c = 0; c < 3; ++c) pixel[c] = half_to_unorm8(rgb[std::size_t{x} * 3 + c]);
            pixel[3] = 255;
        }
    }
    return rgba;
}

}  // namespace qv::trace::hybrid
