/*
 * Uploads batches of instanced meshes and draws them in the forward pass with up to two renderers
 * that differ in whether they write depth. add turns the input into vertex and instance records,
 * fills the buffers and makes the renderers the batch needs; draw_forward walks the batch list
 * once per renderer and picks batches by alpha. A batch is addressed by its position in that list,
 * so an index holds until clear. A change of the main pass's format replaces the renderers and
 * leaves the buffers alone.
 */
#include "scene/raster/gpu/instanced_meshes.hpp"

#include <algorithm>
#include <cmath>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "scene/raster/gpu/filled_buffer.hpp"
#include "scene/raster/gpu/family_access.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "scene/raster/gpu/texture_helpers.hpp"

namespace qv::scene {

namespace {

// Both renderers test with Less, so a fragment at the same depth as one already written is
// dropped; depth_write is the only setting that tells them apart.
Result<render::mesh_render::MeshInstancedRenderer> instanced_renderer(const gpu::Device& device,
                                                              const MainPassFormat& format, bool depth_write) {
    // Drawn in the forward pass: its colour target at the scene's sample
    // count, and its depth when there is one.
    return render::mesh_render::MeshInstancedRenderer::new_with_depth_state_and_shadow_layout(
        device, kColorFormat, format.depth, format.sample_count, WGPUCompareFunction_Less, depth_write, nullptr);
}

// An alpha of 1 or more is opaque, and so is NaN, for which the comparison is false. add applies
// the same test to its input; if the two disagreed, a translucent batch could be left without a
// renderer and never be drawn.
bool is_translucent(const InstancedBatch& batch) noexcept { return batch.color[3] < 1.0f; }

}  // namespace

// normals must be empty or at least as long as positions, because they are indexed without a
// check; add refuses other lengths before calling.
std::vector<render::mesh_render::VertexPN> instanced_vertices(std::span<const std::array<float, 3>> positions,
                                                      std::span<const std::array<float, 3>> normals) {
    std::vector<render::mesh_render::VertexPN> vertices(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        vertices[i].position = positions[i];
        vertices[i].normal = normals.empty() ? std::array<float, 3>{0.0f, 0.0f, 1.0f} : normals[i];
    }
    return vertices;
}

// Transposes each matrix for the renderer. In a row-major placement the translation sits at
// elements 3, 7 and 11; in the record it lands at 12, 13 and 14.
std::vector<std::array<float, 16>> instance_records(std::span<const std::array<float, 16>> transforms) {
    std::vector<std::array<float, 16>> records;
    records.reserve(transforms.size());
    for (const auto& t : transforms) records.push_back(render::mesh_render::column_major_instance(t));
    return records;
}

// The batch is appended only once its buffers and renderers exist, so a failure leaves the list
// and the indices already handed out unchanged. A renderer made before the failure is kept for the
// next call.
Result<std::uint32_t> InstancedMeshesFamily::add(Scene& scene, const InstancedMeshInput& input) {
    if (!input.normals.empty() && input.normals.size() != input.positions.size()) {
        return unexpected(Error::invalid_argument("normals must have one row per position"));
    }
    // Held until the function returns, so that the buffers are created while the scene's
    // allocation owner is active.
    const auto owner_guard = scene.allocation_owner().activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    const gpu::Device& device = (*ctx)->device();
    const gpu::Queue& queue = (*ctx)->queue();

    const auto vertices = instanced_vertices(input.positions, input.normals);
    auto vbuf = filled_buffer(device, queue, "scene-instanced-vbuf",
                              gpu::bytes_of(std::span<const render::mesh_render::VertexPN>(vertices)), WGPUBufferUsage_Vertex);
    if (!vbuf) return unexpected(vbuf.error());
    auto ibuf = filled_buffer(device, queue, "scene-instanced-ibuf", gpu::bytes_of(input.triangles),
                              WGPUBufferUsage_Index);
    if (!ibuf) return unexpected(ibuf.error());
    const auto records = instance_records(input.transforms);
    auto instbuf = filled_buffer(device, queue, "scene-instanced-instbuf",
                                 gpu::bytes_of(std::span<const std::array<float, 16>>(records)),
                                 WGPUBufferUsage_Vertex);
    if (!instbuf) return unexpected(instbuf.error());
    // Made even when the first batch is translucent, because wants_forward_pass, draw_forward and
    // main_pass_changed take renderer_ as the sign that there is something to handle.
    if (!renderer_) {
        auto made = instanced_renderer(device, scene.main_pass_format(), true);
        if (!made) return unexpected(made.error());
        renderer_ = std::move(*made);
    }
    if (!translucent_renderer_ && input.color[3] < 1.0f) {
        auto made = instanced_renderer(device, scene.main_pass_format(), false);
        if (!made) return unexpected(made.error());
        translucent_renderer_ = std::move(*made);
    }
    // Each triangle gives three indices, so 12 triangles draw 36. fmax returns the operand that is
    // a number, which turns a NaN intensity into 0 just as it does -1; std::max with these
    // arguments would let the NaN through.
    batches_.push_back({std::move(*vbuf), std::move(*ibuf), std::move(*instbuf), input.color,
                        static_cast<std::uint32_t>(input.triangles.size() * 3),
                        static_cast<std::uint32_t>(input.transforms.size()), input.light_dir,
                        std::fmax(input.light_intensity, 0.0f)});
    return static_cast<std::uint32_t>(batches_.size() - 1);
}

// Only the instance buffer is replaced, and only after the new one has been filled, so a failure
// keeps the old placements. The number of transforms may differ from before; the count changes
// together with the buffer, since the draw reads as many records as the count says.
Result<void> InstancedMeshesFamily::update_transforms(Scene& scene, std::uint32_t batch,
                                                      std::span<const std::array<float, 16>> transforms) {
    if (batch >= batches_.size()) return unexpected(Error::invalid_argument("instanced batch index out of range"));
    const auto owner_guard = scene.allocation_owner().activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    const auto records = instance_records(transforms);
    auto instbuf = filled_buffer((*ctx)->device(), (*ctx)->queue(), "scene-instanced-instbuf",
                                 gpu::bytes_of(std::span<const std::array<float, 16>>(records)),
                                 WGPUBufferUsage_Vertex);
    if (!instbuf) return unexpected(instbuf.error());
    batches_[batch].instances = std::move(*instbuf);
    batches_[batch].instance_count = static_cast<std::uint32_t>(transforms.size());
    return {};
}

void InstancedMeshesFamily::draw_forward(FrameContext& frame, gpu::RenderPass& pass) {
    // Testing renderer_ is enough for both kinds, since the translucent renderer is never made
    // without it.
    if (!renderer_ || batches_.empty()) return;
    gpu::resources::shader_registry::record_shader_use(render::mesh_render::kMeshInstancedShaderLabel);
    draw_batches(frame, pass, *renderer_, false);
    if (translucent_renderer_) draw_batches(frame, pass, *translucent_renderer_, true);
}

void InstancedMeshesFamily::draw_batches(FrameContext& frame, gpu::RenderPass& pass,
                                         render::mesh_render::MeshInstancedRenderer& renderer, bool translucent) {
    // Counted with the same test as the loop below, so the slots asked for equal the draws that
    // follow: of five batches with two translucent, the opaque call reserves 3 and the translucent
    // call 2.
    const auto count = static_cast<std::uint32_t>(
        std::count_if(batches_.begin(), batches_.end(),
                      [translucent](const InstancedBatch& b) { return is_translucent(b) == translucent; }));
    // Every batch takes a slot of its own; when the pool cannot grow that
    // far, the renderer skips the rest and records the frame as incomplete.
    (void)renderer.reserve_draw_slots(frame.device, count);
    renderer.reset_draw_batch_uniforms();
    const SceneCamera& camera = frame.scene.camera();
    for (const InstancedBatch& b : batches_) {
        if (is_translucent(b) != translucent) continue;
        render::mesh_render::BatchDrawParams params;
        params.view = camera.view();
        params.proj = camera.proj();
        params.color = b.color;
        params.light_intensity = b.light_intensity;
        // A batch's light direction points towards the light, as the
        // terrain's sun direction does (the default, (0.3, 0.7, 0.2), comes
        // from above); the renderer takes the direction the light travels.
        params.light_dir = {-b.light_dir[0], -b.light_dir[1], -b.light_dir[2]};
        renderer.draw_batch_params(pass, frame.queue, params, nullptr,
                                   {&b.vertices.buffer(), &b.indices.buffer(), &b.instances.buffer(), b.index_count,
                                    b.instance_count});
    }
}

// The renderers stay, so a later add need not build them again. Indices handed out earlier become
// invalid, and the next batch gets index 0.
void InstancedMeshesFamily::clear() {
    batches_.clear();
    if (renderer_) renderer_->release_grown_draw_slots();
    if (translucent_renderer_) translucent_renderer_->release_grown_draw_slots();
}

// Both replacements are built before either is swapped in, so a failure leaves the family wholly
// on its old format. Scene::set_msaa_samples relies on this: it switches back only the families
// that had already succeeded.
Result<void> InstancedMeshesFamily::main_pass_changed(Scene&, const MainPassFormat& format) {
    // With no renderer yet there is nothing to rebuild; add asks the scene for its format when it
    // makes one.
    if (!renderer_) return {};
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    auto made = instanced_renderer((*ctx)->device(), format, true);
    if (!made) return unexpected(made.error());
    std::optional<render::mesh_render::MeshInstancedRenderer> translucent;
    if (translucent_renderer_) {
        auto blended = instanced_renderer((*ctx)->device(), format, false);
        if (!blended) return unexpected(blended.error());
        translucent = std::move(*blended);
    }
    renderer_ = std::move(*made);
    translucent_renderer_ = std::move(translucent);
    return {};
}

InstancedMeshesFamily& instanced_meshes_of(Scene& scene) { return installed_family<InstancedMeshesFamily>(scene); }

}  // namespace qv::scene
