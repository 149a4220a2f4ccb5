#include "support/gpu_fixture.hpp"

#include "gpu/shader_module.hpp"
#include "gpu/sync.hpp"

namespace qv::gpu::testing {

std::vector<std::pair<GpuErrorType, std::string>> DeviceReports::take_errors() {
    std::lock_guard lock(mutex);
    return std::exchange(errors, {});
}

void GpuTest::SetUp() {
    const Backend backend = GetParam();
    auto instance = create_instance({BackendSet::of(backend), {}});
    ASSERT_TRUE(instance.ok()) << instance.error().display();
    instance_ = std::move(*instance);
    auto adapters = enumerate_adapters(instance_, BackendSet::of(backend));
    ASSERT_TRUE(adapters.ok()) << adapters.error().display();
    if (adapters->empty()) GTEST_SKIP() << "no " << display_name(backend) << " adapter on this machine";
    adapter_ = std::move(adapters->front());
    open_device();
}

void GpuTest::TearDown() {
    if (!context_) return;
    poll(device(), PollMode::UntilIdle);
    for (const auto& [type, message] : reports_.take_errors())
        ADD_FAILURE() << "uncaptured " << display_name(type) << " error: " << message;
    context_.reset();
}

void GpuTest::open_device(FeatureList features) {
    for (WGPUFeatureName feature : features)
        if (!adapter_has_feature(adapter_, feature))
            GTEST_SKIP() << "the " << display_name(GetParam()) << " adapter lacks feature 0x" << std::hex
                         << static_cast<unsigned>(feature);
    context_.reset();
    DeviceOptions options;
    options.label = "gpu test device";
    options.required_features = std::move(features);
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

Buffer GpuTest::make_buffer(std::uint64_t size, WGPUBufferUsage usage, const void* data) {
    WGPUBufferDescriptor desc = WGPU_BUFFER_DESCRIPTOR_INIT;
    desc.size = size;
    desc.usage = usage | (data ? WGPUBufferUsage_CopyDst : WGPUBufferUsage_None);
    Buffer buffer(a().wgpuDeviceCreateBuffer(device().get(), &desc));
    if (data) a().wgpuQueueWriteBuffer(queue().get(), buffer.get(), 0, data, size);
    return buffer;
}

Texture GpuTest::make_texture(std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
                              WGPUTextureUsage usage) {
    WGPUTextureDescriptor desc = WGPU_TEXTURE_DESCRIPTOR_INIT;
    desc.size = {width, height, 1};
    desc.format = format;
    desc.usage = usage;
    return Texture(a().wgpuDeviceCreateTexture(device().get(), &desc));
}

TextureView GpuTest::make_view(const Texture& texture) {
    return TextureView(a().wgpuTextureCreateView(texture.get(), nullptr));
}

ShaderModule GpuTest::make_shader(std::string_view wgsl) {
    auto module = create_shader_module(device(), "gpu test shader", wgsl);
    EXPECT_TRUE(module.ok()) << module.error().display();
    return module.ok() ? std::move(*module) : ShaderModule();
}

RenderPipeline GpuTest::make_render_pipeline(const ShaderModule& shader, WGPUTextureFormat color_format,
                                             std::optional<WGPUTextureFormat> depth_format) {
    WGPUColorTargetState target = WGPU_COLOR_TARGET_STATE_INIT;
    target.format = color_format;
    WGPUFragmentState fragment = WGPU_FRAGMENT_STATE_INIT;
    fragment.module = shader.get();
    fragment.entryPoint = {"fs", WGPU_STRLEN};
    fragment.targetCount = 1;
    fragment.targets = &target;
    WGPUDepthStencilState depth = WGPU_DEPTH_STENCIL_STATE_INIT;
    WGPURenderPipelineDescriptor desc = WGPU_RENDER_PIPELINE_DESCRIPTOR_INIT;
    desc.vertex.module = shader.get();
    desc.vertex.entryPoint = {"vs", WGPU_STRLEN};
    desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    desc.fragment = &fragment;
    if (depth_format) {
        depth.format = *depth_format;
        depth.depthWriteEnabled = WGPUOptionalBool_True;
        depth.depthCompare = WGPUCompareFunction_Less;
        desc.depthStencil = &depth;
    }
    return RenderPipeline(a().wgpuDeviceCreateRenderPipeline(device().get(), &desc));
}

void GpuTest::render_pass(const CommandEncoder& encoder, const TextureView& color, WGPUColor clear,
                          const TextureView* depth, const std::function<void(const RenderPassEncoder&)>& draw) {
    WGPURenderPassColorAttachment color_attachment = WGPU_RENDER_PASS_COLOR_ATTACHMENT_INIT;
    color_attachment.view = color.get();
    color_attachment.loadOp = WGPULoadOp_Clear;
    color_attachment.storeOp = WGPUStoreOp_Store;
    color_attachment.clearValue = clear;
    WGPURenderPassDepthStencilAttachment depth_attachment = WGPU_RENDER_PASS_DEPTH_STENCIL_ATTACHMENT_INIT;
    WGPURenderPassDescriptor desc = WGPU_RENDER_PASS_DESCRIPTOR_INIT;
    desc.colorAttachmentCount = 1;
    desc.colorAttachments = &color_attachment;
    if (depth) {
        depth_attachment.view = depth->get();
        depth_attachment.depthLoadOp = WGPULoadOp_Clear;
        depth_attachment.depthStoreOp = WGPUStoreOp_Store;
        depth_attachment.depthClearValue = 1.0f;
        desc.depthStencilAttachment = &depth_attachment;
    }
    RenderPassEncoder pass(a().wgpuCommandEncoderBeginRenderPass(encoder.get(), &desc));
    draw(pass);
    a().wgpuRenderPassEncoderEnd(pass.get());
}

namespace {

// Runs `record` inside a validation scope, then submits and waits; false if
// anything along the way was refused.
template <class Record>
bool runs_cleanly(const Api& a, const Device& device, const Queue& queue, Record&& record) {
    ValidationScope scope(device);
    CommandEncoder encoder(a.wgpuDeviceCreateCommandEncoder(device.get(), nullptr));
    record(encoder);
    auto commands = finish_commands(device, encoder);
    auto verdict = scope.close();
    if (!commands.ok() || !verdict.ok() || verdict->has_value()) return false;
    poll_until(device, submit(queue, {&*commands}));
    return true;
}

}  // namespace

bool GpuTest::can_render_to(WGPUTextureFormat format) {
    Texture target;
    Buffer readback;
    {
        ValidationScope scope(device());
        target = make_texture(1, 1, format, WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
        readback = make_buffer(256, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead);
        auto verdict = scope.close();
        if (!verdict.ok() || verdict->has_value()) return false;
    }
    const TextureView view = make_view(target);
    return runs_cleanly(a(), device(), queue(), [&](const CommandEncoder& encoder) {
        render_pass(encoder, view, {0.25, 0.5, 0.75, 1.0}, nullptr, [](const RenderPassEncoder&) {});
        WGPUTexelCopyTextureInfo source = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
        source.texture = target.get();
        WGPUTexelCopyBufferInfo destination = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
        destination.buffer = readback.get();
        destination.layout.bytesPerRow = 256;
        const WGPUExtent3D extent{1, 1, 1};
        a().wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &source, &destination, &extent);
    });
}

bool GpuTest::can_copy_depth_to_buffer(WGPUTextureFormat format) {
    Texture depth;
    Buffer readback;
    {
        ValidationScope scope(device());
        depth = make_texture(1, 1, format, WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
        readback = make_buffer(256, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead);
        auto verdict = scope.close();
        if (!verdict.ok() || verdict->has_value()) return false;
    }
    const TextureView view = make_view(depth);
    return runs_cleanly(a(), device(), queue(), [&](const CommandEncoder& encoder) {
        WGPURenderPassDepthStencilAttachment attachment = WGPU_RENDER_PASS_DEPTH_STENCIL_ATTACHMENT_INIT;
        attachment.view = view.get();
        attachment.depthLoadOp = WGPULoadOp_Clear;
        attachment.depthStoreOp = WGPUStoreOp_Store;
        attachment.depthClearValue = 1.0f;
        WGPURenderPassDescriptor desc = WGPU_RENDER_PASS_DESCRIPTOR_INIT;
        desc.depthStencilAttachment = &attachment;
        RenderPassEncoder pass(a().wgpuCommandEncoderBeginRenderPass(encoder.get(), &desc));
        a().wgpuRenderPassEncoderEnd(pass.get());
        WGPUTexelCopyTextureInfo source = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
        source.texture = depth.get();
        source.aspect = WGPUTextureAspect_DepthOnly;
        WGPUTexelCopyBufferInfo destination = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
        destination.buffer = readback.get();
        destination.layout.bytesPerRow = 256;
        const WGPUExtent3D extent{1, 1, 1};
        a().wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &source, &destination, &extent);
    });
}

void GpuTest::finish_and_wait(const CommandEncoder& encoder) {
    auto commands = finish_commands(device(), encoder);
    ASSERT_TRUE(commands.ok()) << commands.error().display();
    const SubmissionIndex index = submit(queue(), {&*commands});
    poll_until(device(), index);
}

}  // namespace qv::gpu::testing
