#include "terrain/renderer/passes/warm_up_heights.hpp"

#include <bit>

#include "gpu/webgpu/textures.hpp"

namespace qv::terrain::renderer {

Result<gpu::resources::TrackedTexture> create_warm_up_heights(const gpu::Device& device, const std::string& label,
                                                         HeightGridShape shape) {
    const auto side = [](std::uint32_t n) { return std::has_single_bit(n) ? 1u : 3u; };
    return gpu::resources::tracked_create_texture(device, gpu::texture_2d(label, side(shape.columns), side(shape.rows),
                                                                     WGPUTextureFormat_R32Float,
                                                                     WGPUTextureUsage_TextureBinding));
}

}  // namespace qv::terrain::renderer
