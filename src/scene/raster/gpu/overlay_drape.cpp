/*
 * Draws the terrain mesh a second time with a fragment stage that blends the overlays onto the
 * ground. create builds the pipeline from the terrain's shader text and group layouts, bind
 * attaches the compositor's uniforms, image and sampler, and draw repeats the mesh with the
 * terrain's own groups. Until bind has succeeded once, draw does nothing. The draw must follow the
 * terrain's in the same pass, because it tests against the depths left there.
 */
#include "scene/raster/gpu/overlay_drape.hpp"

#include <string_view>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "shaders/library.hpp"

namespace qv::scene {

namespace {

constexpr std::string_view kDrapePath = "src/shaders/scene/overlay_drape.wgsl";

}  // namespace

bool overlay_block_shows_anything(const render::overlay::OverlayUniforms& block) noexcept {
    // Only the switches count, not the opacities beside them: an image switched on with an opacity
    // of 0 still counts as shown. A NaN switch compares false and reads as off.
    return block.overlay_params[0] >= 0.5f || block.overlay_params[2] >= 0.5f || block.contour_params[0] >= 0.5f;
}

Result<OverlayDrape> OverlayDrape::create(const gpu::Device& device, const scene::terrain_pipeline::TerrainPipeline& terrain,
                                          const MainPassFormat& format) {
    if (!format.depth) {
        return unexpected(Error::invalid_argument("overlays are draped only in a main pass that tests depth"));
    }
    OverlayDrape d;
    constexpr auto kFragment = WGPUShaderStage_Fragment;
    // Bindings 0 and 1 stay the colour table's, which the drape does not read.
    auto layout = gpu::create_bind_group_layout(
        device, "scene_overlay_drape_bgl",
        {gpu::buffer_layout_entry(2, kFragment, WGPUBufferBindingType_Uniform, sizeof(render::overlay::OverlayUniforms)),
         gpu::texture_layout_entry(3, kFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(4, kFragment, WGPUSamplerBindingType_Filtering)});
    if (!layout) return unexpected(layout.error());
    d.layout_ = std::move(*layout);
    // The position in this list is the group index: globals 0, height 1, the drape's own group 2,
    // tile 3. draw sets its groups by the same numbers, so the two must change together.
    auto pipeline_layout =
        gpu::create_pipeline_layout(device, "scene_overlay_drape_pl",
                                    {&terrain.globals_layout, &terrain.height_layout, &d.layout_, &terrain.tile_layout});
    if (!pipeline_layout) return unexpected(pipeline_layout.error());

    // WGSL has no include, so the terrain program, the overlay layers and the drape stage are
    // joined into one module that holds both vs_main and fs_drape. The newlines keep the last line
    // of one part from running into the first of the next.
    const std::string text = terrain.program_text() + "\n" +
                             std::string(shaders::required_text(shaders::kOverlayLayersPath)) + "\n" +
                             std::string(shaders::required_text(kDrapePath));
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, kOverlayDrapeShaderLabel, text);
    if (!shader) return unexpected(shader.error());
    d.shader_label_ = shader->label;

    gpu::RenderPipelineSpec spec;
    spec.label = "scene_overlay_drape_pipeline";
    spec.layout = std::move(*pipeline_layout);
    spec.vertex = {shader->module, "vs_main", {}};
    spec.vertex_buffers = {scene::terrain_pipeline::grid_vertex_layout()};
    spec.fragment = gpu::ShaderStage{shader->module, "fs_drape", {}};
    // Blended over the terrain's colour; the normal-and-depth target keeps
    // the terrain's.
    spec.targets = {{format.color, gpu::alpha_blending(), WGPUColorWriteMask_All},
                    {format.normal, std::nullopt, WGPUColorWriteMask_None}};
    // The terrain's faces and winding: a face the terrain culled is not
    // draped either.
    spec.front_face = WGPUFrontFace_CCW;
    spec.cull = WGPUCullMode_Back;
    gpu::DepthStencilState depth;
    // The dereference relies on the check at the top, which refuses a format without depth.
    depth.format = *format.depth;
    // The terrain has already written these depths; the drape only tests against them.
    depth.depth_write = false;
    // The same vertex stage gives the same depths: equal passes.
    depth.depth_compare = WGPUCompareFunction_LessEqual;
    depth.stencil_read_mask = 0;
    depth.stencil_write_mask = 0;
    spec.depth_stencil = depth;
    // WebGPU requires a pipeline's sample count to equal that of the pass's attachments, so it is
    // derived from the main pass's format.
    spec.multisample.count = scene::terrain_pipeline::effective_sample_count(format.sample_count);
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
    if (!pipeline) return unexpected(pipeline.error());
    d.pipeline_ = std::move(*pipeline);
    return d;
}

Result<void> OverlayDrape::bind(const gpu::Device& device, const render::overlay::OverlayRenderer& compositor) {
    // A bind group keeps the view it was made with, so a new image needs a new group. group_ is
    // replaced only on success, and a failed call leaves the earlier binding in place.
    auto group = gpu::create_bind_group(device, "scene_overlay_drape_bg", layout_,
                                        {gpu::buffer_entry(2, compositor.uniform_buffer()),
                                         gpu::view_entry(3, compositor.overlay_view()),
                                         gpu::sampler_entry(4, compositor.overlay_sampler())});
    if (!group) return unexpected(group.error());
    group_ = std::move(*group);
    return {};
}

void OverlayDrape::draw(gpu::RenderPass& pass, const Scene& scene, const TerrainBindings& terrain) const {
    if (!group_) return;
    gpu::resources::shader_registry::record_shader_use(shader_label_);
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, terrain.globals);
    pass.set_bind_group(1, terrain.height);
    pass.set_bind_group(2, *group_);
    pass.set_bind_group(3, terrain.tile);
    // It has to be the mesh the terrain drew: other vertices would give other depths, and the
    // LessEqual test would no longer line up with the ground.
    scene.draw_terrain_mesh(pass);
}

}  // namespace qv::scene
