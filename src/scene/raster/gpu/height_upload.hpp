// A caller's height field as the texture the terrain samples.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "scene/raster/gpu/placeholders.hpp"

namespace qv::scene {

// "scene-height-r32f", cols x rows, uploaded in the caller's rows, and a
// new "scene-height-sampler". Empty grids and rows whose length in bytes
// does not fit 32 bits are InvalidArgument errors. The texture's booking
// ends here; the view keeps it alive.
Result<HeightBinding> upload_height_r32f(const gpu::Device& device, const gpu::Queue& queue,
                                         std::span<const float> heights, std::uint32_t rows, std::uint32_t cols);

}  // namespace qv::scene
