/*
 * Proves that a device can really compute: it uploads 64 integers, doubles them in a compute
 * shader, copies them back and compares each with the same sum done on the CPU. Setup runs inside
 * a validation scope, which is closed before anything is submitted, so a bad pipeline or binding
 * is reported as a setup failure and not as a wrong value. The results pass through two buffers,
 * one for the shader and one the CPU can map.
 */
#include "gpu/compute_selfcheck.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/shader_module.hpp"
#include "gpu/sync.hpp"

namespace qv::gpu {

namespace {

// One workgroup runs 64 invocations, and each doubles the element at its own global index.
constexpr const char* kDoubler = R"(
@group(0) @binding(0) var<storage, read_write> values: array<i32>;

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    values[id.x] = values[id.x] * 2;
}
)";

// Equals the shader's workgroup size, so one workgroup covers the array. A larger count would
// leave the tail undoubled unless the dispatch grew too.
constexpr std::uint32_t kCount = 64;
// 64 values of 4 bytes make 256 bytes. WebGPU wants buffer writes and copies in multiples of 4.
constexpr std::uint64_t kBytes = kCount * sizeof(std::int32_t);

// Both buffers have the same size, so the whole of one can be copied into the other.
Buffer make_buffer(const Api& a, const Device& device, WGPUBufferUsage usage, const char* label) {
    WGPUBufferDescriptor desc = WGPU_BUFFER_DESCRIPTOR_INIT;
    desc.label = {label, WGPU_STRLEN};
    desc.size = kBytes;
    desc.usage = usage;
    return Buffer(a.wgpuDeviceCreateBuffer(device.get(), &desc));
}

}  // namespace

RenderResult<void> compute_selfcheck(const Device& device, const Queue& queue) {
    const Api& a = loaded_api();
    std::vector<std::int32_t> values(kCount);
    // Inputs run from -20 to 43, so negative numbers, zero (at index 20) and positive numbers are
    // all tried, and no doubled value overflows.
    for (std::uint32_t i = 0; i < kCount; ++i) values[i] = static_cast<std::int32_t>(i) - 20;

    // Opened before the first buffer is created, so that validation errors from creation and
    // encoding are gathered until close().
    ValidationScope scope(device);
    Buffer storage = make_buffer(a, device, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst,
                                 "selfcheck.values");
    // WebGPU allows MapRead together with CopyDst only, so the storage buffer cannot be mapped
    // itself.
    Buffer readback = make_buffer(a, device, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, "selfcheck.readback");
    a.wgpuQueueWriteBuffer(queue.get(), storage.get(), 0, values.data(), kBytes);
    auto shader = create_shader_module(device, "selfcheck.doubler", kDoubler);
    if (!shader) return unexpected(std::move(shader).error());

    WGPUComputePipelineDescriptor pipeline_desc = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
    pipeline_desc.label = {"selfcheck.doubler", WGPU_STRLEN};
    pipeline_desc.compute.module = shader->get();
    pipeline_desc.compute.entryPoint = {"main", WGPU_STRLEN};
    ComputePipeline pipeline(a.wgpuDeviceCreateComputePipeline(device.get(), &pipeline_desc));
    // The descriptor names no pipeline layout, so WebGPU derives one from the shader. A group for
    // such a pipeline has to be built from the layout fetched here.
    BindGroupLayout layout(a.wgpuComputePipelineGetBindGroupLayout(pipeline.get(), 0));
    WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
    entry.binding = 0;
    entry.buffer = storage.get();
    entry.size = kBytes;
    WGPUBindGroupDescriptor group_desc = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
    group_desc.layout = layout.get();
    group_desc.entryCount = 1;
    group_desc.entries = &entry;
    BindGroup group(a.wgpuDeviceCreateBindGroup(device.get(), &group_desc));

    CommandEncoder encoder(a.wgpuDeviceCreateCommandEncoder(device.get(), nullptr));
    {
        // The pass must be ended before the encoder can record the copy; the block also drops the
        // pass handle by then.
        ComputePassEncoder pass(a.wgpuCommandEncoderBeginComputePass(encoder.get(), nullptr));
        a.wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.get());
        a.wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
        a.wgpuComputePassEncoderDispatchWorkgroups(pass.get(), 1, 1, 1);
        a.wgpuComputePassEncoderEnd(pass.get());
    }
    // Recorded after the pass, so it copies the doubled values.
    a.wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), storage.get(), 0, readback.get(), 0, kBytes);
    auto commands = finish_commands(device, encoder);
    if (!commands) return unexpected(std::move(commands).error());
    // The result fails if the scope itself could not be read; otherwise it holds an optional text,
    // set when validation found an error.
    auto verdict = scope.close();
    if (!verdict) return unexpected(std::move(verdict).error());
    if (*verdict) return unexpected(RenderError::render("compute self-check could not be set up: " + **verdict));
    // Reached only with a clean verdict.
    submit(queue, {&*commands});

    auto bytes = map_read(device, readback, 0, kBytes);
    if (!bytes) return unexpected(std::move(bytes).error());
    std::vector<std::int32_t> doubled(kCount);
    std::memcpy(doubled.data(), bytes->data(), kBytes);
    for (std::uint32_t i = 0; i < kCount; ++i) {
        // The first mismatch ends the check. Index 0 holds -20 and must come back as -40.
        if (doubled[i] != values[i] * 2) {
            return unexpected(RenderError::render("compute self-check: value " + std::to_string(i) + " came back as " +
                                                  std::to_string(doubled[i]) + ", expected " +
                                                  std::to_string(values[i] * 2)));
        }
    }
    return {};
}

}  // namespace qv::gpu
