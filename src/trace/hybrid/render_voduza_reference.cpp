/*
 * Renders a spectral reference image of a terrain by compute shader and reduces it on the CPU to
 * mean XYZ, linear RGB, a hit count and a convergence verdict. dispatch_voduza_spectral_reference
 * validates the request, builds buffers and bind groups, and submits the samples as small
 * dispatches of one pass that share the same two per-pixel buffers. reduce_voduza_readback then
 * works on the bytes read back, without touching the GPU, and refuses short, cut-off or non-finite
 * data before it computes anything. The helpers between them fill the uniform blocks from the
 * request.
 */
#include "trace/hybrid/render_voduza_reference.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/degradation.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "repro/certificate/capture.hpp"
#include "repro/timing/one_shot.hpp"
#include "trace/hybrid/earth_curvature.hpp"
#include "trace/hybrid/hybrid_scene.hpp"
#include "trace/hybrid/path_tracer.hpp"
#include "trace/hybrid/readbacks.hpp"
#include "trace/hybrid/terrain_statistics.hpp"

// Declares `name` as the value of a result, or returns its error.
#define QV_VODUZA_MAKE(name, expression)                                      \
    auto name##_made = (expression);                                          \
    if (!name##_made.ok()) return unexpected(std::move(name##_made).error()); \
    auto& name = *name##_made

namespace qv::trace::hybrid {

namespace {

// pi / 180 in single precision.
constexpr float kVoduzaDegreesToRadians = 0.017453292f;
// 584 bytes: the buffers whose size does not depend on the image, ending with the 64-byte scene
// dummy and the two 80-byte reservoirs. A change to one of those sizes has to be repeated here by
// hand.
constexpr std::uint64_t kVoduzaFixedBufferBytes = 128 + 80 + 32 + 96 + 24 + 64 + 80 + 80;
// Samples per pixel of one dispatch: well inside the 65535 loop turns an
// llvmpipe invocation may make, which four or five of a horizon view's
// samples reach.
constexpr std::uint32_t kVoduzaSamplesPerDispatch = 2;
// Reported as the consequence when the request leaves GPU timing off.
constexpr const char* kVoduzaTimingConsequence =
    "timestamp collection disabled for the repeated stochastic acceptance sweep";

// Needs a vector of nonzero length, as a zero one would give NaN. For voduza_frame_uniforms this
// means that origin and look_at must differ and that up must not be parallel to the view.
Float3 voduza_unit(const Float3& v) noexcept {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

// The argument order sets the sign: forward {0, 0, -1} crossed with up {0, 1, 0} gives right {1,
// 0, 0}, and the reverse order would give {-1, 0, 0}.
Float3 voduza_cross(const Float3& a, const Float3& b) noexcept {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

template <class T>
Result<gpu::resources::TrackedBuffer> voduza_buffer_with(const gpu::Device& device, const char* label, const T& value,
                                                    WGPUBufferUsage usage) {
    return gpu::resources::tracked_create_buffer_init(device,
                                                 {label, gpu::bytes_of(std::span<const T>(&value, 1)), usage});
}

// The index counts floats, not bytes; memcpy reads them without assuming that the byte vector is
// aligned for float.
float voduza_f32_at(const std::vector<std::uint8_t>& bytes, std::size_t index) noexcept {
    float value = 0.0f;
    std::memcpy(&value, bytes.data() + index * 4, 4);
    return value;
}

Unexpected<Error> voduza_non_finite() {
    return unexpected(Error::render("VODUZA spectral reference produced non-finite transport output"));
}

// Indices into the render's buffers, in creation order.
enum VoduzaBuffer : std::size_t {
    // Not the order of TerrainBuffer: lighting comes before hybrid here. The last enumerator is
    // the count, used to reserve the vector.
    kVoduzaBase, kVoduzaLighting, kVoduzaHybrid, kVoduzaTerrain, kVoduzaCurvature, kVoduzaSceneDummy, kVoduzaAccum,
    kVoduzaWelford, kVoduzaReservoirCurr, kVoduzaReservoirPrev, kVoduzaBufferCount
};

}  // namespace

// Checks the size first, then the device's loop limit, then that the values are finite; the sums
// after that rely on these checks having passed.
Result<VoduzaSpectralReferenceOutput> reduce_voduza_readback(const VoduzaSpectralReferenceDesc& desc,
                                                             const VoduzaReadback& readback) {
    const std::vector<std::uint8_t>& accum = readback.accum;
    const std::vector<std::uint8_t>& statistics = readback.statistics;
    const std::size_t pixels = std::size_t{desc.width} * desc.height;
    // Guards the memcpy and the float reads below; surplus bytes are ignored. The dispatch reads
    // 48 bytes per pixel of statistics, so TerrainStatistics must have that size.
    if (accum.size() < pixels * 16 || statistics.size() < pixels * sizeof(TerrainStatistics))
        return unexpected(Error::readback("VODUZA spectral reference readback returned too few bytes"));
    std::vector<TerrainStatistics> records(pixels);
    std::memcpy(records.data(), statistics.data(), pixels * sizeof(TerrainStatistics));
    // A pixel whose loops the device stopped holds fewer samples than asked
    // (and often a NaN from a cut-off flight); say why before anything else.
    for (const TerrainStatistics& record : records)
        if (record.trace_error != 0)
            return unexpected(Error::render(
                "VODUZA spectral reference was cut short by the device's loop limit per invocation; use fewer "
                "samples per pixel"));
    // Covers the hit count in the fourth channel as well as X, Y and Z; one bad float rejects the
    // whole image.
    for (std::size_t i = 0; i < pixels * 4; ++i)
        if (!std::isfinite(voduza_f32_at(accum, i))) return voduza_non_finite();
    for (const TerrainStatistics& record : records)
        if (!std::isfinite(record.x) || !std::isfinite(record.y)) return voduza_non_finite();

    VoduzaSpectralReferenceOutput out;
    out.mean_xyz.reserve(pixels * 3);
    out.linear_rgb.reserve(pixels * 3);
    // Needs an spp of at least 1.
    const float reciprocal = 1.0f / static_cast<float>(desc.spp);
    for (std::size_t i = 0; i < pixels; ++i) {
        // accum holds sums over the samples. The mean is sum / spp, so a sum of 6 at spp 4 gives
        // 1.5, while voduza_finalize_xyz_sum gets the raw sum together with spp; it must not be
        // handed the mean.
        const std::array<float, 3> sum{voduza_f32_at(accum, 4 * i), voduza_f32_at(accum, 4 * i + 1),
                                       voduza_f32_at(accum, 4 * i + 2)};
        for (const float s : sum) out.mean_xyz.push_back(s * reciprocal);
        const std::array<float, 3> rgb = voduza_finalize_xyz_sum(sum, desc.spp);
        out.linear_rgb.insert(out.linear_rgb.end(), rgb.begin(), rgb.end());
        // Hits are counted in a float, hence the rounding before the cast. The total counts
        // samples, not pixels: a pixel with 4 hits adds 4.
        const float hits = std::round(voduza_f32_at(accum, 4 * i + 3));
        if (hits > 0.0f) out.terrain_primary_hits += static_cast<std::uint64_t>(hits);
    }
    // With one sample, spp - 1 is 0 and there is no spread to estimate, so the variance keeps its
    // initial value.
    const bool estimated = desc.enabled && desc.spp >= 2;
    if (estimated) {
        // y / (spp * (spp - 1)) is the variance of the mean when y is a sum of squared deviations:
        // spp 4 and y = 0.6 give 0.6 / 12 = 0.05. The output keeps the largest value over the
        // pixels, so a single noisy pixel can decide convergence.
        const float scale = static_cast<float>(desc.spp) * static_cast<float>(desc.spp - 1);
        for (const TerrainStatistics& record : records) {
            const float variance = record.y / scale;
            if (!std::isnan(variance) && variance > out.variance) out.variance = variance;
        }
    }
    // Three outcomes: the threshold test when there is an estimate, false for an enabled render
    // with too few samples, true for a disabled one.
    out.converged = estimated ? out.variance <= desc.variance_threshold : !desc.enabled;
    out.seed = desc.seed;
    out.spp = desc.spp;
    out.gpu_resource_bytes = readback.gpu_resource_bytes;
    return out;
}

// Rotation and XOR are both reversible, so different seeds give different low words. Seed 1
// rotates to 0x00010000 and yields 0x85EACA6B; seed 0 still gives a nonzero word.
std::uint32_t voduza_seed_lo(std::uint32_t seed) noexcept { return std::rotl(seed, 16) ^ 0x85EBCA6Bu; }

// Fills the camera block for the whole image as a single tile, with full size equal to size and no
// pixel offset. The dispatch copies it for each later run and changes only frame_index.
FrameUniforms voduza_frame_uniforms(const VoduzaSpectralReferenceDesc& desc) noexcept {
    const Float3 forward = voduza_unit({desc.look_at[0] - desc.origin[0], desc.look_at[1] - desc.origin[1],
                                        desc.look_at[2] - desc.origin[2]});
    // desc.up is only a hint: right is built from it, then up is rebuilt from right and forward,
    // so the three axes are perpendicular even when the given up leans towards the view.
    const Float3 right = voduza_unit(voduza_cross(forward, desc.up));
    const Float3 up = voduza_unit(voduza_cross(right, forward));
    FrameUniforms u;
    u.width = desc.width;
    u.height = desc.height;
    u.frame_index = 0;
    // The field carries the request's enabled switch here, as 1 or 0.
    u.aov_flags = desc.enabled ? 1u : 0u;
    u.cam_origin = desc.origin;
    // Stored in radians: 45 degrees become about 0.7854.
    u.cam_fov_y = desc.fov_y * kVoduzaDegreesToRadians;
    u.cam_right = right;
    u.cam_aspect = static_cast<float>(desc.width) / static_cast<float>(desc.height);
    u.cam_up = up;
    u.cam_exposure = 1.0f;
    u.cam_forward = forward;
    u.seed_hi = desc.seed;
    u.seed_lo = voduza_seed_lo(desc.seed);
    u.camera_model = 0;
    u.full_width = desc.width;
    u.full_height = desc.height;
    u.pixel_offset_x = u.pixel_offset_y = 0;
    u.ortho_half_height = 1.0f;
    u.camera_flags = 0;
    u.sensor_rect = {0.0f, 0.0f, 1.0f, 1.0f};
    return u;
}

LightingUniforms voduza_lighting_uniforms(const VoduzaSpectralReferenceDesc& desc) noexcept {
    const float az = desc.sun_azimuth_deg * kVoduzaDegreesToRadians;
    const float el = desc.sun_elevation_deg * kVoduzaDegreesToRadians;
    LightingUniforms l;
    // A unit vector towards the sun with y up: azimuth 0 and elevation 0 give {1, 0, 0}, azimuth
    // 90 gives about {0, 0, 1}, and elevation 90 about {0, 1, 0}.
    l.light_dir = {std::cos(el) * std::cos(az), std::sin(el), std::cos(el) * std::sin(az)};
    l.lighting_type = 1;
    // The same value in three channels makes the sun colorless. Ambient color and HDRI intensity
    // are zero below, so this block adds no light besides the sun.
    l.light_color = {desc.sun_intensity, desc.sun_intensity, desc.sun_intensity};
    l.shadows_enabled = 1;
    l.ambient_color = {0.0f, 0.0f, 0.0f};
    l.shadow_intensity = 1.0f;
    l.hdri_intensity = 0.0f;
    l.hdri_rotation = 0.0f;
    l.specular_power = 0.0f;
    return l;
}

TerrainPtUniforms voduza_terrain_uniforms(const TerrainPtUniforms& scene_block,
                                          const VoduzaSpectralReferenceDesc& desc) noexcept {
    // Starts from the scene's own block so that its other fields survive, then overrides the slots
    // this render uses for its own settings.
    TerrainPtUniforms t = scene_block;
    // Ozone as a multiple of 300: an ozone_du of 330 becomes 1.1.
    t.h_params[3] = desc.ozone_du / 300.0f;
    t.albedo_pad[3] = desc.ground_albedo;
    t.mips[1] = kTerrainEnabled;
    // extra holds unsigned words, so the two floats go in by bit pattern: 1.0 is stored as
    // 0x3F800000, where a numeric cast would cut 0.8 down to 0. The first word is the sample
    // count, which the dispatch replaces with each run's share.
    t.extra = {desc.spp, 2u, std::bit_cast<std::uint32_t>(desc.turbidity), std::bit_cast<std::uint32_t>(desc.mie_g)};
    return t;
}

Result<void> check_voduza_budget(const foundation::memory::MemoryMetrics& metrics) {
    // Either figure over the limit fails; a figure equal to it passes.
    if (metrics.total_bytes > metrics.limit_bytes || metrics.host_visible_bytes > metrics.limit_bytes)
        return unexpected(Error::budget("VODUZA spectral reference exceeds memory budget: total=" +
                                        std::to_string(metrics.total_bytes) +
                                        " host_visible=" + std::to_string(metrics.host_visible_bytes) +
                                        " limit=" + std::to_string(metrics.limit_bytes)));
    return {};
}

std::uint64_t voduza_buffer_bytes(std::uint32_t width, std::uint32_t height) noexcept {
    // 64 bytes per pixel are the accumulator's 16 plus the statistics' 48. 640 x 480 gives 584 +
    // 19,660,800 = 19,661,384. Widening the width keeps the product out of 32-bit arithmetic.
    return kVoduzaFixedBufferBytes + 64 * std::uint64_t{width} * height;
}

Result<VoduzaReadback> dispatch_voduza_spectral_reference(const HybridPathTracer& tracer,
                                                          const VoduzaSpectralReferenceDesc& desc) {
    QV_TRY(validate_desc(desc));
    QV_VODUZA_MAKE(context, gpu::context::try_ctx());
    const gpu::Device& device = context->device();
    const gpu::Queue& queue = context->queue();

    // Environment intensity is 0 and turbidity a plain 1 here; the request's turbidity reaches the
    // shader through voduza_terrain_uniforms instead. The one ground albedo fills three channels.
    const TerrainSceneSettings settings{desc.spacing, desc.exaggeration, 0.0f, 1.0f,
                                        {desc.ground_albedo, desc.ground_albedo, desc.ground_albedo}};
    QV_VODUZA_MAKE(terrain, TerrainPtScene::create(device, queue, desc.heights, desc.dem_width, desc.dem_height,
                                                   settings, std::nullopt, std::nullopt));
    const FrameUniforms uniforms = voduza_frame_uniforms(desc);
    const LightingUniforms lighting = voduza_lighting_uniforms(desc);
    HybridUniforms hybrid_uniforms;
    hybrid_uniforms.traversal_mode = static_cast<std::uint32_t>(TraversalMode::TerrainOnly);
    const TerrainPtUniforms terrain_uniforms = voduza_terrain_uniforms(terrain.uniforms(desc.spp), desc);
    // The terrain buffer made below belongs to the first run, so it holds that run's samples and
    // not desc.spp; with spp 1 the minimum is 1.
    TerrainPtUniforms first_run_terrain = terrain_uniforms;
    first_run_terrain.extra[0] = std::min(kVoduzaSamplesPerDispatch, desc.spp);

    const std::uint64_t pixels = std::uint64_t{desc.width} * desc.height;
    std::vector<gpu::resources::TrackedBuffer> buffers;
    buffers.reserve(kVoduzaBufferCount);
    // Appends in call order, which has to match VoduzaBuffer.
    const auto keep = [&](Result<gpu::resources::TrackedBuffer> made) -> Result<void> {
        QV_TRY(made);
        buffers.push_back(std::move(*made));
        return {};
    };
    QV_TRY(keep(voduza_buffer_with(device, "voduza-spectral-reference-base-ubo", uniforms, WGPUBufferUsage_Uniform)));
    QV_TRY(keep(voduza_buffer_with(device, "voduza-spectral-reference-lighting-ubo", lighting,
                                   WGPUBufferUsage_Uniform)));
    QV_TRY(keep(voduza_buffer_with(device, "voduza-spectral-reference-hybrid-ubo", hybrid_uniforms,
                                   WGPUBufferUsage_Uniform)));
    QV_TRY(keep(voduza_buffer_with(device, "voduza-spectral-reference-terrain-ubo", first_run_terrain,
                                   WGPUBufferUsage_Uniform)));
    // The accumulation layout has a slot for a curvature block, so one is bound although this
    // reference uses a flat earth without refraction.
    QV_VODUZA_MAKE(curvature, EarthCurvatureUniforms::create(geo::spheroid::EarthModel{geo::spheroid::EarthModel::Flat{}},
                                                           geo::spheroid::RefractionModel{
                                                               geo::spheroid::RefractionModel::NoRefraction{}},
                                                           0.0, 0.0, 0.0));
    QV_TRY(keep(voduza_buffer_with(device, "voduza-spectral-reference-earth-curvature-ubo", curvature,
                                   WGPUBufferUsage_Uniform)));
    // Fills binding 0 of the scene layout, which this pass shares with the terrain render.
    QV_TRY(keep(gpu::resources::tracked_create_buffer(device, {"voduza-spectral-reference-scene-dummy", 64,
                                                          WGPUBufferUsage_Storage})));
    // Neither this buffer nor the next gets initial data: WebGPU starts them at zero, and the runs
    // build on each other's contents.
    QV_TRY(keep(gpu::resources::tracked_create_buffer(device, {"voduza-spectral-reference-accum", pixels * 16,
                                                          WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc})));
    QV_TRY(keep(gpu::resources::tracked_create_buffer(device, {"voduza-spectral-reference-welford", pixels * 48,
                                                          WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc})));
    // One 80-byte record instead of one per pixel; it and the next buffer fill the reservoir slots
    // 5 and 7 of the accumulation layout.
    QV_TRY(keep(gpu::resources::tracked_create_buffer(device, {"voduza-spectral-reference-reservoir-curr-dummy", 80,
                                                          WGPUBufferUsage_Storage})));
    QV_TRY(keep(gpu::resources::tracked_create_buffer(device, {"voduza-spectral-reference-reservoir-prev-dummy", 80,
                                                          WGPUBufferUsage_Storage})));
    // The samples in runs of kVoduzaSamplesPerDispatch, one dispatch each:
    // a device that ends every loop of an invocation after so many turns
    // (llvmpipe, at 65535) then still renders any sample count. Each run has
    // its own frame block (frame_index: the samples before it) and terrain
    // block (extra.x: its samples); the first run's are the buffers above.
    std::vector<gpu::resources::TrackedBuffer> run_blocks;
    // Rounds up: spp 5 gives (5 + 1) / 2 = 3 runs, with frame_index 0, 2 and 4 and with 2, 2 and 1
    // samples.
    const std::uint32_t runs = (desc.spp + kVoduzaSamplesPerDispatch - 1) / kVoduzaSamplesPerDispatch;
    for (std::uint32_t run = 1; run < runs; ++run) {
        FrameUniforms run_uniforms = uniforms;
        run_uniforms.frame_index = run * kVoduzaSamplesPerDispatch;
        TerrainPtUniforms run_terrain = terrain_uniforms;
        run_terrain.extra[0] = std::min(kVoduzaSamplesPerDispatch, desc.spp - run_uniforms.frame_index);
        QV_VODUZA_MAKE(frame_block, voduza_buffer_with(device, "voduza-spectral-reference-base-ubo", run_uniforms,
                                                       WGPUBufferUsage_Uniform));
        QV_VODUZA_MAKE(terrain_block, voduza_buffer_with(device, "voduza-spectral-reference-terrain-ubo", run_terrain,
                                                         WGPUBufferUsage_Uniform));
        // Pairs in a flat vector: run r has its frame block at 2 * (r - 1) and its terrain block
        // right after, so run 2 uses entries 2 and 3. Run 0 has its blocks in buffers instead.
        run_blocks.push_back(std::move(frame_block));
        run_blocks.push_back(std::move(terrain_block));
    }
    // Comes after the run blocks, so that they count too, and before the first bind group or
    // dispatch.
    QV_TRY(check_voduza_budget(foundation::memory::ResourceRegistry::global().get_metrics()));

    QV_VODUZA_MAKE(pipeline, tracer.voduza_spectral_reference_pipeline().usable());
    // Opened before the first bind group, so that validation errors from there to the submission
    // come out at scope.close().
    gpu::ValidationScope scope(device);
    const auto& b = buffers;
    // No mesh takes part, but the scene layout still has mesh slots; a default-constructed scene
    // supplies their entries.
    const HybridScene empty_scene;
    QV_VODUZA_MAKE(mesh_entries, empty_scene.get_mesh_bind_entries());
    std::vector<WGPUBindGroupEntry> scene_entries{gpu::buffer_entry(0, b[kVoduzaSceneDummy].buffer()),
                                                  gpu::buffer_entry(1, b[kVoduzaHybrid].buffer())};
    for (std::size_t k = 0; k < mesh_entries.size(); ++k) {
        WGPUBindGroupEntry entry = mesh_entries[k];
        entry.binding = static_cast<std::uint32_t>(k + 2);
        scene_entries.push_back(entry);
    }
    QV_VODUZA_MAKE(group1,
                   gpu::create_bind_group(device, "voduza-spectral-reference-bg1", tracer.layouts().scene, scene_entries));
    const gpu::TextureView height_view = gpu::whole_view(terrain.pyramid().height_texture().texture());
    const gpu::TextureView minmax_view = gpu::whole_view(terrain.pyramid().minmax_texture().texture());
    const gpu::TextureView env_view = gpu::whole_view(terrain.env_texture().texture());
    const gpu::TextureView albedo_view = gpu::whole_view(terrain.albedo_texture().texture());
    std::vector<gpu::BindGroup> frame_groups, accum_groups;
    for (std::uint32_t run = 0; run < runs; ++run) {
        // These references hold because run_blocks has stopped growing.
        const gpu::Buffer& frame_block = run == 0 ? b[kVoduzaBase].buffer() : run_blocks[2 * (run - 1)].buffer();
        const gpu::Buffer& terrain_block =
            run == 0 ? b[kVoduzaTerrain].buffer() : run_blocks[2 * (run - 1) + 1].buffer();
        QV_VODUZA_MAKE(group0, gpu::create_bind_group(device, "voduza-spectral-reference-bg0", tracer.layouts().uniforms,
                                                      {gpu::buffer_entry(0, frame_block),
                                                       gpu::buffer_entry(1, b[kVoduzaLighting].buffer())}));
        // From run to run only the terrain block differs in this group. The accumulator and the
        // statistics stay the same buffers, which is how the samples of separate dispatches end up
        // in one image.
        QV_VODUZA_MAKE(group2, gpu::create_bind_group(
                                   device, "voduza-spectral-reference-bg2", tracer.layouts().accum,
                                   {gpu::buffer_entry(0, b[kVoduzaAccum].buffer()), gpu::view_entry(1, height_view),
                                    gpu::view_entry(2, minmax_view), gpu::buffer_entry(3, terrain_block),
                                    gpu::buffer_entry(4, b[kVoduzaWelford].buffer()),
                                    gpu::buffer_entry(5, b[kVoduzaReservoirCurr].buffer()), gpu::view_entry(6, env_view),
                                    gpu::buffer_entry(7, b[kVoduzaReservoirPrev].buffer()),
                                    gpu::buffer_entry(10, b[kVoduzaCurvature].buffer()),
                                    gpu::view_entry(16, albedo_view)}));
        frame_groups.push_back(std::move(group0));
        accum_groups.push_back(std::move(group2));
    }

    gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "voduza-spectral-reference-encoder");
    std::optional<repro::timing::OneShotTiming> timing;
    std::optional<repro::timing::TimingScope> timed;
    if (desc.gpu_timing) {
        timing.emplace(repro::timing::OneShotTiming::for_device(device, queue));
        timed = timing->begin(encoder, kVoduzaPassLabel);
    }
    {
        // Each dispatch is its own usage scope: a run reads what the one
        // before it wrote.
        gpu::ComputePass compute = gpu::begin_compute_pass(encoder, "voduza-spectral-reference-pass");
        gpu::resources::shader_registry::record_shader_use("hybrid-pt-kernel");
        compute.set_pipeline(*pipeline);
        // Set once, as a bind group stays in force across dispatches; only groups 0 and 2 change
        // with the run.
        compute.set_bind_group(1, group1);
        for (std::uint32_t run = 0; run < runs; ++run) {
            compute.set_bind_group(0, frame_groups[run]);
            compute.set_bind_group(2, accum_groups[run]);
            // Rounded up to whole groups of 8: a width of 641 gives 81 groups, so edge invocations
            // can lie outside the image.
            compute.dispatch((desc.width + 7) / 8, (desc.height + 7) / 8, 1);
        }
    }
    // Recorded after the block above has closed the pass; the runs are timed together as one pass.
    if (timing) timing->end(encoder, std::move(timed), 1);
    // Wrapped in a lambda so that QV_TRY leaves only the lambda on failure; the error waits in
    // submitted until the validation scope has been closed.
    Result<gpu::SubmissionIndex> submitted = [&]() -> Result<gpu::SubmissionIndex> {
        if (timing) return timing->submit(queue, std::move(encoder));
        auto commands = gpu::finish_commands(device, encoder);
        QV_TRY(commands);
        return gpu::submit(queue, {&*commands});
    }();
    // Waits for this submission to finish; a failed one has no index to wait for.
    if (submitted.ok()) gpu::poll_until(device, *submitted);
    QV_VODUZA_MAKE(verdict, scope.close());
    // Returned ahead of submitted's own error, because the validation text can say why the
    // submission failed.
    if (verdict)
        return unexpected(Error::render("VODUZA spectral reference dispatch failed GPU validation: " + *verdict));
    QV_TRY(submitted);

    if (timing) {
        // Consumes the timer. If it reports false, the pass is still entered in the certificate,
        // with 0.0.
        if (!std::move(*timing).record_into_certificate()) repro::certificate::record_pass(kVoduzaPassLabel, 0.0, 1);
    } else {
        // An untimed render is noted as a degradation, and its pass is still entered.
        record_degradation("timing_unavailable", kVoduzaPassLabel, kVoduzaTimingConsequence);
        repro::certificate::record_pass(kVoduzaPassLabel, 0.0, 1);
    }

    // The sizes here and in the next read must match what reduce_voduza_readback expects: 16 and
    // 48 bytes per pixel.
    QV_VODUZA_MAKE(accum, voduza_reference::read_buffer(device, queue, b[kVoduzaAccum], pixels * 16));
    QV_VODUZA_MAKE(statistics, voduza_reference::read_buffer(device, queue, b[kVoduzaWelford], pixels * 48));
    const auto env = terrain.env_texture_size();
    // The byte figure is worked out from sizes, not taken from the registry: 16 per environment
    // texel, then the height pyramid, the albedo texture and the buffers by formula.
    return VoduzaReadback{std::move(accum), std::move(statistics),
                          std::uint64_t{env.first} * env.second * 16 + terrain.pyramid().gpu_bytes() +
                              terrain.albedo_bytes() + voduza_buffer_bytes(desc.width, desc.height)};
}

Result<VoduzaSpectralReferenceOutput> HybridPathTracer::render_voduza_spectral_reference(
    const VoduzaSpectralReferenceDesc& desc) const {
    // The request is validated inside the dispatch, so the reduction works with one that has
    // passed.
    QV_VODUZA_MAKE(readback, dispatch_voduza_spectral_reference(*this, desc));
    return reduce_voduza_readback(desc, readback);
}

}  // namespace qv::trace::hybrid

#undef QV_VODUZA_MAKE
