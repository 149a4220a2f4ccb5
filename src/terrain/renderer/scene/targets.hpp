// The frame's render targets: an internal colour target at the output size
// times the render scale, an optional multisampled colour target, a depth
// target of the same size, and the output the resolve pass resamples into
// when the two sizes differ. Also the background pass behind the terrain.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "terrain/params/core_settings.hpp"
#include "terrain/params/sampling_settings.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

// render_scale clamped to [0.25, 4] (NaN acts as 1).
float effective_render_scale(float render_scale) noexcept;

// round(output x scale) per axis, at least 1, saturated to 32 bits.
std::array<std::uint32_t, 2> internal_size(std::array<std::uint32_t, 2> output, float render_scale) noexcept;

// rgba8unorm and rgba8unorm-srgb take 1, 2 or 4 samples; anything else
// fails with "MSAA invariant violated: effective_msaa=8 not in {1,2,4} for
// Rgba8Unorm". Other formats pass.
Result<void> check_msaa_invariant(WGPUTextureFormat color_format, std::uint32_t effective_samples);

// The format's name in its debug form ("Rgba8Unorm", "Rgba16Float").
std::string format_debug_name(WGPUTextureFormat format);

// The sample count a frame runs with: 1 and 4 for the rgba8 formats; for
// others 1 plus whichever of 2, 4, 8 and 16 `supported` flags (bit n for
// 2^n samples). The requested count when supported, else 4, else the
// largest supported above 1, else 1.
std::uint32_t select_effective_msaa(std::uint32_t requested, WGPUTextureFormat color_format,
                                    std::uint32_t supported_counts_mask);

struct RenderTargets {
    ViewedTexture internal_color;
    ViewedTexture depth;
    ViewedTexture output;
    std::optional<ViewedTexture> msaa_color;
    std::optional<ViewedTexture> coverage;
    std::uint32_t output_width = 0;
    std::uint32_t output_height = 0;
    std::uint32_t internal_width = 0;
    std::uint32_t internal_height = 0;
    std::uint32_t sample_count = 1;
    bool scaled = false;
};

// Creates the frame's targets; any refused allocation returns its error.
// With info logging on, reports the configuration under "msaa.debug".
Result<RenderTargets> create_render_targets_for_format(const TerrainScene& scene,
                                                       const terrain::params::CoreSettings& settings,
                                                       WGPUTextureFormat color_format, std::uint32_t requested_samples,
                                                       std::uint32_t effective_samples);

// Records the background pass: the sky (or any background view) laid over
// the colour target, depth cleared to 1, and encoded for display by the
// frame's `output_record` (the terrain's overlay block, whose gamma, sRGB
// and HDR switches the terrain's own pixels follow). An analytic sky texel
// is already tone-mapped and takes the encoding alone; a VODUZA texel is
// exposed radiance and takes the terrain's tone mapping first. The VODUZA
// blit is made by its first use.
Result<void> blit_background_texture(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                     const RenderTargets& targets, const gpu::TextureView& background, bool voduza,
                                     const gpu::Buffer& output_record);

// The sampler of the resampling blits: the settings' address modes,
// filters and anisotropy (1 unless every filter is linear), every filter
// nearest and anisotropy 1 in deterministic mode.
gpu::SamplerSpec blit_sampler_spec(const terrain::params::SamplingSettingsNative& sampling, std::string label);

// The resolved output and its size: the internal target itself when not
// scaled, else a resampling pass into the output target.
struct ResolvedOutput {
    SharedTexture texture;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
Result<ResolvedOutput> resolve_output(const TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                      const terrain::params::SamplingSettingsNative& sampling,
                                      const RenderTargets& targets);

}  // namespace qv::terrain::renderer
