// A WGSL compute round trip: values up in a storage buffer, doubled on the
// GPU, mapped back.
#include <cstring>
#include <numeric>

#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

// Input and output are separate buffers because one dispatch may not bind the same buffer as both
// read-only and writable storage.
constexpr std::string_view kDoubler = R"(
@group(0) @binding(0) var<storage, read> input: array<i32>;
@group(0) @binding(1) var<storage, read_write> output: array<i32>;

@compute @workgroup_size(16)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    output[id.x] = input[id.x] * 2;
}
)";

// Keep this a multiple of the workgroup size 16. The dispatch uses kCount / 16, so 70 values would
// still give 4 groups and leave the last 6 undoubled.
constexpr std::uint32_t kCount = 64;
constexpr std::uint64_t kBytes = kCount * sizeof(std::int32_t);

class ComputeTest : public GpuTest {
protected:
    // Runs the doubler over `values` and leaves the result in a MapRead buffer.
    Buffer double_on_gpu(const std::vector<std::int32_t>& values) {
        // The upload size is fixed at kBytes and only a pointer is passed, so `values` must hold
        // at least kCount elements.
        Buffer input = make_buffer(kBytes, WGPUBufferUsage_Storage, values.data());
        Buffer output = make_buffer(kBytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
        // MapRead may pair only with CopyDst, so the shader cannot write here directly and the
        // result is copied over from `output`.
        Buffer readback = make_buffer(kBytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
        ShaderModule shader = make_shader(kDoubler);

        WGPUComputePipelineDescriptor pipeline_desc = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
        pipeline_desc.compute.module = shader.get();
        pipeline_desc.compute.entryPoint = {"main", WGPU_STRLEN};
        ComputePipeline pipeline(a().wgpuDeviceCreateComputePipeline(device().get(), &pipeline_desc));
        // No layout was set in the pipeline descriptor, so it is derived from the shader, and the
        // bind group has to use the layout fetched from this pipeline.
        BindGroupLayout layout(a().wgpuComputePipelineGetBindGroupLayout(pipeline.get(), 0));

        WGPUBindGroupEntry entries[2] = {WGPU_BIND_GROUP_ENTRY_INIT, WGPU_BIND_GROUP_ENTRY_INIT};
        entries[0].binding = 0;
        entries[0].buffer = input.get();
        entries[0].size = kBytes;
        entries[1].binding = 1;
        entries[1].buffer = output.get();
        entries[1].size = kBytes;
        WGPUBindGroupDescriptor group_desc = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
        group_desc.layout = layout.get();
        group_desc.entryCount = 2;
        group_desc.entries = entries;
        BindGroup group(a().wgpuDeviceCreateBindGroup(device().get(), &group_desc));

        run_commands([&](const CommandEncoder& encoder) {
            ComputePassEncoder pass(a().wgpuCommandEncoderBeginComputePass(encoder.get(), nullptr));
            a().wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.get());
            a().wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
            a().wgpuComputePassEncoderDispatchWorkgroups(pass.get(), kCount / 16, 1, 1);
            // The pass must end before the copy is recorded: the encoder takes no commands of its
            // own while a pass is open.
            a().wgpuComputePassEncoderEnd(pass.get());
            a().wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), output.get(), 0, readback.get(), 0, kBytes);
        });
        return readback;
    }
};

// Copying the bytes avoids reading them through an int pointer. Trailing bytes short of a whole
// int are dropped: 10 bytes give 2 ints.
std::vector<std::int32_t> as_ints(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int32_t> ints(bytes.size() / sizeof(std::int32_t));
    std::memcpy(ints.data(), bytes.data(), ints.size() * sizeof(std::int32_t));
    return ints;
}

TEST_P(ComputeTest, DoublesEveryValueOfAStorageBuffer) {
    std::vector<std::int32_t> values(kCount);
    // The values run from -20 to 43, so negative numbers and zero are doubled too, giving -40 to
    // 86.
    std::iota(values.begin(), values.end(), -20);
    Buffer readback = double_on_gpu(values);

    auto bytes = map_read(device(), readback, 0, kBytes);
    ASSERT_TRUE(bytes.ok()) << bytes.error().display();
    std::vector<std::int32_t> expected;
    for (std::int32_t v : values) expected.push_back(v * 2);
    EXPECT_EQ(as_ints(*bytes), expected);
}

TEST_P(ComputeTest, MapReadCopiesOnlyTheRequestedRange) {
    std::vector<std::int32_t> values(kCount);
    std::iota(values.begin(), values.end(), 100);
    Buffer readback = double_on_gpu(values);

    // Offsets must be multiples of 8 and sizes of 4: values 2..5.
    auto bytes = map_read(device(), readback, 8, 16);
    ASSERT_TRUE(bytes.ok()) << bytes.error().display();
    // Byte offset 8 is element 2, which started as 102 and was doubled to 204; 16 bytes hold four
    // elements.
    EXPECT_EQ(as_ints(*bytes), (std::vector<std::int32_t>{204, 206, 208, 210}));
    // The buffer was unmapped again, so it can be read a second time.
    auto again = map_read(device(), readback, 0, 8);
    ASSERT_TRUE(again.ok()) << again.error().display();
    EXPECT_EQ(as_ints(*again), (std::vector<std::int32_t>{200, 202}));
}

// The buffer has Storage usage alone, so mapping it is invalid. The refusal has to come back as
// the call's error value, with a message naming the usage that is absent.
TEST_P(ComputeTest, MapReadOfABufferThatCannotBeMappedIsOnlyAReadbackError) {
    Buffer storage = make_buffer(kBytes, WGPUBufferUsage_Storage);
    auto bytes = map_read(device(), storage, 0, kBytes);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().kind(), ErrorKind::Readback);
    EXPECT_NE(bytes.error().message().find("MAP_READ"), std::string::npos) << bytes.error().message();
    // An error that also reached the device's uncaptured-error handler would be reported twice, so
    // the fixture's collected reports must be empty.
    EXPECT_TRUE(reports_.take_errors().empty()) << "the refusal should not also be an uncaptured error";
}

QV_GPU_TEST_ON_BACKENDS(ComputeTest);

}  // namespace
}  // namespace qv::gpu::testing
