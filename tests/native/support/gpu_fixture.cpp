/*
 * Gives each GPU test a device and gathers what that device reports. SetUp takes the backend's
 * shared device, opening one if there is none or the last was lost, and then attaches the test's
 * reports to the error route; TearDown waits for the GPU, turns untaken errors into failures and
 * detaches them. A device the test opens for itself skips the route, and its callbacks write to
 * the test's reports directly. The builders and probes use the test's own device if it has one,
 * else the shared one.
 */
#include "support/gpu_fixture.hpp"

#include <atomic>
#include <map>
#include <memory>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::gpu::testing {

// Swaps the list out under the lock, so each error is handed out once: what a test takes here is
// no longer there for TearDown to fail on.
std::vector<std::pair<GpuErrorType, std::string>> DeviceReports::take_errors() {
    std::lock_guard lock(mutex);
    return std::exchange(errors, {});
}

namespace {

// One device per backend for the whole binary. Its handlers report to the
// test that is running (the one attached), or fail the binary when nothing
// is attached: an error no test would see must not vanish.
struct SharedDevice {
    Instance instance;
    Adapter adapter;
    // Empty until a test first uses the shared device; suites that want their own device never
    // fill it.
    std::optional<DeviceContext> context;
    bool no_adapter = false;
    // Why there is no adapter to ask: every test on the backend fails with it.
    std::optional<std::string> failure;
    // Set by route_loss before it takes a lock and read by SetUp without one, hence atomic.
    std::atomic<bool> lost{false};
};

// Allocated once and never destroyed, so a device callback that arrives during exit still finds a
// mutex to lock.
std::mutex& route_mutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}
// Guarded by route_mutex. It points into the running fixture, so it must be null again before that
// fixture is destroyed.
DeviceReports* attached_reports = nullptr;

// The route lock is held while the reports are written, so TearDown cannot detach them halfway.
// The order is route first, then the reports' own mutex; taking them the other way round elsewhere
// could deadlock.
void route_error(GpuErrorType type, std::string_view message) {
    std::lock_guard route(route_mutex());
    if (!attached_reports) {
        ADD_FAILURE() << "uncaptured " << display_name(type) << " error between tests: " << message;
        return;
    }
    std::lock_guard lock(attached_reports->mutex);
    attached_reports->errors.emplace_back(type, std::string(message));
}

void route_loss(SharedDevice& shared, DeviceLostReason reason, std::string_view message) {
    // Marked even when no test is attached, so that the next SetUp replaces the device.
    shared.lost = true;
    std::lock_guard route(route_mutex());
    if (!attached_reports) return;  // the next test gets a new device
    std::lock_guard lock(attached_reports->mutex);
    attached_reports->losses.emplace_back(reason, std::string(message));
}

// Built on first use and never destroyed: the Vulkan driver is gone by the
// time static destructors would release the device at exit.
SharedDevice& shared_device(Backend backend) {
    static auto* devices = new std::map<Backend, std::unique_ptr<SharedDevice>>();
    // The slot is filled before anything can fail, so a failure or a missing adapter is remembered
    // and later tests do not enumerate again.
    auto& slot = (*devices)[backend];
    if (slot) return *slot;
    slot = std::make_unique<SharedDevice>();
    auto instance = create_instance({BackendSet::of(backend), {}});
    if (!instance.ok()) {
        slot->failure = instance.error().display();
        return *slot;
    }
    slot->instance = std::move(*instance);
    auto adapters = enumerate_adapters(slot->instance, BackendSet::of(backend));
    if (!adapters.ok()) {
        slot->failure = adapters.error().display();
    } else if (adapters->empty()) {
        slot->no_adapter = true;
    } else {
        slot->adapter = std::move(adapters->front());
    }
    return *slot;
}

}  // namespace

void GpuTest::SetUp() {
    const Backend backend = GetParam();
    SharedDevice& shared = shared_device(backend);
    ASSERT_FALSE(shared.failure) << *shared.failure;
    if (shared.no_adapter) GTEST_SKIP() << "no " << display_name(backend) << " adapter on this machine";
    instance_ = shared.instance;
    adapter_ = shared.adapter;
    // open_device replaces the instance and adapter copied just above, and shared_ stays null for
    // such a test.
    if (wants_own_device()) {
        open_device();
        return;
    }
    if (!shared.context || shared.lost) {
        // The old device goes before the flag is cleared: a loss reported while it is being
        // dropped would otherwise mark its replacement as lost.
        shared.context.reset();
        shared.lost = false;
        DeviceOptions options;
        options.label = "gpu test device";
        options.on_uncaptured_error = route_error;
        // The reference stays valid because the map holds each SharedDevice by pointer and is
        // never destroyed.
        options.on_lost = [&shared](DeviceLostReason reason, std::string_view message) {
            route_loss(shared, reason, message);
        };
        auto context = request_device(adapter_, std::move(options));
        // On failure the context stays empty, so the next test on this backend tries again.
        ASSERT_TRUE(context.ok()) << context.error().display();
        shared.context.emplace(std::move(*context));
    }
    {
        std::lock_guard route(route_mutex());
        attached_reports = &reports_;
    }
    shared_ = &*shared.context;
}

namespace {

// Lets the device finish the test's work, then fails the test for every
// error it reported that the test left untaken.
void fail_on_uncaptured_errors(const Device& device, DeviceReports& reports) {
    // Polling comes first because work still running may yet report errors, which take_errors
    // would then miss.
    poll(device, PollMode::UntilIdle);
    for (const auto& [type, message] : reports.take_errors())
        ADD_FAILURE() << "uncaptured " << display_name(type) << " error: " << message;
}

}  // namespace

// Also runs after a skipped or failed SetUp, when there may be no device at all. A test that
// called open_device in its body has both devices, and both are checked.
void GpuTest::TearDown() {
    if (context_) {
        fail_on_uncaptured_errors(context_->device(), reports_);
        // Dropped here rather than with the fixture: reports_ is declared after context_ and so is
        // destroyed before it, while the device's callbacks write to reports_.
        context_.reset();
    }
    if (shared_) {
        // Must come before the route lock: polling may run route_error on this thread, and the
        // mutex is not recursive.
        fail_on_uncaptured_errors(shared_->device(), reports_);
        std::lock_guard route(route_mutex());
        attached_reports = nullptr;
        shared_ = nullptr;
    }
}

// The assertions and skips return from this function only, so a test body that calls it runs on
// unless it checks for them. A second call keeps the test's own instance and adapter and replaces
// just the device.
void GpuTest::open_device(FeatureList features, bool adapter_limits) {
    // On its own instance: on the GL back-end every device of an adapter
    // draws through the adapter's one context, and dropping a device there
    // unsettles the others (the shared device then draws nothing).
    if (!context_) {
        const Backend backend = GetParam();
        auto instance = create_instance({BackendSet::of(backend), {}});
        ASSERT_TRUE(instance.ok()) << instance.error().display();
        auto adapters = enumerate_adapters(*instance, BackendSet::of(backend));
        ASSERT_TRUE(adapters.ok()) << adapters.error().display();
        if (adapters->empty()) GTEST_SKIP() << "no " << display_name(backend) << " adapter on this machine";
        instance_ = std::move(*instance);
        adapter_ = std::move(adapters->front());
    }
    for (WGPUFeatureName feature : features)
        if (!adapter_has_feature(adapter_, feature))
            GTEST_SKIP() << "the " << display_name(GetParam()) << " adapter lacks feature 0x" << std::hex
                         << static_cast<unsigned>(feature);
    // Reached only once the features are known to be there, so a skip above leaves an earlier
    // device of the test in place.
    context_.reset();
    DeviceOptions options;
    options.label = "gpu test device";
    options.required_features = std::move(features);
    if (adapter_limits) {
        // The bool parameter hides the function of the same name, hence the qualifier.
        auto limits = gpu::adapter_limits(adapter_);
        ASSERT_TRUE(limits.ok()) << limits.error().display();
        options.required_limits = *limits;
    }
    options.on_uncaptured_error = [this](GpuErrorType type, std::string_view message) {
        std::lock_guard lock(reports_.mutex);
        reports_.errors.emplace_back(type, std::string(message));
    };
    options.on_lost = [this](DeviceLostReason reason, std::string_view message) {
        std::lock_guard lock(reports_.mutex);
        reports_.losses.emplace_back(reason, std::string(message));
    };
    auto context = request_device(adapter_, std::move(options));
    ASSERT_TRUE(context.ok()) << context.error().display();
    context_.emplace(std::move(*context));
}

// With `data`, which must hold `size` bytes, CopyDst is added to the usage because a queue write
// needs it. A refused buffer is a non-fatal failure and returns an empty handle, so the test goes
// on.
Buffer GpuTest::make_buffer(std::uint64_t size, WGPUBufferUsage usage, const void* data) {
    auto buffer = create_buffer(
        device(), {.label = "gpu test buffer", .size = size, .usage = usage | (data ? WGPUBufferUsage_CopyDst : WGPUBufferUsage_None)});
    EXPECT_TRUE(buffer.ok()) << buffer.error().display();
    if (!buffer.ok()) return Buffer();
    if (data) write_buffer(queue(), *buffer, 0, {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)});
    return std::move(*buffer);
}

Texture GpuTest::make_texture(std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
                              WGPUTextureUsage usage) {
    auto texture = create_texture(device(), texture_2d("gpu test texture", width, height, format, usage));
    EXPECT_TRUE(texture.ok()) << texture.error().display();
    return texture.ok() ? std::move(*texture) : Texture();
}

TextureView GpuTest::make_view(const Texture& texture) { return whole_view(texture); }

ShaderModule GpuTest::make_shader(std::string_view wgsl) {
    auto module = create_shader_module(device(), "gpu test shader", wgsl);
    EXPECT_TRUE(module.ok()) << module.error().display();
    return module.ok() ? std::move(*module) : ShaderModule();
}

RenderPipeline GpuTest::make_render_pipeline(const ShaderModule& shader, WGPUTextureFormat color_format,
                                             std::optional<WGPUTextureFormat> depth_format) {
    RenderPipelineSpec spec;
    spec.label = "gpu test pipeline";
    spec.vertex = {shader, "vs"};
    spec.fragment = ShaderStage{shader, "fs"};
    spec.targets = {{.format = color_format}};
    // Only the format is set here; the comparison and depth writes are the defaults of
    // DepthStencilState.
    if (depth_format) spec.depth_stencil = DepthStencilState{.format = *depth_format};
    auto pipeline = create_render_pipeline(device(), spec);
    EXPECT_TRUE(pipeline.ok()) << pipeline.error().display();
    return pipeline.ok() ? std::move(*pipeline) : RenderPipeline();
}

void GpuTest::render_pass(const CommandEncoder& encoder, const TextureView& color, Color clear,
                          const TextureView* depth, const std::function<void(RenderPass&)>& draw) {
    RenderPassSpec spec{.label = "gpu test pass", .colors = {{.view = color, .clear = clear}}};
    if (depth) spec.depth = DepthAttachment{.view = *depth};
    RenderPass pass = begin_render_pass(encoder, spec);
    draw(pass);
    // Ended before returning, so the caller can record copies on the same encoder straight away,
    // as can_render_to does.
    pass.end();
}

namespace {

// Runs `record` inside a validation scope, then submits and waits; false if
// anything along the way was refused.
template <class Record>
bool runs_cleanly(const Device& device, const Queue& queue, Record&& record) {
    // Opened before the encoder exists, so that a refusal while recording is caught here instead
    // of reaching the uncaptured-error handler and failing the test in TearDown.
    ValidationScope scope(device);
    const CommandEncoder encoder = create_command_encoder(device);
    record(encoder);
    auto commands = finish_commands(device, encoder);
    // Closed before either result is looked at, so the scope ends on both paths. A verdict that
    // holds a value is a caught error, and then nothing is submitted.
    auto verdict = scope.close();
    if (!commands.ok() || !verdict.ok() || verdict->has_value()) return false;
    poll_until(device, submit(queue, {&*commands}));
    return true;
}

}  // namespace

bool GpuTest::can_render_to(WGPUTextureFormat format) {
    auto target = create_texture(device(), texture_2d("render probe", 1, 1, format,
                                                      WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc));
    // WebGPU wants the row stride of such copies in multiples of 256 bytes; one row of one texel
    // fits in that.
    auto readback = create_buffer(device(), readback_buffer("render probe readback", 256));
    if (!target.ok() || !readback.ok()) return false;
    const TextureView view = whole_view(*target);
    return runs_cleanly(device(), queue(), [&](const CommandEncoder& encoder) {
        render_pass(encoder, view, {0.25, 0.5, 0.75, 1.0}, nullptr, [](RenderPass&) {});
        copy_texture_to_buffer(encoder, {.texture = *target}, {*readback, {0, 256, 1}}, {1, 1, 1});
    });
}

bool GpuTest::can_copy_depth_to_buffer(WGPUTextureFormat format) {
    auto depth = create_texture(device(), texture_2d("depth copy probe", 1, 1, format,
                                                     WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc));
    auto readback = create_buffer(device(), readback_buffer("depth copy probe readback", 256));
    if (!depth.ok() || !readback.ok()) return false;
    const TextureView view = whole_view(*depth);
    return runs_cleanly(device(), queue(), [&](const CommandEncoder& encoder) {
        begin_render_pass(encoder, {.label = "depth copy probe", .depth = DepthAttachment{.view = view}}).end();
        // A copy has to name a single aspect when the format holds both depth and stencil.
        copy_texture_to_buffer(encoder, {.texture = *depth, .aspect = WGPUTextureAspect_DepthOnly},
                               {*readback, {0, 256, 1}}, {1, 1, 1});
    });
}

// Waits for this very submission, so a test can read results back as soon as run_commands returns.
// If encoding was refused, the test fails and nothing is submitted.
void GpuTest::finish_and_wait(const CommandEncoder& encoder) {
    auto commands = finish_commands(device(), encoder);
    ASSERT_TRUE(commands.ok()) << commands.error().display();
    const SubmissionIndex index = submit(queue(), {&*commands});
    poll_until(device(), index);
}

}  // namespace qv::gpu::testing
