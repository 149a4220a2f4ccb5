/*
 * Builds the terrain render pipeline and the bind groups that go with it. The device's limits and
 * features are first reduced to a DeviceShape, which decides between the full and minimal program
 * and between a single colour table and an array of them. create_for records those choices in the
 * TerrainPipeline before it builds the layouts, shader and pipeline from them. The make_bg_
 * methods and program_text later read the same members, so these must keep describing the pipeline
 * that was built.
 */
#include "scene/terrain_pipeline/terrain_pipeline.hpp"

#include <string_view>
#include <vector>

#include "foundation/core/capabilities.hpp"
#include "foundation/core/degradation.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "shaders/library.hpp"

namespace qv::scene::terrain_pipeline {

namespace {

constexpr WGPUShaderStage kBoth = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
constexpr std::string_view kLutSlotsMarker = "LUT_SLOTS";

// Joins the pieces into one WGSL source: the colour-table declarations, the common part, then the
// chosen variant. The result depends on nothing but the arguments, which lets program_text rebuild
// it later.
std::string program_source(const ShaderVariant& variant, bool lut_array, std::uint32_t lut_slots) {
    std::string lut(shaders::required_text(lut_array ? "src/shaders/terrain_pipeline/lut_array.wgsl"
                                                     : "src/shaders/terrain_pipeline/lut_single.wgsl"));
    if (lut_array) {
        // Writes the slot count over each marker, so that the shader's array size agrees with the
        // bind group layout. Searching from the start again still ends, because the inserted
        // digits cannot form a new marker.
        for (auto at = lut.find(kLutSlotsMarker); at != std::string::npos; at = lut.find(kLutSlotsMarker)) {
            lut.replace(at, kLutSlotsMarker.size(), std::to_string(lut_slots));
        }
    }
    std::string text = lut + "\n";
    text += std::string(shaders::required_text("src/shaders/terrain_pipeline/terrain_common.wgsl")) + "\n";
    if (variant.full) {
        text += std::string(shaders::required_text("src/shaders/planar_reflection/planar_reflection.wgsl")) + "\n";
        text += shaders::required_text("src/shaders/terrain_pipeline/terrain_full.wgsl");
    } else {
        text += shaders::required_text("src/shaders/terrain_pipeline/terrain_minimal.wgsl");
    }
    return text;
}

// Reads p.lut_is_array and p.lut_slots, so the caller must set both first. All six layouts are
// created even for the minimal program, whose pipeline layout uses four of them.
Result<void> create_layouts(const gpu::Device& device, const DeviceShape& shape, TerrainPipeline& p) {
    auto globals = gpu::create_bind_group_layout(device, "zk.Terrain.bgl.globals",
                                                 {gpu::buffer_layout_entry(0, kBoth, WGPUBufferBindingType_Uniform)});
    if (!globals) return unexpected(globals.error());
    // Texture and sampler types switch together, because WebGPU does not allow a filtering sampler
    // on an unfilterable texture.
    auto height = gpu::create_bind_group_layout(
        device, "zk.Terrain.bgl.height",
        {gpu::texture_layout_entry(0, kBoth,
                                   shape.height_filterable ? WGPUTextureSampleType_Float
                                                           : WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(1, kBoth,
                                   shape.height_filterable ? WGPUSamplerBindingType_Filtering
                                                           : WGPUSamplerBindingType_NonFiltering)});
    if (!height) return unexpected(height.error());
    // Binding 1 is the page table. It is part of the layout even when there is no table to bind,
    // which is why make_bg_tile has a substitute.
    auto tile = gpu::create_bind_group_layout(
        device, "zk.Terrain.bgl.tile",
        {gpu::buffer_layout_entry(0, kBoth, WGPUBufferBindingType_Uniform),
         gpu::buffer_layout_entry(1, kBoth, WGPUBufferBindingType_ReadOnlyStorage),
         gpu::buffer_layout_entry(2, kBoth, WGPUBufferBindingType_Uniform),
         gpu::buffer_layout_entry(3, kBoth, WGPUBufferBindingType_Uniform)});
    if (!tile) return unexpected(tile.error());
    const WGPUBindGroupLayoutEntry lut_entries[] = {
        gpu::texture_layout_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                  WGPUTextureViewDimension_2D),
        gpu::sampler_layout_entry(1, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering)};
    Result<gpu::BindGroupLayout> lut = [&]() -> Result<gpu::BindGroupLayout> {
        if (!p.lut_is_array) return gpu::create_bind_group_layout(device, "zk.Terrain.bgl.lut.single", lut_entries);
        // Gives binding 0 its element count; the sampler at binding 1 stays single, so one sampler
        // serves every slot.
        const gpu::LayoutArray arrays[] = {{0, p.lut_slots}};
        return gpu::create_bind_group_layout_with_arrays(device, "zk.Terrain.bgl.lut.array", lut_entries, arrays);
    }();
    if (!lut) return unexpected(lut.error());
    auto clouds = gpu::create_bind_group_layout(
        device, "zk.Terrain.bgl.cloud_shadows",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(1, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering)});
    if (!clouds) return unexpected(clouds.error());
    // Binding 3 is declared as a depth texture, so a view of a colour format cannot be bound
    // there.
    auto reflection = gpu::create_bind_group_layout(
        device, "zk.Terrain.bgl.reflection",
        {gpu::buffer_layout_entry(0, kBoth, WGPUBufferBindingType_Uniform),
         gpu::texture_layout_entry(1, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(2, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering),
         gpu::texture_layout_entry(3, WGPUShaderStage_Fragment, WGPUTextureSampleType_Depth,
                                   WGPUTextureViewDimension_2D)});
    if (!reflection) return unexpected(reflection.error());
    // Assigned once every creation has succeeded; an earlier failure leaves p's layouts as they
    // were.
    p.globals_layout = *globals;
    p.height_layout = *height;
    p.tile_layout = *tile;
    p.lut_layout = *lut;
    p.cloud_shadows_layout = *clouds;
    p.reflection_layout = *reflection;
    return {};
}

}  // namespace

DeviceShape device_shape(const gpu::Device& device, bool height_filterable) {
    DeviceShape shape;
    shape.height_filterable = height_filterable;
    // If the limits cannot be read, the limit members keep DeviceShape's defaults and creation
    // goes on.
    if (auto limits = gpu::device_limits(device)) {
        shape.max_bind_groups = limits->max_bind_groups;
        shape.max_array_layers = limits->max_texture_array_layers;
    }
    const FeatureSet features = gpu::optional_features_in(gpu::device_features(device));
    // Both features are required: one permits an array of textures in a binding, the other an
    // index that varies between invocations. With just one of them the single-texture layout is
    // used.
    shape.binding_arrays = features.contains(OptionalFeature::TextureBindingArray) &&
                           features.contains(OptionalFeature::SampledTextureAndStorageBufferArrayNonUniformIndexing);
    return shape;
}

Result<TerrainPipeline> TerrainPipeline::create(const gpu::Device& device, const PipelineTargets& targets,
                                                bool height_filterable) {
    // Querying the device is kept apart from building, so create_for can also be given a shape
    // directly and build for narrower limits than the device has.
    return create_for(device, targets, device_shape(device, height_filterable));
}

Result<TerrainPipeline> TerrainPipeline::create_for(const gpu::Device& device, const PipelineTargets& targets,
                                                    const DeviceShape& shape) {
    TerrainPipeline p;
    // These members have to be set before create_layouts, which sizes the colour-table layout from
    // them.
    p.lut_is_array = shape.binding_arrays;
    p.lut_slots = lut_slot_count(shape.binding_arrays, shape.max_array_layers);
    p.sample_count = effective_sample_count(targets.sample_count);
    p.depth_format = targets.depth_format;
    QV_TRY(create_layouts(device, shape, p));

    const ShaderVariant variant = shader_variant_for(shape.max_bind_groups);
    p.bind_groups = variant.bind_groups;
    // Too few bind groups is recorded as a degradation, not returned as an error. A limit of 5
    // also lands here, since the full program needs all six groups.
    if (!variant.full) {
        record_degradation("rendering_fallback", "terrain_full_shader",
                           "device allows " + std::to_string(shape.max_bind_groups) +
                               " bind groups; the minimal terrain program draws without cloud shadows "
                               "and planar reflections");
    }
    // A layout's position in the list is its group index in the shader: globals 0, height 1,
    // colour table 2, tile 3, cloud shadows 4, reflection 5. This differs from the order in which
    // create_layouts makes them, and the order here is the one that counts.
    auto layout = variant.full ? gpu::create_pipeline_layout(device, "zk.Terrain.pipelineLayout",
                                                             {&p.globals_layout, &p.height_layout, &p.lut_layout,
                                                              &p.tile_layout, &p.cloud_shadows_layout,
                                                              &p.reflection_layout})
                               : gpu::create_pipeline_layout(device, "zk.Terrain.pipelineLayout",
                                                             {&p.globals_layout, &p.height_layout, &p.lut_layout,
                                                              &p.tile_layout});
    if (!layout) return unexpected(layout.error());
    p.layout = *layout;

    // The source gets the same array flag and slot count as the layouts above; if they disagreed,
    // pipeline creation would fail validation.
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, variant.label,
                                                                program_source(variant, p.lut_is_array, p.lut_slots));
    if (!shader) return unexpected(shader.error());
    p.shader_label = shader->label;

    gpu::RenderPipelineSpec spec;
    spec.label = targets.depth_only ? "zk.Terrain.pipeline.depth" : "zk.Terrain.pipeline";
    spec.layout = p.layout;
    spec.vertex = {shader->module, "vs_main", {}};
    spec.vertex_buffers = {grid_vertex_layout()};
    spec.front_face = WGPUFrontFace_CCW;
    // The depth variant has no fragment stage or colour targets and draws both faces, while the
    // colour variant drops back faces.
    if (targets.depth_only) {
        spec.cull = WGPUCullMode_None;
    } else {
        spec.fragment = gpu::ShaderStage{shader->module, "fs_main", {}};
        // Target order is the fragment output location: colour at 0 and, when requested, the
        // normal at 1. The render pass must list its attachments in the same order.
        spec.targets = {{targets.color_format, std::nullopt, WGPUColorWriteMask_All}};
        if (targets.normal_target) spec.targets.push_back({kNormalFormat, std::nullopt, WGPUColorWriteMask_All});
        spec.cull = WGPUCullMode_Back;
    }
    if (targets.depth_format) {
        gpu::DepthStencilState depth;
        depth.format = *targets.depth_format;
        depth.depth_write = true;
        // A fragment at equal depth passes, so geometry drawn again at the same depth is not
        // rejected. The zero stencil masks below keep stencil bits out of reading and writing.
        depth.depth_compare = WGPUCompareFunction_LessEqual;
        depth.stencil_read_mask = 0;
        depth.stencil_write_mask = 0;
        spec.depth_stencil = depth;
    }
    // Has to equal the sample count of the pass's attachments, and uses the corrected value, where
    // 0 has become 1.
    spec.multisample.count = p.sample_count;
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
    if (!pipeline) return unexpected(pipeline.error());
    p.pipeline = *pipeline;
    return p;
}

std::string TerrainPipeline::program_text() const {
    // The stored group count is enough to recover the variant: 6 maps back to the full program and
    // 4 to the minimal one.
    return program_source(shader_variant_for(bind_groups), lut_is_array, lut_slots);
}

gpu::VertexBufferLayout grid_vertex_layout() {
    // Each vertex is 16 bytes: two floats at offset 0 for shader location 0, then two at offset 8
    // for location 1. A grid vertex buffer must be packed this way.
    return {16, WGPUVertexStepMode_Vertex, {{WGPUVertexFormat_Float32x2, 0, 0}, {WGPUVertexFormat_Float32x2, 8, 1}}};
}

Result<gpu::BindGroup> TerrainPipeline::make_bg_globals(const gpu::Device& device, const gpu::Buffer& globals) const {
    return gpu::create_bind_group(device, "zk.Terrain.bg.globals", globals_layout, {gpu::buffer_entry(0, globals)});
}

// The view and sampler must suit the height_filterable choice made at creation; without it the
// layout accepts only a non-filtering sampler.
Result<gpu::BindGroup> TerrainPipeline::make_bg_height(const gpu::Device& device, const gpu::TextureView& view,
                                                       const gpu::Sampler& sampler) const {
    return gpu::create_bind_group(device, "zk.Terrain.bg.height", height_layout,
                                  {gpu::view_entry(0, view), gpu::sampler_entry(1, sampler)});
}

Result<gpu::BindGroup> TerrainPipeline::make_bg_lut(const gpu::Device& device, const gpu::TextureView& view,
                                                    const gpu::Sampler& sampler) const {
    if (!lut_is_array) {
        return gpu::create_bind_group(device, "zk.Terrain.bg.lut", lut_layout,
                                      {gpu::view_entry(0, view), gpu::sampler_entry(1, sampler)});
    }
    const WGPUBindGroupEntry entries[] = {gpu::sampler_entry(1, sampler)};
    // Repeats the one view in every slot, so whichever index the shader uses reads the same table.
    // With 64 slots the list holds 64 references to one texture, not 64 textures.
    const gpu::ViewArrayEntry arrays[] = {{0, std::vector<gpu::TextureView>(std::max(lut_slots, 1u), view)}};
    return gpu::create_bind_group_with_view_arrays(device, "zk.Terrain.bg.lut.array", lut_layout, entries, arrays);
}

Result<gpu::BindGroup> TerrainPipeline::make_bg_tile(const gpu::Device& device, const gpu::Buffer& tile,
                                                     const gpu::Buffer* page_table, const gpu::Buffer& tile_slot,
                                                     const gpu::Buffer& mosaic_params) const {
    // A WebGPU bind group must supply every entry of its layout, so a one-entry buffer takes the
    // page table's place when page_table is null. WebGPU buffers start zeroed, so that entry reads
    // as zeros.
    auto dummy = gpu::resources::tracked_create_buffer(
        device, {"zk.Terrain.page_table.dummy", kPageTableEntryBytes,
                 WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst, false});
    if (!dummy) return unexpected(dummy.error());
    // The reference may point into `dummy`, which therefore has to outlive the bind group call
    // below.
    const gpu::Buffer& table = page_table != nullptr ? *page_table : dummy->buffer();
    return gpu::create_bind_group(device, "zk.Terrain.bg.tile", tile_layout,
                                  {gpu::buffer_entry(0, tile), gpu::buffer_entry(1, table),
                                   gpu::buffer_entry(2, tile_slot), gpu::buffer_entry(3, mosaic_params)});
}

}  // namespace qv::scene::terrain_pipeline
