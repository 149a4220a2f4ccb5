// Textures the screen-space tests write: G-buffer targets filled texel by
// texel and environment cubes of one colour.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/tracked.hpp"
#include "render/screen_space/gbuffer.hpp"

namespace qv::render::screen_space::testing {

// Fills mip 0 of a width x height texture from tightly packed rows.
inline void write_texels(const gpu::Queue& queue, const gpu::resources::TrackedTexture& texture,
                         std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                         std::uint32_t texel_size) {
    gpu::TextureRegion region;
    region.texture = texture.texture();
    gpu::write_texture(queue, region, bytes, gpu::TexelLayout{0, width * texel_size, height},
                       gpu::Extent3D{width, height, 1});
}

// Fills the G-buffer a texel at a time: linear depth, normals with
// roughness as half floats, material as bytes.
inline void write_gbuffer(const gpu::Queue& queue, const GBuffer& gbuffer, const std::vector<float>& depth,
                          const std::vector<std::uint16_t>& normal, const std::vector<std::uint8_t>& material) {
    const std::uint32_t w = gbuffer.width(), h = gbuffer.height();
    write_texels(queue, gbuffer.depth(), gpu::bytes_of(std::span<const float>(depth)), w, h, 4);
    write_texels(queue, gbuffer.normal(), gpu::bytes_of(std::span<const std::uint16_t>(normal)), w, h, 8);
    write_texels(queue, gbuffer.material(), material, w, h, 4);
}

// A 1 x 1 Rgba8Unorm cube of one colour on every face.
inline gpu::resources::TrackedTexture uniform_cube(const gpu::Device& device, const gpu::Queue& queue,
                                              std::array<std::uint8_t, 4> colour) {
    auto cube = gpu::resources::tracked_create_texture(
        device, gpu::texture_cube("test.env", 1, WGPUTextureFormat_RGBA8Unorm,
                                  WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
    EXPECT_TRUE(cube.ok()) << cube.error().message();
    for (std::uint32_t face = 0; face < 6; ++face) {
        gpu::TextureRegion region;
        region.texture = cube->texture();
        region.z = face;
        gpu::write_texture(queue, region, colour, gpu::TexelLayout{0, 4, 1}, gpu::Extent3D{1, 1, 1});
    }
    return std::move(*cube);
}

}  // namespace qv::render::screen_space::testing
