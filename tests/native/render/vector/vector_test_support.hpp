// What the vector renderer tests share: a transform from target pixels to
// clip space, targets read back as bytes or floats, and a pass that copies
// the transparency targets (never copied out themselves) into float targets.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/math/matrix.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "render/vector/vector_readback.hpp"
#include "render/vector/vector_targets.hpp"
#include "render/vector/weighted_oit.hpp"
#include "support/gpu_fixture.hpp"
#include "support/test_pictures.hpp"

namespace qv::render::vector::testing {

// Pixel (x, y), y down, to clip space on a width x height target, at the
// given depth.
inline foundation::math::Mat4 pixel_transform(std::uint32_t width, std::uint32_t height, float depth = 0.0f) {
    foundation::math::Mat4 m = foundation::math::Mat4::identity();
    m[0] = 2.0f / static_cast<float>(width);
    m[5] = -2.0f / static_cast<float>(height);
    m[12] = -1.0f;
    m[13] = 1.0f;
    m[14] = depth;
    return m;
}

// Clip-space coordinates of a pixel's centre.
inline std::array<float, 2> pixel_centre_clip(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                              std::uint32_t height) {
    return {(static_cast<float>(x) + 0.5f) / static_cast<float>(width) * 2.0f - 1.0f,
            1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(height) * 2.0f};
}

struct Rgba32 {
    float r, g, b, a;
};

class VectorGpuTest : public gpu::testing::GpuTest {
protected:
    std::vector<std::uint8_t> read_rgba(const gpu::Texture& texture, std::uint32_t width, std::uint32_t height) {
        std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
        auto read = read_rgba_texture_into(device(), queue(), texture, width, height,
                                           {"test.Encoder", "test.Readback", "test readback cancelled"}, out);
        EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().display());
        return out;
    }

    std::vector<std::uint32_t> read_u32(const gpu::Texture& texture, std::uint32_t width, std::uint32_t height) {
        std::vector<std::uint32_t> out(std::size_t{width} * height);
        auto read = read_u32_texture_into(device(), queue(), texture, width, height,
                                          {"test.Encoder", "test.Readback", "test readback cancelled"}, out);
        EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().display());
        return out;
    }

    gpu::Texture float_target(std::uint32_t width, std::uint32_t height) {
        return make_texture(width, height, WGPUTextureFormat_RGBA32Float,
                            WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
    }

    std::vector<Rgba32> read_floats(const gpu::Texture& texture) {
        auto bytes = gpu::read_texture(device(), queue(), texture, 16);
        EXPECT_TRUE(bytes.ok());
        std::vector<Rgba32> out(bytes.ok() ? bytes->size() / 16 : 0);
        if (!out.empty()) std::memcpy(out.data(), bytes->data(), bytes->size());
        return out;
    }

    // The accumulation and revealage of `oit`, texel for texel, as floats.
    struct Accumulated {
        std::vector<Rgba32> accum;
        std::vector<Rgba32> reveal;  // the revealage in r
    };
    Accumulated read_accumulation(const WeightedOIT& oit) {
        static constexpr const char* kCopy = R"(
@group(0) @binding(0) var accum: texture_2d<f32>;
@group(0) @binding(1) var reveal: texture_2d<f32>;
struct Out { @location(0) accum: vec4<f32>, @location(1) reveal: vec4<f32> }
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let c = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
    return vec4<f32>(c * 2.0 - 1.0, 0.0, 1.0);
}
@fragment fn fs(@builtin(position) p: vec4<f32>) -> Out {
    let q = vec2<i32>(p.xy);
    return Out(textureLoad(accum, q, 0), textureLoad(reveal, q, 0));
}
)";
        const gpu::ShaderModule module = make_shader(kCopy);
        gpu::RenderPipelineSpec spec;
        spec.label = "test.CopyAccumulation";
        spec.vertex = {module, "vs", {}};
        spec.fragment = gpu::ShaderStage{module, "fs", {}};
        spec.targets = {{WGPUTextureFormat_RGBA32Float, std::nullopt, WGPUColorWriteMask_All},
                        {WGPUTextureFormat_RGBA32Float, std::nullopt, WGPUColorWriteMask_All}};
        auto pipeline = gpu::create_render_pipeline(device(), spec);
        EXPECT_TRUE(pipeline.ok()) << (pipeline.ok() ? "" : pipeline.error().display());
        auto group = gpu::create_bind_group(device(), "test.CopyAccumulationGroup",
                                            gpu::bind_group_layout_of(*pipeline, 0),
                                            {gpu::view_entry(0, oit.accumulation_view()),
                                             gpu::view_entry(1, oit.revealage_view())});
        EXPECT_TRUE(group.ok());
        const gpu::Texture accum = float_target(oit.width(), oit.height());
        const gpu::Texture reveal = float_target(oit.width(), oit.height());
        run_commands([&](const gpu::CommandEncoder& encoder) {
            gpu::RenderPass pass = gpu::begin_render_pass(
                encoder, {.label = "test.CopyAccumulationPass",
                          .colors = {{.view = make_view(accum)}, {.view = make_view(reveal)}}});
            pass.set_pipeline(*pipeline);
            pass.set_bind_group(0, *group);
            pass.draw(3);
        });
        return {read_floats(accum), read_floats(reveal)};
    }

    // Composes `oit` into a float target of its size.
    std::vector<Rgba32> compose_to_floats(const WeightedOIT& oit) {
        const gpu::Texture target = float_target(oit.width(), oit.height());
        run_commands([&](const gpu::CommandEncoder& encoder) {
            gpu::RenderPass pass = gpu::begin_render_pass(
                encoder, {.label = "test.ComposePass", .colors = {{.view = make_view(target)}}});
            oit.compose(pass);
        });
        return read_floats(target);
    }
};

// The renderer suites run on Vulkan alone: the transparency targets
// (rgba16float, r16float) and the float targets the tests read them through
// are render targets there, not on the OpenGL ES back-end.
#define QV_VECTOR_TEST_ON_VULKAN(Suite)                                                          \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite, ::testing::Values(::qv::gpu::Backend::Vulkan),     \
                             [](const auto& info) { return std::string(display_name(info.param)); })

// Float colours as an RGBA8 picture for a look (clamped to [0, 1]).
inline std::vector<std::uint8_t> picture_of(const std::vector<Rgba32>& texels, bool alpha_as_grey = false) {
    std::vector<std::uint8_t> out;
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    for (const Rgba32& t : texels) {
        if (alpha_as_grey) {
            out.insert(out.end(), {byte(t.a), byte(t.a), byte(t.a), 255});
        } else {
            out.insert(out.end(), {byte(t.r), byte(t.g), byte(t.b), byte(t.a)});
        }
    }
    return out;
}

}  // namespace qv::render::vector::testing
