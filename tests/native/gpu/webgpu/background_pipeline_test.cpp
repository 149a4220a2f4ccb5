// Render pipelines compiled on the side: taking one gives what
// create_render_pipeline gives (the kept object, the same errors), nothing
// is compiled on the side that the device already keeps or that is refused
// before the device sees it, and a description started again while its
// compile is in flight shares that compile.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/object_cache.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

constexpr std::string_view kSideTriangle = R"(
struct Tint { colour: vec4<f32> }
@group(0) @binding(0) var<uniform> tint: Tint;
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    return vec4<f32>(f32(i % 2u), f32(i / 2u), 0.0, 1.0);
}
@fragment fn fs() -> @location(0) vec4<f32> { return tint.colour; }
)";

class BackgroundRenderPipelineTest : public GpuTest {
protected:
    // The tests count what the device compiles.
    bool wants_own_device() const override { return true; }

    CachedKindCounts pipelines() { return object_cache_stats(device())[CachedKind::RenderPipeline]; }

    // A pipeline of one uniform group, named `label`, on `on` (the test's device when none).
    RenderPipelineSpec spec(const std::string& label, const Device* on = nullptr) {
        const Device& d = on ? *on : device();
        auto shader = create_shader_module(d, "side compile triangle", kSideTriangle);
        EXPECT_TRUE(shader.ok()) << shader.error().display();
        auto group = create_bind_group_layout(
            d, "side compile group", {buffer_layout_entry(0, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform)});
        EXPECT_TRUE(group.ok()) << group.error().display();
        auto layout = create_pipeline_layout(d, "side compile layout", {&*group});
        EXPECT_TRUE(layout.ok()) << layout.error().display();
        RenderPipelineSpec out;
        out.label = label;
        out.layout = *layout;
        out.vertex = {*shader, "vs"};
        out.fragment = ShaderStage{*shader, "fs"};
        out.targets = {{.format = WGPUTextureFormat_RGBA8Unorm}};
        return out;
    }
};

TEST_P(BackgroundRenderPipelineTest, TheTakenPipelineIsTheOneTheDeviceKeeps) {
    const RenderPipelineSpec description = spec("side compile pipeline");
    BackgroundRenderPipeline pending = BackgroundRenderPipeline::start(device(), description);
    EXPECT_TRUE(pending.running());
    auto taken = pending.take();
    ASSERT_TRUE(taken.ok()) << taken.error().display();
    EXPECT_FALSE(pending.running());
    EXPECT_TRUE(*taken);
    EXPECT_EQ(pipelines().created, 1u);
    EXPECT_EQ(pipelines().entries, 1u);

    // Asked for again, the device hands over the same object, compiling nothing.
    auto again = create_render_pipeline(device(), description);
    ASSERT_TRUE(again.ok()) << again.error().display();
    EXPECT_EQ(again->get(), taken->get());
    EXPECT_EQ(pipelines().created, 1u);
    EXPECT_EQ(pipelines().reused, 1u);
    EXPECT_TRUE(bind_group_layout_of(*taken, 0));
    EXPECT_TRUE(reports_.take_errors().empty());

    // A description the device keeps is not compiled on the side at all.
    BackgroundRenderPipeline kept = BackgroundRenderPipeline::start(device(), description);
    EXPECT_FALSE(kept.running());
    auto from_cache = kept.take();
    ASSERT_TRUE(from_cache.ok()) << from_cache.error().display();
    EXPECT_EQ(from_cache->get(), taken->get());
    EXPECT_EQ(pipelines().created, 1u);

    auto twice = kept.take();
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().kind(), ErrorKind::InvalidArgument);
}

TEST_P(BackgroundRenderPipelineTest, ADescriptionTheDeviceRefusesFailsAsItWouldInPlace) {
    RenderPipelineSpec description = spec("side compile refused");
    description.fragment->entry_point = "no_such_entry";
    auto in_place = create_render_pipeline(device(), description);
    ASSERT_FALSE(in_place.ok());

    BackgroundRenderPipeline pending = BackgroundRenderPipeline::start(device(), description);
    EXPECT_TRUE(pending.running());
    auto taken = pending.take();
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().kind(), ErrorKind::Render);
    EXPECT_EQ(taken.error().message(), in_place.error().message());
    EXPECT_EQ(pipelines().entries, 0u);
    // The compile on the side had no scope of its own: the device reported
    // its refusal as uncaptured, and the taking thread's check caught it.
    poll(device(), PollMode::UntilIdle);
    const auto uncaptured = reports_.take_errors();
    ASSERT_EQ(uncaptured.size(), 1u);
    EXPECT_EQ(uncaptured[0].first, GpuErrorType::Validation);
}

// A compile on the side reports its refusal to the device's handler even
// while another thread has a validation scope open: that scope catches only
// what its own thread gets wrong, so a frame making its inputs beside a
// compile never fails for the compile's refusal, nor loses its own error.
TEST_P(BackgroundRenderPipelineTest, AScopeOpenWhileARefusedCompileRunsCatchesOnlyItsOwnCalls) {
    RenderPipelineSpec description = spec("side compile refused beside a scope");
    description.fragment->entry_point = "no_such_entry";
    struct Case {
        const char* name;
        bool own_refusal;  // the scope's thread makes a buffer the device refuses, after the compile's refusal
    };
    for (const Case& c : {Case{"nothing of its own refused", false}, Case{"its own refusal after the compile's", true}}) {
        SCOPED_TRACE(c.name);
        const std::size_t running_before = side_compiles_running();
        ValidationScope scope(device());
        BackgroundRenderPipeline pending = BackgroundRenderPipeline::start(device(), description);
        ASSERT_TRUE(pending.running());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (side_compiles_running() > running_before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(side_compiles_running(), running_before) << "the compile did not end";
        if (c.own_refusal) {
            WGPUBufferDescriptor forbidden = WGPU_BUFFER_DESCRIPTOR_INIT;
            forbidden.size = 16;
            forbidden.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_Storage;
            Buffer buffer(loaded_api().wgpuDeviceCreateBuffer(device().get(), &forbidden));
        }
        auto verdict = scope.close();
        ASSERT_TRUE(verdict.ok()) << verdict.error().display();
        if (c.own_refusal) {
            ASSERT_TRUE(verdict->has_value()) << "the scope lost its own thread's error";
            EXPECT_NE((*verdict)->find("MAP_READ"), std::string::npos) << **verdict;
        } else {
            EXPECT_FALSE(verdict->has_value()) << "the scope caught the compile's refusal: " << **verdict;
        }
        poll(device(), PollMode::UntilIdle);
        const auto uncaptured = reports_.take_errors();
        ASSERT_EQ(uncaptured.size(), 1u) << "the compile's refusal goes to the handler";
        EXPECT_EQ(uncaptured[0].first, GpuErrorType::Validation);
        EXPECT_EQ(uncaptured[0].second.find("MAP_READ"), std::string::npos) << uncaptured[0].second;
        // The taker still hears the refusal, from a compile of its own.
        auto taken = pending.take();
        ASSERT_FALSE(taken.ok());
        EXPECT_EQ(taken.error().kind(), ErrorKind::Render);
        EXPECT_TRUE(reports_.take_errors().empty());
    }
}

TEST_P(BackgroundRenderPipelineTest, ADescriptionRefusedBeforeTheDeviceIsNotCompiled) {
    struct Case {
        const char* name;
        void (*change)(RenderPipelineSpec&);
    };
    const Case cases[] = {
        {"no label", [](RenderPipelineSpec& s) { s.label.clear(); }},
        {"three samples", [](RenderPipelineSpec& s) { s.multisample.count = 3; }},
        {"targets without a fragment stage", [](RenderPipelineSpec& s) { s.fragment.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderPipelineSpec description = spec("side compile unchecked");
        c.change(description);
        BackgroundRenderPipeline pending = BackgroundRenderPipeline::start(device(), description);
        EXPECT_FALSE(pending.running());
        auto taken = pending.take();
        ASSERT_FALSE(taken.ok());
        EXPECT_EQ(taken.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(taken.error().message(), create_render_pipeline(device(), description).error().message());
    }
    EXPECT_EQ(pipelines().created, 0u);
}

TEST_P(BackgroundRenderPipelineTest, ACompileLeftUntakenIsWaitedForAndKeepsNothing) {
    const RenderPipelineSpec description = spec("side compile untaken");
    {
        BackgroundRenderPipeline dropped = BackgroundRenderPipeline::start(device(), description);
        EXPECT_TRUE(dropped.running());
        // Assigned over while its compile runs (by another description, so
        // that nothing is shared), then moved on and dropped with the second
        // one still compiling: both threads are joined, none is left running
        // past its owner.
        dropped = BackgroundRenderPipeline::start(device(), spec("side compile untaken, the second"));
        EXPECT_TRUE(dropped.running());
        BackgroundRenderPipeline moved(std::move(dropped));
        EXPECT_TRUE(moved.running());
        // The moved-from object holds nothing: no compile of its own to wait
        // for on destruction, nothing to take.
        EXPECT_FALSE(dropped.running());
        auto from_moved = dropped.take();
        ASSERT_FALSE(from_moved.ok());
        EXPECT_EQ(from_moved.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(from_moved.error().message(), "a pipeline compiled on the side is taken once");
    }
    EXPECT_EQ(pipelines().entries, 0u);
    poll(device(), PollMode::UntilIdle);
    EXPECT_TRUE(reports_.take_errors().empty());

    auto in_place = create_render_pipeline(device(), description);
    ASSERT_TRUE(in_place.ok()) << in_place.error().display();
    EXPECT_EQ(pipelines().entries, 1u);
}

// Scenes built one after another on a device start the same default
// programs: a start of a description whose compile is in flight on the same
// device waits for that one instead of compiling it again.
TEST_P(BackgroundRenderPipelineTest, AStartOfADescriptionInFlightSharesItsCompile) {
    const RenderPipelineSpec description = spec("side compile shared");
    const std::size_t before = side_compiles_started();
    BackgroundRenderPipeline first = BackgroundRenderPipeline::start(device(), description);
    BackgroundRenderPipeline second = BackgroundRenderPipeline::start(device(), description);
    EXPECT_EQ(side_compiles_started(), before + 1);
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(second.running());

    auto from_second = second.take();
    ASSERT_TRUE(from_second.ok()) << from_second.error().display();
    EXPECT_FALSE(second.running());
    EXPECT_TRUE(first.running()) << "one owner's take is not the other's";
    auto from_first = first.take();
    ASSERT_TRUE(from_first.ok()) << from_first.error().display();
    EXPECT_EQ(from_first->get(), from_second->get());
    EXPECT_EQ(pipelines().created, 1u);
    EXPECT_EQ(pipelines().reused, 1u);
    // Each owner takes once.
    EXPECT_EQ(second.take().error().message(), "a pipeline compiled on the side is taken once");
    EXPECT_EQ(first.take().error().message(), "a pipeline compiled on the side is taken once");
    EXPECT_TRUE(reports_.take_errors().empty());
}

TEST_P(BackgroundRenderPipelineTest, AnOwnerDroppedBeforeTakingLeavesTheSharedCompileToTheOther) {
    const RenderPipelineSpec description = spec("side compile outliving its first owner");
    const std::size_t before = side_compiles_started();
    std::optional<BackgroundRenderPipeline> first(BackgroundRenderPipeline::start(device(), description));
    BackgroundRenderPipeline second = BackgroundRenderPipeline::start(device(), description);
    first.reset();
    EXPECT_TRUE(second.running());
    // A start after the first owner went still finds the compile through the second.
    BackgroundRenderPipeline third = BackgroundRenderPipeline::start(device(), description);
    EXPECT_TRUE(third.running());
    EXPECT_EQ(side_compiles_started(), before + 1);

    auto taken = second.take();
    ASSERT_TRUE(taken.ok()) << taken.error().display();
    EXPECT_TRUE(bind_group_layout_of(*taken, 0));
    auto from_third = third.take();
    ASSERT_TRUE(from_third.ok()) << from_third.error().display();
    EXPECT_EQ(from_third->get(), taken->get());
    EXPECT_EQ(pipelines().created, 1u);
    EXPECT_TRUE(reports_.take_errors().empty());
}

// A compile every owner of which has gone is not found again: the next
// start compiles anew, and starts from several threads at once still make
// one compile between them.
TEST_P(BackgroundRenderPipelineTest, ACompileWithNoOwnerLeftIsStartedAnewAndSharedFromThreadsAtOnce) {
    const RenderPipelineSpec description = spec("side compile started again");
    const std::size_t before = side_compiles_started();
    { BackgroundRenderPipeline dropped = BackgroundRenderPipeline::start(device(), description); }
    EXPECT_EQ(side_compiles_started(), before + 1);
    EXPECT_EQ(pipelines().entries, 0u) << "an untaken compile keeps nothing";

    constexpr int kStarters = 4;
    std::vector<std::optional<BackgroundRenderPipeline>> owners(kStarters);
    {
        std::vector<std::thread> starters;
        for (int i = 0; i < kStarters; ++i)
            starters.emplace_back([&, i] { owners[i].emplace(BackgroundRenderPipeline::start(device(), description)); });
        for (std::thread& t : starters) t.join();
    }
    EXPECT_EQ(side_compiles_started(), before + 2);
    std::vector<const void*> taken;
    for (auto& owner : owners) {
        auto pipeline = owner->take();
        ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();
        taken.push_back(pipeline->get());
    }
    for (const void* p : taken) EXPECT_EQ(p, taken.front());
    EXPECT_EQ(pipelines().created, 1u);
    EXPECT_TRUE(reports_.take_errors().empty());
}

// Both owners of a compile the device refuses hear the refusal, each from
// a compile in place of its own.
TEST_P(BackgroundRenderPipelineTest, BothOwnersOfARefusedSharedCompileGetTheDevicesError) {
    RenderPipelineSpec description = spec("side compile shared and refused");
    description.fragment->entry_point = "no_such_entry";
    auto in_place = create_render_pipeline(device(), description);
    ASSERT_FALSE(in_place.ok());
    const std::size_t before = side_compiles_started();
    BackgroundRenderPipeline first = BackgroundRenderPipeline::start(device(), description);
    BackgroundRenderPipeline second = BackgroundRenderPipeline::start(device(), description);
    EXPECT_EQ(side_compiles_started(), before + 1);
    for (BackgroundRenderPipeline* owner : {&first, &second}) {
        auto taken = owner->take();
        ASSERT_FALSE(taken.ok());
        EXPECT_EQ(taken.error().kind(), ErrorKind::Render);
        EXPECT_EQ(taken.error().message(), in_place.error().message());
    }
    EXPECT_EQ(pipelines().entries, 0u);
    // One compile on the side, so one refusal reported uncaptured.
    poll(device(), PollMode::UntilIdle);
    EXPECT_EQ(reports_.take_errors().size(), 1u);
}

TEST_P(BackgroundRenderPipelineTest, AnotherDescriptionOrAnotherDeviceCompilesOnItsOwn) {
    auto requested = request_device(adapter_, {.label = "second side compile device"});
    ASSERT_TRUE(requested.ok()) << requested.error().display();
    const DeviceContext other_context(std::move(*requested));
    const Device& other = other_context.device();
    struct Case {
        const char* name;
        void (*change)(RenderPipelineSpec&);
        bool on_the_other_device;
    };
    const Case cases[] = {
        {"another label", [](RenderPipelineSpec& s) { s.label += ", by another name"; }, false},
        {"another blend", [](RenderPipelineSpec& s) { s.targets[0].blend = alpha_blending(); }, false},
        {"another device", [](RenderPipelineSpec&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string label = std::string("side compile alone, ") + c.name;
        const Device& second_device = c.on_the_other_device ? other : device();
        RenderPipelineSpec second_description = spec(label, &second_device);
        c.change(second_description);
        const std::size_t before = side_compiles_started();
        BackgroundRenderPipeline first = BackgroundRenderPipeline::start(device(), spec(label));
        BackgroundRenderPipeline second = BackgroundRenderPipeline::start(second_device, second_description);
        EXPECT_EQ(side_compiles_started(), before + 2);
        auto from_first = first.take();
        auto from_second = second.take();
        ASSERT_TRUE(from_first.ok()) << from_first.error().display();
        ASSERT_TRUE(from_second.ok()) << from_second.error().display();
        EXPECT_NE(from_first->get(), from_second->get());
    }
}

QV_GPU_TEST_ON_BACKENDS(BackgroundRenderPipelineTest);

// Running side compiles are counted until they finish, so the process's
// exit can wait for them. One whose owner is never destroyed is still
// running when the test ends, and this process must still exit cleanly.
class BackgroundRenderPipelineFreshProcess : public BackgroundRenderPipelineTest {};

TEST_P(BackgroundRenderPipelineFreshProcess, ACompileWhoseOwnerIsNeverFreedIsWaitedForAtExit) {
    const std::size_t before = side_compiles_running();
    {
        BackgroundRenderPipeline taken = BackgroundRenderPipeline::start(device(), spec("side compile taken"));
        ASSERT_TRUE(taken.running());
        ASSERT_TRUE(taken.take().ok());
    }
    EXPECT_EQ(side_compiles_running(), before) << "a finished compile is not counted";
    auto* leaked = new BackgroundRenderPipeline(BackgroundRenderPipeline::start(device(), spec("side compile leaked")));
    ASSERT_TRUE(leaked->running());
    (void)leaked;
}

// A child forked while a compile runs has a copy of its owners but not its
// thread: dropping a copy (or asking it for the pipeline) must neither
// wait for that thread nor touch the device.
TEST_P(BackgroundRenderPipelineFreshProcess, AForkedChildDropsACompileStartedBeforeTheForkWithoutWaiting) {
    const RenderPipelineSpec description = spec("side compile across a fork");
    BackgroundRenderPipeline running = BackgroundRenderPipeline::start(device(), description);
    BackgroundRenderPipeline sharing = BackgroundRenderPipeline::start(device(), description);
    ASSERT_TRUE(running.running());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool refused = true;
        for (BackgroundRenderPipeline* owner : {&running, &sharing}) {
            BackgroundRenderPipeline copy = std::move(*owner);
            auto taken = copy.take();
            refused = refused && !taken.ok() && taken.error().kind() == ErrorKind::Unsupported &&
                      taken.error().message() ==
                          "a pipeline compiled on the side before a fork cannot be taken after it";
            { BackgroundRenderPipeline dropped = std::move(copy); }
        }
        ::_exit(refused ? 0 : 3);
    }
    int status = 0;
    pid_t waited = 0;
    for (int i = 0; i < 200 && waited == 0; ++i) {
        waited = ::waitpid(child, &status, WNOHANG);
        if (waited == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (waited == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child waited for a thread it does not have";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child took the pipeline or was refused otherwise";
    auto taken = running.take();
    ASSERT_TRUE(taken.ok()) << taken.error().display();
    auto shared = sharing.take();
    ASSERT_TRUE(shared.ok()) << shared.error().display();
    EXPECT_EQ(shared->get(), taken->get());
}

QV_GPU_TEST_ON_BACKENDS(BackgroundRenderPipelineFreshProcess);

}  // namespace
}  // namespace qv::gpu::testing
