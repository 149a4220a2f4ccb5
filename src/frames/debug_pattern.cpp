/*
 * Renders a test pattern into a new texture with one draw call and returns it as a Frame. The
 * steps run in order: shader, pipeline, texture, timed render pass, submission, then a wait for
 * the GPU before the pass is recorded in the certificate. Failures of the shader, the texture or
 * the submission come back as a ChainedError.
 */
#include "frames/debug_pattern.hpp"

#include "gpu/bind_groups.hpp"
#include "gpu/sync.hpp"
#include "gpu/wgpu_strings.hpp"
#include "certificate/capture.hpp"
#include "resources/shader_registry.hpp"
#include "shaders/library.hpp"
#include "timing/one_shot.hpp"
#include "resources/tracked.hpp"

namespace qv::frames {
namespace {

constexpr const char* kShaderPath = "src/shaders/debug_pattern.wgsl";


// Shared by the pipeline's target, the texture and the Frame. The pipeline and the pass attachment
// must agree on it, or WebGPU rejects the draw. Being sRGB, it encodes the shader's linear colours
// when they are written.
constexpr WGPUTextureFormat kFormat = WGPUTextureFormat_RGBA8UnormSrgb;

}  // namespace

Result<Frame, ChainedError> render_debug_pattern(const gpu::Device& device, const gpu::Queue& queue,
                                                 std::uint32_t width, std::uint32_t height) {
    // Refused before any GPU object is made, as WebGPU does not allow a texture with a zero
    // dimension.
    if (width == 0 || height == 0) return unexpected(ChainedError("pattern size must be positive"));
    const gpu::Api& a = gpu::loaded_api();

    auto shader = shader_registry::create_labeled_shader_module(device, kDebugPatternShaderLabel,
                                                                shaders::required_text(kShaderPath));
    if (!shader) return unexpected(ChainedError(shader.error().display()));

    // The layout is empty because the pass sets no bind groups; a shader that declared a binding
    // would no longer fit it.
    gpu::PipelineLayout layout = gpu::create_pipeline_layout(device, "quarvex.debug-pattern.pipeline-layout", {}).value();

    WGPUColorTargetState target = WGPU_COLOR_TARGET_STATE_INIT;
    target.format = kFormat;
    // Without blending, the shader's output, alpha included, replaces what the attachment holds.
    target.blend = nullptr;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fragment = WGPU_FRAGMENT_STATE_INIT;
    fragment.module = shader->module.get();
    fragment.entryPoint = gpu::to_wgpu("fs_main");
    fragment.targetCount = 1;
    fragment.targets = &target;
    WGPURenderPipelineDescriptor pipeline_desc = WGPU_RENDER_PIPELINE_DESCRIPTOR_INIT;
    pipeline_desc.label = gpu::to_wgpu("quarvex.debug-pattern.pipeline");
    pipeline_desc.layout = layout.get();
    pipeline_desc.vertex.module = shader->module.get();
    pipeline_desc.vertex.entryPoint = gpu::to_wgpu("vs_main");
    pipeline_desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    pipeline_desc.primitive.cullMode = WGPUCullMode_None;
    pipeline_desc.multisample.count = 1;
    pipeline_desc.fragment = &fragment;
    const gpu::RenderPipeline pipeline = shader_registry::create_render_pipeline_scoped(device, pipeline_desc);

    WGPUTextureDescriptor texture_desc = WGPU_TEXTURE_DESCRIPTOR_INIT;
    texture_desc.label = gpu::to_wgpu("quarvex.debug-pattern.texture");
    texture_desc.size = {width, height, 1};
    texture_desc.mipLevelCount = 1;
    texture_desc.sampleCount = 1;
    texture_desc.dimension = WGPUTextureDimension_2D;
    texture_desc.format = kFormat;
    // The pass needs RenderAttachment; the other two let the finished texture be sampled by
    // shaders and copied out.
    texture_desc.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopySrc;
    // A size the device cannot hold must fail here: an invalid texture would
    // only surface later as an unusable frame.
    gpu::ValidationScope scope(device);
    resources::TrackedTexture texture = resources::tracked_create_texture(device, texture_desc);
    auto refused = scope.close();
    // There are two layers to check: first whether closing the scope itself failed, then whether
    // it caught a validation error while the texture was created.
    if (!refused) return unexpected(ChainedError(refused.error().display()));
    if (*refused) return unexpected(ChainedError(**refused));
    const gpu::TextureView view = texture.create_view();

    WGPUCommandEncoderDescriptor encoder_desc = WGPU_COMMAND_ENCODER_DESCRIPTOR_INIT;
    encoder_desc.label = gpu::to_wgpu("quarvex.debug-pattern.encoder");
    gpu::CommandEncoder encoder(a.wgpuDeviceCreateCommandEncoder(device.get(), &encoder_desc));
    auto timer = timing::OneShotTiming::for_device(device, queue);
    // Timing opens on the encoder before the pass begins and closes after it ends, so the scope
    // encloses the whole draw.
    const auto scope_handle = timer.begin(encoder, "debug_pattern");
    shader_registry::record_shader_use(*shader);

    WGPURenderPassColorAttachment color = WGPU_RENDER_PASS_COLOR_ATTACHMENT_INIT;
    color.view = view.get();
    // Pixels the triangle does not cover end up transparent black.
    color.loadOp = WGPULoadOp_Clear;
    color.storeOp = WGPUStoreOp_Store;
    color.clearValue = WGPUColor{0.0, 0.0, 0.0, 0.0};
    WGPURenderPassDescriptor pass_desc = WGPU_RENDER_PASS_DESCRIPTOR_INIT;
    pass_desc.label = gpu::to_wgpu("quarvex.debug-pattern.pass");
    pass_desc.colorAttachmentCount = 1;
    pass_desc.colorAttachments = &color;
    {
        gpu::RenderPassEncoder pass(a.wgpuCommandEncoderBeginRenderPass(encoder.get(), &pass_desc));
        a.wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.get());
        // Three vertices, one instance and no vertex buffer: the vertex shader has to derive the
        // positions from the vertex index.
        a.wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
        // The pass must end before the encoder is used again, because WebGPU locks the encoder
        // while a pass is open on it.
        a.wgpuRenderPassEncoderEnd(pass.get());
    }
    timer.end(encoder, scope_handle, 1);
    // The encoder is handed over here and must not be used afterwards.
    auto submitted = timer.submit(queue, std::move(encoder));
    if (!submitted) return unexpected(ChainedError(submitted.error().display()));
    // Waits until the device is idle, so the submitted work is done before the timing is recorded
    // and the Frame returned.
    gpu::poll(device, gpu::PollMode::UntilIdle);
    // When the timer's call yields false, the pass is still entered in the certificate, with a
    // time of 0.0.
    if (!std::move(timer).record_into_certificate()) certificate::record_pass("debug_pattern", 0.0, 1);

    return Frame(device, queue, std::move(texture), width, height, kFormat);
}

}  // namespace qv::frames
