/*
 * Works out the sizes a request would need and compares them with the device's limits or the
 * registry's budget. The checks don't depend on one another, and a size equal to a device limit
 * passes. Refusals about a frame open with the same wording of its width and height.
 */
#include "gpu/resources/offscreen_limits.hpp"

#include <algorithm>
#include <string>

#include "gpu/webgpu/texture_readback.hpp"
#include "foundation/memory/registry.hpp"

namespace qv::gpu::resources {

namespace {

std::string frame_text(std::uint32_t width, std::uint32_t height) {
    return "a " + std::to_string(width) + " x " + std::to_string(height) + " frame";
}

}  // namespace

// Comparing the longer side covers both: with a limit of 16384, 16384 x 8 passes and 8 x 20000 is
// refused.
Result<void> check_target_sides(std::uint32_t width, std::uint32_t height, const gpu::Limits& limits) {
    const std::uint32_t largest = limits.max_texture_dimension_2d;
    if (std::max(width, height) <= largest) return {};
    return unexpected(Error::invalid_argument(frame_text(width, height) +
                                              " exceeds the device's largest texture side of " +
                                              std::to_string(largest)));
}

// WebGPU copies need rows in multiples of 256 bytes, so a row of 100 pixels counts as 512 bytes
// rather than 400.
Result<void> check_readback_budget(std::string_view label, std::uint32_t width, std::uint32_t height) {
    // At most (2^32 - 1 + 255) * 4 bytes a row times 2^32 - 1 rows: within 64 bits.
    const std::uint64_t bytes = gpu::padded_bytes_per_row(width, 4) * height;
    auto fits = foundation::memory::ResourceRegistry::global().check_labeled_budget(label, bytes);
    if (fits) return {};
    return unexpected(Error::budget(frame_text(width, height) + " cannot be read back: " + fits.error().message()));
}

Result<void> check_pixel_storage(std::string_view label, std::uint32_t width, std::uint32_t height,
                                 std::uint64_t bytes_per_pixel, const gpu::Limits& limits) {
    // The buffer is bound whole, so the smaller of the two limits decides.
    const std::uint64_t largest = std::min(limits.max_storage_buffer_binding_size, limits.max_buffer_size);
    // Widening comes before the multiplication: 65536 x 65536 would wrap to 0 in 32 bits. Two
    // 32-bit sides always fit in 64 bits, so only the next product can overflow.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // A product past 64 bits is past any limit as well.
    std::uint64_t bytes = 0;
    // On overflow `bytes` holds the wrapped value, which could look small enough; `wraps` must
    // therefore be tested along with it.
    const bool wraps = __builtin_mul_overflow(pixels, bytes_per_pixel, &bytes);
    if (!wraps && bytes <= largest) return {};
    return unexpected(Error::invalid_argument(
        frame_text(width, height) + " needs " + (wraps ? std::string("more than 2^64") : std::to_string(bytes)) +
        " bytes of '" + std::string(label) + "' (" + std::to_string(bytes_per_pixel) +
        " a pixel); the device binds at most " + std::to_string(largest) + " bytes of storage"));
}

Result<void> check_mesh_buffers(std::uint32_t grid, std::uint64_t vertex_bytes, std::uint64_t index_bytes,
                                const gpu::Limits& limits) {
    // Vertices and indices are in separate buffers, so the larger one is compared, not their sum.
    if (std::max(vertex_bytes, index_bytes) <= limits.max_buffer_size) return {};
    return unexpected(Error::invalid_argument("grid too large for the device: " + std::to_string(grid)));
}

}  // namespace qv::gpu::resources
