#include "render/vector/point_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/util/number_text.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/vector/point_config.hpp"
#include "render/vector/weighted_oit.hpp"
#include "shaders/library.hpp"

namespace qv::render::vector {

namespace {

constexpr std::string_view kPointShaderPath = "src/shaders/vector/point_instanced.wgsl";

gpu::RenderPipelineSpec point_pipeline_spec(std::string label, gpu::PipelineLayout layout,
                                            const gpu::ShaderModule& module, std::string fragment_entry) {
    gpu::RenderPipelineSpec spec;
    spec.label = std::move(label);
    spec.layout = std::move(layout);
    spec.vertex = {module, "vs_main", {}};
    spec.vertex_buffers = {{sizeof(PointInstance),
                            WGPUVertexStepMode_Instance,
                            {{WGPUVertexFormat_Float32x2, 0, 0},
                             {WGPUVertexFormat_Float32, 8, 1},
                             {WGPUVertexFormat_Float32x4, 12, 2},
                             {WGPUVertexFormat_Float32, 28, 3},
                             {WGPUVertexFormat_Float32x2, 32, 4}}}};
    spec.fragment = gpu::ShaderStage{module, std::move(fragment_entry), {}};
    spec.topology = WGPUPrimitiveTopology_TriangleStrip;
    spec.front_face = WGPUFrontFace_CCW;
    spec.cull = WGPUCullMode_None;
    return spec;
}

bool unit_component(float c) { return std::isfinite(c) && c >= 0.0f && c <= 1.0f; }

}  // namespace

Result<std::vector<PointInstance>> point_instances(std::span<const PointDef> points) {
    std::vector<PointInstance> instances;
    instances.reserve(points.size());
    for (const PointDef& point : points) {
        const float x = point.position[0];
        const float y = point.position[1];
        if (!std::isfinite(x) || !std::isfinite(y))
            return unexpected(Error::upload("Point has non-finite coordinates: (" + foundation::util::plain_number(x) + ", " +
                                            foundation::util::plain_number(y) + ")"));
        const float size = point.style.point_size;
        if (!std::isfinite(size) || !(size > 0.0f))
            return unexpected(
                Error::upload("Point size must be positive and finite, got " + foundation::util::plain_number(size)));
        const Rgba& c = point.style.fill_color;
        instances.push_back(PointInstance{{x, y}, size, {c[0], c[1], c[2], c[3]}, 0.0f, {0.0f, 0.0f}, 0.0f});
    }
    for (std::size_t i = 0; i < instances.size(); ++i) {
        for (std::size_t c = 0; c < 4; ++c) {
            const float value = instances[i].color[c];
            if (!unit_component(value))
                return unexpected(Error::upload("Instance " + std::to_string(i) + " has invalid color component " +
                                                std::to_string(c) + ": " + foundation::util::plain_number(value)));
        }
    }
    return instances;
}

Result<PointRenderer> PointRenderer::create(const gpu::Device& device, WGPUTextureFormat color_format) {
    PointRenderer r;
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, kPointShaderLabel,
                                                                shaders::required_text(kPointShaderPath));
    QV_TRY(shader);
    r.shader_ = std::move(*shader);

    auto uniforms =
        gpu::resources::tracked_create_buffer(device, gpu::uniform_buffer("zk.Vector.Point.Uniform", sizeof(PointUniform)));
    QV_TRY(uniforms);
    r.uniform_buffer_ = std::move(*uniforms);

    const WGPUShaderStage both = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
    auto layout = gpu::create_bind_group_layout(
        device, "zk.Vector.Point.BindGroupLayout",
        {gpu::buffer_layout_entry(0, both, WGPUBufferBindingType_Uniform),
         gpu::texture_layout_entry(1, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(2, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering)});
    QV_TRY(layout);
    r.layout_ = std::move(*layout);

    // Bound where no atlas is: never written, so never sampled for real.
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("zk.Vector.Point.DefaultTexture", 1, 1, WGPUTextureFormat_RGBA8UnormSrgb,
                                WGPUTextureUsage_TextureBinding));
    QV_TRY(texture);
    r.default_texture_ = std::move(*texture);
    r.default_view_ = r.default_texture_->create_view();
    auto sampler = gpu::create_sampler(device, gpu::SamplerSpec{});
    QV_TRY(sampler);
    r.sampler_ = std::move(*sampler);
    auto group = gpu::create_bind_group(device, "zk.Vector.Point.BindGroup", r.layout_,
                                        {gpu::buffer_entry(0, r.uniform_buffer_->buffer()),
                                         gpu::view_entry(1, r.default_view_), gpu::sampler_entry(2, r.sampler_)});
    QV_TRY(group);
    r.bind_group_ = std::move(*group);

    // Refused pipelines are recorded by the scoped creator as degradations
    // and do not fail construction.
    auto main_layout = gpu::create_pipeline_layout(device, "zk.Vector.Point.PipelineLayout", {&r.layout_});
    QV_TRY(main_layout);
    gpu::RenderPipelineSpec main_spec =
        point_pipeline_spec("zk.Vector.Point.Pipeline", *main_layout, r.shader_.module, "fs_main");
    main_spec.targets = {{color_format, gpu::alpha_blending(), WGPUColorWriteMask_All}};
    if (auto made = gpu::resources::shader_registry::create_render_pipeline_scoped(device, main_spec)) r.pipeline_ = std::move(*made);

    auto oit_layout = gpu::create_pipeline_layout(device, "zk.Vector.Point.OITPipelineLayout", {&r.layout_});
    QV_TRY(oit_layout);
    gpu::RenderPipelineSpec oit_spec =
        point_pipeline_spec("zk.Vector.Point.OITPipeline", *oit_layout, r.shader_.module, "fs_oit");
    oit_spec.targets = accumulation_targets();
    oit_spec.depth_stencil = accumulation_depth_state();
    if (auto made = gpu::resources::shader_registry::create_render_pipeline_scoped(device, oit_spec)) r.oit_pipeline_ = std::move(*made);

    auto pick_layout = gpu::create_bind_group_layout(
        device, "zk.Vector.Point.PickBindGroupLayout",
        {gpu::buffer_layout_entry(0, both, WGPUBufferBindingType_Uniform),
         gpu::buffer_layout_entry(3, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform)});
    QV_TRY(pick_layout);
    r.pick_layout_ = std::move(*pick_layout);
    auto pick_uniforms = gpu::resources::tracked_create_buffer(
        device, gpu::uniform_buffer("zk.Vector.Point.PickUniform", sizeof(PickUniform)));
    QV_TRY(pick_uniforms);
    r.pick_uniform_buffer_ = std::move(*pick_uniforms);
    auto pick_group = gpu::create_bind_group(
        device, "zk.Vector.Point.PickBindGroup", r.pick_layout_,
        {gpu::buffer_entry(0, r.uniform_buffer_->buffer()), gpu::buffer_entry(3, r.pick_uniform_buffer_->buffer())});
    QV_TRY(pick_group);
    r.pick_bind_group_ = std::move(*pick_group);
    auto pick_pipeline_layout =
        gpu::create_pipeline_layout(device, "zk.Vector.Point.PickPipelineLayout", {&r.pick_layout_});
    QV_TRY(pick_pipeline_layout);
    gpu::RenderPipelineSpec pick_spec =
        point_pipeline_spec("zk.Vector.Point.PickPipeline", *pick_pipeline_layout, r.shader_.module, "fs_pick");
    pick_spec.targets = {{WGPUTextureFormat_R32Uint, std::nullopt, WGPUColorWriteMask_All}};
    if (auto made = gpu::resources::shader_registry::create_render_pipeline_scoped(device, pick_spec))
        r.pick_pipeline_ = std::move(*made);

    auto config = get_global_config();
    QV_TRY(config);
    r.shape_mode_ = config->shape_mode;
    r.lod_threshold_ = config->lod_threshold;
    return r;
}

Result<void> PointRenderer::upload_points(const gpu::Device& device, const gpu::Queue& queue,
                                          std::span<const PointDef> points) {
    auto instances = point_instances(points);
    QV_TRY(instances);
    return instances_.upload(device, queue, gpu::bytes_of(std::span<const PointInstance>(*instances)));
}

PointUniform PointRenderer::uniform_for_target(std::uint32_t width, std::uint32_t height) const {
    PointUniform u;
    u.transform = foundation::math::Mat4::identity();
    u.viewport_size[0] = static_cast<float>(width);
    u.viewport_size[1] = static_cast<float>(height);
    u.pixel_scale = static_cast<float>(std::max(width, height)) * 0.5f;
    u.debug_mode = (debug_flags_[0] ? 1u : 0u) | (debug_flags_[1] ? 2u : 0u) | (debug_flags_[2] ? 4u : 0u) |
                   (debug_flags_[3] ? 8u : 0u);
    u.atlas_size[0] = 1.0f;
    u.atlas_size[1] = 1.0f;
    u.enable_clip_w_scaling = clip_w_scaling_ ? 1u : 0u;
    u.depth_range[0] = depth_range_[0];
    u.depth_range[1] = depth_range_[1];
    u.shape_mode = shape_mode_;
    u.lod_threshold = lod_threshold_;
    return u;
}

}  // namespace qv::render::vector
