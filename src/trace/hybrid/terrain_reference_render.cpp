/*
 * Renders frames on the GPU until the image has settled, then reads everything back, checks it and
 * packs it into the output struct. The public entry point builds the setup, and
 * finish_terrain_render then submits one command buffer per frame and, at intervals, reads the
 * per-pixel statistics that decide when to stop. The optional atmosphere pass runs once, after the
 * last frame and before any image is read. The setup is the shared state: its buffers carry the
 * accumulation and reservoirs from frame to frame, so frames run in index order from 0. Every
 * failure leaves through a Result, without a partial output.
 */
#include "trace/hybrid/terrain_reference_render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "foundation/core/interruption.hpp"
#include "foundation/memory/registry.hpp"
#include "foundation/util/half_float.hpp"
#include "foundation/util/progress_log.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "repro/certificate/capture.hpp"
#include "trace/hybrid/half_blocks.hpp"
#include "trace/hybrid/readbacks.hpp"
#include "trace/hybrid/render_terrain.hpp"
#include "trace/hybrid/terrain_runtime_contract.hpp"
#include "trace/hybrid/terrain_statistics.hpp"
#include "trace/hybrid/voduza_post_pass.hpp"

// Declares `name` as the value of a result, or returns its error.
#define QV_TERRAIN_FRAMES_MAKE(name, expression)                              \
    auto name##_made = (expression);                                          \
    if (!name##_made.ok()) return unexpected(std::move(name##_made).error()); \
    auto& name = *name##_made

namespace qv::trace::hybrid {

namespace {

// Reading statistics costs a GPU-to-CPU copy, so it is done at multiples of this count and at the
// frame limit. Convergence is therefore noticed only at those frames: with min_frames 40 and a
// larger limit, the earliest stop is frame 64.
constexpr std::uint32_t kStatisticsInterval = 32;
constexpr std::size_t kReservoirRecordBytes = 80;
// Four 4-byte fields start here, at 64, 68, 72 and 76, and so end exactly at the 80-byte record
// size. Both constants have to follow the shader's record layout.
constexpr std::size_t kReservoirWSumOffset = 64;

// The pointers do not own the pipelines, so whatever provides them must outlive the frame loop.
struct TerrainFramePipelines {
    const gpu::ComputePipeline* terrain = nullptr;
    const gpu::ComputePipeline* restir_temporal = nullptr;
    const gpu::ComputePipeline* restir_spatial = nullptr;
    const gpu::ComputePipeline* publish = nullptr;
};

// Resolves all four pipelines before the loop starts, so an unusable one returns its error before
// any frame is submitted.
Result<TerrainFramePipelines> terrain_frame_pipelines(const HybridPathTracer& tracer) {
    TerrainFramePipelines pipelines;
    QV_TERRAIN_FRAMES_MAKE(terrain, tracer.terrain_pipeline().usable());
    QV_TERRAIN_FRAMES_MAKE(temporal, tracer.restir_temporal_pipeline().usable());
    QV_TERRAIN_FRAMES_MAKE(spatial, tracer.restir_spatial_pipeline().usable());
    QV_TERRAIN_FRAMES_MAKE(publish, tracer.terrain_publish_pipeline().usable());
    pipelines.terrain = terrain;
    pipelines.restir_temporal = temporal;
    pipelines.restir_spatial = spatial;
    pipelines.publish = publish;
    return pipelines;
}

// One of a frame's four passes, inside a timing scope on frame 0 only.
struct TerrainFramePass {
    const char* scope;
    const char* pass;
    const char* shader;
    const gpu::ComputePipeline* pipeline;
    // Entry g fills bind group slot g. Entries from group_count on are filler and are not bound.
    std::array<TerrainGroup, 4> groups;
    std::size_t group_count;
    // Held by reference, so a step must not outlive the setup whose dispatch size it names.
    const std::array<std::uint32_t, 3>& dispatch;
};

// Records one pass into an encoder that the caller owns and later submits. A null timing pointer
// skips both scope calls and leaves the pass itself unchanged.
void encode_terrain_pass(const gpu::CommandEncoder& encoder, const TerrainRenderSetup& setup,
                         const TerrainFramePass& step, repro::timing::OneShotTiming* timing) {
    std::optional<repro::timing::TimingScope> scope;
    if (timing) scope = timing->begin(encoder, step.scope);
    {
        // The braces end the pass object's life before timing->end uses the same encoder. WebGPU
        // does not accept other commands on an encoder while a pass on it is open.
        gpu::ComputePass compute = gpu::begin_compute_pass(encoder, step.pass);
        gpu::resources::shader_registry::record_shader_use(step.shader);
        compute.set_pipeline(*step.pipeline);
        for (std::size_t g = 0; g < step.group_count; ++g)
            compute.set_bind_group(static_cast<std::uint32_t>(g), setup.groups[step.groups[g]]);
        compute.dispatch(step.dispatch[0], step.dispatch[1], step.dispatch[2]);
    }
    if (timing) timing->end(encoder, std::move(scope), 1);
}

// Writes the frame's uniforms, records the four passes into one encoder and submits it without
// waiting; the caller does the waiting. The uniform write precedes the submit, and queue order
// makes it visible to these passes.
Result<void> run_terrain_frame(const gpu::Device& device, const gpu::Queue& queue, TerrainRenderSetup& setup,
                               const TerrainFramePipelines& pipelines, std::uint32_t frame) {
    FrameUniforms uniforms = setup.uniforms;
    uniforms.frame_index = frame;
    // All AOV flags are set for frame 0 and cleared for later frames, which therefore request no
    // AOV output.
    uniforms.aov_flags = frame == 0 ? 255u : 0u;
    gpu::write_value(queue, setup.buffers[kBaseUbo].buffer(), uniforms);
    // The runtime contract is later given setup.uniforms, so the copy must follow what was last
    // uploaded. After 64 frames it holds frame_index 63 and aov_flags 0.
    setup.uniforms = uniforms;

    gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "hybrid-pt-terrain-frame");
    repro::timing::OneShotTiming* timing = frame == 0 && setup.timing ? &*setup.timing : nullptr;
    // The order is the data flow: new samples, temporal reuse, spatial reuse, then publishing. The
    // two reuse passes bind three groups, so their fourth entry is filler, and the temporal pass
    // puts kGroupEmpty in slot 1 so that its own group stays in slot 2.
    const TerrainFramePass steps[] = {
        {"hybrid_pt.terrain", "hybrid-pt-terrain-cpass", "hybrid-pt-kernel", pipelines.terrain,
         {kGroup0, kGroup1, kGroup2, kGroup3}, 4, setup.pixel_dispatch},
        {"hybrid_pt.restir_temporal", "hybrid-pt-restir-temporal-cpass", "hybrid-pt-restir-temporal",
         pipelines.restir_temporal, {kGroup0, kGroupEmpty, kGroupRestirTemporal, kGroup0}, 3, setup.restir_dispatch},
        {"hybrid_pt.restir_spatial", "hybrid-pt-restir-spatial-cpass", "hybrid-pt-restir-spatial",
         pipelines.restir_spatial, {kGroup0, kGroupRestirSpatialScene, kGroupRestirSpatialReuse, kGroup0}, 3,
         setup.restir_dispatch},
        {"hybrid_pt.terrain_publish", "hybrid-pt-terrain-publish-cpass", "hybrid-pt-kernel", pipelines.publish,
         {kGroup0, kGroup1, kGroup2, kGroup3}, 4, setup.pixel_dispatch},
    };
    for (const TerrainFramePass& step : steps) encode_terrain_pass(encoder, setup, step, timing);
    // The timed frame hands its encoder over to the timing object, which submits it. Returning
    // here keeps the moved-from encoder away from the ordinary submit below.
    if (timing) {
        QV_TRY(timing->submit(queue, std::move(encoder)));
        return {};
    }
    QV_TERRAIN_FRAMES_MAKE(commands, gpu::finish_commands(device, encoder));
    gpu::submit(queue, {&commands});
    return {};
}

// The largest estimator variance over the records, NaN skipped, from 0.
Result<float> largest_estimator_variance(std::span<const TerrainStatistics> records, std::uint32_t frames) {
    float largest = 0.0f;
    for (const TerrainStatistics& record : records) {
        // The statistic is turned into a variance with the number of frames accumulated so far, so
        // the count must match the moment the buffer was read.
        QV_TERRAIN_FRAMES_MAKE(v, estimator_variance(record.y, frames));
        if (!std::isnan(v)) largest = std::max(largest, v);
    }
    return largest;
}

// Statistics bytes copied into 4-byte aligned storage before parsing.
std::vector<std::uint32_t> aligned_words(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint32_t> words(bytes.size() / 4);
    // An empty vector may return a null data pointer, which memcpy must not receive even for zero
    // bytes. A trailing part shorter than 4 bytes is dropped: 10 bytes give 2 words.
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Views the words as bytes again while keeping their 4-byte alignment. The span borrows the
// vector, so callers keep it in a named local while the view is in use.
std::span<const std::uint8_t> word_bytes(const std::vector<std::uint32_t>& words) {
    return {reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * 4};
}

// The range of m covers valid reservoirs only, and both ends stay 0 when there are none.
struct ReservoirScan {
    std::uint64_t valid = 0;
    std::uint32_t m_min = 0;
    std::uint32_t m_max = 0;
};

// Walks whole 80-byte records and ignores a shorter tail: 200 bytes give records at 0 and 80, and
// the last 40 bytes are not read.
Result<ReservoirScan> scan_reservoirs(std::span<const std::uint8_t> bytes) {
    ReservoirScan scan;
    for (std::size_t at = 0; at + kReservoirRecordBytes <= bytes.size(); at += kReservoirRecordBytes) {
        float w_sum = 0.0f;
        std::uint32_t m = 0;
        float weight = 0.0f;
        float target_pdf = 0.0f;
        // The bytes carry no alignment guarantee for float, so the fields are copied out rather
        // than read through a cast pointer.
        std::memcpy(&w_sum, bytes.data() + at + kReservoirWSumOffset, 4);
        std::memcpy(&m, bytes.data() + at + kReservoirWSumOffset + 4, 4);
        std::memcpy(&weight, bytes.data() + at + kReservoirWSumOffset + 8, 4);
        std::memcpy(&target_pdf, bytes.data() + at + kReservoirWSumOffset + 12, 4);
        // This test comes before the validity test, so a non-finite value fails the render even in
        // a record that would not be counted.
        if (!std::isfinite(w_sum) || !std::isfinite(weight) || !std::isfinite(target_pdf))
            return unexpected(Error::render("terrain PT reservoir bookkeeping produced non-finite values"));
        if (!(target_pdf > 0.0f && weight > 0.0f && m != 0)) continue;
        // The first valid record sets both ends of the range. Taking the minimum against the
        // initial 0 would otherwise hold m_min at 0.
        scan.m_min = scan.valid == 0 ? m : std::min(scan.m_min, m);
        scan.m_max = scan.valid == 0 ? m : std::max(scan.m_max, m);
        ++scan.valid;
    }
    return scan;
}

// Adding 0.5 before truncation rounds to the nearest byte: 0.5 becomes 127.5, then 128. An input
// of 1 reaches 255.5, which the second clamp brings back to 255. NaN is handled first because it
// passes through clamp, and converting it to an integer is undefined.
std::uint8_t unit_to_byte(float v) {
    if (std::isnan(v)) return 0;
    const float scaled = std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f;
    return static_cast<std::uint8_t>(std::trunc(std::clamp(scaled, 0.0f, 255.0f)));
}

std::vector<float> floats_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<float> values(bytes.size() / 4);
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

// If the limit is below 2 frames, no statistics are read and the variance in this message prints
// as "inf".
std::string terrain_not_converged(float variance, std::uint32_t frames, float threshold) {
    return "terrain PT did not converge: estimated variance of the mean frame luminance " +
           terrain_exponent_text(variance, 3) + " after " + std::to_string(frames) + " frames (threshold " +
           terrain_exponent_text(threshold, 1) + "); raise max_frames or simplify the scene — refusing to return a " +
           "fake reference";
}

// Measured times are preferred, and a successful recording returns at once so that no pass is
// listed twice. Otherwise the passes are entered with a duration of 0: the G-buffer once, the four
// frame passes with the frame count.
void record_terrain_passes(TerrainRenderSetup& setup, std::uint32_t frames) {
    if (setup.timing && std::move(*setup.timing).record_into_certificate()) return;
    repro::certificate::record_pass("hybrid_pt.terrain_gbuffer", 0.0, 1);
    for (const char* label : {"hybrid_pt.terrain", "hybrid_pt.restir_temporal", "hybrid_pt.restir_spatial",
                              "hybrid_pt.terrain_publish"})
        repro::certificate::record_pass(label, 0.0, frames);
}

// Runs the frame loop and then everything that depends on its result. It changes the setup: the
// uniforms advance with each frame and the timing is consumed at the end. peak_before_render must
// have been sampled before the setup made its allocations.
Result<TerrainReferenceOutput> finish_terrain_render(const HybridPathTracer& tracer, const TerrainReferenceDesc& desc,
                                                     TerrainRenderSetup& setup, std::uint64_t peak_before_render) {
    QV_TERRAIN_FRAMES_MAKE(context, gpu::context::try_ctx());
    const gpu::Device& device = context->device();
    const gpu::Queue& queue = context->queue();
    QV_TERRAIN_FRAMES_MAKE(pipelines, terrain_frame_pipelines(tracer));
    // Widening one factor first makes the product 64-bit, as the byte sizes derived from it need.
    const std::uint64_t pixels = std::uint64_t{desc.width} * desc.height;

    std::uint32_t frames = 0;
    // Infinity means that no statistics have been read yet, and the progress line leaves the
    // variance out while it is so.
    float last_variance = std::numeric_limits<float>::infinity();
    bool converged = false;
    foundation::util::ProgressLog progress("quarvex::path_tracing::terrain_reference");
    // The count is passed as the frame index before it is raised, so inside the rest of the body
    // it is the number of finished frames. A limit of 0 skips the loop and ends in the convergence
    // error.
    while (frames < desc.max_frames) {
        QV_TRY(run_terrain_frame(device, queue, setup, pipelines, frames));
        ++frames;
        // Each frame is waited for: the queue then never holds more than one,
        // so a stop asked for between frames waits for one frame's work, not
        // for every frame submitted since the last statistics read.
        gpu::poll(device, gpu::PollMode::UntilIdle);
        if (interrupt_requested())
            return unexpected(interrupted_error("the terrain reference render after " + std::to_string(frames) +
                                                " of at most " + std::to_string(desc.max_frames) + " frames"));
        // The variance shown comes from the last statistics read, not from this frame: the line
        // for frame 64 still shows the figure of frame 32.
        progress.report([&] {
            std::string line = "terrain reference render: " + std::to_string(frames) + " of at most " +
                               std::to_string(desc.max_frames) + " frames";
            if (std::isfinite(last_variance))
                line += ", variance " + terrain_exponent_text(last_variance, 3) + " (threshold " +
                        terrain_exponent_text(desc.variance_threshold, 1) + ")";
            return line;
        });
        // A variance needs at least two samples, hence the lower bound. The frame limit is also a
        // check point, so a limit of 50 is tested at 32 and at 50 and the final frames still
        // count.
        if (frames < 2 || (frames % kStatisticsInterval != 0 && frames != desc.max_frames)) continue;
        gpu::poll(device, gpu::PollMode::UntilIdle);
        QV_TERRAIN_FRAMES_MAKE(bytes, render_terrain::read_buffer(device, queue, setup.buffers[kWelford], pixels * 48));
        const std::vector<std::uint32_t> words = aligned_words(bytes);
        QV_TERRAIN_FRAMES_MAKE(records, parse_terrain_statistics(word_bytes(words)));
        QV_TERRAIN_FRAMES_MAKE(v, largest_estimator_variance(records, frames));
        last_variance = v;
        // The minimum guards against an early estimate that is low by chance. The comparison is
        // strict, so a variance equal to the threshold keeps rendering.
        if (frames >= desc.min_frames && v < desc.variance_threshold) {
            converged = true;
            break;
        }
    }
    gpu::poll(device, gpu::PollMode::UntilIdle);
    if (!converged)
        return unexpected(Error::render(terrain_not_converged(last_variance, frames, desc.variance_threshold)));

    // Stays empty without an atmosphere, and the later steps test it to decide whether the pass
    // ran. It is created ahead of the budget check, so memory it has registered by then is
    // included, and a render over budget stops before the pass is encoded.
    std::optional<VoduzaPostPass> post;
    if (desc.atmosphere) {
        const gpu::TextureView output_view = gpu::whole_view(setup.out_tex.texture());
        const VoduzaPostInputs inputs{device,
                                      queue,
                                      desc.width,
                                      desc.height,
                                      desc,
                                      terrain_camera_basis(desc),
                                      clamp_to_half_range(desc.exposure),
                                      setup.lighting.light_dir,
                                      clamp_to_half_range(desc.sun_intensity),
                                      setup.buffers[kAccum],
                                      output_view};
        QV_TERRAIN_FRAMES_MAKE(made, VoduzaPostPass::create(inputs));
        post.emplace(std::move(made));
    }
    QV_TRY(check_terrain_post_budget(foundation::memory::ResourceRegistry::global().get_metrics()));
    std::optional<repro::timing::OneShotTiming> post_timing;
    if (post) {
        const gpu::resources::TrackedTexture* depth = setup.aovs.get_texture(trace::aov::AovKind::Depth);
        const gpu::resources::TrackedTexture* visibility = setup.aovs.get_texture(trace::aov::AovKind::Visibility);
        if (depth == nullptr || visibility == nullptr) return unexpected(Error::render("terrain PT AOV texture missing"));
        post_timing.emplace(repro::timing::OneShotTiming::for_current_device());
        gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "hybrid-pt-voduza-post-encoder");
        auto scope = post_timing->begin(encoder, "hybrid_pt.voduza_aerial");
        // The frame count goes along because the accumulation buffer holds a sum over frames, not
        // a mean.
        post->encode(encoder, queue, *depth, *visibility, frames);
        post_timing->end(encoder, std::move(scope), 1);
        QV_TRY(post_timing->submit(queue, std::move(encoder)));
        gpu::poll(device, gpu::PollMode::UntilIdle);
    }

    QV_TERRAIN_FRAMES_MAKE(reservoir_bytes, render_terrain::read_buffer(device, queue, setup.buffers[kReservoirsPrevious],
                                                                        pixels * kReservoirRecordBytes));
    QV_TERRAIN_FRAMES_MAKE(scan, scan_reservoirs(reservoir_bytes));
    // Having no valid reservoir is an error only where the scene could produce one. With the sun
    // below the horizon or on black ground, zero is the correct count.
    if (terrain_positive_targets_possible(desc) && scan.valid == 0)
        return unexpected(Error::render("terrain PT ReSTIR reuse chain produced no valid reservoirs for a sun-lit "
                                        "scene — temporal/spatial reuse is broken"));

    // Eight bytes per pixel are four half floats; the accumulation read next has 16, four full
    // floats.
    QV_TERRAIN_FRAMES_MAKE(output_bytes, render_terrain::read_texture_pixels(device, queue, setup.out_tex, desc.width,
                                                                             desc.height, 8));
    QV_TERRAIN_FRAMES_MAKE(accum_bytes, render_terrain::read_buffer(device, queue, setup.buffers[kAccum], pixels * 16));
    // Read again because the copy used in the loop is out of scope. No frame has run since, so
    // frames is still the matching count.
    QV_TERRAIN_FRAMES_MAKE(stat_bytes, render_terrain::read_buffer(device, queue, setup.buffers[kWelford], pixels * 48));
    const std::vector<std::uint32_t> stat_words = aligned_words(stat_bytes);
    QV_TERRAIN_FRAMES_MAKE(records, parse_terrain_statistics(word_bytes(stat_words)));
    // Interleaved as x, y for each pixel, the form in which the contract check receives them.
    std::vector<float> moments;
    moments.reserve(records.size() * 2);
    for (const TerrainStatistics& record : records) {
        moments.push_back(record.x);
        moments.push_back(record.y);
    }

    TerrainReferenceOutput out;
    out.luminance_variance.reserve(records.size());
    for (const TerrainStatistics& record : records) {
        QV_TERRAIN_FRAMES_MAKE(v, estimator_variance(record.y, frames));
        out.luminance_variance.push_back(v);
        // The totals are 64-bit because per-pixel counts summed over a large image can exceed 32
        // bits.
        for (std::size_t lane = 0; lane < 4; ++lane) {
            out.primary[lane] += record.primary[lane];
            out.shadow[lane] += record.shadow[lane];
        }
    }
    const std::vector<float> accumulation = floats_of(accum_bytes);
    out.radiance.resize(pixels * 3);
    for (std::size_t p = 0; p < pixels; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
            // The source has four floats per pixel and the result three, so the fourth is skipped:
            // pixel 2, channel 1 reads index 9 and writes index 7.
            const float value = accumulation[p * 4 + c] / static_cast<float>(frames);
            if (!std::isfinite(value))
                return unexpected(Error::render("terrain PT produced non-finite accumulated radiance"));
            out.radiance[p * 3 + c] = value;
        }
    }

    // Pairs the uniform blocks with the raw readbacks of the same render, before anything is
    // converted to bytes.
    const TerrainContractInputs contract{desc,
                                         setup.uniforms,
                                         setup.lighting,
                                         setup.hybrid_uniforms,
                                         setup.terrain_uniforms,
                                         setup.curvature,
                                         frames,
                                         reservoir_bytes,
                                         accumulation,
                                         moments,
                                         output_bytes};
    QV_TRY(record_runtime_contract(contract));

    out.rgba.resize(pixels * 4);
    for (std::size_t p = 0; p < pixels; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
            std::uint16_t half = 0;
            // For pixel 3, channel 2 the half float is at byte 28 and the result goes to index 14.
            // The texture's own alpha is not read.
            std::memcpy(&half, output_bytes.data() + p * 8 + c * 2, 2);
            out.rgba[p * 4 + c] = unit_to_byte(foundation::util::half_to_float(half));
        }
        out.rgba[p * 4 + 3] = 255;
    }

    using trace::aov::AovKind;
    const gpu::resources::TrackedTexture* albedo = setup.aovs.get_texture(AovKind::Albedo);
    const gpu::resources::TrackedTexture* normal = setup.aovs.get_texture(AovKind::Normal);
    const gpu::resources::TrackedTexture* depth = setup.aovs.get_texture(AovKind::Depth);
    // The earlier depth check runs only with an atmosphere, so depth is tested again here for
    // renders without one.
    if (albedo == nullptr || normal == nullptr || depth == nullptr)
        return unexpected(Error::render("terrain PT AOV texture missing"));
    QV_TERRAIN_FRAMES_MAKE(albedo_bytes, render_terrain::read_texture_pixels(device, queue, *albedo, desc.width,
                                                                             desc.height, 8));
    QV_TERRAIN_FRAMES_MAKE(normal_bytes, render_terrain::read_texture_pixels(device, queue, *normal, desc.width,
                                                                             desc.height, 8));
    QV_TERRAIN_FRAMES_MAKE(depth_bytes, render_terrain::read_texture_pixels(device, queue, *depth, desc.width,
                                                                            desc.height, 4));
    out.albedo = render_terrain::f16_bytes_to_rgb(albedo_bytes, desc.width, desc.height);
    out.normal = render_terrain::f16_bytes_to_rgb(normal_bytes, desc.width, desc.height);
    // Depth is one 32-bit float per pixel and is copied bit for bit, which keeps the NaN of a
    // miss.
    out.depth = floats_of(depth_bytes);

    // The registry's peak is the process's high-water mark: only a peak this
    // render raised past the limit is its own (an earlier one was reported
    // by whatever raised it, and must not refuse every later render).
    const foundation::memory::MemoryMetrics metrics = foundation::memory::ResourceRegistry::global().get_metrics();
    // With a limit of 512, a peak of 600 both before and after passes, while a rise from 600 to
    // 700 fails.
    if (metrics.peak_host_visible_bytes > metrics.limit_bytes && metrics.peak_host_visible_bytes > peak_before_render)
        return unexpected(Error::render("terrain PT exceeded the host-visible budget: peak " +
                                        std::to_string(metrics.peak_host_visible_bytes) + " > limit " +
                                        std::to_string(metrics.limit_bytes)));
    out.peak_host_visible_bytes = metrics.peak_host_visible_bytes;

    // Placed after the last check that can fail, so a rejected render does not enter these passes
    // in the certificate.
    record_terrain_passes(setup, frames);
    if (post_timing && !std::move(*post_timing).record_into_certificate())
        repro::certificate::record_pass("hybrid_pt.voduza_aerial", 0.0, 1);

    for (const float v : out.luminance_variance)
        if (!std::isnan(v)) out.variance = std::max(out.variance, v);
    const auto& pyramid = setup.terrain.pyramid();
    const auto [env_width, env_height] = setup.terrain.env_texture_size();
    out.frames = frames;
    out.mip_count = pyramid.mip_count();
    out.reservoir_valid_count = scan.valid;
    out.reservoir_m_min = scan.m_min;
    out.reservoir_m_max = scan.m_max;
    out.minmax_pyramid_bytes = pyramid.gpu_bytes();
    // The pyramid, albedo, environment map and post pass are added to the setup's tally. The
    // environment map counts 16 bytes per texel, so 1024 x 512 adds 8388608 bytes.
    out.gpu_resource_bytes = setup.tally.bytes() + pyramid.gpu_bytes() + setup.terrain.albedo_bytes() +
                             std::uint64_t{env_width} * env_height * 16 + (post ? post->gpu_bytes() : 0);
    out.converged = true;
    return out;
}

}  // namespace

// Rewrites printf's exponent form, which pads the exponent to two digits and gives it a sign:
// "2.500e-04" becomes "2.500e-4" and "5.0e+02" becomes "5.0e2".
std::string terrain_exponent_text(double value, int decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    // The clamp bounds the length: a sign, a digit, a point, 17 decimals and an exponent such as
    // e+308 take 25 characters, well within the buffer.
    std::snprintf(buffer, sizeof buffer, "%.*e", std::clamp(decimals, 0, 17), value);
    std::string text(buffer);
    const std::size_t e = text.find('e');
    if (e == std::string::npos) return text;
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        if (exponent[0] == '-') sign = "-";
        exponent.erase(0, 1);
    }
    const std::size_t first = exponent.find_first_not_of('0');
    // An exponent of only zeros, as in "1.0e+00", has no first non-zero digit and must still print
    // one 0.
    exponent = first == std::string::npos ? "0" : exponent.substr(first);
    return mantissa + "e" + sign + exponent;
}

Result<TerrainReferenceOutput> render_converged_terrain_reference(const HybridPathTracer& tracer,
                                                                  const TerrainReferenceDesc& desc) {
    // Sampled before the setup is built, so that a peak raised by the setup's own allocations
    // counts as this render's.
    const std::uint64_t peak_before = foundation::memory::ResourceRegistry::global().get_metrics().peak_host_visible_bytes;
    QV_TERRAIN_FRAMES_MAKE(setup, render_terrain_reference(tracer, desc));
    // A tracer compiled for an SDF scene belongs to the setup, so this reference is valid only
    // while setup lives, which covers the call below.
    const HybridPathTracer& active = setup.sdf_tracer ? *setup.sdf_tracer : tracer;
    return finish_terrain_render(active, desc, setup, peak_before);
}

}  // namespace qv::trace::hybrid

#undef QV_TERRAIN_FRAMES_MAKE
