#include "terrain/params/gpu/height_curve_texture.hpp"

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "terrain/params/terrain_uniforms.hpp"

namespace qv::terrain::params {

Result<HeightCurveTexture> upload_height_curve_lut(const gpu::Device& device, const gpu::Queue& queue,
                                                   std::span<const float> values) {
    auto bytes = height_curve_table_bytes(values);
    if (!bytes) return unexpected(std::move(bytes).error());

    const auto width = static_cast<std::uint32_t>(kHeightCurveLutSize);
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("terrain.height_curve_lut", width, 1, WGPUTextureFormat_R32Float,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
    QV_TRY(texture);
    gpu::write_texture(queue, {.texture = texture->texture()}, *bytes,
                       {.bytes_per_row = static_cast<std::uint32_t>(bytes->size()), .rows_per_image = 1},
                       {width, 1, 1});
    gpu::TextureView view = texture->create_view();
    return HeightCurveTexture{std::move(*texture), std::move(view)};
}

}  // namespace qv::terrain::params
