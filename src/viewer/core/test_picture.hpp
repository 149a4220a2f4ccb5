// What the viewer's picture hooks for tests share: a colour target cleared
// before anything is drawn into it, and, once the caller has recorded its
// passes, the commands run and the target read back opaque in RGBA order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"

namespace qv::viewer {

void clear_colour_target(const gpu::CommandEncoder& encoder, const gpu::TextureView& view, const gpu::Color& clear,
                         std::string label);

Result<std::vector<std::uint8_t>> submit_and_read_opaque(const gpu::Device& device, const gpu::Queue& queue,
                                                         const gpu::CommandEncoder& encoder,
                                                         const gpu::resources::TrackedTexture& colour);

}  // namespace qv::viewer
