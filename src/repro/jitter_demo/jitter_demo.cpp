/*
 * Runs one GPU experiment from self-test to certificate. A host-side model fills the buffers, a
 * first submission measures the frames and draws the triangle, and a second submission only draws
 * it again. The measurements are then reduced against the same model, the hashes of both renders
 * are compared, and evidence is recorded only if the run is accepted. The order matters: the
 * capture must be open before anything is recorded into it, the first hash must be read before the
 * second render overwrites the shared target, and the evidence must be in place before the capture
 * finishes.
 */
#include "repro/jitter_demo/jitter_demo.hpp"

#include <cstdlib>
#include <span>

#include "geo/summit/everest_summit.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/double_float/jitter_pipeline.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "repro/certificate/capture.hpp"
#include "repro/certificate/evidence.hpp"
#include "repro/certificate/finish.hpp"
#include "repro/precision/process.hpp"
#include "repro/timing/one_shot.hpp"

namespace qv::repro::jitter_demo {

namespace {

using qv::gpu::double_float::kJitterShaderLabel;
using qv::gpu::double_float::kJitterTargetSize;

bool forced_failure() {
#ifdef QUARVEX_TEST_HOOKS
    return std::getenv(kForceJitterFailVariable) != nullptr;
#else
    return false;
#endif
}

Result<qv::gpu::resources::TrackedBuffer> initialised_buffer(const qv::gpu::Device& device, std::string label,
                                                    std::span<const std::uint8_t> contents, WGPUBufferUsage usage) {
    return qv::gpu::resources::tracked_create_buffer_init(
        device, qv::gpu::BufferInitSpec{.label = std::move(label), .contents = contents, .usage = usage});
}

// The triangle drawn with the double-float pipeline onto a cleared target.
void record_render_pass(const qv::gpu::CommandEncoder& encoder, std::string label, const qv::gpu::TextureView& view,
                        const qv::gpu::double_float::JitterPipelines& pipelines, const qv::gpu::BindGroup& group) {
    // The attachment is cleared on each call, so the second render does not build on the pixels of
    // the first and their hashes can be compared. The pass object goes out of scope on return,
    // before the caller uses the encoder again.
    qv::gpu::RenderPass pass = qv::gpu::begin_render_pass(
        encoder, {.label = std::move(label),
                  .colors = {qv::gpu::ColorAttachment{.view = view, .clear = {0.0, 0.0, 0.0, 1.0}}}});
    pass.set_pipeline(pipelines.render);
    pass.set_bind_group(0, group);
    pass.draw(3, 1);
}

Result<void> recording_verdict(qv::gpu::ValidationScope& scope) {
    // Closing can itself fail, and that error is passed on. Otherwise the value is an optional
    // message, where empty means the recording was valid; hence the two dereferences to reach the
    // text.
    auto verdict = scope.close();
    QV_TRY(verdict);
    if (*verdict) return unexpected(Error::render("DD jitter commands could not be recorded: " + **verdict));
    return {};
}

}  // namespace

Result<JitterDemoResult> run_jitter_demo(std::uint32_t frames) {
    if (frames < 1 || frames > kMaximumJitterFrames)
        return unexpected(Error::render("DD jitter demo frames must be in 1..=1000"));

    // The self-test runs before the capture opens, so its failure leaves no capture to abandon.
    // Its report later picks the pipeline variant and supplies the backend name.
    auto report = qv::repro::precision::gpu::selftest();
    QV_TRY(report);
    auto ctx = qv::gpu::context::try_ctx();
    QV_TRY(ctx);
    const qv::gpu::Device& device = (*ctx)->device();
    const qv::gpu::Queue& queue = (*ctx)->queue();
    auto capture = repro::certificate::begin_render_capture_with_resources(kJitterShaderLabel, {});

    auto undulation = geo::summit::summit_geoid_undulation();
    QV_TRY(undulation);
    auto summit = geo::summit::everest_summit_ecef(*undulation);
    QV_TRY(summit);
    // Kept until the end: it fills the buffers here and later gives reduce_measurements the
    // positions for its references, so both sides describe the same frames.
    const qv::repro::precision::JitterModel model = qv::repro::precision::JitterModel::build(*summit, frames);

    // Widened to 64 bits before multiplying. The output buffer, the readback buffer and the copy
    // between them share this size.
    const std::uint64_t measurement_bytes = std::uint64_t{frames} * sizeof(qv::gpu::double_float::MeasurementPair);
    auto positions = initialised_buffer(device, "dirar.jitter.positions",
                                        qv::gpu::bytes_of(std::span<const qv::gpu::double_float::DDVec3>(model.positions)),
                                        WGPUBufferUsage_Storage);
    QV_TRY(positions);
    auto cameras = initialised_buffer(device, "dirar.jitter.cameras",
                                      qv::gpu::bytes_of(std::span<const qv::gpu::double_float::CameraPair>(model.camera_pairs)),
                                      WGPUBufferUsage_Storage);
    QV_TRY(cameras);
    auto globals = initialised_buffer(device, "dirar.jitter.globals", qv::gpu::bytes_of(model.globals),
                                      WGPUBufferUsage_Uniform);
    QV_TRY(globals);
    auto output = qv::gpu::resources::tracked_create_buffer(
        device, qv::gpu::BufferSpec{.label = "dirar.jitter.output",
                                    .size = measurement_bytes,
                                    .usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc});
    QV_TRY(output);
    // In standard WebGPU a mappable buffer cannot also be a storage buffer, so the shader writes
    // to the output buffer and the result is copied here for the host.
    auto readback =
        qv::gpu::resources::tracked_create_buffer(device, qv::gpu::readback_buffer("dirar.jitter.readback", measurement_bytes));
    QV_TRY(readback);

    if (forced_failure()) return unexpected(Error::render("forced DD jitter failure"));

    auto pipelines = qv::gpu::double_float::create_pipelines(device, report->two_prod_variant);
    QV_TRY(pipelines);
    // One bind group serves both the compute and the render pipeline; its binding numbers have to
    // agree with the layout made alongside them.
    auto group = qv::gpu::create_bind_group(device, "dirar.dd_jitter.bind_group", pipelines->layout,
                                            {qv::gpu::buffer_entry(0, positions->buffer()),
                                             qv::gpu::buffer_entry(1, cameras->buffer()),
                                             qv::gpu::buffer_entry(2, output->buffer()),
                                             qv::gpu::buffer_entry(3, globals->buffer())});
    QV_TRY(group);
    auto target = qv::gpu::resources::tracked_create_texture(
        device, qv::gpu::texture_2d("dirar.dd_jitter.target", kJitterTargetSize, kJitterTargetSize,
                                    WGPUTextureFormat_RGBA8Unorm,
                                    WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc));
    QV_TRY(target);
    const qv::gpu::TextureView view = target->create_view();

    // Measurement, its copy and the first render in one timed submission.
    repro::timing::OneShotTiming timer = repro::timing::OneShotTiming::for_current_device();
    {
        // The scope opens before the encoder is created and is closed by recording_verdict before
        // submission, so commands with a validation error are not submitted.
        qv::gpu::ValidationScope scope(device);
        qv::gpu::CommandEncoder encoder = qv::gpu::create_command_encoder(device, "dirar.dd_jitter.encoder");
        auto timed = timer.begin(encoder, kJitterShaderLabel);
        {
            // The inner block ends the compute pass before the copy, because WebGPU takes no other
            // commands on an encoder while a pass is open.
            qv::gpu::ComputePass pass = qv::gpu::begin_compute_pass(encoder, "dirar.dd_jitter.measure_pass");
            pass.set_pipeline(pipelines->measure);
            pass.set_bind_group(0, *group);
            pass.dispatch(qv::gpu::workgroups_for(frames, qv::gpu::double_float::kJitterWorkgroupSize));
        }
        qv::gpu::copy_buffer_to_buffer(encoder, output->buffer(), 0, readback->buffer(), 0, measurement_bytes);
        record_render_pass(encoder, "dirar.dd_jitter.render_pass", view, *pipelines, *group);
        timer.end(encoder, std::move(timed), 2);
        auto recorded = recording_verdict(scope);
        QV_TRY(recorded);
        auto submitted = timer.submit(queue, std::move(encoder));
        QV_TRY(submitted);
    }
    // Waits for the submitted work to finish before the timing and the measurements are read.
    qv::gpu::poll(device, qv::gpu::PollMode::UntilIdle);
    qv::gpu::resources::shader_registry::record_shader_use(kJitterShaderLabel);
    // A timer that yields nothing still leaves a pass in the certificate, with 0.0 ms and the same
    // value 2 that was given to end.
    if (!std::move(timer).record_into_certificate()) repro::certificate::record_pass(kJitterShaderLabel, 0.0, 2);

    auto measurements = qv::gpu::double_float::read_measurements(device, readback->buffer(), frames);
    QV_TRY(measurements);
    auto hash_a = qv::gpu::double_float::hash_render(device, queue, target->texture());
    QV_TRY(hash_a);

    {
        // Uses the same pipeline, bind group and target as the first render, so the two hashes are
        // expected to agree. This submission is not timed.
        qv::gpu::ValidationScope scope(device);
        const qv::gpu::CommandEncoder encoder = qv::gpu::create_command_encoder(device, "dirar.dd_jitter.second_render");
        record_render_pass(encoder, "dirar.dd_jitter.second_render_pass", view, *pipelines, *group);
        auto recorded = recording_verdict(scope);
        QV_TRY(recorded);
        auto commands = qv::gpu::finish_commands(device, encoder);
        QV_TRY(commands);
        qv::gpu::submit(queue, {&*commands});
    }
    qv::gpu::poll(device, qv::gpu::PollMode::UntilIdle);
    auto hash_b = qv::gpu::double_float::hash_render(device, queue, target->texture());
    QV_TRY(hash_b);

    auto metrics = qv::repro::precision::reduce_measurements(*measurements, model);
    QV_TRY(metrics);
    // Acceptance comes before record_evidence: a run that misses a threshold or whose hashes
    // differ returns here with no evidence recorded.
    auto accepted = qv::repro::precision::validate_acceptance(*metrics, frames, *hash_a, *hash_b);
    QV_TRY(accepted);

    const auto hashes = qv::gpu::resources::shader_registry::shader_hashes_snapshot();
    const auto registered = hashes.find(kJitterShaderLabel);
    std::string shader_hash = registered == hashes.end() ? std::string() : registered->second;
    // The hashes are copied into the evidence here because the result takes them by move just
    // below.
    repro::certificate::record_evidence(
        qv::repro::precision::jitter_evidence(*report, frames, *metrics, std::move(shader_hash), *hash_a, *hash_b));

    JitterDemoResult result{std::move(*metrics), std::move(*hash_a), std::move(*hash_b), report->backend, {}};
    // The certificate of this very run; nested inside a caller's capture the
    // evidence joins that capture and the caller's last certificate is shown.
    if (auto json = std::move(capture).finish()) {
        result.certificate_json = std::move(*json);
        return result;
    }
    auto last = repro::certificate::execution_report_json();
    QV_TRY(last);
    result.certificate_json = std::move(*last);
    return result;
}

}  // namespace qv::repro::jitter_demo
