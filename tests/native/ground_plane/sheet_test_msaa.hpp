// A multisampled sRGB pass with depth, resolved into a readable texture: the
// kind of pass the scene draws its flat sheets in, for the tests that check
// that a sheet's pipeline fits the pass it was made for.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>

#include "core/error.hpp"
#include "gpu/commands.hpp"
#include "gpu/textures.hpp"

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

inline double srgb_encode(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

}  // namespace qv::sheet_test
