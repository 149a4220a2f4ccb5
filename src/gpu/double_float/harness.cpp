/*
 * Builds the shader and pipeline for one product variant, then runs ranges of operand pairs
 * through it and returns the records to the host. The shader text is the determinism include, the
 * specialised library and the entry point. A dispatch creates its own buffers and leaves the
 * pipeline unchanged, so one pipeline serves many calls. An optional timer brackets the pass and
 * takes over submission.
 */
#include "gpu/double_float/harness.hpp"

#include <array>
#include <cstring>

#include "foundation/core/degradation.hpp"
#include "gpu/double_float/gpu_errors.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "shaders/assembly.hpp"
#include "shaders/library.hpp"

namespace qv::gpu::double_float {

namespace {

constexpr const char* kLibraryPath = "src/shaders/double_float/dd.wgsl";
constexpr std::uint64_t kOutputBytes = sizeof(HarnessOutput);

// Returns the value it was given, but by way of its integer bits. For -1.5 (0xbfc00000) the
// magnitude is 1.5, the sign bit is set and select picks -1.5. If a compiler cancelled (a + b) - a
// to b, the rounding errors that double-float arithmetic keeps would vanish.
constexpr std::string_view kBarrierBody =
    "    let bits = bitcast<u32>(value);\n"
    "    let magnitude = bitcast<f32>(bits & 0x7fffffffu);\n"
    "    return select(magnitude, -magnitude, (bits & 0x80000000u) != 0u);";

// The search resumes after the inserted text, so a replacement that contains the marker is not
// expanded again. The marker must not be empty: an empty one matches everywhere and the loop would
// not end. Text without the marker comes back unchanged.
std::string replace_all(std::string text, std::string_view marker, std::string_view replacement) {
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + replacement.size())) {
        text.replace(at, marker.size(), replacement);
    }
    return text;
}

}  // namespace

std::string assemble_with_entry(TwoProdVariant variant, std::string_view entry_point_text) {
    std::string specialised =
        replace_all(std::string(shaders::required_text(kLibraryPath)), "__DD_TWO_PROD_CALL__", product_function_name(variant));
    specialised = replace_all(std::move(specialised), "__DD_BARRIER_BODY__", kBarrierBody);
    const std::array<shaders::ShaderPart, 3> parts = {
        shaders::ShaderPart{shaders::kDeterminismIncludePath, shaders::required_text(shaders::kDeterminismIncludePath), false},
        shaders::ShaderPart{kLibraryPath, specialised, false},
        shaders::ShaderPart{"entry point", entry_point_text, false},
    };
    return shaders::assemble_parts(parts);
}

Result<HarnessPipeline> HarnessPipeline::create(const qv::gpu::Device& device, TwoProdVariant variant) {
    // The label names the module and the pipeline and is also the key for the degradation lookup
    // below, so the three uses have to stay identical.
    std::string label = "dirar.dd.two_prod." + std::string(report_name(variant));
    const std::string source = assemble_with_entry(variant, shaders::required_text(kHarnessProgramPath));
    auto module = qv::gpu::resources::shader_registry::create_labeled_shader_module(device, label, source);
    if (!module) return unexpected(wgsl_error("DD", module.error()));

    auto pipeline = qv::gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {.label = label, .compute = {module->module, "main"}});

    // The scoped creator records a validation failure process-wide; a label
    // that ever failed is not trusted again.
    for (const auto& record : degradations_snapshot()) {
        // This scan runs before the pipeline result is tested, so a recorded validation failure is
        // reported with its own text. The first matching record wins, which may stem from an
        // earlier attempt with the same label.
        if (record.kind == "validation_error" && record.name == label)
            return unexpected(Error::render("DD harness pipeline validation failed: " + record.consequence));
    }
    QV_TRY(pipeline);
    return HarnessPipeline(std::move(label), variant, std::move(*pipeline));
}

Result<std::vector<HarnessOutput>> HarnessPipeline::dispatch(const qv::gpu::Device& device,
                                                                   const qv::gpu::Queue& queue,
                                                                   std::uint32_t offset, std::uint32_t count,
                                                                   std::uint32_t phase, std::uint32_t op,
                                                                   DispatchTimer* timer) const {
    std::vector<HarnessOutput> results;
    // WebGPU refuses a zero-sized binding, so an empty request must return before the buffers are
    // made.
    if (count == 0) return results;
    // Computed in 64 bits: 268435456 records of 16 bytes are 2^32 bytes, which a 32-bit size would
    // wrap to 0.
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * kOutputBytes;

    // Covers buffer creation, the bind group and the recording, and is closed before submission so
    // that invalid commands are not submitted.
    qv::gpu::ValidationScope scope(device);
    auto params = qv::gpu::resources::tracked_create_buffer(device, qv::gpu::storage_buffer("dirar.dd.params", 16));
    QV_TRY(params);
    // Four words, 16 bytes, matching the size of the buffer and of binding 0. Their order is the
    // one the shader reads, so it cannot change on this side alone.
    const std::array<std::uint32_t, 4> values = {offset, count, phase, op};
    qv::gpu::write_value(queue, params->buffer(), values);
    auto output = qv::gpu::resources::tracked_create_buffer(
        device, qv::gpu::BufferSpec{.label = "dirar.dd.output",
                                    .size = bytes,
                                    .usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc});
    QV_TRY(output);
    auto readback = qv::gpu::resources::tracked_create_buffer(device, qv::gpu::readback_buffer("dirar.dd.readback", bytes));
    QV_TRY(readback);
    auto group = qv::gpu::create_bind_group(device, "dirar.dd.bind_group", qv::gpu::bind_group_layout_of(pipeline_, 0),
                                            {qv::gpu::buffer_entry(0, params->buffer(), 0, 16),
                                             qv::gpu::buffer_entry(1, output->buffer(), 0, bytes)});
    QV_TRY(group);

    const qv::gpu::CommandEncoder encoder = qv::gpu::create_command_encoder(device, "dirar.dd.encoder");
    // Opened before the pass and closed after it on the same encoder, so the readback copy falls
    // outside the timed span.
    if (timer) timer->open(encoder);
    {
        qv::gpu::ComputePass pass = qv::gpu::begin_compute_pass(encoder, "dirar.dd.harness");
        pass.set_pipeline(pipeline_);
        pass.set_bind_group(0, *group);
        // Rounds up to groups of 256: 256 results need one group, 257 need two. A count of 300
        // gives 555 / 256 = 2.
        pass.dispatch((count + 255u) / 256u);
    }
    if (timer) {
        timer->close(encoder);
        qv::gpu::resources::shader_registry::record_shader_use(label_);
    }
    qv::gpu::copy_buffer_to_buffer(encoder, output->buffer(), 0, readback->buffer(), 0, bytes);
    auto verdict = scope.close();
    QV_TRY(verdict);
    // The outer result tells whether the scope could be closed; the inner optional holds a
    // validation message if there was one.
    if (*verdict) return unexpected(Error::render("DD harness dispatch could not be recorded: " + **verdict));
    if (timer) {
        // The timer finishes the encoder itself. An encoder can be finished only once, so the
        // other branch must not run as well, and record() has to wait until the submission
        // succeeded.
        auto submitted = timer->submit(device, queue, encoder);
        QV_TRY(submitted);
        timer->record();
    } else {
        auto commands = qv::gpu::finish_commands(device, encoder);
        QV_TRY(commands);
        qv::gpu::submit(queue, {&*commands});
    }

    // A blocking wait for the dispatch: the mapping below then completes at
    // once instead of polling beside the GPU's worker threads.
    qv::gpu::poll(device, qv::gpu::PollMode::UntilIdle);
    auto mapped = qv::gpu::map_read(device, readback->buffer(), 0, bytes);
    if (!mapped) return unexpected(map_error("DD map callback failed: ", "DD readback failed: ", mapped.error()));
    results.resize(count);
    // Relies on HarnessOutput being exactly the shader's 16-byte record; reordering its fields
    // would swap values without an error.
    std::memcpy(results.data(), mapped->data(), bytes);
    return results;
}

}  // namespace qv::gpu::double_float
