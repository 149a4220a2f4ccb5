/*
 * Reads a half-float texture through read_texture_tight, which refuses another format or a
 * multisampled texture, then widens the halves to floats and drops the alpha of each texel.
 */
#include "gpu/readback/rgb_readback.hpp"

#include "foundation/util/half_float.hpp"
#include "gpu/readback/texture_readback.hpp"

namespace qv::gpu::readback {

Result<std::vector<std::array<float, 3>>> read_texture_rgba16_to_rgb_f32(const gpu::Device& device,
                                                                         const gpu::Queue& queue,
                                                                         const gpu::resources::TrackedTexture& texture,
                                                                         std::uint32_t width, std::uint32_t height) {
    auto bytes = read_texture_tight(device, queue, texture, width, height, WGPUTextureFormat_RGBA16Float);
    if (!bytes) return unexpected(std::move(bytes.error()).with_context("read RGBA16F texture"));
    const std::vector<float> channels = foundation::util::halves_to_floats(*bytes);
    // Four floats make one texel: a 2x1 read gives 16 bytes, 8 floats and 2 entries, with indices
    // 3 and 7 (alpha) skipped.
    std::vector<std::array<float, 3>> rgb(channels.size() / 4);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = {channels[i * 4], channels[i * 4 + 1], channels[i * 4 + 2]};
    return rgb;
}

}  // namespace qv::gpu::readback
