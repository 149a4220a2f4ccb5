// The scene terrain pipeline: which program and layout a device's bind
// group limit gives, the bind group builders, and what each program draws
// for a flat field seen from straight above.
#include "scene/terrain_pipeline/terrain_pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/core/degradation.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::scene::terrain_pipeline {
namespace {

using gpu::testing::GpuTest;

TEST(TerrainShaderVariantTest, BindGroupLimitChoosesTheProgramAndItsGroups) {
    struct Case {
        std::uint32_t limit;
        bool full;
        std::uint32_t groups;
        std::string_view label;
    };
    for (const Case& c : {Case{4, false, 4, "zk.Terrain.shader.minimal"},
                          Case{5, false, 4, "zk.Terrain.shader.minimal"},
                          Case{6, true, 6, "zk.Terrain.shader.full"}, Case{8, true, 6, "zk.Terrain.shader.full"}}) {
        const ShaderVariant v = shader_variant_for(c.limit);
        EXPECT_EQ(v.full, c.full) << c.limit;
        EXPECT_EQ(v.bind_groups, c.groups) << c.limit;
        EXPECT_EQ(v.label, c.label) << c.limit;
    }
}

TEST(TerrainShaderVariantTest, TableSlotsAndSampleCount) {
    EXPECT_EQ(lut_slot_count(false, 2048), 1u);
    EXPECT_EQ(lut_slot_count(true, 2048), 64u);
    EXPECT_EQ(lut_slot_count(true, 16), 16u);
    EXPECT_EQ(effective_sample_count(0), 1u);
    EXPECT_EQ(effective_sample_count(1), 1u);
    EXPECT_EQ(effective_sample_count(4), 4u);
}

constexpr std::uint32_t kSize = 32;
// Entry i of the test table: red rises, green falls, blue fixed.
std::array<float, 3> table_entry(double i) { return {float(i / 255.0), float((255.0 - i) / 255.0), 64.0f / 255.0f}; }

// The program's tone curve and the 8-bit target's rounding.
std::array<int, 3> toned(std::array<float, 3> linear) {
    std::array<int, 3> out{};
    for (int c = 0; c < 3; ++c) {
        const double x = linear[c] / (1.0 + linear[c]);
        out[c] = static_cast<int>(std::lround(std::pow(x, 1.0 / 2.2) * 255.0));
    }
    return out;
}

class TerrainPipelineTest : public GpuTest {
protected:
    std::uint32_t device_bind_groups() {
        auto limits = gpu::device_limits(device());
        return limits ? limits->max_bind_groups : 0;
    }

    // A device of the test's own with every limit the adapter offers, so a
    // six-group layout fits where the adapter allows it (the shared device
    // has WebGPU's default of four groups).
    void open_device_with_adapter_limits() {
        open_device();
        if (IsSkipped()) return;
        auto limits = gpu::adapter_limits(adapter_);
        ASSERT_TRUE(limits.ok());
        if (limits->max_bind_groups < 6) GTEST_SKIP() << "adapter allows fewer than six bind groups";
        context_.reset();
        gpu::DeviceOptions options;
        options.label = "terrain pipeline test device";
        options.required_limits = *limits;
        options.on_uncaptured_error = [this](gpu::GpuErrorType type, std::string_view message) {
            std::lock_guard lock(reports_.mutex);
            reports_.errors.emplace_back(type, std::string(message));
        };
        auto context = gpu::request_device(adapter_, std::move(options));
        ASSERT_TRUE(context.ok()) << context.error().display();
        context_.emplace(std::move(*context));
    }

    DeviceShape shape_with(std::uint32_t groups) {
        DeviceShape shape = device_shape(device(), false);
        shape.max_bind_groups = groups;
        return shape;
    }

    gpu::Buffer uniform(std::span<const std::uint8_t> bytes) {
        return make_buffer(bytes.size(), WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, bytes.data());
    }

    // The camera of every draw here: straight above (screen right = +x,
    // screen up = -z; view x -> x, -z -> y, y - 5 -> z) with an orthographic
    // projection that fills the target with [-1.5, 1.5]^2.
    static constexpr float kView[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -5, 1};
    static constexpr float kProj[16] = {1 / 1.5f, 0, 0, 0, 0, 1 / 1.5f, 0, 0, 0, 0, -0.1f, 0, 0, 0, 0, 1};

    // A reflection for the full program: its parameter block and a texture
    // one texel wide whose rows are `rows_rgba` (top row first).
    struct Reflection {
        std::array<std::uint8_t, kReflectionUniformBytes> block{};
        std::vector<std::uint8_t> rows_rgba;
    };

    std::array<int, 4> centre_pixel(const TerrainPipeline& p, std::uint32_t cols, std::uint32_t rows, float h) {
        const std::vector<std::uint8_t> image = render(p, cols, rows, h, nullptr);
        if (image.empty()) return {};
        const std::size_t at = (static_cast<std::size_t>(kSize / 2) * kSize + kSize / 2) * 4;
        return {image[at], image[at + 1], image[at + 2], image[at + 3]};
    }

    // Renders a 3 x 3 grid over [-1.5, 1.5]^2 from the camera above, with
    // heights `h` (rows x cols, all one value), height range 1 and the sun
    // overhead; returns the kSize x kSize RGBA8 image, top row first.
    std::vector<std::uint8_t> render(const TerrainPipeline& p, std::uint32_t cols, std::uint32_t rows, float h,
                                     const Reflection* reflection) {
        std::array<float, 44> g{};
        const float* view = kView;
        const float* proj = kProj;
        std::memcpy(g.data(), view, sizeof kView);
        std::memcpy(g.data() + 16, proj, sizeof kProj);
        const float tail[12] = {0, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0, 15};
        std::memcpy(g.data() + 32, tail, sizeof tail);
        gpu::Buffer globals = uniform(gpu::bytes_of(g));

        gpu::Texture height = make_texture(cols, rows, WGPUTextureFormat_R32Float,
                                           WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        std::vector<float> heights(static_cast<std::size_t>(cols) * rows, h);
        gpu::write_texture(queue(), {height}, gpu::bytes_of(std::span<const float>(heights)), {0, cols * 4, rows},
                           {cols, rows, 1});
        gpu::Sampler nearest = *gpu::create_sampler(device(), gpu::clamped_sampler("t-near", WGPUFilterMode_Nearest));
        gpu::Sampler linear = *gpu::create_sampler(device(), gpu::clamped_sampler("t-lin", WGPUFilterMode_Linear));

        gpu::Texture lut = make_texture(256, 1, WGPUTextureFormat_RGBA8Unorm,
                                        WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        std::vector<std::uint8_t> ramp(1024);
        for (int i = 0; i < 256; ++i) {
            ramp[4 * i] = static_cast<std::uint8_t>(i);
            ramp[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
            ramp[4 * i + 2] = 64;
            ramp[4 * i + 3] = 255;
        }
        gpu::write_texture(queue(), {lut}, ramp, {0, 1024, 1}, {256, 1, 1});

        const std::array<float, 4> remap{1, 1, 0, 0};
        const std::array<std::uint32_t, 4> slot{0, 0, 0, 0};
        const std::array<float, 2> inv{1, 1};
        std::array<std::uint8_t, 16> mosaic{};
        std::memcpy(mosaic.data(), inv.data(), 8);
        const std::uint32_t one[2] = {1, 1};
        std::memcpy(mosaic.data() + 8, one, 8);
        gpu::Buffer tile = uniform(gpu::bytes_of(remap));
        gpu::Buffer tile_slot = uniform(gpu::bytes_of(slot));
        gpu::Buffer mosaic_params = uniform(mosaic);

        const std::vector<float> vertices = {-1.5f, -1.5f, 0, 0, 0, -1.5f, 0.5f, 0, 1.5f, -1.5f, 1, 0,
                                             -1.5f, 0, 0, 0.5f,  0, 0, 0.5f, 0.5f, 1.5f, 0, 1, 0.5f,
                                             -1.5f, 1.5f, 0, 1,  0, 1.5f, 0.5f, 1, 1.5f, 1.5f, 1, 1};
        std::vector<std::uint32_t> indices;
        for (std::uint32_t j = 0; j < 2; ++j) {
            for (std::uint32_t i = 0; i < 2; ++i) {
                const std::uint32_t a = j * 3 + i, b = (j + 1) * 3 + i;
                indices.insert(indices.end(), {a, b, a + 1, a + 1, b, b + 1});
            }
        }
        gpu::Buffer vbuf = make_buffer(vertices.size() * 4, WGPUBufferUsage_Vertex, vertices.data());
        gpu::Buffer ibuf = make_buffer(indices.size() * 4, WGPUBufferUsage_Index, indices.data());

        auto bg_globals = p.make_bg_globals(device(), globals);
        auto bg_height = p.make_bg_height(device(), make_view(height), nearest);
        auto bg_lut = p.make_bg_lut(device(), make_view(lut), linear);
        auto bg_tile = p.make_bg_tile(device(), tile, nullptr, tile_slot, mosaic_params);
        EXPECT_TRUE(bg_globals && bg_height && bg_lut && bg_tile);
        std::vector<gpu::BindGroup> extra;
        if (p.full_shader()) {
            gpu::Texture shadow = make_texture(1, 1, WGPUTextureFormat_R8Unorm,
                                               WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
            const std::uint8_t full_sun = 255;
            gpu::write_texture(queue(), {shadow}, gpu::bytes_of(full_sun), {0, 256, 1}, {1, 1, 1});
            extra.push_back(*gpu::create_bind_group(device(), "t-clouds", p.cloud_shadows_layout,
                                                    {gpu::view_entry(0, make_view(shadow)),
                                                     gpu::sampler_entry(1, linear)}));
            const std::array<std::uint8_t, kReflectionUniformBytes> off{};
            const std::uint32_t mirror_rows =
                reflection ? static_cast<std::uint32_t>(reflection->rows_rgba.size() / 4) : 1;
            gpu::Texture colour = make_texture(1, mirror_rows, WGPUTextureFormat_RGBA8Unorm,
                                               WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
            if (reflection) {
                gpu::write_texture(queue(), {colour}, reflection->rows_rgba, {0, 4, mirror_rows}, {1, mirror_rows, 1});
            }
            gpu::Texture depth = make_texture(1, 1, WGPUTextureFormat_Depth32Float,
                                              WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
            extra.push_back(*gpu::create_bind_group(device(), "t-refl", p.reflection_layout,
                                                    {gpu::buffer_entry(0, uniform(reflection ? reflection->block
                                                                                             : off)),
                                                     gpu::view_entry(1, make_view(colour)),
                                                     gpu::sampler_entry(2, nearest),
                                                     gpu::view_entry(3, make_view(depth))}));
        }

        gpu::Texture target = make_texture(kSize, kSize, WGPUTextureFormat_RGBA8Unorm,
                                           WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
        gpu::Texture normal = make_texture(kSize, kSize, kNormalFormat, WGPUTextureUsage_RenderAttachment);
        run_commands([&](const gpu::CommandEncoder& encoder) {
            gpu::RenderPassSpec spec;
            spec.label = "terrain pipeline test";
            gpu::ColorAttachment c0, c1;
            c0.view = make_view(target);
            c1.view = make_view(normal);
            spec.colors = {c0, c1};
            gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
            pass.set_pipeline(p.pipeline);
            pass.set_bind_group(0, *bg_globals);
            pass.set_bind_group(1, *bg_height);
            pass.set_bind_group(2, *bg_lut);
            pass.set_bind_group(3, *bg_tile);
            for (std::size_t i = 0; i < extra.size(); ++i) pass.set_bind_group(4 + i, extra[i]);
            pass.set_vertex_buffer(0, vbuf);
            pass.set_index_buffer(ibuf, WGPUIndexFormat_Uint32);
            pass.draw_indexed(static_cast<std::uint32_t>(indices.size()));
            pass.end();
        });
        auto pixels = gpu::read_texture(device(), queue(), target, 4);
        EXPECT_TRUE(pixels.ok());
        if (!pixels) return {};
        return *pixels;
    }
};

TEST_P(TerrainPipelineTest, TheDevicesBindGroupLimitDecidesTheProgram) {
    // Probed on both the default device (four groups) and one with the
    // adapter's own limit.
    for (bool adapter_limits : {false, true}) {
        if (adapter_limits) {
            open_device_with_adapter_limits();
            if (IsSkipped()) return;
        }
        clear_degradations();
    auto p = TerrainPipeline::create(device(), {WGPUTextureFormat_RGBA8Unorm, 1, std::nullopt}, false);
    ASSERT_TRUE(p.ok()) << p.error().message();
    const bool full = device_bind_groups() >= 6;
    EXPECT_EQ(p->shader_label, full ? "zk.Terrain.shader.full" : "zk.Terrain.shader.minimal");
    EXPECT_EQ(p->bind_groups, full ? 6u : 4u);
    const auto records = degradations_snapshot();
    const bool fallback = std::any_of(records.begin(), records.end(), [](const Degradation& d) {
        return d.kind == "rendering_fallback" && d.name == "terrain_full_shader";
    });
    EXPECT_EQ(fallback, !full);
    EXPECT_TRUE(reports_.take_errors().empty());
    }
}

TEST_P(TerrainPipelineTest, FourOrFiveGroupsGiveTheMinimalProgramAndItIsRecorded) {
    for (std::uint32_t groups : {4u, 5u}) {
        clear_degradations();
        auto p = TerrainPipeline::create_for(device(), {WGPUTextureFormat_RGBA8Unorm, 1, std::nullopt},
                                             shape_with(groups));
        ASSERT_TRUE(p.ok()) << p.error().message();
        EXPECT_EQ(p->shader_label.rfind("zk.Terrain.shader.minimal", 0), 0u);
        EXPECT_EQ(p->bind_groups, 4u);
        EXPECT_FALSE(p->full_shader());
        const auto records = degradations_snapshot();
        EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                                [](const Degradation& d) { return d.name == "terrain_full_shader"; }));
    }
    EXPECT_TRUE(reports_.take_errors().empty());
}

TEST_P(TerrainPipelineTest, SampleCountZeroBuildsOneSampleAndDepthIsKept) {
    auto p = TerrainPipeline::create(device(), {WGPUTextureFormat_RGBA8Unorm, 0, std::nullopt}, false);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->sample_count, 1u);
    EXPECT_FALSE(p->depth_format.has_value());
    auto msaa = TerrainPipeline::create(device(), {WGPUTextureFormat_RGBA8Unorm, 4, WGPUTextureFormat_Depth32Float},
                                        false);
    ASSERT_TRUE(msaa.ok()) << msaa.error().message();
    EXPECT_EQ(msaa->sample_count, 4u);
    EXPECT_EQ(msaa->depth_format, WGPUTextureFormat_Depth32Float);
    EXPECT_TRUE(reports_.take_errors().empty());
}

// A flat field of height h over a range of 1 takes table position
// t = 0.5 + h / 2: -1 the first entry, +1 the last, 0 the middle. With the
// sun overhead the full program shades a flat field by 1.
TEST_P(TerrainPipelineTest, FullProgramColoursAFlatFieldByItsHeight) {
    open_device_with_adapter_limits();
    if (IsSkipped()) return;
    auto p = TerrainPipeline::create_for(device(), {WGPUTextureFormat_RGBA8Unorm, 1, std::nullopt}, shape_with(6));
    ASSERT_TRUE(p.ok());
    struct Case {
        float h;
        double entry;
    };
    for (const Case& c : {Case{-1.0f, 0.0}, Case{1.0f, 255.0}, Case{0.0f, 127.5}, Case{-0.5f, 63.75}}) {
        const auto px = centre_pixel(*p, 4, 4, c.h);
        const auto want = toned(table_entry(c.entry));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], want[k], 2) << "h " << c.h << " channel " << k;
        EXPECT_EQ(px[3], 255);
    }
    EXPECT_TRUE(reports_.take_errors().empty());
}

// A 1 x 1 height texture stands for "no heights yet": the full program adds
// 0.25 sin(1.3 x) + 0.25 cos(1.1 z), so the centre sits 0.25 higher and
// leans towards -x (shade 0.15 + 0.85 / |(-0.2409, 1, 0)|).
TEST_P(TerrainPipelineTest, FullProgramAddsTheStandInReliefOnlyToASingleTexel) {
    open_device_with_adapter_limits();
    if (IsSkipped()) return;
    auto p = TerrainPipeline::create_for(device(), {WGPUTextureFormat_RGBA8Unorm, 1, std::nullopt}, shape_with(6));
    ASSERT_TRUE(p.ok());
    const auto px = centre_pixel(*p, 1, 1, -1.0f);
    const double slope = 0.25 * (std::sin(1.3) - std::sin(-1.3)) / 2.0;
    const double shade = 0.15 + 0.85 / std::sqrt(1.0 + slope * slope);
    auto base = table_entry(255.0 * (0.5 + (-1.0 + 0.25) / 2.0));
    for (float& v : base) v = static_cast<float>(v * shade);
    const auto want = toned(base);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], want[k], 3) << k;
}

// A reflection rendered with the main camera's own view and projection maps
// every point back onto itself; the mirror image's first row is the top of
// the picture, so the top half of the terrain shows the mirror's top row.
// Seen from the side (Fresnel 1), at no distance from the plane (no fade),
// with intensity 1, the terrain shows the mirror colour alone: the mirror
// holds finished frame colour, which the blend decodes to linear light and
// the frame finishes again, so a mirror texel comes back as itself.
TEST_P(TerrainPipelineTest, FullProgramReadsTheReflectionInTheRowOrderItWasRendered) {
    open_device_with_adapter_limits();
    if (IsSkipped()) return;
    auto p = TerrainPipeline::create_for(device(), {WGPUTextureFormat_RGBA8Unorm, 1, std::nullopt}, shape_with(6));
    ASSERT_TRUE(p.ok());
    Reflection mirror;
    auto put = [&](std::size_t offset, const void* data, std::size_t size) {
        std::memcpy(mirror.block.data() + offset, data, size);
    };
    const float plane[4] = {0, 1, 0, 0};
    put(0, plane, sizeof plane);
    put(80, kView, sizeof kView);
    put(144, kProj, sizeof kProj);
    const std::uint32_t main_pass = 1, no_blur = 1;
    const float intensity = 1.0f, fresnel_power = 1.0f, resolution = 2.0f, fade[2] = {50.0f, 200.0f};
    put(240, &main_pass, 4);
    put(244, &intensity, 4);
    put(248, &fresnel_power, 4);
    put(252, &no_blur, 4);
    put(260, &resolution, 4);
    put(264, fade, sizeof fade);
    const float camera[4] = {1000.0f, 0.001f, 0.0f, 0.0f};  // far to the side: grazing view
    put(288, camera, sizeof camera);
    constexpr int kMirrorLevel = 200;  // below full scale, which stands for unbounded light
    mirror.rows_rgba = {kMirrorLevel, 0, 0, 255, 0, 0, kMirrorLevel, 255};  // red above, blue below

    const std::vector<std::uint8_t> image = render(*p, 4, 4, 0.0f, &mirror);
    ASSERT_EQ(image.size(), kSize * kSize * 4u);
    const int full = kMirrorLevel;
    for (std::uint32_t y : {2u, kSize / 2 - 3, kSize / 2 + 2, kSize - 3}) {
        const std::uint8_t* px = &image[(static_cast<std::size_t>(y) * kSize + kSize / 2) * 4];
        const bool top = y < kSize / 2;
        EXPECT_NEAR(px[0], top ? full : 0, 2) << "row " << y;
        EXPECT_NEAR(px[1], 0, 2) << "row " << y;
        EXPECT_NEAR(px[2], top ? 0 : full, 2) << "row " << y;
    }
    EXPECT_TRUE(reports_.take_errors().empty());
}

// The minimal program always adds the stand-in relief and lights by
// 0.5 + 0.5 n.l without exposure; its normal comes from the texture alone.
TEST_P(TerrainPipelineTest, MinimalProgramAlwaysAddsTheReliefAndDraws) {
    auto p = TerrainPipeline::create_for(device(), {WGPUTextureFormat_RGBA8Unorm, 1, std::nullopt}, shape_with(4));
    ASSERT_TRUE(p.ok());
    const auto px = centre_pixel(*p, 4, 4, -1.0f);
    const auto want = toned(table_entry(255.0 * (0.5 + (-1.0 + 0.25) / 2.0)));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], want[k], 3) << k;
    EXPECT_TRUE(reports_.take_errors().empty());
}

QV_GPU_TEST_ON_BACKENDS(TerrainPipelineTest);

}  // namespace
}  // namespace qv::scene::terrain_pipeline
