// The viewer fog's GPU objects besides its window-sized targets (those are
// viewport targets, made and resized with the others): the bind group
// layouts and compute pipelines of the ray march, the froxel volume and the
// upsample, their uniform buffers and samplers, the stand-in shadow map,
// the froxel volume itself and the zero fog the composite reads while fog
// is off.
#pragma once

#include <optional>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::viewer {

// The froxel volume: 16 x 8 cells over the screen, 64 slices in distance.
inline constexpr std::uint32_t kFroxelWidth = 16, kFroxelHeight = 8, kFroxelDepth = 64;
// The WGSL `CameraUniforms` block of the fog shader.
inline constexpr std::uint64_t kFogCameraSize = 368;

struct FogResources {
    gpu::BindGroupLayout layout0;  // "viewer.fog.bgl0": params, camera, view depth, sampler
    gpu::BindGroupLayout layout1;  // "viewer.fog.bgl1": shadow maps, comparison sampler, shadow block
    gpu::BindGroupLayout layout2;  // "viewer.fog.bgl2": output, history, history sampler
    // The froxel volume is written by one pass and read by the next; a
    // texture bound for storage and sampling in one dispatch would be a
    // usage conflict, so each pass has a group of its own.
    gpu::BindGroupLayout layout3_build;  // "viewer.fog.bgl3.build": the volume for storage
    gpu::BindGroupLayout layout3_apply;  // "viewer.fog.bgl3.apply": the volume sampled, its sampler
    std::optional<gpu::ComputePipeline> raymarch;  // "viewer.fog.pipeline", "cs_volumetric"
    std::optional<gpu::ComputePipeline> froxel_build;  // "viewer.fog.froxel.build"
    std::optional<gpu::ComputePipeline> froxel_apply;  // "viewer.fog.froxel.apply"
    gpu::resources::TrackedBuffer params;  // "viewer.fog.params", VolumetricParams
    gpu::resources::TrackedBuffer camera;  // "viewer.fog.camera", FogCamera
    gpu::Sampler depth_sampler;  // "viewer.fog.depth.sampler"
    gpu::Sampler history_sampler;  // "viewer.fog.history.sampler"
    // Group 1: the comparison sampler and the fog's own shadow block (the
    // layout the shader declares, rewritten each fog frame: no cascades,
    // fully lit, unless the frame drew them) over the sun's cascades; the
    // 1 x 1 x 4 depth array stands in for a viewer without a shadow map.
    gpu::resources::TrackedTexture shadow_map;  // "viewer.fog.shadow.map"
    gpu::TextureView shadow_view;
    gpu::Sampler shadow_sampler;  // "viewer.fog.shadow.sampler"
    gpu::resources::TrackedBuffer shadow_uniforms;  // "viewer.fog.shadow.uniforms", FogCsmUniforms
    gpu::resources::TrackedTexture zero;  // "viewer.fog.zero"
    gpu::TextureView zero_view;
    gpu::resources::TrackedTexture froxel;  // "viewer.fog.froxel"
    gpu::TextureView froxel_view;
    gpu::Sampler froxel_sampler;  // "viewer.fog.froxel.sampler"
    gpu::BindGroupLayout upsample_layout;  // "viewer.fog.upsample.bgl"
    std::optional<gpu::ComputePipeline> upsample;  // "viewer.fog.upsample.pipeline", "cs_main"
    gpu::resources::TrackedBuffer upsample_params;  // "viewer.fog.upsample.params", UpsampleParams
};

// A failed layout, buffer, texture or sampler is the error; a refused
// shader or pipeline is only recorded (a "validation_error" degradation
// under the pipeline's label) and that pass is skipped.
Result<FogResources> create_fog_resources(const gpu::Device& device);

#ifdef QUARVEX_VIEWER_TEST_HOOKS
// Test builds: the WGSL the next fog set-ups compile instead of the fog
// shader or the upsample shader (none: the real ones).
void set_fog_shader_overrides_for_test(std::optional<std::string> fog, std::optional<std::string> upsample);
#endif

// The bind groups a fog frame uses, made on first use over the current
// objects and dropped by whoever replaces one of them.
struct FogBindGroups {
    std::optional<gpu::BindGroup> group0, group1, group2, group2_half, group3_build, group3_apply, upsample;
    // The sun's cascades as one depth array, as group 1 binds them.
    std::optional<gpu::TextureView> shadow_array;
    // Those over the window-sized targets (all but the shadow group).
    void drop_sized() {
        group0.reset();
        group2.reset();
        group2_half.reset();
        group3_build.reset();
        group3_apply.reset();
        upsample.reset();
    }
};

}  // namespace qv::viewer
