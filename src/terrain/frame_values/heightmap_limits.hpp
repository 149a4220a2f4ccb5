// Whether a heightmap's shape fits the textures of a device, checked before
// anything of its size is copied or made.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::terrain::frame_values {

// Refuses (InvalidArgument) a heightmap that no texture of the device can
// hold, "Heightmap shape (rows, columns) exceeds the device's maximum 2D
// texture dimension N".
Result<void> check_heightmap_fits_device(const gpu::Device& device, std::uint64_t rows, std::uint64_t columns);

}  // namespace qv::terrain::frame_values
