// Host images the scene's families upload as sampled RGBA8 textures (the
// overlay image, the glyph atlas): channel expansion and the padded row
// copy the queue writes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "scene/raster/gpu/texture_helpers.hpp"

namespace qv::scene {

// `pixels` holds width x height texels of `channels` bytes, row after row.
// 4 is kept, 3 gets alpha 255, 1 is repeated into red, green and blue with
// alpha 255. Any other channel count, or fewer bytes than the image needs,
// gives an empty result.
std::vector<std::uint8_t> expand_to_rgba8(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t channels);

// A texture of `format` (one of the RGBA8 formats) with copy-destination and
// texture-binding usage, filled from tight RGBA rows and viewed whole. An
// empty image, or fewer bytes than width x height x 4, is an
// InvalidArgument; a row that cannot be padded to 256
// bytes within 32 bits is "Padded texture row exceeds u32".
Result<Target> upload_rgba8_texture(const gpu::Device& device, const gpu::Queue& queue, std::string label,
                                    WGPUTextureFormat format, std::span<const std::uint8_t> rgba, std::uint32_t width,
                                    std::uint32_t height);

}  // namespace qv::scene
