/*
 * Proves that the compute path works from end to end: known integers are uploaded, a shader
 * doubles them in place, and the result is read back and compared on the CPU. The steps run
 * strictly in order and the first failing one returns its error, so success means that shader
 * creation, binding, dispatch, copy and mapping all worked. A wrong value is reported with its
 * index, the value received and the value expected.
 */
#include "diagnostics/compute_selfcheck.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/sync.hpp"
#include "gpu/wgpu_strings.hpp"
#include "resources/shader_registry.hpp"
#include "resources/tracked.hpp"
#include "shaders/library.hpp"

namespace qv::diagnostics {

namespace {

constexpr const char* kShaderPath = "src/shaders/selfcheck_doubler.wgsl";
constexpr std::uint32_t kCount = 64;
// 64 values of 4 bytes give 256 bytes. Both buffers, the upload, the binding, the copy and the
// mapping use this one size.
constexpr std::uint64_t kBytes = kCount * sizeof(std::int32_t);

WGPUBufferDescriptor buffer_descriptor(const char* label, WGPUBufferUsage usage) {
    WGPUBufferDescriptor desc = WGPU_BUFFER_DESCRIPTOR_INIT;
    desc.label = gpu::to_wgpu(label);
    desc.size = kBytes;
    desc.usage = usage;
    return desc;
}

}  // namespace

RenderResult<void> compute_selfcheck(const gpu::Device& device, const gpu::Queue& queue) {
    const gpu::Api& a = gpu::loaded_api();
    std::vector<std::int32_t> values(kCount);
    // The inputs run from -20 to 43, so negative numbers, zero and positive numbers are all
    // tested. Index 0 must come back as -40 and index 63 as 86.
    for (std::uint32_t i = 0; i < kCount; ++i) values[i] = static_cast<std::int32_t>(i) - 20;

    auto shader =
        shader_registry::create_labeled_shader_module(device, "selfcheck.doubler", shaders::required_text(kShaderPath));
    if (!shader) return unexpected(std::move(shader).error());

    auto storage = resources::tracked_create_buffer(
        device, buffer_descriptor("selfcheck.values",
                                  WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst));
    if (!storage) return unexpected(std::move(storage).error());
    auto readback = resources::tracked_create_buffer(
        device, buffer_descriptor("selfcheck.readback", WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst));
    if (!readback) return unexpected(std::move(readback).error());
    // A queue write takes effect before command buffers submitted later, so the dispatch sees
    // these values without an extra wait.
    a.wgpuQueueWriteBuffer(queue.get(), storage->buffer().get(), 0, values.data(), kBytes);

    WGPUComputePipelineDescriptor pipeline_desc = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
    pipeline_desc.label = gpu::to_wgpu("selfcheck.doubler");
    pipeline_desc.compute.module = shader->module.get();
    pipeline_desc.compute.entryPoint = gpu::to_wgpu("main");
    auto pipeline = shader_registry::try_create_compute_pipeline_scoped(device, pipeline_desc);
    if (!pipeline) return unexpected(RenderError::render("compute self-check pipeline: " + pipeline.error()));
    // No layout was given in the pipeline descriptor, so WebGPU derives one from the shader. A
    // bind group for such a pipeline must use the layout fetched from that same pipeline.
    gpu::BindGroupLayout layout(a.wgpuComputePipelineGetBindGroupLayout(pipeline->get(), 0));
    WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
    entry.binding = 0;
    entry.buffer = storage->buffer().get();
    entry.size = kBytes;
    WGPUBindGroupDescriptor group_desc = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
    group_desc.layout = layout.get();
    group_desc.entryCount = 1;
    group_desc.entries = &entry;
    gpu::BindGroup group(a.wgpuDeviceCreateBindGroup(device.get(), &group_desc));

    gpu::CommandEncoder encoder(a.wgpuDeviceCreateCommandEncoder(device.get(), nullptr));
    shader_registry::record_shader_use(*shader);
    {
        gpu::ComputePassEncoder pass(a.wgpuCommandEncoderBeginComputePass(encoder.get(), nullptr));
        a.wgpuComputePassEncoderSetPipeline(pass.get(), pipeline->get());
        a.wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
        // This single workgroup has to reach all 64 values. Raising kCount beyond what the shader
        // covers in one group would leave the tail undoubled and fail the comparison.
        a.wgpuComputePassEncoderDispatchWorkgroups(pass.get(), 1, 1, 1);
        a.wgpuComputePassEncoderEnd(pass.get());
    }
    a.wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), storage->buffer().get(), 0, readback->buffer().get(), 0,
                                           kBytes);
    auto commands = gpu::finish_commands(device, encoder);
    if (!commands) return unexpected(std::move(commands).error());
    gpu::submit(queue, {&*commands});

    auto bytes = gpu::map_read(device, readback->buffer(), 0, kBytes);
    if (!bytes) return unexpected(std::move(bytes).error());
    std::vector<std::int32_t> doubled(kCount);
    std::memcpy(doubled.data(), bytes->data(), kBytes);
    for (std::uint32_t i = 0; i < kCount; ++i) {
        // Integer doubling is exact, so the comparison needs no tolerance.
        if (doubled[i] != values[i] * 2) {
            return unexpected(RenderError::render("compute self-check: value " + std::to_string(i) + " came back as " +
                                                  std::to_string(doubled[i]) + ", expected " +
                                                  std::to_string(values[i] * 2)));
        }
    }
    return {};
}

}  // namespace qv::diagnostics
