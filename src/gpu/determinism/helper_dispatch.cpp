/*
 * Runs one compute dispatch over shader text supplied by the caller and returns the bytes the
 * kernel wrote. The sizes are checked before a GPU object is made. Shader, layouts, pipeline,
 * buffers and bind group then follow in dependency order, and the first failure ends the call. The
 * pass and a copy to a mappable buffer go into a single encoder, which is submitted once. The call
 * then blocks in map_read, so the GPU objects held in its locals outlive the work that uses them.
 */
#include "gpu/determinism/helper_dispatch.hpp"

#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "shaders/library.hpp"

namespace qv::gpu::determinism {

namespace {

// Tests input, then output, then workgroups, so when several are wrong the message names only the
// first.
Result<void> check_helper_dispatch_sizes(std::uint64_t input_bytes, std::uint64_t output_bytes,
                                         std::uint32_t workgroups) {
    // WebGPU writes and copies buffers in multiples of 4 bytes. An input of 6 bytes is refused
    // here with the size in the message, while 4 and 67108864 (64 << 20) both pass.
    if (input_bytes < 4 || input_bytes % 4 != 0 || input_bytes > kHelperDispatchMaxBytes)
        return unexpected(Error::invalid_argument("input must be 4 to " + std::to_string(kHelperDispatchMaxBytes) +
                                                  " bytes in whole words, got " + std::to_string(input_bytes)));
    if (output_bytes < 4 || output_bytes % 4 != 0 || output_bytes > kHelperDispatchMaxBytes)
        return unexpected(Error::invalid_argument("output must be 4 to " + std::to_string(kHelperDispatchMaxBytes) +
                                                  " bytes in whole words, got " + std::to_string(output_bytes)));
    // Zero is refused although WebGPU permits an empty dispatch: the kernel would not run and the
    // output would say nothing about it.
    if (workgroups == 0 || workgroups > kHelperDispatchMaxWorkgroups)
        return unexpected(Error::invalid_argument("workgroups must be 1 to " +
                                                  std::to_string(kHelperDispatchMaxWorkgroups) + ", got " +
                                                  std::to_string(workgroups)));
    return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> run_helper_dispatch_on(const qv::gpu::Device& device,
                                                         const qv::gpu::Queue& queue, std::string_view kernel,
                                                         std::string_view entry_point,
                                                         std::span<const std::uint8_t> input,
                                                         std::uint64_t output_bytes, std::uint32_t workgroups) {
    QV_TRY(check_helper_dispatch_sizes(input.size(), output_bytes, workgroups));
    // The newline keeps the kernel's first line from joining the include's last one, which would
    // swallow it if that line were a comment. Line numbers in shader errors count from the start
    // of the include, not of the kernel.
    const std::string source =
        std::string(shaders::required_text(shaders::kDeterminismIncludePath)) + "\n" + std::string(kernel);
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, "det_helpers.shader", source);
    QV_TRY(shader);
    // The layout is spelled out rather than derived from the shader. A derived layout drops a
    // binding the kernel declares but does not use, and the two-entry bind group below would then
    // no longer match.
    auto group_layout = qv::gpu::create_bind_group_layout(
        device, "det_helpers.bind_group_layout",
        {qv::gpu::buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_ReadOnlyStorage),
         qv::gpu::buffer_layout_entry(1, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage)});
    QV_TRY(group_layout);
    auto pipeline_layout =
        qv::gpu::create_pipeline_layout(device, "det_helpers.pipeline_layout", {&*group_layout});
    QV_TRY(pipeline_layout);
    const std::string entry(entry_point);
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {.label = "det_helpers.pipeline", .layout = *pipeline_layout, .compute = {shader->module, entry}});
    if (!pipeline)
        return unexpected(
            Error::render("det_helpers compute pipeline creation failed").caused_by(std::move(pipeline).error()));

    auto arguments = gpu::resources::tracked_create_buffer(
        device, qv::gpu::storage_buffer("det_helpers.input", input.size(), WGPUBufferUsage_CopyDst));
    QV_TRY(arguments);
    // A queue write takes effect before later submissions, so the kernel sees the input without a
    // copy recorded in the encoder.
    qv::gpu::write_buffer(queue, arguments->buffer(), 0, input);
    auto results = gpu::resources::tracked_create_buffer(
        device, qv::gpu::storage_buffer("det_helpers.output", output_bytes, WGPUBufferUsage_CopySrc));
    QV_TRY(results);
    // WebGPU lets a buffer mapped for reading be only a copy destination besides, so the storage
    // buffer cannot be mapped itself and its contents pass through this one.
    auto readback =
        gpu::resources::tracked_create_buffer(device, qv::gpu::readback_buffer("det_helpers.readback", output_bytes));
    QV_TRY(readback);
    auto group = qv::gpu::create_bind_group(device, "det_helpers.bind_group", *group_layout,
                                            {qv::gpu::buffer_entry(0, arguments->buffer(), 0, input.size()),
                                             qv::gpu::buffer_entry(1, results->buffer(), 0, output_bytes)});
    QV_TRY(group);

    const qv::gpu::CommandEncoder encoder = qv::gpu::create_command_encoder(device, "det_helpers.encoder");
    {
        // The braces end the pass before the copy below is recorded; an encoder takes no other
        // command while a pass is open on it.
        qv::gpu::ComputePass pass = qv::gpu::begin_compute_pass(encoder, "det_helpers.pass");
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, *group);
        pass.dispatch(workgroups);
    }
    qv::gpu::copy_buffer_to_buffer(encoder, results->buffer(), 0, readback->buffer(), 0, output_bytes);
    auto commands = qv::gpu::finish_commands(device, encoder);
    QV_TRY(commands);
    qv::gpu::submit(queue, {&*commands});
    return qv::gpu::map_read(device, readback->buffer(), 0, output_bytes, qv::gpu::kDefaultWaitTimeout);
}

}  // namespace qv::gpu::determinism
