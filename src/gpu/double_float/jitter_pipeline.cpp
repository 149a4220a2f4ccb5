/*
 * Builds the GPU objects of the jitter measurement and reads their results back on the host.
 * create_pipelines assembles one shader module for the chosen product variant, then makes a
 * compute pipeline and a render pipeline that share one bind group layout, so the same bindings
 * serve both. It consults the process-wide degradation records before handing anything out, so its
 * outcome depends on earlier builds as well as this one. read_measurements and hash_render run
 * after the GPU work has been submitted: one copies measurement pairs out of a mapped buffer, the
 * other reduces the rendered image to a hash.
 */
#include "gpu/double_float/jitter_pipeline.hpp"

#include <cstring>

#include "foundation/core/degradation.hpp"
#include "foundation/crypto/sha256.hpp"
#include "gpu/double_float/gpu_errors.hpp"
#include "gpu/double_float/harness.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "shaders/library.hpp"

namespace qv::gpu::double_float {

namespace {

// Passed to read_texture as the texel size, so it has to change together with the RGBA8Unorm
// target format in render_spec.
constexpr std::uint32_t kRgba8TexelBytes = 4;

// The double-float and raw pipelines differ only in label and vertex entry point. Both take
// fs_main and the same fixed state, and culling is off, so the winding of a triangle cannot remove
// it from the image.
qv::gpu::RenderPipelineSpec render_spec(std::string label, const qv::gpu::PipelineLayout& layout,
                                        const qv::gpu::ShaderModule& module, std::string vertex_entry) {
    qv::gpu::RenderPipelineSpec spec;
    spec.label = std::move(label);
    spec.layout = layout;
    spec.vertex = {module, std::move(vertex_entry), {}};
    spec.fragment = qv::gpu::ShaderStage{module, "fs_main", {}};
    spec.targets = {qv::gpu::ColorTarget{.format = WGPUTextureFormat_RGBA8Unorm}};
    spec.topology = WGPUPrimitiveTopology_TriangleList;
    spec.front_face = WGPUFrontFace_CCW;
    spec.cull = WGPUCullMode_None;
    return spec;
}

}  // namespace

Result<JitterPipelines> create_pipelines(const qv::gpu::Device& device, TwoProdVariant variant) {
    const std::string source = assemble_with_entry(variant, shaders::required_text(kJitterProgramPath));
    auto module = qv::gpu::resources::shader_registry::create_labeled_shader_module(device, kJitterShaderLabel, source);
    if (!module) return unexpected(wgsl_error("DD jitter", module.error()));

    // Bindings 0, 1 and 3 are visible to both stages because the vertex entry points and
    // measure_jitter live in one module and share this layout. Binding 2 is writable storage and
    // stays compute-only.
    const auto vertex_compute = static_cast<WGPUShaderStage>(WGPUShaderStage_Vertex | WGPUShaderStage_Compute);
    auto layout = qv::gpu::create_bind_group_layout(
        device, "dirar.dd_jitter.layout",
        {qv::gpu::buffer_layout_entry(0, vertex_compute, WGPUBufferBindingType_ReadOnlyStorage),
         qv::gpu::buffer_layout_entry(1, vertex_compute, WGPUBufferBindingType_ReadOnlyStorage),
         qv::gpu::buffer_layout_entry(2, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage),
         qv::gpu::buffer_layout_entry(3, vertex_compute, WGPUBufferBindingType_Uniform)});
    QV_TRY(layout);
    auto pipeline_layout = qv::gpu::create_pipeline_layout(device, "dirar.dd_jitter.pipeline_layout", {&*layout});
    QV_TRY(pipeline_layout);

    // The three creation results are not unwrapped until the degradation records have been
    // scanned. A recorded refusal is then reported with its label and consequence, ahead of any
    // error the creators return themselves.
    auto measure = qv::gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {.label = kJitterComputeLabel, .layout = *pipeline_layout, .compute = {module->module, "measure_jitter", {}}});
    auto render = qv::gpu::resources::shader_registry::create_render_pipeline_scoped(
        device, render_spec(kJitterRenderLabel, *pipeline_layout, module->module, "vs_dd"));
    // Built only so that the raw entry point is validated with the others.
    auto raw_render = qv::gpu::resources::shader_registry::create_render_pipeline_scoped(
        device, render_spec(kJitterRawRenderLabel, *pipeline_layout, module->module, "vs_raw_f32"));

    // The scoped creators record a refusal process-wide; a label that ever
    // failed is not trusted again.
    for (const auto& record : degradations_snapshot()) {
        if (record.kind != "validation_error") continue;
        if (record.name == kJitterComputeLabel || record.name == kJitterRenderLabel ||
            record.name == kJitterRawRenderLabel) {
            return unexpected(Error::render("DD jitter pipeline validation failed for " + record.name + ": " +
                                            record.consequence));
        }
    }
    QV_TRY(measure);
    QV_TRY(render);
    QV_TRY(raw_render);
    // Only the layout and two pipelines move out; the raw pipeline, the module and the pipeline
    // layout are locals and their handles end with this call.
    return JitterPipelines{std::move(*layout), std::move(*measure), std::move(*render)};
}

Result<std::vector<MeasurementPair>> read_measurements(const qv::gpu::Device& device, const qv::gpu::Buffer& buffer,
                                                       std::uint32_t n) {
    std::vector<MeasurementPair> pairs(n);
    // Zero pairs return here, before the wait and before a zero-length range could be mapped.
    if (n == 0) return pairs;
    // Widening n first keeps the product in 64 bits whatever the width of size_t: 2^29 pairs of 8
    // bytes make 2^32, which would wrap to 0 in 32 bits.
    const std::uint64_t bytes = std::uint64_t{n} * sizeof(MeasurementPair);
    // A blocking wait first: the mapping then completes at once instead of
    // polling beside the GPU's worker threads.
    qv::gpu::poll(device, qv::gpu::PollMode::UntilIdle);
    auto mapped = qv::gpu::map_read(device, buffer, 0, bytes);
    if (!mapped) return unexpected(map_error("jitter callback failed: ", "jitter map failed: ", mapped.error()));
    // The pairs are copied into host memory while the mapping is still held, so the returned
    // vector does not depend on the buffer.
    std::memcpy(pairs.data(), mapped->data(), bytes);
    return pairs;
}

Result<std::string> hash_render(const qv::gpu::Device& device, const qv::gpu::Queue& queue,
                                const qv::gpu::Texture& target) {
    auto rows = qv::gpu::read_texture(device, queue, target, kRgba8TexelBytes);
    if (!rows) return unexpected(Error::readback("jitter render readback failed: " + rows.error().message()));
    return foundation::crypto::to_hex(foundation::crypto::sha256(*rows));
}

}  // namespace qv::gpu::double_float
