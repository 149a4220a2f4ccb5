// The vector overlay stack on the GPU: each layer with its vertex and
// index buffers, kept in z-order; the overlay shader's ten pipelines (points,
// lines and triangles, and points and lines wider than a pixel drawn as
// quads, each alpha-blended and weighted-blended OIT), their bind group
// layouts, sampler and uniform storage; and the draw of one visible layer
// into a pass the frame holds. Event-loop thread only.
//
// Every layer drawn in a frame reads its own 176-byte uniform block: queue
// writes all land before the submission that holds the pass, so blocks of
// one pass must not share storage. The storage holds one slot per visible
// layer (slot = the layer's index among the visible ones), each with its
// bind group.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "viewer/terrain/vector_overlay_stack.hpp"
#include "viewer/terrain/reusable_ids.hpp"

namespace qv::viewer::terrain {

struct TerrainValues;

// One layer as the stack holds it. The index buffer holds the list the
// list pipelines draw (draw_index_list): a strip's segments or triangles.
// The wide pipelines read both buffers from storage through the layer's
// own bind group, made on its first wide draw.
struct VectorOverlayGpu {
    VectorOverlayLayer layer;
    gpu::resources::TrackedBuffer vertex_buffer;  // "vector_overlay_vertices_{id}"
    gpu::resources::TrackedBuffer index_buffer;   // "vector_overlay_indices_{id}"
    std::uint32_t vertex_count = 0;
    std::uint32_t index_count = 0;
    std::uint32_t id = 0;
    std::optional<gpu::BindGroup> pull_bind_group;  // "vector_overlay_pull_bind_group"
};

// What the stack's layers hold, in bytes: their source vertices as received
// (48 bytes each), their packed vertices (52 bytes each) and indices on the
// host, and their GPU vertex and index buffers, whose allocation ids come
// two per layer in layer order.
struct VectorOverlayMemory {
    std::uint64_t source_bytes = 0;
    std::uint64_t render_cache_bytes = 0;
    std::uint64_t gpu_bytes = 0;
    std::vector<std::uint64_t> gpu_allocation_ids;
};

class VectorOverlayStack {
public:
    VectorOverlayStack(gpu::Device device, gpu::Queue queue);

    // Adds the layer (its GPU vertices already packed) under the given id or
    // the next one, then keeps the layers sorted by z-order. A buffer that
    // cannot be made adds nothing and leaves the next id as it was.
    Result<std::uint32_t> add_layer_with_id(std::optional<std::uint32_t> id, VectorOverlayLayer layer);

    // A new stack (no pipelines yet; the next id, switch and global opacity
    // copied) holding the kept layers under their ids (their vertices and
    // indices shared with this stack's, their GPU buffers their own) and
    // then the replacements, with their ids: each under the id of a removed
    // (or earlier retired) layer of the same name, so that a layer put back
    // keeps the id a client read, else under a new id; removed ids not taken
    // are retired for a later replacement. The live stack is unchanged, also
    // on failure.
    Result<std::pair<VectorOverlayStack, std::vector<std::uint32_t>>> stage_replacement(
        const std::vector<std::uint32_t>& removed_ids, std::vector<VectorOverlayLayer> replacements) const;

    // The bind group layouts, the uniform storage, the shader and the ten
    // pipelines for colour targets of `format`, replacing earlier ones.
    Result<void> init_pipelines(WGPUTextureFormat format);
    // True when the pipelines the frame needs exist (with OIT, also the OIT
    // triangles pipeline).
    bool pipelines_ready(bool oit) const noexcept;

    // The sampler (once), uniform storage for every visible layer, and each
    // slot's bind group over it, the sun-visibility view and the sampler.
    Result<void> prepare_bind_group(const gpu::TextureView& sun_visibility);
    bool has_bind_group() const noexcept { return !slot_bind_groups_.empty(); }

    // The alpha-blended draw of the visible layer at params.layer_index;
    // nothing while the stack is disabled or when a pipeline, the bind group
    // or the uniform storage is missing.
    void render_layer_with_highlight(gpu::RenderPass& pass, const VectorRenderParams& params);
    // The OIT accumulation draw of the same layer (layers without indices
    // draw nothing here); the same opacity, bias and switch as above.
    void render_layer_oit(gpu::RenderPass& pass, const VectorRenderParams& params);

    bool remove_layer(std::uint32_t id);
    void set_layer_visible(std::uint32_t id, bool visible);
    // Clamped to [0, 1].
    void set_layer_opacity(std::uint32_t id, float opacity);
    std::vector<std::uint32_t> layer_ids() const;
    void set_enabled(bool enabled) noexcept { enabled_ = enabled; }
    // Clamped to [0, 1].
    void set_global_opacity(float opacity) noexcept;

    // Every layer packed again against the terrain and the anchor, its vertex
    // buffer rewritten in place (the vertex count does not change).
    void reanchor(const TerrainValues* terrain, const foundation::math::DVec3& anchor);

    const std::vector<VectorOverlayGpu>& layers() const noexcept { return layers_; }
    // The first layer with the id, in stored order.
    const VectorOverlayGpu* find(std::uint32_t id) const;
    std::size_t visible_layer_count() const noexcept;
    VectorOverlayMemory memory() const;
    bool enabled() const noexcept { return enabled_; }
    float global_opacity() const noexcept { return global_opacity_; }
    std::uint32_t next_id() const noexcept { return next_id_; }

    // Set by every change a reader of the stack may want to notice.
    bool changed = false;

private:
    // The visible layer at `index` and its slot, or nothing.
    VectorOverlayGpu* visible_layer(std::uint64_t index);
    void write_slot(std::uint64_t slot, const VectorOverlayUniforms& block) const;
    // The quads of a layer that draws_wide: one instance per point or
    // segment of its draw list (or of its vertices in order).
    void draw_wide(gpu::RenderPass& pass, VectorOverlayGpu& entry, std::uint64_t slot, bool oit);

    gpu::Device device_;
    gpu::Queue queue_;
    std::vector<VectorOverlayGpu> layers_;
    std::uint32_t next_id_ = 0;
    // Ids of review layers taken out and not yet put back, by name.
    std::vector<ReusableId> retired_ids_;
    float global_opacity_ = 1.0f;
    bool enabled_ = true;

    std::optional<gpu::BindGroupLayout> bind_group_layout_;  // "vector_overlay_bind_group_layout"
    std::optional<gpu::RenderPipeline> triangles_pipeline_, lines_pipeline_, points_pipeline_;
    std::optional<gpu::RenderPipeline> oit_triangles_pipeline_, oit_lines_pipeline_, oit_points_pipeline_;
    std::optional<gpu::BindGroupLayout> pull_layout_;  // "vector_overlay_pull_bind_group_layout"
    std::optional<gpu::RenderPipeline> wide_lines_pipeline_, wide_points_pipeline_;
    std::optional<gpu::RenderPipeline> oit_wide_lines_pipeline_, oit_wide_points_pipeline_;
    std::optional<gpu::Sampler> sampler_;                   // "vector_overlay_sampler"
    std::optional<gpu::resources::TrackedBuffer> uniform_buffer_;  // "vector_overlay_uniforms"
    std::uint64_t uniform_slots_ = 0;
    std::vector<gpu::BindGroup> slot_bind_groups_;  // "vector_overlay_bind_group"
};

}  // namespace qv::viewer::terrain
