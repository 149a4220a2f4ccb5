// A multisampled sRGB pass with depth, resolved into a readable texture: the
// kind of pass the scene draws its flat sheets in, for the tests that check
// that a sheet's pipeline fits the pass it was made for.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/textures.hpp"
#include "support/test_pictures.hpp"

namespace qv::sheet_test {

struct MsaaTargets {
    gpu::Texture color;     // multisampled, RGBA8UnormSrgb
    gpu::Texture depth;     // multisampled, Depth32Float
    gpu::Texture resolved;  // one sample, copyable
};

inline Result<MsaaTargets> make_msaa_srgb_targets(const gpu::Device& device, std::uint32_t size,
                                                  std::uint32_t samples) {
    gpu::TextureSpec color = gpu::texture_2d("sheet test colour", size, size, WGPUTextureFormat_RGBA8UnormSrgb,
                                             WGPUTextureUsage_RenderAttachment);
    color.samples = samples;
    gpu::TextureSpec depth = gpu::texture_2d("sheet test depth", size, size, WGPUTextureFormat_Depth32Float,
                                             WGPUTextureUsage_RenderAttachment);
    depth.samples = samples;
    auto c = gpu::create_texture(device, color);
    if (!c) return unexpected(c.error());
    auto d = gpu::create_texture(device, depth);
    if (!d) return unexpected(d.error());
    auto r = gpu::create_texture(device, gpu::texture_2d("sheet test resolved", size, size,
                                                         WGPUTextureFormat_RGBA8UnormSrgb,
                                                         WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc));
    if (!r) return unexpected(r.error());
    return MsaaTargets{*c, *d, *r};
}

// Clears to `clear` (depth to 1), runs `draw`, resolves into `resolved`.
inline void record_msaa_pass(const gpu::CommandEncoder& encoder, const MsaaTargets& targets, const gpu::Color& clear,
                             const std::function<void(gpu::RenderPass&)>& draw) {
    gpu::RenderPassSpec spec;
    spec.label = "sheet test msaa pass";
    spec.colors.push_back({gpu::whole_view(targets.color), gpu::whole_view(targets.resolved), WGPULoadOp_Clear,
                           WGPUStoreOp_Discard, clear});
    spec.depth = gpu::DepthAttachment{.view = gpu::whole_view(targets.depth)};
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
    draw(pass);
}

// Draws with `draw` into a fresh 4-sample pass of `size` x `size` and
// returns the resolved pixels.
inline Result<std::vector<std::uint8_t>> render_msaa_srgb(const gpu::Device& device, const gpu::Queue& queue,
                                                          std::uint32_t size, const gpu::Color& clear,
                                                          const std::function<void(gpu::RenderPass&)>& draw) {
    auto targets = make_msaa_srgb_targets(device, size, 4);
    if (!targets) return unexpected(targets.error());
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "sheet test msaa");
    record_msaa_pass(encoder, *targets, clear, draw);
    auto commands = gpu::finish_commands(device, encoder);
    if (!commands) return unexpected(commands.error());
    gpu::submit(queue, {&*commands});
    return gpu::read_texture(device, queue, targets->resolved, 4);
}

inline double srgb_encode(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// Saves a square RGBA8 image as <name>.png for a look (test_pictures.hpp).
inline void save_png(const std::string& name, const std::vector<std::uint8_t>& pixels, std::uint32_t size) {
    ::qv::testing::save_test_png(name, pixels, size, size);
}

// Every ninth pixel of a resolved sRGB image against the sRGB encoding of
// the linear colour `linear` gives for it, within 3 of 255.
inline void expect_srgb_samples(const std::vector<std::uint8_t>& pixels, std::uint32_t size,
                                const std::function<std::array<double, 3>(std::uint32_t, std::uint32_t)>& linear) {
    for (std::uint32_t y = 4; y < size; y += 9)
        for (std::uint32_t x = 4; x < size; x += 9) {
            const std::array<double, 3> want = linear(x, y);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(pixels[(y * size + x) * 4 + ch], srgb_encode(want[ch]) * 255, 3)
                    << "channel " << ch << " at (" << x << ", " << y << ")";
        }
}

}  // namespace qv::sheet_test
