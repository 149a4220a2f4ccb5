// Timestamp queries written around a compute pass and resolved into a
// buffer, where the adapter offers them.
#include <cstring>

#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

// One workgroup covers id.x from 0 to 63, one u32 each, which matches the 64 * 4 byte buffer bound
// below. The u32 arithmetic wraps around, and storing the result keeps the loop from being dead
// code.
constexpr std::string_view kBusyWork = R"(
@group(0) @binding(0) var<storage, read_write> data: array<u32>;

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    var value = id.x;
    for (var i = 0u; i < 256u; i++) {
        value = value * 1664525u + 1013904223u;
    }
    data[id.x] = value;
}
)";

using TimestampTest = GpuTest;

// The stamps travel from the query set to resolved and on to readback, all recorded in one encoder
// after the pass has ended.
TEST_P(TimestampTest, PassTimestampsAreOrderedAndHaveAPeriod) {
    open_device({WGPUFeatureName_TimestampQuery});
    // A skip or fatal failure inside open_device leaves only that function, so the body has to
    // return by itself before it touches the device.
    if (IsSkipped() || HasFatalFailure()) return;

    WGPUQuerySetDescriptor query_desc = WGPU_QUERY_SET_DESCRIPTOR_INIT;
    query_desc.type = WGPUQueryType_Timestamp;
    query_desc.count = 2;
    QuerySet queries(a().wgpuDeviceCreateQuerySet(device().get(), &query_desc));
    // Two 64-bit stamps make 16 bytes. MapRead may be combined only with CopyDst, so the queries
    // cannot be resolved straight into a mappable buffer and a second one is needed.
    Buffer resolved = make_buffer(16, WGPUBufferUsage_QueryResolve | WGPUBufferUsage_CopySrc);
    Buffer readback = make_buffer(16, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    Buffer data = make_buffer(64 * 4, WGPUBufferUsage_Storage);

    ShaderModule shader = make_shader(kBusyWork);
    WGPUComputePipelineDescriptor pipeline_desc = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
    pipeline_desc.compute.module = shader.get();
    pipeline_desc.compute.entryPoint = {"main", WGPU_STRLEN};
    ComputePipeline pipeline(a().wgpuDeviceCreateComputePipeline(device().get(), &pipeline_desc));
    // The pipeline descriptor names no layout, so WebGPU derives one from the shader. A bind group
    // for such a pipeline must be built from the layout the pipeline itself hands out.
    BindGroupLayout layout(a().wgpuComputePipelineGetBindGroupLayout(pipeline.get(), 0));
    WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
    entry.buffer = data.get();
    entry.size = 64 * 4;
    WGPUBindGroupDescriptor group_desc = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
    group_desc.layout = layout.get();
    group_desc.entryCount = 1;
    group_desc.entries = &entry;
    BindGroup group(a().wgpuDeviceCreateBindGroup(device().get(), &group_desc));

    run_commands([&](const CommandEncoder& encoder) {
        WGPUPassTimestampWrites writes = WGPU_PASS_TIMESTAMP_WRITES_INIT;
        writes.querySet = queries.get();
        // Query 0 receives the start of the pass and query 1 its end, the order in which the
        // stamps are compared later.
        writes.beginningOfPassWriteIndex = 0;
        writes.endOfPassWriteIndex = 1;
        WGPUComputePassDescriptor pass_desc = WGPU_COMPUTE_PASS_DESCRIPTOR_INIT;
        // Only the address is stored, so writes must stay alive until the pass has begun.
        pass_desc.timestampWrites = &writes;
        ComputePassEncoder pass(a().wgpuCommandEncoderBeginComputePass(encoder.get(), &pass_desc));
        a().wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.get());
        a().wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
        a().wgpuComputePassEncoderDispatchWorkgroups(pass.get(), 1, 1, 1);
        // The encoder is locked while a pass is open: resolving or copying before this call would
        // be a validation error.
        a().wgpuComputePassEncoderEnd(pass.get());
        // Resolves two queries starting at index 0, to offset 0 of the buffer.
        a().wgpuCommandEncoderResolveQuerySet(encoder.get(), queries.get(), 0, 2, resolved.get(), 0);
        a().wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), resolved.get(), 0, readback.get(), 0, 16);
    });

    auto bytes = map_read(device(), readback, 0, 16);
    ASSERT_TRUE(bytes.ok()) << bytes.error().display();
    std::uint64_t stamps[2];
    // Copying avoids reading 64-bit values through a byte pointer, which would break the aliasing
    // rules.
    std::memcpy(stamps, bytes->data(), sizeof stamps);
    EXPECT_GT(stamps[0], 0u) << "the beginning timestamp was never written";
    // Equal stamps are accepted, because a short pass may begin and end within one tick of a
    // coarse clock.
    EXPECT_GE(stamps[1], stamps[0]);
    EXPECT_GT(a().wgpuQueueGetTimestampPeriod(queue().get()), 0.0f);
}

QV_GPU_TEST_ON_BACKENDS(TimestampTest);

}  // namespace
}  // namespace qv::gpu::testing
