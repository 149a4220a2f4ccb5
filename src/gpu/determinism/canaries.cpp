/*
 * Runs two fixed workloads on a given device and returns their raw output with its SHA-256. Both
 * follow one path: build shader and pipeline, record a pass, copy its output into a readback
 * buffer, submit, then map that buffer and hash it. The first failing step ends the run with its
 * error. The probe writes a storage buffer from a compute shader, while the raster run draws one
 * triangle into a float texture.
 */
#include "gpu/determinism/canaries.hpp"

#include "foundation/crypto/sha256.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "shaders/library.hpp"

namespace qv::gpu::determinism {

namespace {

// A map request whose outcome never arrived is the channel's failure; any
// other is the mapping's.
Error map_error(std::string_view canary, const Error& error) {
    const std::string text = error.message();
    // This matches the start of the message text, so the wording here must stay the same as where
    // the timeout error is made. If they drift apart, a timeout is labelled " map: " like any
    // other mapping failure.
    const bool channel = text.rfind("reading a buffer back timed out", 0) == 0;
    return Error::readback(std::string(canary) + (channel ? " map channel: " : " map: ") + text);
}

Result<CanaryResult> read_back(std::string_view canary, const qv::gpu::Device& device,
                                     const qv::gpu::Buffer& readback, std::uint64_t size) {
    // A start-up check with nothing queued ahead of it: a device that does
    // not answer in time is refused rather than waited on.
    auto bytes = qv::gpu::map_read(device, readback, 0, size, qv::gpu::kDefaultWaitTimeout);
    if (!bytes) return unexpected(map_error(canary, bytes.error()));
    CanaryResult result;
    // Hashing comes before the move below, which leaves the source vector without its contents.
    result.sha256 = foundation::crypto::to_hex(foundation::crypto::sha256(*bytes));
    result.bytes = std::move(*bytes);
    return result;
}

}  // namespace

std::string det_probe_shader_source() { return shaders::with_determinism_include("src/shaders/det_probe.wgsl"); }

std::string det_raster_shader_source() { return shaders::with_determinism_include("src/shaders/det_raster.wgsl"); }

Result<CanaryResult> run_det_probe_on(const qv::gpu::Device& device, const qv::gpu::Queue& queue) {
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, "det_probe.shader", det_probe_shader_source());
    QV_TRY(shader);
    auto group_layout = qv::gpu::create_bind_group_layout(
        device, "det_probe.bind_group_layout",
        {qv::gpu::buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage)});
    QV_TRY(group_layout);
    auto pipeline_layout = qv::gpu::create_pipeline_layout(device, "det_probe.pipeline_layout", {&*group_layout});
    QV_TRY(pipeline_layout);
    // The layout is explicit rather than derived from the shader, so a shader whose bindings
    // disagree with it fails here, and the failure is wrapped with the probe's name.
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {.label = "det_probe.pipeline", .layout = *pipeline_layout, .compute = {shader->module, "main"}});
    if (!pipeline)
        return unexpected(
            Error::render("det_probe compute pipeline creation failed").caused_by(std::move(pipeline).error()));

    // WebGPU lets a MapRead buffer have no usage besides CopyDst, so the shader cannot write into
    // mappable memory directly. It writes here, and the result is copied to the readback buffer.
    auto output = gpu::resources::tracked_create_buffer(
        device, qv::gpu::BufferSpec{.label = "det_probe.output",
                                    .size = kProbeBytes,
                                    .usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc});
    QV_TRY(output);
    auto readback =
        gpu::resources::tracked_create_buffer(device, qv::gpu::readback_buffer("det_probe.readback", kProbeBytes));
    QV_TRY(readback);
    auto group = qv::gpu::create_bind_group(device, "det_probe.bind_group", *group_layout,
                                            {qv::gpu::buffer_entry(0, output->buffer(), 0, kProbeBytes)});
    QV_TRY(group);

    const qv::gpu::CommandEncoder encoder = qv::gpu::create_command_encoder(device, "det_probe.encoder");
    {
        // The enclosing block ends the pass before the copy is recorded, since an encoder accepts
        // no other commands while a pass is open on it.
        qv::gpu::ComputePass pass = qv::gpu::begin_compute_pass(encoder, "det_probe.pass");
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, *group);
        // One workgroup of 4 x 4: each lane computed by exactly one invocation.
        pass.dispatch(1);
    }
    // Copies the whole output: 16 lanes of 16 bytes make the 256 of kProbeBytes.
    qv::gpu::copy_buffer_to_buffer(encoder, output->buffer(), 0, readback->buffer(), 0, kProbeBytes);
    auto commands = qv::gpu::finish_commands(device, encoder);
    QV_TRY(commands);
    qv::gpu::submit(queue, {&*commands});
    // Mapping must come after the submit: the map request then completes only once the queued copy
    // has filled the buffer.
    return read_back("det_probe", device, readback->buffer(), kProbeBytes);
}

Result<CanaryResult> run_det_raster_on(const qv::gpu::Device& device, const qv::gpu::Queue& queue) {
    auto shader =
        gpu::resources::shader_registry::create_labeled_shader_module(device, "det_raster.shader", det_raster_shader_source());
    QV_TRY(shader);
    // A 32-bit float format keeps the fragment output's bits, where an 8-bit one would round small
    // differences away before hashing. At 16 bytes a texel, 64 x 64 texels give the 65536 of
    // kRasterBytes.
    auto target = gpu::resources::tracked_create_texture(
        device, qv::gpu::texture_2d("det_raster.target", kRasterSize, kRasterSize, WGPUTextureFormat_RGBA32Float,
                                    WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc));
    QV_TRY(target);
    auto layout = qv::gpu::create_pipeline_layout(device, "det_raster.pipeline_layout", {});
    QV_TRY(layout);
    qv::gpu::RenderPipelineSpec spec;
    spec.label = "det_raster.pipeline";
    spec.layout = *layout;
    spec.vertex = {shader->module, "vs_main"};
    spec.fragment = qv::gpu::ShaderStage{shader->module, "fs_main"};
    // Must equal the format of the target texture, or the pass rejects the pipeline.
    spec.targets = {{.format = WGPUTextureFormat_RGBA32Float}};
    spec.front_face = WGPUFrontFace_CCW;
    // With culling off, the triangle's winding cannot make it vanish from the image.
    spec.cull = WGPUCullMode_None;
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
    QV_TRY(pipeline);
    auto readback =
        gpu::resources::tracked_create_buffer(device, qv::gpu::readback_buffer("det_raster.readback", kRasterBytes));
    QV_TRY(readback);

    const qv::gpu::CommandEncoder encoder = qv::gpu::create_command_encoder(device, "det_raster.encoder");
    {
        // Texels the triangle leaves uncovered keep this clear colour and are hashed too, so a
        // change in edge coverage alters the digest as well as a change in interpolated values.
        qv::gpu::RenderPass pass = qv::gpu::begin_render_pass(
            encoder, {.label = "det_raster.pass",
                      .colors = {{.view = target->create_view(), .clear = {0.0, 0.0, 0.0, 1.0}}}});
        pass.set_pipeline(*pipeline);
        // No vertex buffers or bind groups are set, so the three vertices must come from vs_main
        // itself.
        pass.draw(3);
    }
    // 64 texels of 16 bytes: already a multiple of 256, so no row padding.
    qv::gpu::copy_texture_to_buffer(encoder, {.texture = target->texture()},
                                    {readback->buffer(), {0, kRasterSize * 16, kRasterSize}},
                                    {kRasterSize, kRasterSize, 1});
    auto commands = qv::gpu::finish_commands(device, encoder);
    QV_TRY(commands);
    qv::gpu::submit(queue, {&*commands});
    return read_back("det_raster", device, readback->buffer(), kRasterBytes);
}

}  // namespace qv::gpu::determinism
