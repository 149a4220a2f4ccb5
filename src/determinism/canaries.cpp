/*
 * Runs two fixed GPU workloads, one compute dispatch and one triangle draw, and returns the raw
 * bytes each produced together with their SHA-256 digest in hex. Each run assembles its shader
 * text, builds its own pipeline and buffers, records a single pass followed by a copy into a
 * mappable buffer, submits that, and ends in the shared readback helper. The copy travels in the
 * same command buffer as the pass, so the mapped bytes are the finished output. The runs keep no
 * state of their own between calls, and failures come back as errors that the caller must check
 * before using the digest.
 */
#include "determinism/canaries.hpp"


#include "gpu/bind_groups.hpp"
#include "gpu/sync.hpp"
#include "gpu/wgpu_strings.hpp"
#include "resources/shader_registry.hpp"
#include "resources/tracked.hpp"
#include "shaders/assembly.hpp"
#include "shaders/library.hpp"
#include "crypto/sha256.hpp"

namespace qv::determinism {

namespace {

using qv::gpu::to_wgpu;

// A map request whose outcome never arrived is the channel's failure; any
// other is the mapping's.
RenderError map_error(std::string_view canary, const RenderError& error) {
    const std::string text = error.message();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. It depends on the exact wording of the timeout message: if that wording changes, a
    // timeout is labelled as a plain mapping failure. A matching message for det_probe becomes
    // "det_probe map channel: reading a buffer back timed out...".
    const bool channel = text.rfind("reading a buffer back timed out", 0) == 0;
    return RenderError::readback(std::string(canary) + (channel ? " map channel: " : " map: ") + text);
}

// The caller must already have submitted the commands that fill the readback buffer, which needs
// MapRead usage and at least size bytes.
RenderResult<CanaryResult> read_back(std::string_view canary, const qv::gpu::Device& device,
                                     const qv::gpu::Buffer& readback, std::uint64_t size) {
    auto bytes = qv::gpu::map_read(device, readback, 0, size);
    if (!bytes) return unexpected(map_error(canary, bytes.error()));
    CanaryResult result;
    // The digest has to be taken before the bytes are moved into the result on the next line.
    result.sha256 = crypto::to_hex(crypto::sha256(*bytes));
    result.bytes = std::move(*bytes);
    return result;
}

RenderResult<resources::TrackedBuffer> buffer(const qv::gpu::Device& device, const char* label, std::uint64_t size,
                                              WGPUBufferUsage usage) {
    WGPUBufferDescriptor desc = WGPU_BUFFER_DESCRIPTOR_INIT;
    desc.label = to_wgpu(label);
    desc.size = size;
    desc.usage = usage;
    return resources::tracked_create_buffer(device, desc);
}

}  // namespace

// Returns the same text that run_det_probe_on compiles, so an edit to the WGSL or to the shared
// include changes what the canary runs.
std::string det_probe_shader_source() { return shaders::with_determinism_include("src/shaders/det_probe.wgsl"); }

std::string det_raster_shader_source() { return shaders::with_determinism_include("src/shaders/det_raster.wgsl"); }

// Uses an explicit bind group layout with one storage buffer. Shader, pipeline, buffer and command
// failures each return early, so nothing is submitted after one of them.
RenderResult<CanaryResult> run_det_probe_on(const qv::gpu::Device& device, const qv::gpu::Queue& queue) {
    const qv::gpu::Api& a = qv::gpu::loaded_api();
    auto shader = shader_registry::create_labeled_shader_module(device, "det_probe.shader", det_probe_shader_source());
    QV_TRY(shader);

    WGPUBindGroupLayoutEntry layout_entry = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
    layout_entry.binding = 0;
    layout_entry.visibility = WGPUShaderStage_Compute;
    // Read-write storage, because the shader's output lands here. Type, binding number and
    // visibility must agree with the WGSL declaration, or pipeline creation is refused.
    layout_entry.buffer.type = WGPUBufferBindingType_Storage;
    layout_entry.buffer.hasDynamicOffset = WGPU_FALSE;
    // Zero leaves the minimum size out of the layout; WebGPU then checks the bound size against
    // the shader at dispatch time.
    layout_entry.buffer.minBindingSize = 0;
    WGPUBindGroupLayoutDescriptor layout_desc = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
    layout_desc.label = to_wgpu("det_probe.bind_group_layout");
    layout_desc.entryCount = 1;
    layout_desc.entries = &layout_entry;
    qv::gpu::BindGroupLayout group_layout(a.wgpuDeviceCreateBindGroupLayout(device.get(), &layout_desc));
    qv::gpu::PipelineLayout pipeline_layout =
        qv::gpu::create_pipeline_layout(device, "det_probe.pipeline_layout", {&group_layout}).value();

    WGPUComputePipelineDescriptor pipeline_desc = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
    pipeline_desc.label = to_wgpu("det_probe.pipeline");
    pipeline_desc.layout = pipeline_layout.get();
    pipeline_desc.compute.module = shader->module.get();
    pipeline_desc.compute.entryPoint = to_wgpu("main");
    auto pipeline = shader_registry::try_create_compute_pipeline_scoped(device, pipeline_desc);
    if (!pipeline)
        return unexpected(RenderError::render("det_probe compute pipeline creation failed: " + pipeline.error()));

    // Two buffers are needed because WebGPU lets MapRead be combined only with CopyDst, so a
    // storage buffer cannot be mapped directly. The shader writes the first and the copy fills the
    // second.
    auto output = buffer(device, "det_probe.output", kProbeBytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    QV_TRY(output);
    auto readback =
        buffer(device, "det_probe.readback", kProbeBytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    QV_TRY(readback);

    WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
    entry.binding = 0;
    entry.buffer = output->buffer().get();
    entry.size = kProbeBytes;
    WGPUBindGroupDescriptor group_desc = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
    group_desc.label = to_wgpu("det_probe.bind_group");
    group_desc.layout = group_layout.get();
    group_desc.entryCount = 1;
    group_desc.entries = &entry;
    qv::gpu::BindGroup group(a.wgpuDeviceCreateBindGroup(device.get(), &group_desc));

    WGPUCommandEncoderDescriptor encoder_desc = WGPU_COMMAND_ENCODER_DESCRIPTOR_INIT;
    encoder_desc.label = to_wgpu("det_probe.encoder");
    qv::gpu::CommandEncoder encoder(a.wgpuDeviceCreateCommandEncoder(device.get(), &encoder_desc));
    {
        WGPUComputePassDescriptor pass_desc = WGPU_COMPUTE_PASS_DESCRIPTOR_INIT;
        pass_desc.label = to_wgpu("det_probe.pass");
        qv::gpu::ComputePassEncoder pass(a.wgpuCommandEncoderBeginComputePass(encoder.get(), &pass_desc));
        a.wgpuComputePassEncoderSetPipeline(pass.get(), pipeline->get());
        // The zero count and null pointer mean no dynamic offsets, in step with hasDynamicOffset
        // being false in the layout.
        a.wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
        // One workgroup of 4 x 4: each lane computed by exactly one invocation.
        a.wgpuComputePassEncoderDispatchWorkgroups(pass.get(), 1, 1, 1);
        a.wgpuComputePassEncoderEnd(pass.get());
    }
    // The pass must have ended before this copy can be recorded, since an encoder accepts no other
    // commands while a pass is open.
    a.wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), output->buffer().get(), 0, readback->buffer().get(), 0,
                                           kProbeBytes);
    auto commands = qv::gpu::finish_commands(device, encoder);
    QV_TRY(commands);
    qv::gpu::submit(queue, {&*commands});
    return read_back("det_probe", device, readback->buffer(), kProbeBytes);
}

// Draws one triangle into a float texture and copies the texels out. Unlike the compute canary,
// this one goes on after a refused pipeline instead of returning an error at that point.
RenderResult<CanaryResult> run_det_raster_on(const qv::gpu::Device& device, const qv::gpu::Queue& queue) {
    const qv::gpu::Api& a = qv::gpu::loaded_api();
    auto shader =
        shader_registry::create_labeled_shader_module(device, "det_raster.shader", det_raster_shader_source());
    QV_TRY(shader);

    WGPUTextureDescriptor texture_desc = WGPU_TEXTURE_DESCRIPTOR_INIT;
    texture_desc.label = to_wgpu("det_raster.target");
    texture_desc.size = {kRasterSize, kRasterSize, 1};
    texture_desc.mipLevelCount = 1;
    texture_desc.sampleCount = 1;
    texture_desc.dimension = WGPUTextureDimension_2D;
    // Four 32-bit floats per texel, so colours are stored without being squeezed into a normalised
    // 8-bit range and small differences in the shader's results still show in the bytes.
    texture_desc.format = WGPUTextureFormat_RGBA32Float;
    texture_desc.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    resources::TrackedTexture target = resources::tracked_create_texture(device, texture_desc);
    qv::gpu::TextureView view = target.create_view();

    // The layout is empty because the shaders bind no resources, which is why the pass sets no
    // bind group.
    qv::gpu::PipelineLayout layout = qv::gpu::create_pipeline_layout(device, "det_raster.pipeline_layout", {}).value();

    WGPUColorTargetState color_target = WGPU_COLOR_TARGET_STATE_INIT;
    color_target.format = WGPUTextureFormat_RGBA32Float;
    // Without blending the fragment output replaces the cleared value. Blending a 32-bit float
    // target would also need an optional device feature.
    color_target.blend = nullptr;
    color_target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fragment = WGPU_FRAGMENT_STATE_INIT;
    fragment.module = shader->module.get();
    fragment.entryPoint = to_wgpu("fs_main");
    fragment.targetCount = 1;
    fragment.targets = &color_target;
    WGPURenderPipelineDescriptor pipeline_desc = WGPU_RENDER_PIPELINE_DESCRIPTOR_INIT;
    pipeline_desc.label = to_wgpu("det_raster.pipeline");
    pipeline_desc.layout = layout.get();
    pipeline_desc.vertex.module = shader->module.get();
    pipeline_desc.vertex.entryPoint = to_wgpu("vs_main");
    pipeline_desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    pipeline_desc.primitive.frontFace = WGPUFrontFace_CCW;
    // With culling off, the winding of the triangle cannot decide whether it is drawn.
    pipeline_desc.primitive.cullMode = WGPUCullMode_None;
    // Must equal the sample count of the target texture, or the pipeline does not fit the pass.
    pipeline_desc.multisample.count = 1;
    pipeline_desc.multisample.mask = 0xffffffffu;
    pipeline_desc.multisample.alphaToCoverageEnabled = WGPU_FALSE;
    pipeline_desc.fragment = &fragment;
    // A validation error becomes a degradation; the bytes then differ from
    // the golden and the digest comparison refuses the device.
    qv::gpu::RenderPipeline pipeline = shader_registry::create_render_pipeline_scoped(device, pipeline_desc);

    auto readback =
        buffer(device, "det_raster.readback", kRasterBytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    QV_TRY(readback);

    WGPUCommandEncoderDescriptor encoder_desc = WGPU_COMMAND_ENCODER_DESCRIPTOR_INIT;
    encoder_desc.label = to_wgpu("det_raster.encoder");
    qv::gpu::CommandEncoder encoder(a.wgpuDeviceCreateCommandEncoder(device.get(), &encoder_desc));
    {
        WGPURenderPassColorAttachment attachment = WGPU_RENDER_PASS_COLOR_ATTACHMENT_INIT;
        attachment.view = view.get();
        attachment.loadOp = WGPULoadOp_Clear;
        attachment.storeOp = WGPUStoreOp_Store;
        // Texels the triangle does not cover keep this value, so they too are defined bytes in the
        // digest.
        attachment.clearValue = WGPUColor{0.0, 0.0, 0.0, 1.0};
        WGPURenderPassDescriptor pass_desc = WGPU_RENDER_PASS_DESCRIPTOR_INIT;
        pass_desc.label = to_wgpu("det_raster.pass");
        pass_desc.colorAttachmentCount = 1;
        pass_desc.colorAttachments = &attachment;
        qv::gpu::RenderPassEncoder pass(a.wgpuCommandEncoderBeginRenderPass(encoder.get(), &pass_desc));
        a.wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.get());
        // Three vertices, one instance. The pipeline declares no vertex buffers, so vs_main has to
        // work out its positions without any vertex input.
        a.wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
        a.wgpuRenderPassEncoderEnd(pass.get());
    }
    WGPUTexelCopyTextureInfo source = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
    source.texture = target.texture().get();
    source.mipLevel = 0;
    source.origin = {0, 0, 0};
    source.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferInfo destination = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
    destination.buffer = readback->buffer().get();
    destination.layout.offset = 0;
    // 64 texels of 16 bytes: already a multiple of 256, so no row padding.
    destination.layout.bytesPerRow = kRasterSize * 16;
    // With 64 rows of 1024 bytes the copy fills 65536 bytes, which kRasterBytes has to match for
    // the digest to cover the whole image.
    destination.layout.rowsPerImage = kRasterSize;
    const WGPUExtent3D extent{kRasterSize, kRasterSize, 1};
    a.wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &source, &destination, &extent);
    auto commands = qv::gpu::finish_commands(device, encoder);
    QV_TRY(commands);
    qv::gpu::submit(queue, {&*commands});
    return read_back("det_raster", device, readback->buffer(), kRasterBytes);
}

}  // namespace qv::determinism
