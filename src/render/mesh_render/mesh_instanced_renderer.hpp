// Many copies of one triangle mesh in one indexed, instanced draw: every
// vertex a position and a normal (VertexPN), every instance a 4 x 4
// transform. Two ways of use:
// - retained: the renderer owns one mesh and one instance list (set_mesh,
//   upload_instances), the owner fills `uniforms` and calls
//   render inside a pass; enable_pbr switches this draw to the PBR
//   pipeline with shadows, for solid materials;
// - batched: owners with their own buffers call draw_batch_params per batch
//   (and draw_shadow_batch_params into shadow maps). Each such draw takes
//   its own uniform slot from a pool of 512, so all draws recorded into one
//   pass keep their own parameters; an owner with more batches grows the
//   pool first (reserve_draw_slots). Owners reset the cursors at the start
//   of every frame; the renderer never does.
// One owner, one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/material/pbr_material.hpp"
#include "render/mesh_render/pbr_pipeline.hpp"
#include "render/mesh_render/pbr_records.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::render::mesh_render {

inline constexpr std::string_view kMeshInstancedShaderLabel = "mesh_instanced_shader";
inline constexpr std::uint32_t kDrawSlotPoolSize = 512;
// Slots past the first pool share page buffers of this many records, one
// bind group over each record's range.
inline constexpr std::uint32_t kDrawSlotsPerPage = 256;
inline constexpr std::uint64_t kDrawSlotStride = 256;  // the largest uniform offset alignment WebGPU allows
// The most slots a pool grows to: 64 MiB of page buffers.
inline constexpr std::uint32_t kMaxDrawSlots = 1u << 18;

// The program's text as the renderer builds it: the cascaded-shadow block,
// then src/shaders/mesh_instanced.wgsl.
std::string mesh_instanced_shader_text();

struct VertexPN {
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
};
static_assert(sizeof(VertexPN) == 24);

// The per-draw record of bind group 0 (WGSL ScatterBatchUniforms).
struct ScatterBatchUniforms {
    foundation::math::Mat4 view = kIdentity4;
    foundation::math::Mat4 proj = kIdentity4;
    std::array<float, 4> color = {1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 4> light_dir_ws = {0.0f, -1.0f, 0.0f, 1.0f};  // xyz direction of travel, w intensity
    std::array<float, 4> wind_phase{};       // sway phase, gust phase, gust amplitude, sway damping
    std::array<float, 4> wind_vec_bounds{};  // mesh-local (Z-up terrain: terrain x, z) wind vector, mesh height bound
    std::array<float, 4> wind_bend_fade{};   // bend start, bend range, fade start, fade end
    std::array<float, 4> terrain_blend = {0.0f, 0.75f, 2.5f, 0.0f};       // on, bury depth, fade distance
    std::array<float, 4> terrain_contact = {0.0f, 3.0f, 0.35f, 0.65f};    // on, distance, strength, vertical weight
};
static_assert(sizeof(ScatterBatchUniforms) == 240);

// Group 1, binding 0.
struct TerrainContextUniforms {
    std::array<float, 4> world_to_uv_scale_bias{};  // ground-plane scale; ground-plane bias
    std::array<float, 4> height_to_world{};         // scale, bias
    std::array<float, 4> up_axis{};                 // x: 1 when world heights run along z
};
static_assert(sizeof(TerrainContextUniforms) == 48);

// One batched draw's parameters; matrices are column-major.
struct BatchDrawParams {
    foundation::math::Mat4 view = kIdentity4;
    foundation::math::Mat4 proj = kIdentity4;
    std::array<float, 4> color = {1.0f, 1.0f, 1.0f, 1.0f};
    float light_intensity = 1.0f;  // negative reaches the shader as 0
    std::array<float, 3> light_dir = {0.0f, -1.0f, 0.0f};
    std::array<float, 4> wind_phase{};
    std::array<float, 4> wind_vec_bounds{};
    std::array<float, 4> wind_bend_fade{};
    std::array<float, 4> terrain_blend = {0.0f, 0.75f, 2.5f, 0.0f};
    std::array<float, 4> terrain_contact = {0.0f, 3.0f, 0.35f, 0.65f};
};

// The terrain a batch stands on: the height texture (non-filterable float,
// 2D) and the mapping of the world's ground plane into its texture
// coordinates and of its texels into world height. The world is y-up
// (ground x, z) unless `z_up` (ground x, y, heights along z, as the terrain
// renderer's own space): the terrain lookup, the contact darkening and the
// wind heading then follow that frame. Meshes stay y-up in both.
struct TerrainBlendContext {
    gpu::TextureView heightmap_view;
    std::array<float, 4> world_to_uv_scale_bias{};
    std::array<float, 4> height_to_world{};
    bool z_up = false;
};

// The buffers of one batch: 24-byte vertices, 64-byte column-major
// instances, 32-bit indices.
struct BatchBuffers {
    const gpu::Buffer* vertices = nullptr;
    const gpu::Buffer* indices = nullptr;
    const gpu::Buffer* instances = nullptr;
    std::uint32_t index_count = 0;
    std::uint32_t instance_count = 0;
};

// The column-major instance record of a row-major transform.
std::array<float, 16> column_major_instance(const std::array<float, 16>& row_major) noexcept;

// Capacity after growing for n instances: max(128, 2n).
std::uint32_t grown_instance_capacity(std::uint32_t needed) noexcept;

struct RendererTarget {
    WGPUTextureFormat color_format = WGPUTextureFormat_RGBA8UnormSrgb;
    std::optional<WGPUTextureFormat> depth_format;
    std::uint32_t sample_count = 1;
    WGPUCompareFunction depth_compare = WGPUCompareFunction_Less;
    bool depth_write = true;
};

class MeshInstancedRenderer {
public:
    // A caller's shadow layout must have the five bindings of the fallback:
    // read-only storage, depth 2D array, comparison sampler, filterable
    // float 2D array, filtering sampler.
    static Result<MeshInstancedRenderer> new_with_depth_state_and_shadow_layout(
        const gpu::Device& device, WGPUTextureFormat color_format, std::optional<WGPUTextureFormat> depth_format,
        std::uint32_t sample_count, WGPUCompareFunction depth_compare, bool depth_write,
        const gpu::BindGroupLayout* shadow_layout);

    MeshInstancedRenderer(MeshInstancedRenderer&&) noexcept = default;
    MeshInstancedRenderer& operator=(MeshInstancedRenderer&&) noexcept = default;

    // Replaces the retained mesh; a failed creation keeps the old one.
    Result<void> set_mesh(const gpu::Device& device, const gpu::Queue& queue, std::span<const VertexPN> vertices,
                          std::span<const std::uint32_t> indices);
    // Replaces the retained instance list; an empty list changes nothing.
    // The buffer only grows. The matrices are uploaded as they are stored
    // (column-major, the shader's mat4x4).
    Result<void> upload_instances(const gpu::Device& device, const gpu::Queue& queue,
                                  std::span<const foundation::math::Mat4> transforms);
    // The same for transforms listed row by row.
    Result<void> upload_instances_from_rowmajor(const gpu::Device& device, const gpu::Queue& queue,
                                                std::span<const std::array<float, 16>> transforms);
    // Records the retained draw; nothing without a mesh with indices and an
    // instance upload.
    void render(gpu::RenderPass& pass, const gpu::Queue& queue, std::uint32_t instance_count);

    // The retained mesh's depth into a depth-only pass seen through a
    // light's view-projection; it takes a shadow slot like a batched shadow
    // draw, so that one encoder can fill several maps.
    void render_shadow(gpu::RenderPass& pass, const gpu::Queue& queue, const foundation::math::Mat4& light_view_proj,
                       std::uint32_t instance_count);

    // Grows the draw-slot pool to at least `count` slots (at most
    // kMaxDrawSlots), so that a pass can record that many batched draws;
    // a failed creation keeps the slots made so far.
    Result<void> reserve_draw_slots(const gpu::Device& device, std::uint32_t count);
    std::uint32_t draw_slot_capacity() const noexcept { return static_cast<std::uint32_t>(draw_bind_groups.size()); }
    // Gives back the slots grown past the first pool (their bind groups and
    // page buffers): an owner whose batches are gone need not hold a pool
    // sized for its largest frame.
    void release_grown_draw_slots() noexcept;

    // Starts a pass's batched draws at the first uniform slot.
    void reset_draw_batch_uniforms() noexcept { draw_slot_cursor = 0; }
    void reset_shadow_draw_batch_uniforms() noexcept { shadow_slot_cursor = 0; }
    // Binds the terrain the batches blend into (group 1), or none: zero
    // uniforms and the 1 x 1 fallback height. A failed bind group keeps the
    // previous one.
    Result<void> set_terrain_context(const gpu::Device& device, const gpu::Queue& queue,
                                     const std::optional<TerrainBlendContext>& context);

    // One batched draw with its own slot; nothing for an empty batch. Past
    // the pool the draw is skipped: a warning once per process on standard
    // error, and a "draw_skipped" degradation for the render, so that its
    // certificate shows the frame as incomplete.
    void draw_batch_params(gpu::RenderPass& pass, const gpu::Queue& queue, const BatchDrawParams& params,
                           const gpu::BindGroup* shadow_bind_group, const BatchBuffers& batch);
    // The same into a depth-only pass with the light's matrices; nothing
    // without a shadow pipeline (no depth format).
    void draw_shadow_batch_params(gpu::RenderPass& pass, const gpu::Queue& queue, const foundation::math::Mat4& light_view,
                                  const foundation::math::Mat4& light_proj, const BatchBuffers& batch);

    // Switches render() to PBR shading of a solid material. Needs a
    // single-sample Depth32Float target, no texture flags, a finite base
    // colour, metallic and roughness within [0, 1], and finite nonnegative
    // environment and light colours.
    Result<void> enable_pbr(const gpu::Device& device, const gpu::Queue& queue, const render::material::PbrMaterial& material,
                            const std::array<float, 3>& environment_color, const std::array<float, 3>& light_color);

    std::optional<PbrPipelineWithShadows> pbr;

    std::vector<gpu::resources::TrackedBuffer> draw_uniform_buffers;
    std::vector<gpu::BindGroup> draw_bind_groups;  // one per slot, the grown ones too
    std::vector<gpu::resources::TrackedBuffer> draw_slot_pages;  // slots from kDrawSlotPoolSize on
    std::vector<gpu::resources::TrackedBuffer> shadow_draw_uniform_buffers;
    std::vector<gpu::BindGroup> shadow_draw_bind_groups;
    std::uint32_t draw_slot_cursor = 0;
    std::uint32_t shadow_slot_cursor = 0;

    std::optional<gpu::resources::TrackedBuffer> uniform_buffer;
    gpu::BindGroup bind_group;
    std::optional<gpu::resources::TrackedBuffer> terrain_uniform_buffer;
    gpu::BindGroupLayout bind_group_layout;
    gpu::BindGroupLayout terrain_bind_group_layout;
    gpu::BindGroup terrain_bind_group;
    std::optional<gpu::resources::TrackedTexture> terrain_fallback_texture;
    gpu::TextureView terrain_fallback_view;
    gpu::BindGroup shadow_fallback_bind_group;
    // The group-2 layout in use: the caller's, else the fallback one.
    gpu::BindGroupLayout shadow_bind_group_layout;

    gpu::RenderPipeline pipeline;
    gpu::RenderPipeline shadow_pipeline;  // empty without a depth format

    ScatterBatchUniforms uniforms;
    TerrainContextUniforms terrain_context;

    std::optional<gpu::resources::TrackedBuffer> vertex_buffer;
    std::optional<gpu::resources::TrackedBuffer> index_buffer;
    std::optional<gpu::resources::TrackedBuffer> instance_buffer;
    std::uint32_t index_count = 0;
    std::uint32_t instance_capacity = 0;

    WGPUTextureFormat color_format = WGPUTextureFormat_RGBA8UnormSrgb;
    std::uint32_t sample_count = 1;
    std::optional<WGPUTextureFormat> depth_format;
    WGPUCompareFunction depth_compare = WGPUCompareFunction_Less;

    gpu::resources::shader_registry::LabeledShaderModule shader;

private:
    MeshInstancedRenderer() = default;
    void record_draw(gpu::RenderPass& pass, const gpu::Buffer& vertices, const gpu::Buffer& indices,
                     const gpu::Buffer& instances, std::uint32_t index_count, std::uint32_t instance_count) const;

    // Keep the fallback shadow resources alive with their group.
    std::optional<gpu::resources::TrackedBuffer> shadow_fallback_csm_;
    std::optional<gpu::resources::TrackedTexture> shadow_fallback_maps_;
    std::optional<gpu::resources::TrackedTexture> shadow_fallback_moments_;
};

// "pbr_material_sampler": linear filtering, repeating addresses, every level.
Result<gpu::Sampler> create_pbr_sampler(const gpu::Device& device);

// The once-per-process warning lines of the two pools.
inline constexpr std::string_view kDrawPoolExhaustedWarning =
    "[mesh_instanced] per-draw uniform slot pool exhausted (512 slots); excess draws will be skipped this frame";
inline constexpr std::string_view kShadowPoolExhaustedWarning =
    "[mesh_instanced] shadow per-draw uniform slot pool exhausted (512 slots); excess shadow draws will be skipped "
    "this frame";

}  // namespace qv::render::mesh_render
