// Half-float colour textures read back as RGB floats: what the verification
// captures measure of the reflection targets, whose alpha is not colour.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu::readback {

// The top-left width x height texels of an Rgba16Float texture, row by row,
// each as its first three halves converted exactly (zero, subnormals,
// infinities and NaN kept). A failed readback is its error under the
// context "read RGBA16F texture".
Result<std::vector<std::array<float, 3>>> read_texture_rgba16_to_rgb_f32(const gpu::Device& device,
                                                                         const gpu::Queue& queue,
                                                                         const gpu::resources::TrackedTexture& texture,
                                                                         std::uint32_t width, std::uint32_t height);

}  // namespace qv::gpu::readback
