// The wavefront path tracer's scheduler: everything its compute stages
// share. It owns the ten queue buffers (capacity four items per pixel; the
// ray queue a ring over a frame's iterations), the per-pixel ReSTIR,
// G-buffer and AOV storage, the scene-side buffers a scene starts with, the
// layouts and the nine pipelines, and renders one frame at a time into the
// caller's accumulation buffer. A scheduler serves one image size; callers
// install their scene buffers, build the bind groups after the last
// replacement, then render frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "trace/wavefront/kernels.hpp"

namespace qv::repro::timing {
class OneShotTiming;
}

namespace qv::trace::scheduler {

// The storage buffers one compute stage binds at most: nineteen in the scene
// group, six queue buffers and the accumulation.
inline constexpr std::uint32_t kStorageBuffersPerStage = 26;
// A frame runs at most this many bounce iterations.
inline constexpr std::uint32_t kMaxFrameIterations = 16;

struct QueueBuffers {
    gpu::resources::TrackedBuffer ray_header;      // "ray-queue-header"
    gpu::resources::TrackedBuffer hit_header;      // "hit-queue-header"
    gpu::resources::TrackedBuffer scatter_header;  // "scatter-queue-header"
    gpu::resources::TrackedBuffer miss_header;     // "miss-queue-header"
    gpu::resources::TrackedBuffer shadow_header;   // "shadow-queue-header"
    gpu::resources::TrackedBuffer ray_queue;       // "ray-queue", capacity Ray records
    gpu::resources::TrackedBuffer hit_queue;       // "hit-queue", capacity Hit records
    gpu::resources::TrackedBuffer scatter_queue;   // "scatter-queue", capacity Ray records
    gpu::resources::TrackedBuffer miss_queue;      // "miss-queue", capacity Ray records
    gpu::resources::TrackedBuffer shadow_queue;    // "shadow-queue", capacity ShadowRay records
    std::uint32_t capacity = 0;               // 4 x width x height
};

struct RestirBuffers {
    gpu::resources::TrackedBuffer candidate_reservoirs;
    gpu::resources::TrackedBuffer light_samples;
    gpu::resources::TrackedBuffer alias_entries;
    gpu::resources::TrackedBuffer light_probs;
    gpu::resources::TrackedBuffer final_reservoirs;
    gpu::resources::TrackedBuffer scratch_reservoirs;
    gpu::resources::TrackedBuffer diag_flags;
    gpu::resources::TrackedBuffer debug_aov;
    gpu::resources::TrackedBuffer gbuffer_nrm_rough;
    gpu::resources::TrackedBuffer gbuffer_pos;
    gpu::resources::TrackedBuffer settings;  // "restir-settings-uniform"
    gpu::resources::TrackedBuffer gbuffer_mat;  // "restir-gbuffer-mat"
};

struct SceneSideBuffers {
    gpu::resources::TrackedBuffer instances;    // "instances-buffer-initial" until replaced
    gpu::resources::TrackedBuffer blas_descs;   // "blas-descs-default" until replaced
    gpu::resources::TrackedBuffer aov_albedo;
    gpu::resources::TrackedBuffer aov_depth;
    gpu::resources::TrackedBuffer aov_normal;
    gpu::resources::TrackedBuffer medium;       // "medium-params-uniform"
    gpu::resources::TrackedBuffer hair_segments;
    gpu::resources::TrackedBuffer environment;  // "reference-environment-uniform"
};

// The nine modules in the order raygen, intersect, shade, scatter, shadow,
// ReSTIR initial, temporal and spatial, AO from AOVs, with the pipelines
// and the eight layouts the scheduler keeps.
struct WavefrontPipelines {
    gpu::resources::shader_registry::LabeledShaderModule raygen_module, intersect_module, shade_module, scatter_module,
        shadow_module, restir_init_module, restir_temporal_module, restir_spatial_module, ao_module;
    gpu::BindGroupLayout uniforms_layout, scene_layout, accum_layout, restir_layout, restir_temporal_layout,
        restir_spatial_layout, restir_scene_spatial_layout, ao_layout;
    gpu::ComputePipeline raygen, intersect, shade, scatter, shadow, restir_init, restir_temporal, restir_spatial, ao;
};

// A frame's timing request: with a timer, iteration 0's bounce is timed
// under `label` and `value` is stored with the scope.
struct FrameTiming {
    repro::timing::OneShotTiming* timer = nullptr;
    std::string_view label;
    std::uint32_t value = 0;
};

class WavefrontScheduler {
public:
    // A device binding fewer than 26 storage buffers per compute stage, an
    // image of 2^30 pixels or more, a pipeline the device refuses and a
    // buffer the books or the device refuse all fail creation with their
    // error; what was made before is released.
    // The image checks of create, for callers that refuse a size before
    // making anything of their own: 2^30 pixels or more (InvalidArgument),
    // and a per-pixel buffer past the device's storage binding.
    static Result<void> check_image(const gpu::Device& device, std::uint32_t width, std::uint32_t height);

    static Result<WavefrontScheduler> create(const gpu::Device& device, const gpu::Queue& queue,
                                             std::uint32_t width, std::uint32_t height);

    WavefrontScheduler(WavefrontScheduler&&) noexcept = default;
    WavefrontScheduler& operator=(WavefrontScheduler&&) noexcept = default;

    // "wavefront-scene-bind-group": the seven buffers at bindings 0 to 6,
    // the scheduler's own at 7 to 21, each bound whole.
    Result<gpu::BindGroup> create_scene_bind_group(const gpu::Buffer& spheres, const gpu::Buffer& vertices,
                                                   const gpu::Buffer& indices, const gpu::Buffer& bvh_nodes,
                                                   const gpu::Buffer& area_lights,
                                                   const gpu::Buffer& directional_lights,
                                                   const gpu::Buffer& object_importance) const;
    // "accum-bind-group": the caller's accumulation buffer (a vec4 per pixel).
    Result<gpu::BindGroup> create_accum_bind_group(const gpu::Buffer& accum) const;
    // "restir-scene-spatial-bind-group", kept by the scheduler for the spatial
    // reuse pass; a second call replaces the first group.
    Result<void> init_restir_scene_spatial_bind_group(const gpu::Buffer& area_lights,
                                                      const gpu::Buffer& directional_lights);
    bool has_restir_scene_spatial_bind_group() const noexcept { return scene_spatial_group_.has_value(); }

    // Replace an installed buffer; the old one is released. Bind groups
    // built before keep the old buffer.
    void set_instances_buffer(gpu::resources::TrackedBuffer buffer) { scene_side_.instances = std::move(buffer); }
    void set_blas_descs_buffer(gpu::resources::TrackedBuffer buffer) { scene_side_.blas_descs = std::move(buffer); }
    void set_restir_light_data(gpu::resources::TrackedBuffer samples, gpu::resources::TrackedBuffer alias_entries) {
        restir_.light_samples = std::move(samples);
        restir_.alias_entries = std::move(alias_entries);
    }
    void set_restir_light_probs(gpu::resources::TrackedBuffer probs) { restir_.light_probs = std::move(probs); }

    // One frame: camera rays, then bounce iterations until no ray is left or
    // sixteen ran, adding its radiance into the accumulation. Returns the
    // iterations run (1 to 16).
    Result<std::uint32_t> render_frame_simple(const gpu::Buffer& uniforms, const gpu::BindGroup& scene_group,
                                              const gpu::BindGroup& accum_group, FrameTiming timing = {});

    // Switches callers set between creation and the first frame.
    bool restir_enabled = false;
    bool restir_spatial_enabled = false;
    bool restir_temporal_enabled = true;

    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    std::uint32_t frame_count() const noexcept { return frame_count_; }
    // Whether the last frame ended with no ray left (or after its sixteenth
    // iteration) rather than cut short with rays still queued.
    bool last_frame_complete() const noexcept { return last_frame_complete_; }
    std::uint32_t restir_spatial_dispatches() const noexcept { return restir_spatial_dispatches_; }
    std::uint32_t restir_temporal_dispatches() const noexcept { return restir_temporal_dispatches_; }
    const QueueBuffers& queues() const noexcept { return queues_; }
    const RestirBuffers& restir() const noexcept { return restir_; }
    const SceneSideBuffers& scene_side() const noexcept { return scene_side_; }
    const WavefrontPipelines& pipelines() const noexcept { return pipelines_; }

private:
    WavefrontScheduler(QueueBuffers queues, RestirBuffers restir, SceneSideBuffers scene_side, gpu::Device device,
                       gpu::Queue queue, WavefrontPipelines pipelines, std::uint32_t width, std::uint32_t height)
        : queues_(std::move(queues)),
          restir_(std::move(restir)),
          scene_side_(std::move(scene_side)),
          device_(std::move(device)),
          queue_(std::move(queue)),
          pipelines_(std::move(pipelines)),
          width_(width),
          height_(height) {}

    QueueBuffers queues_;
    RestirBuffers restir_;
    SceneSideBuffers scene_side_;
    gpu::Device device_;
    gpu::Queue queue_;
    WavefrontPipelines pipelines_;
    std::optional<gpu::BindGroup> scene_spatial_group_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t frame_count_ = 0;
    bool last_frame_complete_ = false;
    std::uint32_t restir_spatial_dispatches_ = 0;
    std::uint32_t restir_temporal_dispatches_ = 0;
};

}  // namespace qv::trace::scheduler
