#include "viewer/terrain/gpu/vector_overlay_gpu.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <string>

#include "foundation/util/console_lines.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "shaders/library.hpp"
#include "viewer/terrain/reusable_ids.hpp"

namespace qv::viewer::terrain {

namespace {

constexpr std::string_view kVectorOverlayShaderPath = "src/shaders/viewer/vector_overlay.wgsl";
// Uniform bindings start at multiples of the device's offset alignment,
// which WebGPU caps at 256 bytes.
constexpr std::uint64_t kSlotStride = 256;

template <class T>
std::span<const std::uint8_t> bytes_of_vector(const std::vector<T>& values) {
    return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(T)};
}

bool is_line(OverlayPrimitive p) { return p == OverlayPrimitive::Lines || p == OverlayPrimitive::LineStrip; }
bool is_triangle(OverlayPrimitive p) {
    return p == OverlayPrimitive::Triangles || p == OverlayPrimitive::TriangleStrip;
}

gpu::VertexBufferLayout vector_vertex_layout() {
    return gpu::VertexBufferLayout{sizeof(VectorVertex),
                                   WGPUVertexStepMode_Vertex,
                                   {{WGPUVertexFormat_Float32x3, 0, 0},
                                    {WGPUVertexFormat_Float32x4, 12, 1},
                                    {WGPUVertexFormat_Float32x2, 28, 2},
                                    {WGPUVertexFormat_Float32x3, 36, 3},
                                    {WGPUVertexFormat_Uint32, 48, 4}}};
}

}  // namespace

VectorOverlayStack::VectorOverlayStack(gpu::Device device, gpu::Queue queue)
    : device_(std::move(device)), queue_(std::move(queue)) {}

Result<std::uint32_t> VectorOverlayStack::add_layer_with_id(std::optional<std::uint32_t> id,
                                                            VectorOverlayLayer layer) {
    const std::uint32_t chosen = id.value_or(next_id_);
    const std::string suffix = std::to_string(chosen);
    auto vertices = gpu::resources::tracked_create_buffer_init(
        device_, gpu::BufferInitSpec{"vector_overlay_vertices_" + suffix, bytes_of_vector(layer.vertices.values()),
                                     static_cast<WGPUBufferUsage>(WGPUBufferUsage_Vertex | WGPUBufferUsage_Storage |
                                                                   WGPUBufferUsage_CopyDst)});
    if (!vertices) return unexpected(std::move(vertices).error());
    const std::vector<std::uint32_t> draw_list = draw_index_list(layer.primitive, layer.indices.values(), layer.vertices.size());
    auto indices = gpu::resources::tracked_create_buffer_init(
        device_, gpu::BufferInitSpec{"vector_overlay_indices_" + suffix, bytes_of_vector(draw_list),
                                     static_cast<WGPUBufferUsage>(WGPUBufferUsage_Index | WGPUBufferUsage_Storage |
                                                                   WGPUBufferUsage_CopyDst)});
    if (!indices) return unexpected(std::move(indices).error());
    next_id_ = chosen == std::numeric_limits<std::uint32_t>::max() ? chosen : std::max(next_id_, chosen + 1);

    foundation::util::print_line_out("[vector_overlay] Added layer '" + layer.name + "' (id=" + suffix + ")");
    VectorOverlayGpu entry{std::move(layer), std::move(*vertices), std::move(*indices), 0,
                           static_cast<std::uint32_t>(draw_list.size()), chosen};
    entry.vertex_count = static_cast<std::uint32_t>(entry.layer.vertices.size());
    layers_.push_back(std::move(entry));
    std::stable_sort(layers_.begin(), layers_.end(), [](const VectorOverlayGpu& a, const VectorOverlayGpu& b) {
        return a.layer.z_order < b.layer.z_order;
    });
    changed = true;
    return chosen;
}

Result<std::pair<VectorOverlayStack, std::vector<std::uint32_t>>> VectorOverlayStack::stage_replacement(
    const std::vector<std::uint32_t>& removed_ids, std::vector<VectorOverlayLayer> replacements) const {
    VectorOverlayStack staged(device_, queue_);
    staged.next_id_ = next_id_;
    staged.global_opacity_ = global_opacity_;
    staged.enabled_ = enabled_;
    std::vector<ReusableId> reusable;
    for (const VectorOverlayGpu& kept : layers_) {
        if (std::find(removed_ids.begin(), removed_ids.end(), kept.id) != removed_ids.end()) {
            reusable.push_back({kept.id, kept.layer.name});
            continue;
        }
        auto added = staged.add_layer_with_id(kept.id, kept.layer);
        if (!added) return unexpected(std::move(added).error());
    }
    // What this replacement removes first, then what earlier ones retired.
    reusable.insert(reusable.end(), retired_ids_.begin(), retired_ids_.end());
    std::vector<std::uint32_t> new_ids;
    new_ids.reserve(replacements.size());
    for (VectorOverlayLayer& layer : replacements) {
        const std::optional<std::uint32_t> id = take_reusable_id(reusable, layer.name);
        auto added = staged.add_layer_with_id(id, std::move(layer));
        if (!added) return unexpected(std::move(added).error());
        new_ids.push_back(*added);
    }
    staged.retired_ids_ = std::move(reusable);
    return std::pair<VectorOverlayStack, std::vector<std::uint32_t>>{std::move(staged), std::move(new_ids)};
}

Result<void> VectorOverlayStack::init_pipelines(WGPUTextureFormat format) {
    const auto both = static_cast<WGPUShaderStage>(WGPUShaderStage_Vertex | WGPUShaderStage_Fragment);
    auto layout = gpu::create_bind_group_layout(
        device_, "vector_overlay_bind_group_layout",
        {gpu::buffer_layout_entry(0, both, WGPUBufferBindingType_Uniform),
         gpu::texture_layout_entry(1, WGPUShaderStage_Fragment, WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(2, WGPUShaderStage_Fragment, WGPUSamplerBindingType_NonFiltering)});
    if (!layout) return unexpected(std::move(layout).error());
    auto pull_layout = gpu::create_bind_group_layout(
        device_, "vector_overlay_pull_bind_group_layout",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex, WGPUBufferBindingType_ReadOnlyStorage),
         gpu::buffer_layout_entry(1, WGPUShaderStage_Vertex, WGPUBufferBindingType_ReadOnlyStorage)});
    if (!pull_layout) return unexpected(std::move(pull_layout).error());
    const std::uint64_t slots = std::max<std::uint64_t>(1, visible_layer_count());
    auto uniforms = gpu::resources::tracked_create_buffer(device_,
                                                     gpu::uniform_buffer("vector_overlay_uniforms", slots * kSlotStride));
    if (!uniforms) return unexpected(std::move(uniforms).error());
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device_, "vector_overlay_shader",
                                                                shaders::required_text(kVectorOverlayShaderPath));
    if (!shader) return unexpected(std::move(shader).error());
    auto pipeline_layout = gpu::create_pipeline_layout(device_, "vector_overlay_pipeline_layout", {&*layout});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());
    auto wide_layout =
        gpu::create_pipeline_layout(device_, "vector_overlay_wide_pipeline_layout", {&*layout, &*pull_layout});
    if (!wide_layout) return unexpected(std::move(wide_layout).error());

    // `wide_entry` names the quad-expanding vertex stage of a wide pipeline,
    // which reads its vertices from storage; the others read vertex buffers.
    const auto make = [&](std::string label, WGPUPrimitiveTopology topology, bool oit,
                          std::string_view wide_entry = {}) {
        gpu::RenderPipelineSpec spec;
        spec.label = std::move(label);
        if (wide_entry.empty()) {
            spec.layout = *pipeline_layout;
            spec.vertex = {shader->module, "vs_main", {}};
            spec.vertex_buffers = {vector_vertex_layout()};
        } else {
            spec.layout = *wide_layout;
            spec.vertex = {shader->module, std::string(wide_entry), {}};
        }
        spec.fragment = gpu::ShaderStage{shader->module, oit ? "fs_main_oit" : "fs_main", {}};
        if (oit) {
            const gpu::BlendState reveal{{WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_OneMinusSrc},
                                         {WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_OneMinusSrc}};
            spec.targets = {gpu::ColorTarget{WGPUTextureFormat_RGBA16Float, gpu::additive_blending(), WGPUColorWriteMask_All},
                            gpu::ColorTarget{WGPUTextureFormat_R16Float, reveal, WGPUColorWriteMask_All}};
        } else {
            spec.targets = {gpu::ColorTarget{format, gpu::alpha_blending(), WGPUColorWriteMask_All}};
        }
        spec.topology = topology;
        spec.front_face = WGPUFrontFace_CCW;
        spec.cull = WGPUCullMode_None;
        gpu::DepthStencilState depth;
        depth.depth_write = false;
        depth.depth_compare = WGPUCompareFunction_LessEqual;
        depth.stencil_read_mask = 0;
        depth.stencil_write_mask = 0;
        // The device refuses a depth bias on point and line topologies; those
        // are lifted by the layer's depth bias in the shader alone.
        if (topology == WGPUPrimitiveTopology_TriangleList) {
            depth.depth_bias = -100;
            depth.depth_bias_slope_scale = -10.0f;
        }
        spec.depth_stencil = depth;
        return gpu::resources::shader_registry::create_render_pipeline_scoped(device_, spec);
    };
    auto triangles = make("vector_overlay_triangles_pipeline", WGPUPrimitiveTopology_TriangleList, false);
    if (!triangles) return unexpected(std::move(triangles).error());
    auto lines = make("vector_overlay_lines_pipeline", WGPUPrimitiveTopology_LineList, false);
    if (!lines) return unexpected(std::move(lines).error());
    auto points = make("vector_overlay_points_pipeline", WGPUPrimitiveTopology_PointList, false);
    if (!points) return unexpected(std::move(points).error());
    auto oit_triangles = make("vector_overlay_oit_triangles_pipeline", WGPUPrimitiveTopology_TriangleList, true);
    if (!oit_triangles) return unexpected(std::move(oit_triangles).error());
    auto oit_lines = make("vector_overlay_oit_lines_pipeline", WGPUPrimitiveTopology_LineList, true);
    if (!oit_lines) return unexpected(std::move(oit_lines).error());
    auto oit_points = make("vector_overlay_oit_points_pipeline", WGPUPrimitiveTopology_PointList, true);
    if (!oit_points) return unexpected(std::move(oit_points).error());
    auto wide_lines = make("vector_overlay_wide_lines_pipeline", WGPUPrimitiveTopology_TriangleList, false, "vs_wide_line");
    if (!wide_lines) return unexpected(std::move(wide_lines).error());
    auto wide_points =
        make("vector_overlay_wide_points_pipeline", WGPUPrimitiveTopology_TriangleList, false, "vs_wide_point");
    if (!wide_points) return unexpected(std::move(wide_points).error());
    auto oit_wide_lines =
        make("vector_overlay_oit_wide_lines_pipeline", WGPUPrimitiveTopology_TriangleList, true, "vs_wide_line");
    if (!oit_wide_lines) return unexpected(std::move(oit_wide_lines).error());
    auto oit_wide_points =
        make("vector_overlay_oit_wide_points_pipeline", WGPUPrimitiveTopology_TriangleList, true, "vs_wide_point");
    if (!oit_wide_points) return unexpected(std::move(oit_wide_points).error());

    bind_group_layout_ = std::move(*layout);
    uniform_buffer_ = std::move(*uniforms);
    uniform_slots_ = slots;
    slot_bind_groups_.clear();  // they were made over the old storage
    triangles_pipeline_ = std::move(*triangles);
    lines_pipeline_ = std::move(*lines);
    points_pipeline_ = std::move(*points);
    oit_triangles_pipeline_ = std::move(*oit_triangles);
    oit_lines_pipeline_ = std::move(*oit_lines);
    oit_points_pipeline_ = std::move(*oit_points);
    pull_layout_ = std::move(*pull_layout);
    for (VectorOverlayGpu& entry : layers_) entry.pull_bind_group.reset();  // made with the old layout
    wide_lines_pipeline_ = std::move(*wide_lines);
    wide_points_pipeline_ = std::move(*wide_points);
    oit_wide_lines_pipeline_ = std::move(*oit_wide_lines);
    oit_wide_points_pipeline_ = std::move(*oit_wide_points);
    foundation::util::print_line_out("[vector_overlay] OIT pipelines initialized");
    return {};
}

bool VectorOverlayStack::pipelines_ready(bool oit) const noexcept {
    if (!triangles_pipeline_ || !bind_group_layout_) return false;
    return !oit || oit_triangles_pipeline_.has_value();
}

Result<void> VectorOverlayStack::prepare_bind_group(const gpu::TextureView& sun_visibility) {
    if (!sampler_) {
        gpu::SamplerSpec spec;
        spec.label = "vector_overlay_sampler";  // clamped, nearest, LOD 0 to 32, no comparison
        auto sampler = gpu::create_sampler(device_, spec);
        if (!sampler) return unexpected(std::move(sampler).error());
        sampler_ = std::move(*sampler);
    }
    if (!bind_group_layout_ || !uniform_buffer_) return {};
    // One slot for every layer this frame can draw.
    const std::uint64_t needed = std::max<std::uint64_t>(1, visible_layer_count());
    if (needed > uniform_slots_) {
        auto grown = gpu::resources::tracked_create_buffer(
            device_, gpu::uniform_buffer("vector_overlay_uniforms", needed * kSlotStride));
        if (!grown) return unexpected(std::move(grown).error());
        uniform_buffer_ = std::move(*grown);
        uniform_slots_ = needed;
    }
    std::vector<gpu::BindGroup> groups;
    groups.reserve(uniform_slots_);
    for (std::uint64_t slot = 0; slot < uniform_slots_; ++slot) {
        auto group = gpu::create_bind_group(
            device_, "vector_overlay_bind_group", *bind_group_layout_,
            {gpu::buffer_entry(0, uniform_buffer_->buffer(), slot * kSlotStride, sizeof(VectorOverlayUniforms)),
             gpu::view_entry(1, sun_visibility), gpu::sampler_entry(2, *sampler_)});
        if (!group) return unexpected(std::move(group).error());
        groups.push_back(std::move(*group));
    }
    slot_bind_groups_ = std::move(groups);
    return {};
}

VectorOverlayGpu* VectorOverlayStack::visible_layer(std::uint64_t index) {
    std::uint64_t k = 0;
    for (VectorOverlayGpu& entry : layers_) {
        if (!entry.layer.visible) continue;
        if (k == index) return &entry;
        ++k;
    }
    return nullptr;
}

void VectorOverlayStack::write_slot(std::uint64_t slot, const VectorOverlayUniforms& block) const {
    gpu::write_value(queue_, uniform_buffer_->buffer(), block, slot * kSlotStride);
}

void VectorOverlayStack::draw_wide(gpu::RenderPass& pass, VectorOverlayGpu& entry, std::uint64_t slot, bool oit) {
    const bool line = is_line(entry.layer.primitive);
    const auto& pipeline = line ? (oit ? oit_wide_lines_pipeline_ : wide_lines_pipeline_)
                                : (oit ? oit_wide_points_pipeline_ : wide_points_pipeline_);
    if (!pipeline || !pull_layout_) return;
    const std::uint32_t drawn = draws_indexed(entry.layer) ? entry.index_count : entry.vertex_count;
    const std::uint32_t instances = line ? drawn / 2 : drawn;
    if (instances == 0) return;
    if (!entry.pull_bind_group) {
        auto group = gpu::create_bind_group(
            device_, "vector_overlay_pull_bind_group", *pull_layout_,
            {gpu::buffer_entry(0, entry.vertex_buffer.buffer()), gpu::buffer_entry(1, entry.index_buffer.buffer())});
        if (!group) {
            foundation::util::print_line_err("[vector_overlay] wide draw bind group failed: " + group.error().display());
            return;
        }
        entry.pull_bind_group = std::move(*group);
    }
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, slot_bind_groups_[slot]);
    pass.set_bind_group(1, *entry.pull_bind_group);
    pass.draw(6, instances);
}

void VectorOverlayStack::render_layer_with_highlight(gpu::RenderPass& pass, const VectorRenderParams& params) {
    if (!enabled_ || !uniform_buffer_ || params.layer_index >= slot_bind_groups_.size() || layers_.empty()) return;
    VectorOverlayGpu* entry = visible_layer(params.layer_index);
    if (!entry) return;
    if (draws_wide(entry->layer)) {
        write_slot(params.layer_index, vector_layer_uniforms(params, entry->layer, global_opacity_));
        draw_wide(pass, *entry, params.layer_index, false);
        return;
    }
    const OverlayPrimitive p = entry->layer.primitive;
    const auto& pipeline = is_line(p) ? lines_pipeline_ : (is_triangle(p) ? triangles_pipeline_ : points_pipeline_);
    if (!pipeline) return;
    write_slot(params.layer_index, vector_layer_uniforms(params, entry->layer, global_opacity_));
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, slot_bind_groups_[params.layer_index]);
    pass.set_vertex_buffer(0, entry->vertex_buffer.buffer());
    // A strip always draws from its expanded list (empty when too short to
    // form a segment or triangle); a list without indices draws its
    // vertices in order.
    const bool strip = p == OverlayPrimitive::LineStrip || p == OverlayPrimitive::TriangleStrip;
    if (!strip && entry->layer.indices.empty()) {
        pass.draw(entry->vertex_count, 1);
    } else if (entry->index_count > 0) {
        pass.set_index_buffer(entry->index_buffer.buffer(), WGPUIndexFormat_Uint32);
        pass.draw_indexed(entry->index_count, 1, 0, 0, 0);
    }
}

void VectorOverlayStack::render_layer_oit(gpu::RenderPass& pass, const VectorRenderParams& params) {
    // Like the blended path, the stack's switch, global opacity and depth
    // bias apply: a disabled stack draws nothing in either.
    if (!enabled_ || !uniform_buffer_) return;
    VectorOverlayGpu* entry = visible_layer(params.layer_index);
    if (!entry || entry->layer.indices.empty()) return;
    write_slot(params.layer_index, vector_layer_uniforms(params, entry->layer, global_opacity_));
    if (params.layer_index >= slot_bind_groups_.size()) return;
    if (draws_wide(entry->layer)) return draw_wide(pass, *entry, params.layer_index, true);
    const OverlayPrimitive p = entry->layer.primitive;
    const auto& pipeline =
        is_line(p) ? oit_lines_pipeline_ : (is_triangle(p) ? oit_triangles_pipeline_ : oit_points_pipeline_);
    if (!pipeline) return;
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, slot_bind_groups_[params.layer_index]);
    pass.set_vertex_buffer(0, entry->vertex_buffer.buffer());
    pass.set_index_buffer(entry->index_buffer.buffer(), WGPUIndexFormat_Uint32);
    pass.draw_indexed(entry->index_count, 1, 0, 0, 0);
}

bool VectorOverlayStack::remove_layer(std::uint32_t id) {
    const auto it =
        std::find_if(layers_.begin(), layers_.end(), [id](const VectorOverlayGpu& l) { return l.id == id; });
    if (it == layers_.end()) return false;
    layers_.erase(it);
    changed = true;
    return true;
}

void VectorOverlayStack::set_layer_visible(std::uint32_t id, bool visible) {
    for (VectorOverlayGpu& entry : layers_) {
        if (entry.id != id) continue;
        entry.layer.visible = visible;
        changed = true;
        return;
    }
}

void VectorOverlayStack::set_layer_opacity(std::uint32_t id, float opacity) {
    for (VectorOverlayGpu& entry : layers_) {
        if (entry.id != id) continue;
        entry.layer.opacity = std::clamp(opacity, 0.0f, 1.0f);
        changed = true;
        return;
    }
}

std::vector<std::uint32_t> VectorOverlayStack::layer_ids() const {
    std::vector<std::uint32_t> ids;
    ids.reserve(layers_.size());
    for (const VectorOverlayGpu& entry : layers_) ids.push_back(entry.id);
    return ids;
}

void VectorOverlayStack::set_global_opacity(float opacity) noexcept {
    global_opacity_ = std::clamp(opacity, 0.0f, 1.0f);
}

void VectorOverlayStack::reanchor(const TerrainValues* terrain, const foundation::math::DVec3& anchor) {
    for (VectorOverlayGpu& entry : layers_) {
        repack_source_vertices(entry.layer, terrain, anchor);
        if (!entry.layer.vertices.empty())
            gpu::write_buffer(queue_, entry.vertex_buffer.buffer(), 0, bytes_of_vector(entry.layer.vertices.values()));
    }
    changed = true;
}

const VectorOverlayGpu* VectorOverlayStack::find(std::uint32_t id) const {
    for (const VectorOverlayGpu& entry : layers_)
        if (entry.id == id) return &entry;
    return nullptr;
}

std::size_t VectorOverlayStack::visible_layer_count() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(layers_.begin(), layers_.end(), [](const VectorOverlayGpu& l) { return l.layer.visible; }));
}

VectorOverlayMemory VectorOverlayStack::memory() const {
    static_assert(sizeof(commands::ViewerVectorVertex) == 48);
    VectorOverlayMemory m;
    m.gpu_allocation_ids.reserve(2 * layers_.size());
    for (const VectorOverlayGpu& l : layers_) {
        m.source_bytes += l.layer.source_vertices.size() * sizeof(commands::ViewerVectorVertex);
        m.render_cache_bytes +=
            l.layer.vertices.size() * sizeof(VectorVertex) + l.layer.indices.size() * sizeof(std::uint32_t);
        m.gpu_bytes += l.vertex_buffer.size() + l.index_buffer.size();
        m.gpu_allocation_ids.push_back(l.vertex_buffer.booking().id());
        m.gpu_allocation_ids.push_back(l.index_buffer.booking().id());
    }
    return m;
}

}  // namespace qv::viewer::terrain
