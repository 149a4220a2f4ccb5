// The devices the process drains before it exits: a device is listed while
// its DeviceContext holds it; the drain waits for the work submitted to it,
// and after the drain a submission returns only once its work is over.
#include "gpu/webgpu/live_devices.hpp"

#include <atomic>
#include <memory>

#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

// Long enough on a software rasteriser that a poll right after the submission
// finds it still running.
constexpr std::string_view kBusyShader = R"(
@group(0) @binding(0) var<storage, read_write> output: array<u32>;
@compute @workgroup_size(16)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    var x = id.x;
    for (var i = 0u; i < 200000u; i++) { x = x * 1664525u + 1013904223u; }
    output[id.x] = x;
}
)";

class LiveDevices : public GpuTest {
protected:
    bool wants_own_device() const override { return true; }

    // Records the busy shader over a small buffer, ready to submit.
    CommandBuffer busy_commands() {
        if (!pipeline_) {
            output_ = make_buffer(256, WGPUBufferUsage_Storage);
            const ShaderModule shader = make_shader(kBusyShader);
            WGPUComputePipelineDescriptor pipeline = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
            pipeline.compute.module = shader.get();
            pipeline.compute.entryPoint = {"main", WGPU_STRLEN};
            pipeline_ = ComputePipeline(a().wgpuDeviceCreateComputePipeline(device().get(), &pipeline));
            const BindGroupLayout layout(a().wgpuComputePipelineGetBindGroupLayout(pipeline_.get(), 0));
            WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
            entry.binding = 0;
            entry.buffer = output_.get();
            entry.size = 256;
            WGPUBindGroupDescriptor group = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
            group.layout = layout.get();
            group.entryCount = 1;
            group.entries = &entry;
            group_ = BindGroup(a().wgpuDeviceCreateBindGroup(device().get(), &group));
        }
        const CommandEncoder encoder(a().wgpuDeviceCreateCommandEncoder(device().get(), nullptr));
        {
            const ComputePassEncoder pass(a().wgpuCommandEncoderBeginComputePass(encoder.get(), nullptr));
            a().wgpuComputePassEncoderSetPipeline(pass.get(), pipeline_.get());
            a().wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group_.get(), 0, nullptr);
            a().wgpuComputePassEncoderDispatchWorkgroups(pass.get(), 4, 1, 1);
            a().wgpuComputePassEncoderEnd(pass.get());
        }
        auto commands = finish_commands(device(), encoder);
        EXPECT_TRUE(commands.ok()) << commands.error().display();
        return std::move(commands).value();
    }

    // Set once the work submitted to the queue so far is over.
    std::shared_ptr<std::atomic<bool>> work_done_flag() {
        auto done = std::make_shared<std::atomic<bool>>(false);
        on_submitted_work_done(queue(), [done](bool) { done->store(true); });
        return done;
    }

private:
    Buffer output_;
    ComputePipeline pipeline_;
    BindGroup group_;
};

TEST_P(LiveDevices, ADeviceIsListedWhileItsContextHoldsIt) {
    const std::size_t before = live_device_count();
    {
        auto context = request_device(adapter_);
        ASSERT_TRUE(context.ok()) << context.error().display();
        EXPECT_EQ(live_device_count(), before + 1);
        const DeviceContext moved = std::move(*context);
        EXPECT_EQ(live_device_count(), before + 1) << "a move keeps the one entry";
    }
    EXPECT_EQ(live_device_count(), before);
    context_.reset();
    EXPECT_EQ(live_device_count(), before - 1);
}

QV_GPU_TEST_ON_BACKENDS(LiveDevices);

// Draining flips the process into its exiting state for good.
class LiveDevicesFreshProcess : public LiveDevices {};

TEST_P(LiveDevicesFreshProcess, TheDrainWaitsForSubmittedWorkAndLaterSubmissionsWaitForThemselves) {
    const CommandBuffer first = busy_commands();
    submit(queue(), {&first});
    const auto first_done = work_done_flag();
    EXPECT_FALSE(live_devices_drained());

    const DrainOutcome outcome = drain_live_devices();
    EXPECT_TRUE(first_done->load()) << "the drain returned before the work was over";
    EXPECT_GE(outcome.devices, 1u);
    EXPECT_EQ(outcome.still_busy, 0u);
    EXPECT_TRUE(live_devices_drained());

    const CommandBuffer second = busy_commands();
    submit(queue(), {&second});
    const auto second_done = work_done_flag();
    poll(device(), PollMode::Once);
    EXPECT_TRUE(second_done->load()) << "the submission returned before its work was over";
}

QV_GPU_TEST_ON_BACKENDS(LiveDevicesFreshProcess);

}  // namespace
}  // namespace qv::gpu::testing
