// The full-screen pass helper: the library's triangle covers every pixel
// exactly once, hands the fragment its position and uv, and the pass sets
// the caller's bind groups.
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/fullscreen.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

// Red: the pixel's column plus a uniform offset; green: its row; blue and
// alpha: uv scaled so that pixel centres land on whole codes.
constexpr std::string_view kPixelCoordinates = R"(
@group(0) @binding(0) var<uniform> offset: vec4<f32>;

@fragment
fn coordinates(in: FullscreenVertex) -> @location(0) vec4<f32> {
    let pixel = floor(in.position.xy);
    return vec4((pixel.x + offset.x) / 255.0, pixel.y / 255.0, in.uv.x * 250.0 / 255.0, in.uv.y * 240.0 / 255.0);
}
)";

using FullscreenPassTest = GpuTest;

TEST_P(FullscreenPassTest, EveryPixelGetsItsOwnPositionAndUv) {
    constexpr std::uint32_t kWidth = 5, kHeight = 3;
    auto module = create_shader_module(device(), "full-screen coordinates", fullscreen_wgsl(kPixelCoordinates));
    ASSERT_TRUE(module.ok()) << module.error().display();
    auto pipeline = create_render_pipeline(
        device(), fullscreen_pipeline("full-screen coordinates", *module, "coordinates", {WGPUTextureFormat_RGBA8Unorm}));
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();
    const float offset[4] = {10.0f, 0.0f, 0.0f, 0.0f};
    auto uniform = create_buffer_init(device(), {"offset", bytes_of(offset), WGPUBufferUsage_Uniform});
    ASSERT_TRUE(uniform.ok()) << uniform.error().display();
    auto group = create_bind_group(device(), "offset", bind_group_layout_of(*pipeline, 0), {buffer_entry(0, *uniform)});
    ASSERT_TRUE(group.ok()) << group.error().display();
    auto target = create_texture(device(), texture_2d("full-screen target", kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm,
                                                      WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc));
    ASSERT_TRUE(target.ok()) << target.error().display();

    const CommandEncoder encoder = create_command_encoder(device(), "full-screen coordinates");
    draw_fullscreen(encoder, {.label = "full-screen coordinates",
                              .targets = {{.view = whole_view(*target)}},
                              .pipeline = *pipeline,
                              .bind_groups = {*group}});
    auto commands = finish_commands(device(), encoder);
    ASSERT_TRUE(commands.ok()) << commands.error().display();
    poll_until(device(), submit(queue(), {&*commands}));

    auto pixels = read_texture(device(), queue(), *target, 4);
    ASSERT_TRUE(pixels.ok()) << pixels.error().display();
    std::vector<std::uint8_t> expected;
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
            expected.insert(expected.end(), {static_cast<std::uint8_t>(10 + x), static_cast<std::uint8_t>(y),
                                             static_cast<std::uint8_t>(25 + 50 * x), static_cast<std::uint8_t>(40 + 80 * y)});
    EXPECT_EQ(*pixels, expected);
}

QV_GPU_TEST_ON_BACKENDS(FullscreenPassTest);

}  // namespace
}  // namespace qv::gpu::testing
