/*
 * Compares a heightmap's shape with the device's 2D texture limit, passing on the error when the
 * limits cannot be queried.
 */
#include "terrain/frame_values/heightmap_limits.hpp"

#include <string>
#include <utility>

#include "gpu/webgpu/device.hpp"

namespace qv::terrain::frame_values {

Result<void> check_heightmap_fits_device(const gpu::Device& device, std::uint64_t rows, std::uint64_t columns) {
    auto limits = gpu::device_limits(device);
    if (!limits.ok()) return unexpected(std::move(limits).error());
    const std::uint32_t limit = limits->max_texture_dimension_2d;
    // Compared in 64 bits, so a huge shape is not truncated into range. A side equal to the limit
    // fits: with a limit of 8192, 8192 x 8192 passes and 8192 x 8193 is refused.
    if (rows <= limit && columns <= limit) return {};
    return unexpected(Error::invalid_argument("Heightmap shape (" + std::to_string(rows) + ", " +
                                              std::to_string(columns) +
                                              ") exceeds the device's maximum 2D texture dimension " +
                                              std::to_string(limit)));
}

}  // namespace qv::terrain::frame_values
