// Adapters, devices and what they report: info, limits, uncaptured errors,
// error scopes, loss, failed recordings and readback time bounds.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "gpu/webgpu/shader_module.hpp"
#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

// These tests destroy, drop and reopen their device: each has one of its own.
class DeviceTest : public GpuTest {
protected:
    bool wants_own_device() const override { return true; }
};

// A buffer usage WebGPU forbids: MapRead may only pair with CopyDst.
WGPUBufferDescriptor invalid_buffer_descriptor() {
    WGPUBufferDescriptor desc = WGPU_BUFFER_DESCRIPTOR_INIT;
    desc.size = 16;
    desc.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_Storage;
    return desc;
}

TEST_P(DeviceTest, AdapterDescribesItsBackendAndKind) {
    auto info = adapter_info(adapter_);
    ASSERT_TRUE(info.ok()) << info.error().display();
    EXPECT_EQ(info->backend, GetParam());
    EXPECT_FALSE(info->name.empty());
    // Both adapters here are Mesa's software rasterisers.
    if (info->name.find("llvmpipe") != std::string::npos) {
        EXPECT_EQ(info->device_type, DeviceType::Cpu);
    }
}

TEST_P(DeviceTest, RequiredLimitsComeBackFromTheDevice) {
    auto limits = adapter_limits(adapter_);
    ASSERT_TRUE(limits.ok()) << limits.error().display();
    auto defaults = context_->limits();
    ASSERT_TRUE(defaults.ok());
    // Without required limits the device keeps the WebGPU defaults, below
    // what the adapter offers.
    EXPECT_EQ(defaults->max_texture_dimension_2d, 8192u);
    ASSERT_GT(limits->max_texture_dimension_2d, defaults->max_texture_dimension_2d);

    context_.reset();
    DeviceOptions options;
    options.required_limits = *limits;
    auto context = request_device(adapter_, std::move(options));
    ASSERT_TRUE(context.ok()) << context.error().display();
    auto granted = context->limits();
    ASSERT_TRUE(granted.ok());
    EXPECT_EQ(granted->max_texture_dimension_2d, limits->max_texture_dimension_2d);
    EXPECT_EQ(granted->max_storage_buffer_binding_size, limits->max_storage_buffer_binding_size);
}

TEST_P(DeviceTest, LimitsBeyondTheAdapterAreAnErrorValue) {
    auto limits = adapter_limits(adapter_);
    ASSERT_TRUE(limits.ok());
    limits->max_bind_groups += 1000;
    DeviceOptions options;
    options.required_limits = *limits;
    auto context = request_device(adapter_, std::move(options));
    ASSERT_FALSE(context.ok());
    EXPECT_EQ(context.error().kind(), ErrorKind::Device);
    EXPECT_NE(context.error().message().find("device request failed"), std::string::npos)
        << context.error().message();
}

TEST_P(DeviceTest, UncapturedValidationErrorReachesTheHandler) {
    const WGPUBufferDescriptor desc = invalid_buffer_descriptor();
    Buffer buffer(a().wgpuDeviceCreateBuffer(device().get(), &desc));
    poll(device(), PollMode::UntilIdle);
    auto errors = reports_.take_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, GpuErrorType::Validation);
    EXPECT_NE(errors[0].second.find("MAP_READ"), std::string::npos) << errors[0].second;
}

TEST_P(DeviceTest, ValidationScopeTakesTheErrorFromTheHandler) {
    ValidationScope scope(device());
    const WGPUBufferDescriptor desc = invalid_buffer_descriptor();
    Buffer buffer(a().wgpuDeviceCreateBuffer(device().get(), &desc));
    auto caught = scope.close();
    ASSERT_TRUE(caught.ok()) << caught.error().display();
    ASSERT_TRUE(caught->has_value());
    EXPECT_NE((*caught)->find("MAP_READ"), std::string::npos) << **caught;
    EXPECT_TRUE(reports_.take_errors().empty());

    auto again = scope.close();
    ASSERT_FALSE(again.ok()) << "a scope closes only once";
    EXPECT_EQ(again.error().kind(), ErrorKind::Device);
}

// A thread with no scope open lends its errors to one another thread has
// open for the device, as a device scope takes them (a side thread that
// compiles a pipeline does not: background_pipeline_test.cpp).
TEST_P(DeviceTest, AScopeCatchesWhatAnotherThreadGetsWrongMeanwhile) {
    ValidationScope scope(device());
    std::thread other([&] {
        const WGPUBufferDescriptor desc = invalid_buffer_descriptor();
        Buffer buffer(a().wgpuDeviceCreateBuffer(device().get(), &desc));
    });
    other.join();
    auto caught = scope.close();
    ASSERT_TRUE(caught.ok()) << caught.error().display();
    ASSERT_TRUE(caught->has_value());
    EXPECT_NE((*caught)->find("MAP_READ"), std::string::npos) << **caught;
    poll(device(), PollMode::UntilIdle);
    EXPECT_TRUE(reports_.take_errors().empty());
}

// The steps two threads take in turn: each waits for the step the other
// has reached.
class Steps {
public:
    void wait_for(int wanted) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return step_ >= wanted; });
    }
    void advance(int to) {
        {
            std::lock_guard lock(mutex_);
            step_ = to;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int step_ = 0;
};

// Two threads with scopes open at once, closed in the order they were
// opened: each scope keeps what its own thread got wrong, whichever was
// opened last (on a device's own stack the first close would pop the
// other thread's scope and take its error).
TEST_P(DeviceTest, ScopesOfTwoThreadsOpenAtOnceEachKeepTheirOwnThreadsError) {
    struct Case {
        const char* name;
        bool first_errs;   // the thread whose scope opened first makes a refused buffer
        bool second_errs;  // the other one does
    };
    const Case cases[] = {
        {"only the later scope's thread errs", false, true},
        {"only the earlier scope's thread errs", true, false},
        {"both err", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WGPUBufferDescriptor desc = invalid_buffer_descriptor();
        Steps steps;
        const auto wait_for = [&](int wanted) { steps.wait_for(wanted); };
        const auto advance = [&](int to) { steps.advance(to); };
        Result<std::optional<std::string>> second_verdict = std::optional<std::string>();
        ValidationScope first(device());
        std::thread other([&] {
            wait_for(1);
            ValidationScope second(device());
            if (c.second_errs) Buffer buffer(a().wgpuDeviceCreateBuffer(device().get(), &desc));
            advance(2);
            wait_for(3);
            second_verdict = second.close();
        });
        advance(1);
        wait_for(2);
        if (c.first_errs) Buffer buffer(a().wgpuDeviceCreateBuffer(device().get(), &desc));
        auto first_verdict = first.close();
        advance(3);
        other.join();
        ASSERT_TRUE(first_verdict.ok()) << first_verdict.error().display();
        ASSERT_TRUE(second_verdict.ok()) << second_verdict.error().display();
        EXPECT_EQ(first_verdict->has_value(), c.first_errs) << first_verdict->value_or("");
        EXPECT_EQ(second_verdict->has_value(), c.second_errs) << second_verdict->value_or("");
        poll(device(), PollMode::UntilIdle);
        EXPECT_TRUE(reports_.take_errors().empty());
    }
}

// Work beside another thread's (SideThreadWork) and that thread keep their
// errors apart both ways: neither thread's scope takes what the other gets
// wrong outside a scope of its own; the device's handler hears it instead.
TEST_P(DeviceTest, SideThreadWorkAndAnotherThreadKeepTheirErrorsApart) {
    struct Case {
        const char* name;
        bool side_opens_scope;  // else the calling thread opens one
        bool side_errs;         // else the calling thread errs
    };
    const Case cases[] = {
        {"the side thread's scope is open while the caller errs", true, false},
        {"the caller's scope is open while the side thread errs", false, true},
        {"the side thread's own error lands in its own scope", true, true},
        {"the caller's own error lands in its own scope", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WGPUBufferDescriptor desc = invalid_buffer_descriptor();
        Steps steps;
        const auto wait_for = [&](int wanted) { steps.wait_for(wanted); };
        const auto advance = [&](int to) { steps.advance(to); };
        Result<std::optional<std::string>> side_verdict = std::optional<std::string>();
        std::optional<ValidationScope> caller_scope;
        if (!c.side_opens_scope) caller_scope.emplace(device());
        std::thread side([&] {
            const SideThreadWork work;
            std::optional<ValidationScope> scope;
            if (c.side_opens_scope) scope.emplace(device());
            advance(1);
            wait_for(2);
            if (c.side_errs) Buffer buffer(a().wgpuDeviceCreateBuffer(device().get(), &desc));
            advance(3);
            wait_for(4);
            if (scope) side_verdict = scope->close();
        });
        wait_for(1);
        advance(2);
        wait_for(3);
        if (!c.side_errs) Buffer buffer(a().wgpuDeviceCreateBuffer(device().get(), &desc));
        Result<std::optional<std::string>> caller_verdict = std::optional<std::string>();
        if (caller_scope) caller_verdict = caller_scope->close();
        advance(4);
        side.join();
        ASSERT_TRUE(caller_verdict.ok()) << caller_verdict.error().display();
        ASSERT_TRUE(side_verdict.ok()) << side_verdict.error().display();
        // Only the erring thread's own scope may hold the error.
        const bool caught_in_own_scope = c.side_opens_scope == c.side_errs;
        EXPECT_EQ(side_verdict->has_value(), c.side_opens_scope && c.side_errs) << side_verdict->value_or("");
        EXPECT_EQ(caller_verdict->has_value(), !c.side_opens_scope && !c.side_errs) << caller_verdict->value_or("");
        poll(device(), PollMode::UntilIdle);
        const auto heard = reports_.take_errors();
        EXPECT_EQ(heard.size(), caught_in_own_scope ? 0u : 1u);
    }
}

TEST_P(DeviceTest, NestedScopesEachSeeOnlyTheirOwnErrors) {
    ValidationScope outer(device());
    std::optional<std::string> inner_verdict;
    {
        ValidationScope inner(device());
        const WGPUBufferDescriptor desc = invalid_buffer_descriptor();
        Buffer buffer(a().wgpuDeviceCreateBuffer(device().get(), &desc));
        auto caught = inner.close();
        ASSERT_TRUE(caught.ok());
        inner_verdict = *caught;
    }
    {
        // Left open: its destructor closes it without waiting.
        ValidationScope dropped(device());
    }
    auto outer_verdict = outer.close();
    ASSERT_TRUE(outer_verdict.ok());
    EXPECT_TRUE(inner_verdict.has_value());
    EXPECT_FALSE(outer_verdict->has_value()) << **outer_verdict;
    EXPECT_TRUE(reports_.take_errors().empty());
}

TEST_P(DeviceTest, InvalidWgslNamesTheModuleAndTheProblem) {
    auto module = create_shader_module(device(), "broken tint", "@fragment fn fs() -> vec4<f32> { return nope; }");
    ASSERT_FALSE(module.ok());
    EXPECT_EQ(module.error().kind(), ErrorKind::Render);
    EXPECT_NE(module.error().message().find("'broken tint'"), std::string::npos) << module.error().message();
    EXPECT_NE(module.error().message().find("nope"), std::string::npos) << module.error().message();
    EXPECT_TRUE(reports_.take_errors().empty());
}

TEST_P(DeviceTest, FailedRecordingIsAnErrorInsteadOfACommandBuffer) {
    Buffer small = make_buffer(16, WGPUBufferUsage_CopySrc);
    Buffer other = make_buffer(16, WGPUBufferUsage_CopyDst);
    CommandEncoder encoder(a().wgpuDeviceCreateCommandEncoder(device().get(), nullptr));
    a().wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), small.get(), 0, other.get(), 0, 64);
    auto commands = finish_commands(device(), encoder);
    ASSERT_FALSE(commands.ok());
    EXPECT_EQ(commands.error().kind(), ErrorKind::Render);
    EXPECT_NE(commands.error().message().find("recording GPU commands failed"), std::string::npos);
    EXPECT_TRUE(reports_.take_errors().empty());
}

TEST_P(DeviceTest, WorkOnADestroyedDeviceFailsAsValuesAndTheLossIsReportedOnce) {
    Buffer readback = make_buffer(16, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    a().wgpuDeviceDestroy(device().get());

    auto bytes = map_read(device(), readback, 0, 16);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().kind(), ErrorKind::Readback);
    EXPECT_NE(bytes.error().message().find("lost"), std::string::npos) << bytes.error().message();
    auto module = create_shader_module(device(), "late", "@compute @workgroup_size(1) fn main() {}");
    ASSERT_FALSE(module.ok());
    EXPECT_NE(module.error().message().find("lost"), std::string::npos) << module.error().message();
    CommandEncoder encoder(a().wgpuDeviceCreateCommandEncoder(device().get(), nullptr));
    auto commands = finish_commands(device(), encoder);
    ASSERT_FALSE(commands.ok());
    EXPECT_NE(commands.error().message().find("lost"), std::string::npos) << commands.error().message();

    poll(device(), PollMode::UntilIdle);
    context_.reset();
    EXPECT_TRUE(reports_.take_errors().empty());
    std::lock_guard lock(reports_.mutex);
    ASSERT_EQ(reports_.losses.size(), 1u);
    EXPECT_EQ(reports_.losses[0].first, DeviceLostReason::Destroyed) << reports_.losses[0].second;
}

TEST_P(DeviceTest, HandlersAreSilentOnceTheContextIsGone) {
    Device raw = context_->device();  // an extra reference keeps the device alive
    context_.reset();
    const WGPUBufferDescriptor desc = invalid_buffer_descriptor();
    Buffer buffer(a().wgpuDeviceCreateBuffer(raw.get(), &desc));
    a().wgpuDeviceDestroy(raw.get());
    poll(raw, PollMode::UntilIdle);
    std::lock_guard lock(reports_.mutex);
    EXPECT_TRUE(reports_.errors.empty());
    EXPECT_TRUE(reports_.losses.empty());
}

// Keeps the GPU busy long enough that a map requested right after submitting
// cannot have finished by the first poll.
constexpr std::string_view kSlowWork = R"(
@group(0) @binding(0) var<storage, read_write> data: array<u32>;

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    var value = id.x;
    for (var i = 0u; i < 500000u; i++) {
        value = value * 1664525u + 1013904223u;
    }
    data[id.x] = value;
}
)";

TEST_P(DeviceTest, MapReadGivesUpAtItsTimeBoundAndTheBufferStaysUsable) {
    Buffer data = make_buffer(64 * 4, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    Buffer readback = make_buffer(64 * 4, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    ShaderModule shader = make_shader(kSlowWork);
    WGPUComputePipelineDescriptor pipeline_desc = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
    pipeline_desc.compute.module = shader.get();
    pipeline_desc.compute.entryPoint = {"main", WGPU_STRLEN};
    ComputePipeline pipeline(a().wgpuDeviceCreateComputePipeline(device().get(), &pipeline_desc));
    BindGroupLayout layout(a().wgpuComputePipelineGetBindGroupLayout(pipeline.get(), 0));
    WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
    entry.buffer = data.get();
    entry.size = 64 * 4;
    WGPUBindGroupDescriptor group_desc = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
    group_desc.layout = layout.get();
    group_desc.entryCount = 1;
    group_desc.entries = &entry;
    BindGroup group(a().wgpuDeviceCreateBindGroup(device().get(), &group_desc));

    CommandEncoder encoder(a().wgpuDeviceCreateCommandEncoder(device().get(), nullptr));
    ComputePassEncoder pass(a().wgpuCommandEncoderBeginComputePass(encoder.get(), nullptr));
    a().wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.get());
    a().wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
    a().wgpuComputePassEncoderDispatchWorkgroups(pass.get(), 1, 1, 1);
    a().wgpuComputePassEncoderEnd(pass.get());
    a().wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), data.get(), 0, readback.get(), 0, 64 * 4);
    auto commands = finish_commands(device(), encoder);
    ASSERT_TRUE(commands.ok()) << commands.error().display();

    submit(queue(), {&*commands});
    const auto started = std::chrono::steady_clock::now();
    auto early = map_read(device(), readback, 0, 64 * 4, std::chrono::milliseconds(1));
    const auto waited = std::chrono::steady_clock::now() - started;
    if (early.ok()) GTEST_SKIP() << "the work was done before the first poll, so there was nothing to time out on "
                                  "(wgpu's GL backend on llvmpipe runs it inside submit; on a busy machine "
                                  "lavapipe can also be done by then)";
    EXPECT_EQ(early.error().kind(), ErrorKind::Readback);
    EXPECT_NE(early.error().message().find("timed out"), std::string::npos) << early.error().message();
    // Only the wait itself is timed, against a bound far above its 1 ms: a busy
    // machine may delay the thread, but never by this much.
    EXPECT_LT(waited, std::chrono::seconds(5)) << "the wait outlasted its time bound";

    auto late = map_read(device(), readback, 0, 64 * 4);
    ASSERT_TRUE(late.ok()) << late.error().display();
    EXPECT_EQ(late->size(), 64u * 4);
}

QV_GPU_TEST_ON_BACKENDS(DeviceTest);

}  // namespace
}  // namespace qv::gpu::testing
