#include "viewer/core/gi_pass.hpp"

#include <chrono>
#include <span>
#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "render/screen_space/compute_chain.hpp"
#include "render/screen_space/gi_compute_pipeline.hpp"
#include "viewer/core/scoped_pipelines.hpp"

namespace qv::viewer {

namespace {

WGPUBindGroupLayoutEntry gi_texture(std::uint32_t binding) {
    return unfilterable_texture_entry(binding, WGPUShaderStage_Compute);
}

WGPUBindGroupLayoutEntry gi_output(std::uint32_t binding) {
    return gpu::storage_texture_layout_entry(binding, WGPUShaderStage_Compute, WGPUTextureFormat_RGBA16Float,
                                             WGPUTextureViewDimension_2D);
}

// The pipeline of one GI shader over its layout; none when the device
// refused the shader or the pipeline (recorded against the pipeline).
std::optional<gpu::ComputePipeline> gi_pipeline(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                                std::string_view shader_label, std::string_view shader_path,
                                                std::string_view name) {
    const std::string pipeline_label = "p5.gi." + std::string(name) + ".pipeline";
    auto shader = viewer_shader(device, shader_label, {shader_path}, pipeline_label);
    if (!shader) return std::nullopt;
    auto pipeline = render::screen_space::create_gi_compute_pipeline(device, shader->module, layout, name);
    if (!pipeline) {
        record_pipeline_refusal(pipeline_label, pipeline.error().message());
        return std::nullopt;
    }
    return std::move(*pipeline);
}

// Milliseconds since `start` as the captures count them; 0 when the clock
// went backwards.
float elapsed_ms(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() < 0) return 0.0f;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
    return (static_cast<float>(seconds.count()) + static_cast<float>(nanos.count()) / 1e9f) * 1000.0f;
}

}  // namespace

Result<GiPass> GiPass::create(const gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    GiPass pass;
    auto composite_layout = gpu::create_bind_group_layout(
        device, "p5.gi.composite.bgl",
        {gi_texture(0), gi_texture(1), gi_texture(2), gi_texture(3), gi_texture(4), gi_texture(5), gi_texture(6),
         gi_texture(7), gi_output(8),
         gpu::buffer_layout_entry(9, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform)});
    if (!composite_layout) return unexpected(std::move(composite_layout).error());
    auto debug_layout = gpu::create_bind_group_layout(device, "p5.gi.debug.bgl",
                                                      {gi_texture(0), gi_texture(1), gi_texture(2), gi_output(3)});
    if (!debug_layout) return unexpected(std::move(debug_layout).error());
    pass.composite_layout_ = std::move(*composite_layout);
    pass.debug_layout_ = std::move(*debug_layout);
    pass.composite_pipeline_ =
        gi_pipeline(device, pass.composite_layout_, "p5.gi.composite", "src/shaders/viewer/gi_composite.wgsl",
                    "composite");
    pass.debug_pipeline_ =
        gi_pipeline(device, pass.debug_layout_, "p5.gi.debug", "src/shaders/viewer/gi_debug.wgsl", "debug");
    const GiCompositeParams defaults;
    auto params = gpu::resources::tracked_create_buffer_init(
        device, gpu::BufferInitSpec{"p5.gi.composite.params", gpu::bytes_of(defaults),
                                    WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst});
    if (!params) return unexpected(Error::render("Failed to create GiPass: " + params.error().message()));
    pass.params_.emplace(std::move(*params));
    pass.width_ = width;
    pass.height_ = height;
    return pass;
}

void GiPass::write_params(const gpu::Queue& queue, const GiCompositeParams& params) {
    last_params_ = params;
    gpu::write_buffer(queue, params_->buffer(), 0, gpu::bytes_of(params));
}

Result<void> GiPass::record_composite(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                      const GiCompositeViews& v, repro::timing::GpuTimingManager* timing) {
    if (!composite_pipeline_) return {};
    auto group = gpu::create_bind_group(
        device, "p5.gi.composite.bg", composite_layout_,
        {gpu::view_entry(0, v.baseline), gpu::view_entry(1, v.diffuse), gpu::view_entry(2, v.specular),
         gpu::view_entry(3, v.ao), gpu::view_entry(4, v.ssgi), gpu::view_entry(5, v.ssr),
         gpu::view_entry(6, v.normal), gpu::view_entry(7, v.material), gpu::view_entry(8, v.output),
         gpu::buffer_entry(9, params_->buffer())});
    if (!group) return unexpected(std::move(group).error());
    const auto start = std::chrono::steady_clock::now();
    std::optional<repro::timing::TimingScope> scope;
    if (timing) scope = timing->begin_scope(encoder, "p5.composite");
    render::screen_space::dispatch_over(encoder, "p5.gi.composite.pass", *composite_pipeline_, *group, width_, height_);
    if (scope) timing->end_scope_internal(encoder, *scope);
    composite_ms_ = elapsed_ms(start);
    return {};
}

Result<void> GiPass::record_debug(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                  const gpu::TextureView& ao, const gpu::TextureView& ssgi,
                                  const gpu::TextureView& ssr, const gpu::TextureView& debug_out) {
    if (!debug_pipeline_) return {};
    auto group = gpu::create_bind_group(device, "p5.gi.debug.bg", debug_layout_,
                                        {gpu::view_entry(0, ao), gpu::view_entry(1, ssgi), gpu::view_entry(2, ssr),
                                         gpu::view_entry(3, debug_out)});
    if (!group) return unexpected(std::move(group).error());
    const auto start = std::chrono::steady_clock::now();
    render::screen_space::dispatch_over(encoder, "p5.gi.debug.pass", *debug_pipeline_, *group, width_, height_);
    debug_ms_ = elapsed_ms(start);
    return {};
}

void store_gi_timings(GiTimings& timings, std::span<const repro::timing::TimingResult> results) {
    timings = GiTimings{};
    for (const repro::timing::TimingResult& result : results) {
        if (!result.timestamp_valid) continue;
        if (result.name == "p5.hzb") timings.hzb_ms = result.gpu_time_ms;
        else if (result.name == "p5.ssao") timings.ssao_ms = result.gpu_time_ms;
        else if (result.name == "p5.ssgi") timings.ssgi_ms = result.gpu_time_ms;
        else if (result.name == "p5.ssr") timings.ssr_ms = result.gpu_time_ms;
        else if (result.name == "p5.composite") timings.composite_ms = result.gpu_time_ms;
    }
}

}  // namespace qv::viewer
