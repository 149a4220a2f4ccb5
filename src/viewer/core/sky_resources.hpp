// The viewer sky's GPU objects: the compute pass that evaluates the sky
// model into "viewer.sky.output" (a viewport target, made and resized with
// the others), its parameter and camera buffers, the night overlay that
// draws stars, planets and the Moon over it, and the two presentation
// pipelines that copy that texture into a frame, depth-tested against the
// far plane or everywhere. Snapshots have a sky texture of their own, at
// the snapshot's size.
#pragma once

#include <optional>
#include <string>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/night_sky/night_gpu.hpp"

namespace qv::viewer {

// The WGSL `SkyCamera` block, which fills its 288-byte buffer: the camera
// relative to the frame anchor (four matrices, the eye at byte 256) and the
// output size at byte 272.
struct SkyCamera {
    foundation::math::Mat4 view = foundation::math::Mat4::identity();
    foundation::math::Mat4 proj = foundation::math::Mat4::identity();
    foundation::math::Mat4 inv_view = foundation::math::Mat4::identity();
    foundation::math::Mat4 inv_proj = foundation::math::Mat4::identity();
    std::array<float, 4> eye_position{};
    std::array<float, 4> size{};  // width, height, 1 / width, 1 / height
};
inline constexpr std::uint64_t kSkyCameraBufferSize = 288;
static_assert(sizeof(SkyCamera) == kSkyCameraBufferSize);
// The night overlay reads the same block as its camera.
static_assert(sizeof(SkyCamera) == sizeof(render::night_sky::CameraUniforms));

struct SkyResources {
    gpu::BindGroupLayout layout0;  // "viewer.sky.bgl0": params, output
    gpu::BindGroupLayout layout1;  // "viewer.sky.bgl1": camera
    gpu::ComputePipeline pipeline;  // "viewer.sky.pipeline", "cs_render_sky"
    gpu::resources::TrackedBuffer params;  // "viewer.sky.params", SkyParams
    gpu::resources::TrackedBuffer camera;  // "viewer.sky.camera"
    gpu::BindGroupLayout present_layout;  // "viewer.sky.present.bgl"
    gpu::Sampler present_sampler;  // "viewer.sky.present.sampler"
    std::optional<gpu::resources::shader_registry::LabeledShaderModule> present_shader;
    std::optional<gpu::RenderPipeline> depth_pipeline;  // "viewer.sky.present.depth_pipeline"
    std::optional<gpu::RenderPipeline> flat_pipeline;  // "viewer.sky.present.flat_pipeline"
    // Drawn into the sky texture with the sky camera at group 1.
    render::night_sky::NightGpuResources night;
};

// The sky of a snapshot, at the snapshot's size: its camera, its texture
// and the groups that compute, draw the night overlay into and present it.
struct SkySnapshotResources {
    gpu::resources::TrackedBuffer camera;  // "viewer.sky.snapshot.camera"
    gpu::resources::TrackedTexture output;  // "viewer.sky.output" at the snapshot size
    gpu::TextureView output_view;
    gpu::BindGroup compute_group;  // "viewer.sky.snapshot.compute_bg"
    gpu::BindGroup camera_group;  // "viewer.sky.snapshot.camera_bg"
    gpu::BindGroup present_group;  // "viewer.sky.snapshot.present_bg"
    std::uint32_t width = 0, height = 0;
};

Result<SkySnapshotResources> create_sky_snapshot_resources(const gpu::Device& device, const SkyResources& sky,
                                                           std::uint32_t width, std::uint32_t height);

// The sky compute pipeline is the one the viewer cannot go without: its
// refusal is the error "viewer.sky.pipeline: <message>" (recorded like every
// refusal). A refused presentation pipeline is only recorded.
Result<SkyResources> create_sky_resources(const gpu::Device& device, const gpu::Queue& queue,
                                          WGPUTextureFormat surface_format);

#ifdef QUARVEX_VIEWER_TEST_HOOKS
// Test builds: the WGSL the next sky set-ups compile instead of the sky
// compute or the presentation shader (none: the real ones).
void set_sky_shader_overrides_for_test(std::optional<std::string> compute, std::optional<std::string> present);
#endif

}  // namespace qv::viewer
