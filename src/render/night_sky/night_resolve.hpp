// The night sky's display resolve: the linear HDR target the overlay drew
// into, tone-mapped once (Reinhard, c / (1 + c)) and sRGB-encoded into an
// 8-bit RGBA target of the same size.
#pragma once

#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::render::night_sky {

inline constexpr std::string_view kResolveShaderLabel = "astro.night.resolve.shader";
inline constexpr std::string_view kResolveShaderPath = "src/shaders/night_sky/night_resolve.wgsl";

// Creates the resolve's resources for this one use, records the use of its
// shader in the open capture and records the pass "astro.night.resolve.pass"
// on `sdr_view` (Rgba8Unorm) reading `hdr_view` (a 2D float texture).
Result<void> record_resolve(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                            const gpu::TextureView& hdr_view, const gpu::TextureView& sdr_view);

}  // namespace qv::render::night_sky
