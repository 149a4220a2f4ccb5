/*
 * Compiles and runs a compute harness for double-float arithmetic. The WGSL library is specialised
 * for one two-product variant, joined with the determinism include and an entry point, and turned
 * into a labelled pipeline. That pipeline can then be dispatched repeatedly; each dispatch makes
 * its own buffers, waits for the GPU and returns one output record per requested item. Creation
 * also consults the process-wide list of degradations, so an earlier failure under the same label
 * affects later attempts. Message prefixes tell parse, validation, callback and readback failures
 * apart.
 */
#include "double_float/harness.hpp"

#include <array>
#include <cstring>

#include "core/degradation.hpp"
#include "gpu/sync.hpp"
#include "gpu/wgpu_strings.hpp"
#include "resources/shader_registry.hpp"
#include "resources/tracked.hpp"
#include "shaders/assembly.hpp"
#include "shaders/library.hpp"

namespace qv::double_float {

namespace {

constexpr const char* kLibraryPath = "src/shaders/double_float/dd.wgsl";
// Results are copied byte for byte from the GPU buffer, so the size and field layout of
// HarnessOutput must match the record the shader writes.
constexpr std::uint64_t kOutputBytes = sizeof(HarnessOutput);

// Takes a float apart into magnitude and sign bits and puts it together again, so the number comes
// back unchanged. For -1.5 the bits are 0xBFC00000; clearing the top bit gives 0x3FC00000, which
// is 1.5, and the set sign bit selects the negated form. Negative zero keeps its sign too.
constexpr std::string_view kBarrierBody =
    "    let bits = bitcast<u32>(value);\n"
    "    let magnitude = bitcast<f32>(bits & 0x7fffffffu);\n"
    "    return select(magnitude, -magnitude, (bits & 0x80000000u) != 0u);";

// The search resumes behind the inserted text, so a replacement that contains the marker is not
// expanded again. Replacing "X" by "XX" in "aXb" gives "aXXb" and continues at index 3. The marker
// must not be empty, since an empty one matches everywhere and the loop would never end.
std::string replace_all(std::string text, std::string_view marker, std::string_view replacement) {
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + replacement.size())) {
        text.replace(at, marker.size(), replacement);
    }
    return text;
}

// wgpu-native reports WGSL front-end failures as "... parsing error ..." and
// everything the validator refuses otherwise.
RenderError shader_error(const RenderError& error) {
    const std::string text = error.message();
    const bool parse = text.find("parsing error") != std::string::npos ||
                       text.find("Parsing error") != std::string::npos;
    return RenderError::render((parse ? "DD WGSL parse failed: " : "DD WGSL validation failed: ") + text);
}

// A map request whose outcome never arrived is the callback's failure; any
// other failure is the mapping's.
RenderError readback_error(const RenderError& error) {
    const std::string text = error.message();
    // A prefix test tied to the wording of the timeout message; the same phrase later in the text
    // does not count.
    const bool no_callback = text.rfind("reading a buffer back timed out", 0) == 0;
    return RenderError::readback((no_callback ? "DD map callback failed: " : "DD readback failed: ") + text);
}

}  // namespace

// Fills both placeholders in the library before joining the parts. The library follows the
// determinism include and the entry point comes last; a placeholder missing from the library is
// simply not replaced, without an error.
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

// The label carries the variant's report name, so variants with different report names are kept
// apart in the degradation list searched below.
RenderResult<HarnessPipeline> HarnessPipeline::create(const qv::gpu::Device& device, TwoProdVariant variant) {
    std::string label = "dirar.dd.two_prod." + std::string(report_name(variant));
    const std::string source = assemble_with_entry(variant, shaders::required_text(kHarnessProgramPath));
    auto module = shader_registry::create_labeled_shader_module(device, label, source);
    if (!module) return unexpected(shader_error(module.error()));

    WGPUComputePipelineDescriptor descriptor = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
    descriptor.label = qv::gpu::to_wgpu(label);
    descriptor.compute.module = module->module.get();
    descriptor.compute.entryPoint = qv::gpu::to_wgpu("main");
    qv::gpu::ComputePipeline pipeline = shader_registry::create_compute_pipeline_scoped(device, descriptor);

    // The scoped creator records a validation failure process-wide; a label
    // that ever failed is not trusted again.
    for (const auto& record : degradations_snapshot()) {
        // This scan must follow pipeline creation, because the creator's return value is not
        // checked for a validation failure; the record is where it shows. Kind and label must both
        // match, so records of other pipelines do not matter.
        if (record.kind == "validation_error" && record.name == label)
            return unexpected(RenderError::render("DD harness pipeline validation failed: " + record.consequence));
    }
    return HarnessPipeline(std::move(label), variant, std::move(pipeline));
}

// Runs the harness once and blocks until the results are mapped. The timer is optional: when
// given, it brackets the pass and takes over submission.
RenderResult<std::vector<HarnessOutput>> HarnessPipeline::dispatch(const qv::gpu::Device& device,
                                                                   const qv::gpu::Queue& queue,
                                                                   std::uint32_t offset, std::uint32_t count,
                                                                   std::uint32_t phase, std::uint32_t op,
                                                                   DispatchTimer* timer) const {
    std::vector<HarnessOutput> results;
    // Returns before touching the GPU, since WebGPU does not allow a buffer binding of zero size.
    if (count == 0) return results;
    const qv::gpu::Api& a = qv::gpu::loaded_api();
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * kOutputBytes;

    // Opened ahead of the buffers, bind group and encoder, so that validation errors from any of
    // them are gathered in one verdict.
    qv::gpu::ValidationScope scope(device);
    WGPUBufferDescriptor params_desc = WGPU_BUFFER_DESCRIPTOR_INIT;
    params_desc.label = qv::gpu::to_wgpu("dirar.dd.params");
    params_desc.size = 16;
    params_desc.usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;
    auto params = resources::tracked_create_buffer(device, params_desc);
    QV_TRY(params);
    // The order of these four words is a contract with the shader, which reads them from binding
    // 0. They fill exactly the 16 bytes allocated above.
    const std::array<std::uint32_t, 4> values = {offset, count, phase, op};
    a.wgpuQueueWriteBuffer(queue.get(), params->buffer().get(), 0, values.data(), sizeof(values));

    WGPUBufferDescriptor output_desc = WGPU_BUFFER_DESCRIPTOR_INIT;
    output_desc.label = qv::gpu::to_wgpu("dirar.dd.output");
    output_desc.size = bytes;
    output_desc.usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc;
    auto output = resources::tracked_create_buffer(device, output_desc);
    QV_TRY(output);

    WGPUBufferDescriptor readback_desc = WGPU_BUFFER_DESCRIPTOR_INIT;
    readback_desc.label = qv::gpu::to_wgpu("dirar.dd.readback");
    readback_desc.size = bytes;
    readback_desc.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    auto readback = resources::tracked_create_buffer(device, readback_desc);
    QV_TRY(readback);

    qv::gpu::BindGroupLayout layout(a.wgpuComputePipelineGetBindGroupLayout(pipeline_.get(), 0));
    std::array<WGPUBindGroupEntry, 2> entries = {WGPU_BIND_GROUP_ENTRY_INIT, WGPU_BIND_GROUP_ENTRY_INIT};
    entries[0].binding = 0;
    entries[0].buffer = params->buffer().get();
    entries[0].size = 16;
    entries[1].binding = 1;
    entries[1].buffer = output->buffer().get();
    entries[1].size = bytes;
    WGPUBindGroupDescriptor group_desc = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
    group_desc.label = qv::gpu::to_wgpu("dirar.dd.bind_group");
    group_desc.layout = layout.get();
    group_desc.entryCount = entries.size();
    group_desc.entries = entries.data();
    qv::gpu::BindGroup group(a.wgpuDeviceCreateBindGroup(device.get(), &group_desc));

    WGPUCommandEncoderDescriptor encoder_desc = WGPU_COMMAND_ENCODER_DESCRIPTOR_INIT;
    encoder_desc.label = qv::gpu::to_wgpu("dirar.dd.encoder");
    qv::gpu::CommandEncoder encoder(a.wgpuDeviceCreateCommandEncoder(device.get(), &encoder_desc));
    if (timer) timer->open(encoder);
    {
        WGPUComputePassDescriptor pass_desc = WGPU_COMPUTE_PASS_DESCRIPTOR_INIT;
        pass_desc.label = qv::gpu::to_wgpu("dirar.dd.harness");
        qv::gpu::ComputePassEncoder pass(a.wgpuCommandEncoderBeginComputePass(encoder.get(), &pass_desc));
        a.wgpuComputePassEncoderSetPipeline(pass.get(), pipeline_.get());
        a.wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
        // Rounds up to whole workgroups of 256 items: a count of 1 or 256 gives one group, 257
        // gives two. The last group can extend past the request, which is why the shader is also
        // given the count.
        a.wgpuComputePassEncoderDispatchWorkgroups(pass.get(), (count + 255u) / 256u, 1, 1);
        a.wgpuComputePassEncoderEnd(pass.get());
    }
    if (timer) {
        // Closing before the copy is recorded keeps the readback transfer outside the timed span.
        timer->close(encoder);
        shader_registry::record_shader_use(label_);
    }
    a.wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), output->buffer().get(), 0, readback->buffer().get(), 0,
                                           bytes);
    // Must be closed before submission, so that badly recorded work is never sent. The outer
    // result tells whether the scope could be read at all; the optional inside holds a message
    // only when validation failed.
    auto verdict = scope.close();
    QV_TRY(verdict);
    if (*verdict) return unexpected(RenderError::render("DD harness dispatch could not be recorded: " + **verdict));
    if (timer) {
        // The timer submits the encoder itself, so the untimed branch must not run as well. Its
        // measurement is recorded only once submission has succeeded.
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
    if (!mapped) return unexpected(readback_error(mapped.error()));
    // Sizing the vector first gives the copy exactly count records, the same number of bytes as
    // was mapped.
    results.resize(count);
    std::memcpy(results.data(), mapped->data(), bytes);
    return results;
}

}  // namespace qv::double_float
