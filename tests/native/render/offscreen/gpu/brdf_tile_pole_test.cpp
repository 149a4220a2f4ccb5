// The tile shader's specular view marks the band around the sphere's +Y
// pole (uv.y < 0.05) pure blue. The tile's own camera never sees that band
// (it lies beyond the silhouette seen from (0, 0, 2)), so this draws the
// tile pipeline looking straight down at the pole instead.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "gpu/readback/texture_readback.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "render/offscreen/brdf_tile_request.hpp"
#include "render/offscreen/gpu/brdf_tile_pipeline.hpp"
#include "render/offscreen/uv_sphere.hpp"
#include "support/gpu_fixture.hpp"
#include "support/test_pictures.hpp"

namespace qv::render::offscreen::brdf_tile {
namespace {

using gpu::testing::GpuTest;

// Builds the tile's draw by hand from the same blocks, mesh and pipeline as the host code, but
// replaces the view matrix and the camera position so that the pole faces the eye. The blocks
// become buffers, the buffers a bind group, and one indexed draw fills a small colour target that
// is read back and sampled at chosen pixels. View matrix and camera position have to be changed
// together, since one places the geometry and the other is the eye position given to the shader.
class BrdfTilePoleTest : public GpuTest {};

TEST_P(BrdfTilePoleTest, TheSpecularViewPaintsThePoleBandBlue) {
    constexpr std::uint32_t kSize = 32;
    BrdfTileRequest request;
    request.model = kGgx;
    request.width = request.height = kSize;
    request.roughness = 0.5f;
    // The pole marking belongs to the specular view, so this flag is what makes the band visible.
    request.flags.spec_only = true;
    request.light_dir = std::array<float, 3>{0.0f, 1.0f, 0.3f};
    const ResolvedTile resolved = resolve(request);

    // From (0, 2, 0) down the -y axis, -z up on the screen.
    MatricesBlock matrices = matrices_block(kSize, kSize);
    // matrices_block returns a view with ones on its diagonal. Clearing first removes those that
    // the rotated view does not set again.
    std::fill(std::begin(matrices.view_matrix), std::end(matrices.view_matrix), 0.0f);
    matrices.view_matrix[0 * 4 + 0] = 1.0f;
    // With these entries eye space is (x, -z, y - 2). The pole (0, 1, 0) lands at (0, 0, -1), one
    // unit straight ahead.
    matrices.view_matrix[2 * 4 + 1] = -1.0f;
    matrices.view_matrix[1 * 4 + 2] = 1.0f;
    matrices.view_matrix[3 * 4 + 2] = -2.0f;
    matrices.view_matrix[3 * 4 + 3] = 1.0f;
    ParamsBlock params = params_block(request, resolved);
    // Moves the shading eye from (0, 0, 2) to (0, 2, 0), matching the new view matrix.
    params.camera_pos[1] = 2.0f;
    params.camera_pos[2] = 0.0f;
    const ShadingBlock shading = shading_block(request, resolved);
    const DebugPushBlock push = debug_push_block(request, resolved);

    auto tile_pipeline = pipeline::create_brdf_tile_pipeline(device());
    ASSERT_TRUE(tile_pipeline.ok()) << tile_pipeline.error().display();
    // Uses EXPECT because a fatal assertion returns without a value, which a lambda returning a
    // buffer cannot do.
    const auto made = [&](const char* label, std::span<const std::uint8_t> bytes, WGPUBufferUsage usage) {
        auto buffer = qv::gpu::resources::tracked_create_buffer_init(device(), {label, bytes, usage});
        EXPECT_TRUE(buffer.ok());
        return std::move(buffer).value();
    };
    // Kept in a named variable because made() takes a span, which does not own the bytes it refers
    // to.
    const auto params_bytes = params_buffer_bytes(params);
    const auto m = made("test.matrices", gpu::bytes_of(matrices), WGPUBufferUsage_Uniform);
    const auto p = made("test.params", params_bytes, WGPUBufferUsage_Uniform);
    const auto s = made("test.shading", gpu::bytes_of(shading), WGPUBufferUsage_Uniform);
    const auto d = made("test.push", gpu::bytes_of(push), WGPUBufferUsage_Uniform);
    // Bound as storage rather than uniform, and filled with the starting statistics so the
    // counters begin from known values.
    const auto c = made("test.counters", gpu::bytes_of(kInitialDotStatistics), WGPUBufferUsage_Storage);
    const sphere::UvSphereMesh mesh = sphere::generate_uv_sphere(64, 32);
    const auto vertices = made("test.vertices", gpu::bytes_of(std::span<const sphere::TbnVertex>(mesh.vertices)),
                               WGPUBufferUsage_Vertex);
    const auto indices =
        made("test.indices", gpu::bytes_of(std::span<const std::uint32_t>(mesh.indices)), WGPUBufferUsage_Index);
    // The binding numbers must match the pipeline's layout, and they are not consecutive: the push
    // block sits at 7.
    auto group = gpu::create_bind_group(device(), "test.group", tile_pipeline->bind_group_layout,
                                        {gpu::buffer_entry(0, m.buffer()), gpu::buffer_entry(1, p.buffer()),
                                         gpu::buffer_entry(2, s.buffer()), gpu::buffer_entry(3, c.buffer()),
                                         gpu::buffer_entry(7, d.buffer())});
    ASSERT_TRUE(group.ok()) << group.error().display();

    // CopySrc is needed in addition to the attachment usage because the texture is read back after
    // the pass.
    auto color = qv::gpu::resources::tracked_create_texture(
        device(), {"test.color", {kSize, kSize, 1}, WGPUTextureDimension_2D, WGPUTextureFormat_RGBA8Unorm,
                   WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc, 1, 1});
    // Depth is never read back, so attachment usage is enough. Size and sample count have to match
    // the colour target for the two to share a pass.
    auto depth = qv::gpu::resources::tracked_create_texture(
        device(), {"test.depth", {kSize, kSize, 1}, WGPUTextureDimension_2D, WGPUTextureFormat_Depth24Plus,
                   WGPUTextureUsage_RenderAttachment, 1, 1});
    ASSERT_TRUE(color.ok() && depth.ok());
    const gpu::TextureView color_view = color->create_view();
    const gpu::TextureView depth_view = depth->create_view();
    run_commands([&](const gpu::CommandEncoder& encoder) {
        render_pass(encoder, color_view, {0.0, 0.0, 0.0, 1.0}, &depth_view, [&](gpu::RenderPass& pass) {
            pass.set_pipeline(tile_pipeline->pipeline);
            pass.set_bind_group(0, *group);
            pass.set_vertex_buffer(0, vertices.buffer());
            pass.set_index_buffer(indices.buffer(), WGPUIndexFormat_Uint32);
            pass.draw_indexed(static_cast<std::uint32_t>(mesh.indices.size()));
        });
    });
    // Rows come back without alignment padding, which is why pixel() can find a texel at (y *
    // kSize + x) * 4.
    auto bytes = gpu::readback::read_texture_tight(device(), queue(), *color, kSize, kSize, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(bytes.ok()) << bytes.error().display();
    qv::testing::save_test_png("brdf_tile_pole_from_above", *bytes, kSize, kSize);
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* at = bytes->data() + (y * kSize + x) * 4;
        // Widened to int so that a mismatch prints as numbers instead of characters.
        return std::array<int, 4>{at[0], at[1], at[2], at[3]};
    };
    // The pole is straight below the eye; the band's edge, at 9 degrees from
    // the pole, is about 4.4 pixels from the centre of the 60-degree view.
    for (const auto& [x, y] : {std::pair{16u, 16u}, {15u, 15u}, {18u, 16u}, {16u, 13u}})
        EXPECT_EQ(pixel(x, y), (std::array<int, 4>{0, 0, 255, 255})) << x << "," << y;
    // Further out the sphere shows the specular term, grey.
    for (const auto& [x, y] : {std::pair{16u, 6u}, {26u, 16u}, {6u, 16u}}) {
        const auto p_ = pixel(x, y);
        // In the band red is 0 and blue is 255, so equal values show that the pixel lies outside
        // it.
        EXPECT_EQ(p_[0], p_[2]) << x << "," << y;
    }
}

QV_GPU_TEST_ON_BACKENDS(BrdfTilePoleTest);

}  // namespace
}  // namespace qv::render::offscreen::brdf_tile
