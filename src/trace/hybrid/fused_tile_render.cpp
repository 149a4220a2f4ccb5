/*
 * Renders one tile of a fused view on the GPU and reads its planes back to host memory.
 * `render_fused_tile_with` uploads the uniforms, creates the tile's buffers, textures and bind
 * groups, and wraps them in a submissions object that the pass runner drives. That object records
 * the G-buffer and frame passes and forwards the runner's epoch to the page servicing. Once the
 * queue is idle, two reservoir buffers are dropped and the remaining results are decoded. The
 * tracer's member function supplies the fused GPU state as the servicing and picks the paging
 * policy.
 */
#include "trace/hybrid/fused_tile_render.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "gpu/context/gpu_context.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "repro/timing/one_shot.hpp"
#include "trace/aov/aov_frames.hpp"
#include "trace/hybrid/fused_render_desc.hpp"
#include "trace/hybrid/fused_render_output.hpp"
#include "trace/hybrid/fused_tile_passes.hpp"
#include "trace/hybrid/fused_tile_results.hpp"
#include "trace/hybrid/fused_view_records.hpp"
#include "points/splat/fused_scene.hpp"
#include "trace/fused/fused_gpu.hpp"
#include "trace/hybrid/path_tracer.hpp"
#include "trace/hybrid/readbacks.hpp"
#include "trace/restir/buffers.hpp"

// Declares `name` as the value of a result, or returns its error.
#define QV_FUSED_TILE_MAKE(name, expression)                                  \
    auto name##_made = (expression);                                          \
    if (!name##_made.ok()) return unexpected(std::move(name##_made).error()); \
    auto& name = *name##_made

namespace qv::trace::hybrid::render_fused {

namespace {

// CopyDst is needed for the clears of a restart, CopySrc for the readback after the last frame.
constexpr WGPUBufferUsage kFusedTileStorage =
    WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;

using trace::aov::AovKind;

// The tile's own buffers and textures, in creation order.
struct FusedTileResources {
    // 16 bytes a pixel, read back as the source of the radiance plane.
    gpu::resources::TrackedBuffer accumulation;
    // 48 bytes a pixel, read back for the tile's `max_m2`.
    gpu::resources::TrackedBuffer statistics;
    // These two reservoir buffers are optional so that they can be released before the readbacks;
    // while passes are recorded both must hold a value, because they are dereferenced unchecked.
    std::optional<gpu::resources::TrackedBuffer> current_reservoirs;
    std::optional<gpu::resources::TrackedBuffer> output_reservoirs;
    // Stays alive to the end: the reservoir visibility is read from this buffer.
    gpu::resources::TrackedBuffer previous_reservoirs;
    gpu::resources::TrackedBuffer gbuffer_normals;
    gpu::resources::TrackedBuffer gbuffer_positions;
    gpu::resources::TrackedTexture output;
    gpu::TextureView output_view;
    trace::aov::AovFrames aovs;
    // The position of a view decides its binding in the output group: view k is bound at k + 1.
    std::vector<gpu::TextureView> aov_views;  // in kind order
};

// Indices into the vector that `create_fused_tile_groups` fills. The enumerators must keep the
// order of its pushes, or a pass would bind the wrong group. The number in the first two is also
// the slot they take in the main pass.
enum FusedTileGroup : std::size_t {
    kFusedGroup2, kFusedGroup3, kFusedGroupGBuffer, kFusedGroupEmpty, kFusedGroupRestirTemporal,
    kFusedGroupRestirSpatialScene, kFusedGroupRestirSpatialReuse, kFusedTileGroupCount
};

Result<FusedTileResources> create_fused_tile_resources(const gpu::Device& device, const TileRect& tile, bool aovs) {
    // The product is taken in 64 bits, as are the byte sizes made from it. A 512 x 512 tile has n
    // = 262144, which gives 4 MiB of accumulation and 12 MiB of statistics.
    const std::uint64_t n = std::uint64_t{tile.width} * tile.height;
    namespace restir = trace::restir::buffers;
    QV_FUSED_TILE_MAKE(accumulation,
                       gpu::resources::tracked_create_buffer(device, {"hybrid-pt-fused-accum", n * 16, kFusedTileStorage}));
    QV_FUSED_TILE_MAKE(statistics,
                       gpu::resources::tracked_create_buffer(device, {"hybrid-pt-fused-welford", n * 48, kFusedTileStorage}));
    QV_FUSED_TILE_MAKE(current, restir::create_reservoir_buffer(device, n));
    QV_FUSED_TILE_MAKE(output_reservoirs, restir::create_reservoir_buffer(device, n));
    QV_FUSED_TILE_MAKE(previous, restir::create_reservoir_buffer(device, n));
    QV_FUSED_TILE_MAKE(normals, restir::create_restir_gbuffer(device, n));
    QV_FUSED_TILE_MAKE(positions, restir::create_restir_gbuffer_pos(device, n));
    QV_FUSED_TILE_MAKE(output, gpu::resources::tracked_create_texture(
                                   device, gpu::texture_2d("hybrid-pt-fused-out", tile.width, tile.height,
                                                           WGPUTextureFormat_RGBA16Float,
                                                           WGPUTextureUsage_CopySrc | WGPUTextureUsage_StorageBinding)));
    gpu::TextureView output_view = gpu::whole_view(output.texture());
    // Without auxiliary outputs the kernel still binds every AOV texture.
    const std::uint32_t aov_width = aovs ? tile.width : 1;
    const std::uint32_t aov_height = aovs ? tile.height : 1;
    QV_FUSED_TILE_MAKE(frames, trace::aov::AovFrames::create(device, aov_width, aov_height,
                                                                  trace::aov::kAllAovKinds));
    std::vector<gpu::TextureView> views;
    for (const AovKind kind : trace::aov::kAllAovKinds) {
        // A kind without a texture ends the creation here, so `aov_views` holds one view for each
        // kind and the bindings cannot shift.
        const gpu::resources::TrackedTexture* texture = frames.get_texture(kind);
        if (texture == nullptr) return unexpected(Error::render("fused render AOV texture missing"));
        views.push_back(gpu::whole_view(texture->texture()));
    }
    // The members are filled by position, so this list must follow their declaration order.
    // Several have the same type, and swapping two of those would still compile.
    return FusedTileResources{std::move(accumulation),   std::move(statistics), std::move(current),
                              std::move(output_reservoirs), std::move(previous), std::move(normals),
                              std::move(positions),      std::move(output),     std::move(output_view),
                              std::move(frames),         std::move(views)};
}

// Binds the tile's own resources together with the view's shared ones. The binding numbers have to
// match the layouts taken from the tracer, and the groups are appended in the order of
// `FusedTileGroup`.
Result<std::vector<gpu::BindGroup>> create_fused_tile_groups(const gpu::Device& device,
                                                            const HybridBindGroupLayouts& layouts,
                                                            const FusedViewResources& view,
                                                            const FusedTileResources& tile) {
    std::vector<gpu::BindGroup> groups;
    // Takes the creation result whole, so that a failed group returns its error before anything is
    // appended.
    const auto group = [&](Result<gpu::BindGroup> made) -> Result<void> {
        QV_TRY(made);
        groups.push_back(std::move(*made));
        return {};
    };
    QV_TRY(group(gpu::create_bind_group(
        device, "hybrid-pt-fused-bg2", layouts.accum,
        {gpu::buffer_entry(0, tile.accumulation.buffer()), gpu::view_entry(1, view.height_view),
         gpu::view_entry(2, view.minmax_view), gpu::buffer_entry(3, view.terrain_uniforms.buffer()),
         gpu::buffer_entry(4, tile.statistics.buffer()), gpu::buffer_entry(5, tile.current_reservoirs->buffer()),
         gpu::view_entry(6, view.environment_view), gpu::buffer_entry(7, tile.previous_reservoirs.buffer()),
         gpu::buffer_entry(10, view.curvature_uniforms.buffer()), gpu::view_entry(16, view.albedo_view)})));
    // Binding 0 is the display texture, so the AOV textures start at 1.
    std::vector<WGPUBindGroupEntry> output_entries{gpu::view_entry(0, tile.output_view)};
    for (std::size_t k = 0; k < tile.aov_views.size(); ++k)
        output_entries.push_back(gpu::view_entry(static_cast<std::uint32_t>(k + 1), tile.aov_views[k]));
    QV_TRY(group(gpu::create_bind_group(device, "hybrid-pt-fused-bg3", layouts.output, output_entries)));
    // Slot 2 of the G-buffer pass. It binds the same height, min-max and uniform resources as the
    // main group at the same numbers, but neither accumulation nor reservoirs.
    QV_TRY(group(gpu::create_bind_group(
        device, "hybrid-pt-fused-bg-gbuffer", layouts.terrain_gbuffer,
        {gpu::view_entry(1, view.height_view), gpu::view_entry(2, view.minmax_view),
         gpu::buffer_entry(3, view.terrain_uniforms.buffer()), gpu::buffer_entry(8, tile.gbuffer_normals.buffer()),
         gpu::buffer_entry(9, tile.gbuffer_positions.buffer()),
         gpu::buffer_entry(10, view.curvature_uniforms.buffer())})));
    // Fills slot 1 of the temporal pass, whose reservoirs sit in slot 2.
    QV_TRY(group(gpu::create_bind_group(device, "hybrid-pt-fused-bg-empty", layouts.empty, {})));
    QV_TRY(group(gpu::create_bind_group(device, "hybrid-pt-fused-bg-restir-temporal", layouts.restir_temporal,
                                        {gpu::buffer_entry(0, tile.previous_reservoirs.buffer()),
                                         gpu::buffer_entry(1, tile.current_reservoirs->buffer()),
                                         gpu::buffer_entry(2, tile.output_reservoirs->buffer())})));
    QV_TRY(group(gpu::create_bind_group(device, "hybrid-pt-fused-bg-restir-spatial-scene",
                                        layouts.restir_spatial_scene,
                                        {gpu::buffer_entry(4, view.area_lights.buffer()),
                                         gpu::buffer_entry(5, view.directional_lights.buffer()),
                                         gpu::buffer_entry(10, tile.gbuffer_normals.buffer()),
                                         gpu::buffer_entry(11, tile.gbuffer_positions.buffer())})));
    // Bindings 0 and 1 are the output and previous reservoirs that the temporal group has at 2 and
    // 0. Sharing these buffers is what links the two passes, and the previous reservoirs link one
    // frame to the next.
    QV_TRY(group(gpu::create_bind_group(device, "hybrid-pt-fused-bg-restir-spatial-reuse",
                                        layouts.restir_spatial_reuse,
                                        {gpu::buffer_entry(0, tile.output_reservoirs->buffer()),
                                         gpu::buffer_entry(1, tile.previous_reservoirs.buffer())})));
    return groups;
}

// Plain pointers that own nothing; they are null until `fused_tile_pipelines` has found all five
// usable.
struct FusedTilePipelines {
    const gpu::ComputePipeline* gbuffer = nullptr;
    const gpu::ComputePipeline* main = nullptr;
    const gpu::ComputePipeline* restir_temporal = nullptr;
    const gpu::ComputePipeline* restir_spatial = nullptr;
    const gpu::ComputePipeline* publish = nullptr;
};

// Asks the tracer for each pipeline in turn and returns the error of the first that is not usable,
// so a tile never starts with only some of its passes.
Result<FusedTilePipelines> fused_tile_pipelines(const HybridPathTracer& tracer) {
    QV_FUSED_TILE_MAKE(gbuffer, tracer.terrain_gbuffer_pipeline().usable());
    QV_FUSED_TILE_MAKE(main, tracer.terrain_pipeline().usable());
    QV_FUSED_TILE_MAKE(temporal, tracer.restir_temporal_pipeline().usable());
    QV_FUSED_TILE_MAKE(spatial, tracer.restir_spatial_pipeline().usable());
    QV_FUSED_TILE_MAKE(publish, tracer.terrain_publish_pipeline().usable());
    return FusedTilePipelines{gbuffer, main, temporal, spatial, publish};
}

// The tile's GPU submissions in the order the pass runner asks for them.
class FusedTileGpuSubmissions final : public FusedTileSubmissions {
public:
    // Apart from the uniforms, which are copied, the arguments are kept as references or a pointer
    // and must outlive this object. A null `timer` turns timing off.
    FusedTileGpuSubmissions(const gpu::Device& device, const gpu::Queue& queue, const FusedTilePipelines& pipelines,
                            const FusedViewResources& view, const FusedTileResources& tile,
                            const std::vector<gpu::BindGroup>& groups, FrameUniforms uniforms,
                            FusedPageServicing& servicing, repro::timing::OneShotTiming* timer)
        : device_(device),
          queue_(queue),
          pipelines_(pipelines),
          view_(view),
          tile_(tile),
          groups_(groups),
          uniforms_(uniforms),
          servicing_(servicing),
          timer_(timer) {
        const std::uint64_t n = std::uint64_t{uniforms.width} * uniforms.height;
        // Workgroups for the reservoir passes, one for every started run of 256 pixels. A 1000 x
        // 600 tile has 600000 pixels and needs 2344.
        const std::uint64_t g = (n + 255) / 256;
        // One workgroup for every started 8 x 8 block: 1000 x 600 gives 125 x 75.
        pixel_dispatch_ = {(uniforms.width + 7) / 8, (uniforms.height + 7) / 8, 1};
        // WebGPU's default limit is 65535 workgroups per dimension, so a larger count spills into
        // y. 4096 x 4096 pixels need 65536 groups and dispatch 65535 x 2, more than required. The
        // 2344 groups of the smaller example stay at 2344 x 1.
        restir_dispatch_ = {static_cast<std::uint32_t>(std::min<std::uint64_t>(g, 65535)),
                            static_cast<std::uint32_t>((g + 65534) / 65535), 1};
    }

    Result<void> submit_gbuffer(std::uint32_t round) override {
        gpu::CommandEncoder encoder = gpu::create_command_encoder(device_, "hybrid-pt-fused-gbuffer-enc");
        // Repeated rounds are not timed, so the label is recorded once for the tile.
        repro::timing::OneShotTiming* timer = round == 0 ? timer_ : nullptr;
        std::optional<repro::timing::TimingScope> scope;
        if (timer) scope = timer->begin(encoder, "hybrid_pt.fused_gbuffer");
        {
            // The inner block ends the pass object's life before the encoder is used again; WebGPU
            // does not allow other commands on an encoder while one of its passes is open.
            gpu::ComputePass compute = gpu::begin_compute_pass(encoder, "hybrid-pt-fused-gbuffer-cpass");
            gpu::resources::shader_registry::record_shader_use("hybrid-pt-kernel");
            compute.set_pipeline(*pipelines_.gbuffer);
            compute.set_bind_group(0, view_.group0);
            compute.set_bind_group(1, view_.group1);
            // Only slot 2 differs from the main pass, which puts its accumulation group here. This
            // pass has no slot 3.
            compute.set_bind_group(2, groups_[kFusedGroupGBuffer]);
            compute.dispatch(pixel_dispatch_[0], pixel_dispatch_[1], pixel_dispatch_[2]);
        }
        if (timer) timer->end(encoder, std::move(scope), 1);
        // The uniforms are not written here: every round reads those that `render_fused_tile_with`
        // uploaded before the first submission.
        return submit(std::move(encoder), timer);
    }

    Result<void> submit_frame(std::uint32_t frame) override {
        // Works on a copy, so `uniforms_` keeps its AOV flags. Frame 0 comes round again after a
        // restart and must then write the auxiliary outputs anew, since the attempt before it had
        // missed pages.
        FrameUniforms uniforms = uniforms_;
        uniforms.frame_index = frame;
        // Auxiliary outputs are written by frame 0 only.
        uniforms.aov_flags = frame == 0 ? uniforms_.aov_flags : 0u;
        // A queue write takes effect before the submissions that follow it. Each frame therefore
        // needs its own submission: several frames in one command buffer would all read the index
        // written last.
        gpu::write_value(queue_, view_.base_uniforms.buffer(), uniforms);

        gpu::CommandEncoder encoder = gpu::create_command_encoder(device_, "hybrid-pt-fused-frame");
        // Only the first frame the tile submits is timed.
        repro::timing::OneShotTiming* timer = frames_submitted_ == 0 ? timer_ : nullptr;
        // Counts submissions and not frame indices, so a frame 0 replayed after a restart is not
        // timed a second time.
        ++frames_submitted_;
        // The position in each of these arrays is the slot that `encode` binds the group to.
        const gpu::BindGroup* scene_groups[] = {&view_.group0, &view_.group1, &groups_[kFusedGroup2],
                                                &groups_[kFusedGroup3]};
        const gpu::BindGroup* temporal_groups[] = {&view_.group0, &groups_[kFusedGroupEmpty],
                                                   &groups_[kFusedGroupRestirTemporal]};
        const gpu::BindGroup* spatial_groups[] = {&view_.group0, &groups_[kFusedGroupRestirSpatialScene],
                                                  &groups_[kFusedGroupRestirSpatialReuse]};
        // All four passes go into one command buffer and run in this order, each seeing what the
        // earlier ones wrote to the shared buffers. The main and publish passes bind the same
        // groups and cover the tile in 8 x 8 blocks, while the two reservoir passes count pixels
        // in a line.
        encode(encoder, timer, "hybrid_pt.fused", "hybrid-pt-fused-cpass", "hybrid-pt-kernel", *pipelines_.main,
               scene_groups, pixel_dispatch_);
        encode(encoder, timer, "hybrid_pt.restir_temporal", "hybrid-pt-fused-restir-temporal-cpass",
               "hybrid-pt-restir-temporal", *pipelines_.restir_temporal, temporal_groups, restir_dispatch_);
        encode(encoder, timer, "hybrid_pt.restir_spatial", "hybrid-pt-fused-restir-spatial-cpass",
               "hybrid-pt-restir-spatial", *pipelines_.restir_spatial, spatial_groups, restir_dispatch_);
        encode(encoder, timer, "hybrid_pt.fused_publish", "hybrid-pt-fused-publish-cpass", "hybrid-pt-kernel",
               *pipelines_.publish, scene_groups, pixel_dispatch_);
        return submit(std::move(encoder), timer);
    }

    Result<void> submit_restart() override {
        // Cleared on the GPU: the buffers and the groups binding them stay.
        gpu::CommandEncoder encoder = gpu::create_command_encoder(device_, "hybrid-pt-fused-restart");
        // Clearing writes zeros, which is also what a new WebGPU buffer holds, so accumulation and
        // statistics return to their state before the first frame. The G-buffer, display and AOV
        // resources are left alone.
        gpu::clear_buffer(encoder, tile_.accumulation.buffer());
        gpu::clear_buffer(encoder, tile_.statistics.buffer());
        gpu::clear_buffer(encoder, tile_.current_reservoirs->buffer());
        gpu::clear_buffer(encoder, tile_.output_reservoirs->buffer());
        // This buffer carries over from one frame to the next, so reservoirs of the abandoned
        // attempt would otherwise reach the new frame 0.
        gpu::clear_buffer(encoder, tile_.previous_reservoirs.buffer());
        return submit(std::move(encoder), nullptr);
    }

    Result<std::uint64_t> service_pages(std::uint64_t epoch) override { return servicing_.service(epoch); }

private:
    // Records one compute pass, enclosed in a timing scope when `timer` is given. The caller keeps
    // the encoder open, which is how a frame gets its four passes into one submission.
    void encode(const gpu::CommandEncoder& encoder, repro::timing::OneShotTiming* timer, const char* scope_label,
                const char* pass_label, const char* shader, const gpu::ComputePipeline& pipeline,
                std::span<const gpu::BindGroup* const> groups, const std::array<std::uint32_t, 3>& dispatch) {
        std::optional<repro::timing::TimingScope> scope;
        if (timer) scope = timer->begin(encoder, scope_label);
        {
            gpu::ComputePass compute = gpu::begin_compute_pass(encoder, pass_label);
            gpu::resources::shader_registry::record_shader_use(shader);
            compute.set_pipeline(pipeline);
            for (std::size_t g = 0; g < groups.size(); ++g)
                compute.set_bind_group(static_cast<std::uint32_t>(g), *groups[g]);
            compute.dispatch(dispatch[0], dispatch[1], dispatch[2]);
        }
        if (timer) timer->end(encoder, std::move(scope), 1);
    }

    // Consumes the encoder. A timed encoder is submitted by the timer itself, any other is
    // finished and queued here. Success means that the work was queued, not that the GPU has
    // completed it.
    Result<void> submit(gpu::CommandEncoder encoder, repro::timing::OneShotTiming* timer) {
        if (timer) {
            QV_TRY(timer->submit(queue_, std::move(encoder)));
            return {};
        }
        QV_FUSED_TILE_MAKE(commands, gpu::finish_commands(device_, encoder));
        gpu::submit(queue_, {&commands});
        return {};
    }

    const gpu::Device& device_;
    const gpu::Queue& queue_;
    const FusedTilePipelines& pipelines_;
    const FusedViewResources& view_;
    const FusedTileResources& tile_;
    const std::vector<gpu::BindGroup>& groups_;
    // The template for each frame: `submit_frame` changes only the frame index and the AOV flags,
    // in its own copy.
    FrameUniforms uniforms_;
    FusedPageServicing& servicing_;
    repro::timing::OneShotTiming* timer_;
    std::uint32_t frames_submitted_ = 0;
    std::array<std::uint32_t, 3> pixel_dispatch_{};
    std::array<std::uint32_t, 3> restir_dispatch_{};
};

std::vector<float> fused_floats_of(const std::vector<std::uint8_t>& bytes) {
    // Whole floats only: 10 bytes give 2 values and the last 2 bytes are dropped. The copy avoids
    // reading the byte buffer through a float pointer, and is skipped for empty input, where the
    // data pointers may be null.
    std::vector<float> values(bytes.size() / 4);
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

// The first three of every four floats.
std::vector<float> fused_xyz_of(const std::vector<float>& records) {
    std::vector<float> xyz;
    xyz.reserve(records.size() / 4 * 3);
    // An incomplete last record is skipped, so 8 floats give 6 and 10 floats also give 6.
    for (std::size_t at = 0; at + 4 <= records.size(); at += 4)
        xyz.insert(xyz.end(), records.begin() + static_cast<std::ptrdiff_t>(at),
                   records.begin() + static_cast<std::ptrdiff_t>(at + 3));
    return xyz;
}

// `bytes_per_pixel` has to fit the texture of `kind`: the caller passes 4 for the single-float
// depth and 8 for the kinds it decodes as half floats.
Result<std::vector<std::uint8_t>> read_fused_aov(const gpu::Device& device, const gpu::Queue& queue,
                                                 const trace::aov::AovFrames& aovs, AovKind kind,
                                                 const TileRect& tile, std::uint32_t bytes_per_pixel) {
    const gpu::resources::TrackedTexture* texture = aovs.get_texture(kind);
    if (texture == nullptr) return unexpected(Error::render("fused render AOV texture missing"));
    return read_texture(device, queue, *texture, tile.width, tile.height, bytes_per_pixel);
}

// Call this only for a view rendered with auxiliary outputs. Otherwise the AOV textures are 1 x 1
// and do not have the tile's size. All readbacks come first, so an error leaves `planes`
// untouched.
Result<void> read_fused_aovs(const gpu::Device& device, const gpu::Queue& queue, const FusedTileResources& resources,
                             const TileRect& tile, FusedPlanes& planes) {
    const std::uint64_t n = std::uint64_t{tile.width} * tile.height;
    QV_FUSED_TILE_MAKE(albedo, read_fused_aov(device, queue, resources.aovs, AovKind::Albedo, tile, 8));
    QV_FUSED_TILE_MAKE(depth, read_fused_aov(device, queue, resources.aovs, AovKind::Depth, tile, 4));
    QV_FUSED_TILE_MAKE(direct, read_fused_aov(device, queue, resources.aovs, AovKind::Direct, tile, 8));
    QV_FUSED_TILE_MAKE(indirect, read_fused_aov(device, queue, resources.aovs, AovKind::Indirect, tile, 8));
    QV_FUSED_TILE_MAKE(emission, read_fused_aov(device, queue, resources.aovs, AovKind::Emission, tile, 8));
    QV_FUSED_TILE_MAKE(normals, read_buffer(device, queue, resources.gbuffer_normals, n * 16));
    QV_FUSED_TILE_MAKE(positions, read_buffer(device, queue, resources.gbuffer_positions, n * 16));
    planes.albedo = decode_f16(albedo, 3);
    planes.depth = fused_floats_of(depth);
    planes.direct = decode_f16(direct, 3);
    // In a fused render the indirect texture carries the transmittance, and all four channels are
    // kept.
    planes.transmittance = decode_f16(indirect, 4);
    // The emission texture holds a record for each pixel instead of a colour: hit kind, sun
    // cosine, page-miss flag and self bias.
    const std::vector<float> hit = decode_f16(emission, 4);
    planes.hit_kind.reserve(n);
    planes.sun_cosine.reserve(n);
    planes.self_bias.reserve(n);
    // Channel 2 is the kernel's page-miss flag, not an output.
    for (std::size_t at = 0; at + 4 <= hit.size(); at += 4) {
        planes.hit_kind.push_back(fused_hit_kind(hit[at]));
        planes.sun_cosine.push_back(hit[at + 1]);
        planes.self_bias.push_back(hit[at + 3]);
    }
    // Both G-buffer planes are stored as four floats a pixel, of which the fourth is dropped.
    planes.normal = fused_xyz_of(fused_floats_of(normals));
    planes.position = fused_xyz_of(fused_floats_of(positions));
    return {};
}

}  // namespace

Result<void> check_fused_tile_budget(const foundation::memory::MemoryMetrics& metrics) {
    // Usage equal to the limit still passes.
    if (metrics.host_visible_bytes > metrics.limit_bytes)
        return unexpected(Error::budget("fused render exceeds the memory budget before rendering: host-visible " +
                                        std::to_string(metrics.host_visible_bytes) + " > limit " +
                                        std::to_string(metrics.limit_bytes)));
    return {};
}

// The steps depend on their order: the tile is checked before anything is written to the GPU, the
// pipelines are fetched before memory is taken for the tile, and the budget is tested before the
// first submission. `epoch` belongs to the caller and goes on counting from tile to tile.
Result<FusedTileOutput> render_fused_tile_with(const HybridPathTracer& tracer, const FusedViewResources& resources,
                                               const FusedRenderDesc& view, FusedPageServicing& servicing,
                                               points::splat::PagingPolicy policy, std::uint64_t& epoch,
                                               const TileRect& tile, repro::timing::OneShotTiming* timer) {
    QV_FUSED_TILE_MAKE(context, gpu::context::try_ctx());
    const gpu::Device& device = context->device();
    const gpu::Queue& queue = context->queue();
    const FrameUniforms uniforms = fused_tile_uniforms(resources.uniforms, tile, view.aovs);
    QV_TRY(check_fused_tile(tile, view.width, view.height));
    // The G-buffer rounds run before any frame writes its uniforms, so they depend on this upload.
    // The buffer is shared by the tiles of a view and may still hold the values of the previous
    // one.
    gpu::write_value(queue, resources.base_uniforms.buffer(), uniforms);
    QV_FUSED_TILE_MAKE(pipelines, fused_tile_pipelines(tracer));

    QV_FUSED_TILE_MAKE(own, create_fused_tile_resources(device, tile, view.aovs));
    QV_TRY(check_fused_tile_budget(foundation::memory::ResourceRegistry::global().get_metrics()));
    QV_FUSED_TILE_MAKE(groups, create_fused_tile_groups(device, tracer.layouts(), resources, own));

    FusedTileGpuSubmissions submissions(device, queue, pipelines, resources, own, groups, uniforms, servicing, timer);
    QV_FUSED_TILE_MAKE(counts, run_fused_tile_passes(submissions, policy, view.frames, epoch));

    // Waits until all submitted frames are done, so that nothing released below is still in use by
    // the GPU.
    gpu::poll(device, gpu::PollMode::UntilIdle);
    // The groups refer to the reservoir buffers and have to go before those can be freed.
    // `submissions` still refers to this vector, so it must not be asked to submit anything from
    // here on.
    groups.clear();
    // Dropped ahead of the readbacks to lower the memory peak. At the 80 bytes a pixel read below,
    // a 512 x 512 tile gives back 20 MiB for each of the two.
    own.current_reservoirs.reset();
    own.output_reservoirs.reset();

    const std::size_t n = std::size_t{tile.width} * tile.height;
    FusedTileOutput out;
    out.frames = counts.frames;
    out.restarts = counts.restarts;
    out.stale_frames = counts.stale_frames;
    // Without auxiliary outputs the visibility plane is left empty and the valid count keeps its
    // default.
    if (view.aovs) {
        QV_FUSED_TILE_MAKE(bytes, read_buffer(device, queue, own.previous_reservoirs, std::uint64_t{n} * 80));
        QV_FUSED_TILE_MAKE(reservoirs, fused_reservoir_results(bytes, n));
        out.planes.reservoir_visibility = std::move(reservoirs.visibility);
        out.reservoir_valid_count = reservoirs.valid_count;
    }
    QV_FUSED_TILE_MAKE(statistics, read_buffer(device, queue, own.statistics, std::uint64_t{n} * 48));
    QV_FUSED_TILE_MAKE(max_m2, fused_statistics_max_m2(statistics, n));
    out.max_m2 = max_m2;
    QV_FUSED_TILE_MAKE(accumulation, read_buffer(device, queue, own.accumulation, std::uint64_t{n} * 16));
    QV_FUSED_TILE_MAKE(radiance, fused_accumulated_radiance(accumulation, n));
    out.planes.radiance = std::move(radiance);
    // 8 bytes a pixel, for the four half floats of the RGBA16Float texture.
    QV_FUSED_TILE_MAKE(texels, read_texture(device, queue, own.output, tile.width, tile.height, 8));
    out.planes.rgba = fused_display_rgba(texels);
    if (view.aovs) QV_TRY(read_fused_aovs(device, queue, own, tile, out.planes));
    return out;
}

}  // namespace qv::trace::hybrid::render_fused

namespace qv::trace::hybrid {

namespace {

// The fused state's own servicing: the first number of its report is the
// count of page requests the last submission recorded.
class FusedGpuPageServicing final : public render_fused::FusedPageServicing {
public:
    // Holds a reference only; the fused state must outlive this adapter.
    explicit FusedGpuPageServicing(trace::fused::FusedGpu& gpu) : gpu_(gpu) {}
    Result<std::uint64_t> service(std::uint64_t epoch) override {
        auto report = gpu_.service(epoch);
        if (!report) return unexpected(std::move(report.error()));
        return std::uint64_t{report->misses};
    }

private:
    trace::fused::FusedGpu& gpu_;
};

}  // namespace

Result<FusedTileOutput> HybridPathTracer::render_fused_tile(const FusedViewResources& resources,
                                                            const FusedRenderDesc& view, trace::fused::FusedGpu& fused,
                                                            std::uint64_t& epoch, const TileRect& tile,
                                                            repro::timing::OneShotTiming* timer) const {
    // A view without a scene has no paging policy of its own and runs as exact, so a miss would
    // restart the tile and not leave a stale frame.
    const points::splat::PagingPolicy policy = view.scene ? view.scene->params().paging_policy : points::splat::PagingPolicy::Exact;
    // Lives on the stack for this one call, which is long enough because the tile is finished and
    // read back before the call returns.
    FusedGpuPageServicing servicing(fused);
    return render_fused::render_fused_tile_with(*this, resources, view, servicing, policy, epoch, tile, timer);
}

}  // namespace qv::trace::hybrid

#undef QV_FUSED_TILE_MAKE
