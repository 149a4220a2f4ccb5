// The auxiliary output layers of a terrain frame (albedo, normal, depth and
// the material source id), the targets the AOV forward pass writes them
// into, and the step that resamples a layer to the output size when the
// frame was rendered at another size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/params/postfx_settings.hpp"
#include "terrain/params/terrain_params.hpp"
#include "terrain/renderer/state/aov_pipeline_state.hpp"
#include "terrain/params/sampling_settings.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// The layers a frame asks for: the albedo, normal and depth switches as
// they stand (whatever `enabled` says); the source id only when both
// `enabled` and `source_id` are on.
struct AovRequest {
    AovMask mask = 0;
    bool source_id = false;
};
AovRequest aov_request(const terrain::params::AovSettingsNative& settings) noexcept;

// Where an AOV frame logs its warnings (a lowered sample count).
inline constexpr const char* kAovLogTarget = "quarvex::terrain::renderer::aov";

// The 36-byte input record of the AOV graph: output width and height (u32),
// the heightmap's columns and rows (u64), the time (f32 bits) and the
// terrain data revision (u64, all ones without one), little-endian.
std::vector<std::uint8_t> aov_frame_input_record(std::uint32_t width, std::uint32_t height, std::uint64_t columns,
                                                 std::uint64_t rows, float time_seconds,
                                                 std::optional<std::uint64_t> terrain_data_revision);

// "terrain AOV capture does not support shading='visibility'; use
// render_terrain_pbr_pom for visibility rendering" for that shading.
Result<void> check_aov_shading(const terrain::params::TerrainParams& params);

// One layer: the single-sampled texture the pass writes (or resolves) into,
// and with more than one sample the multisampled texture it renders into.
struct AovAttachmentTarget {
    gpu::resources::TrackedTexture texture;
    std::optional<gpu::resources::TrackedTexture> msaa_texture;
    gpu::TextureView view;
    std::optional<gpu::TextureView> msaa_view;
};

struct AovSourceIdTarget {
    gpu::resources::TrackedTexture texture;
    gpu::TextureView view;
};

struct TerrainAovTargets {
    std::optional<AovAttachmentTarget> albedo, normal, depth;
    std::optional<AovSourceIdTarget> source_id;
};

// An Rgba16Float layer "label" (render attachment, texture binding, copy
// source) and, above one sample, its companion "label.msaa".
Result<AovAttachmentTarget> create_aov_attachment_target(const TerrainScene& scene, const std::string& label,
                                                         std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t sample_count);

// "terrain.aov.albedo", "terrain.aov.normal", "terrain.aov.depth" for the
// mask's bits, and the single-sampled R32Uint "terrain.aov.source_id"; the
// first failure is returned and what was made is released.
Result<TerrainAovTargets> create_aov_render_targets(const TerrainScene& scene, std::uint32_t width,
                                                    std::uint32_t height, std::uint32_t sample_count, AovMask mask,
                                                    bool source_id);

// Without `resample` the layer itself. Otherwise records "terrain.aov.blit_pass"
// into the encoder, resampling the layer into a new Rgba16Float texture
// `label` of the output size with the settings' sampler; the normal blit
// renormalises xyz (leaving near-zero vectors as they are) and keeps w.
Result<gpu::resources::TrackedTexture> resolve_aux_output(const TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                     const terrain::params::SamplingSettingsNative& sampling,
                                                     gpu::resources::TrackedTexture layer, gpu::TextureView layer_view,
                                                     std::uint32_t output_width, std::uint32_t output_height,
                                                     bool resample, bool normal, const std::string& label);

}  // namespace qv::terrain::renderer
