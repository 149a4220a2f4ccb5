/*
 * Runs the mirrored terrain pass and keeps the state it needs between frames. Enabling makes a
 * renderer and, for the full terrain program, the mirrored pipeline with its buffers and groups.
 * In each frame the pre-pass aims the reflection block from the scene's camera, draws the terrain
 * with the mirrored matrices, then puts the renderer's group into the scene's terrain bindings for
 * the main pass. That group must fit the main pipeline's layout, so it is made again when the main
 * pass changes. Disabling keeps the renderer and uploads a block whose mode is off.
 */
#include "scene/raster/gpu/planar_reflections.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/planar_reflection/mirror_camera.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "scene/raster/gpu/family_access.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "repro/timing/one_shot.hpp"

namespace qv::scene {

namespace {

using render::planar_reflection::PlanarReflectionRenderer;
using render::planar_reflection::PlanarReflectionUniforms;
using render::planar_reflection::ReflectionMode;

constexpr const char* kReflectionsScope = "scene.reflections";
constexpr WGPUBufferUsage kReflectionUniformUsage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;

render::camera::Mat4 as_mat4(const std::array<float, 16>& m) {
    render::camera::Mat4 out;
    out.m = m;
    return out;
}

// What a re-enabled renderer keeps of the previous one.
void inherit(PlanarReflectionUniforms& to, const PlanarReflectionUniforms& from) {
    // The mode is left out on purpose: enable() sets it after this copy, so a renderer that was
    // switched off does not pass that on.
    to.plane_equation = from.plane_equation;
    to.reflection_matrix = from.reflection_matrix;
    to.reflection_view = from.reflection_view;
    to.reflection_projection = from.reflection_projection;
    to.plane_center = from.plane_center;
    to.plane_size = from.plane_size;
    // The tunable values are brought back into range on the way: an intensity of 1.4 becomes 1, a
    // Fresnel power of 0 becomes 0.1.
    to.reflection_intensity = std::clamp(from.reflection_intensity, 0.0f, 1.0f);
    to.fresnel_power = std::max(from.fresnel_power, 0.1f);
    to.distance_fade_start = from.distance_fade_start;
    // The fade may not end before it starts: a start of 50 with an end of 20 gives an end of 50.
    to.distance_fade_end = std::max(from.distance_fade_end, from.distance_fade_start);
    to.debug_mode = from.debug_mode;
    to.camera_position = from.camera_position;
}

// Gives failures of the pre-pass one error kind and one prefix, with the cause's own text behind
// it.
Error reflection_error(const Error& error) {
    return Error::unsupported(std::string(kReflectionFailedPrefix) + error.display());
}

}  // namespace

PlanarReflectionFamily& PlanarReflectionFamily::of(Scene& scene) {
    return installed_family<PlanarReflectionFamily>(scene);
}

const PlanarReflectionFamily& PlanarReflectionFamily::of(const Scene& scene) {
    return family_or_default<PlanarReflectionFamily>(scene);
}

// Does nothing before the first enable(). Changes made through uniforms() reach the GPU only with
// an upload.
void PlanarReflectionFamily::upload(const gpu::Queue& queue) const {
    if (renderer_) renderer_->upload(queue);
}

// Runs once: a present mirrored_pipeline_ means that all the members set at the end are there. The
// caller must have put a renderer in renderer_, because its sampler goes into the reflection
// group.
Result<void> PlanarReflectionFamily::create_mirrored_pass(const gpu::Device& device, bool height_filterable) {
    if (mirrored_pipeline_) return {};
    scene::terrain_pipeline::PipelineTargets targets;
    targets.color_format = render::planar_reflection::kReflectionColorFormat;
    // The reflection target is single-sampled, and a pipeline must match its pass's sample count,
    // so the main pass's count is not used here.
    targets.sample_count = 1;
    targets.depth_format = render::planar_reflection::kReflectionDepthFormat;
    targets.normal_target = false;
    auto pipeline = scene::terrain_pipeline::TerrainPipeline::create(device, targets, height_filterable);
    if (!pipeline) return unexpected(pipeline.error());
    auto globals = gpu::resources::tracked_create_buffer(
        device, {"scene.reflection_globals", scene::terrain_pipeline::kGlobalsBytes, kReflectionUniformUsage});
    if (!globals) return unexpected(globals.error());
    auto block = gpu::resources::tracked_create_buffer(
        device, {"scene.reflection_pass_uniforms", scene::terrain_pipeline::kReflectionUniformBytes, kReflectionUniformUsage});
    if (!block) return unexpected(block.error());
    auto colour = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("scene.reflection_pass_stand_in_color", 1, 1, WGPUTextureFormat_RGBA8Unorm,
                                WGPUTextureUsage_TextureBinding));
    if (!colour) return unexpected(colour.error());
    auto depth = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("scene.reflection_pass_stand_in_depth", 1, 1, WGPUTextureFormat_Depth32Float,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment));
    if (!depth) return unexpected(depth.error());
    auto globals_group = pipeline->make_bg_globals(device, globals->buffer());
    if (!globals_group) return unexpected(globals_group.error());
    // The mirrored pass samples nothing (mode 2): any sampler of the
    // right kind serves, and the renderer's own is at hand.
    auto reflection_group = gpu::create_bind_group(
        device, "zk.Terrain.bg.reflection_pass", pipeline->reflection_layout,
        {gpu::buffer_entry(0, block->buffer()), gpu::view_entry(1, colour->create_view()),
         gpu::sampler_entry(2, renderer_->sampler()), gpu::view_entry(3, depth->create_view())});
    if (!reflection_group) return unexpected(reflection_group.error());

    // Members are set only after every creation has succeeded. A failure above leaves
    // mirrored_pipeline_ empty, and the next enable() starts over.
    mirrored_pipeline_ = std::move(*pipeline);
    mirrored_globals_ = std::move(*globals);
    mirrored_block_ = std::move(*block);
    stand_in_color_ = std::move(*colour);
    stand_in_depth_ = std::move(*depth);
    mirrored_globals_group_ = std::move(*globals_group);
    mirrored_reflection_group_ = std::move(*reflection_group);
    return {};
}

Result<void> PlanarReflectionFamily::enable(Scene& scene, render::planar_reflection::ReflectionQuality quality) {
    // Held to the end of the call, so it also covers the tracked buffers and textures made in
    // create_mirrored_pass().
    const auto owner_guard = scene.allocation_owner().activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    const gpu::Device& device = (*ctx)->device();
    auto made = PlanarReflectionRenderer::create(device, quality);
    if (!made) return unexpected(made.error());
    // Must come before the upload below, so that the new renderer's first block already carries
    // the old plane and values.
    if (renderer_) inherit(made->uniforms(), renderer_->uniforms());
    const scene::terrain_pipeline::TerrainPipeline& main = scene.terrain_pipeline();
    if (main.full_shader()) QV_TRY(made->create_bind_group(device, main.reflection_layout));
    made->set_mode(ReflectionMode::Sample);
    made->upload((*ctx)->queue());

    // The new renderer has to be in place before create_mirrored_pass(), which reads its sampler.
    // The old one is set aside, and a failure puts it back, or leaves none if this was the first
    // call. enabled_ is untouched until the end.
    std::optional<PlanarReflectionRenderer> previous = std::move(renderer_);
    renderer_.emplace(std::move(*made));
    if (main.full_shader()) {
        // The same height sampling as the main pipeline, so the scene's
        // height group fits both.
        const bool filterable = (*ctx)->device_context.has_feature(WGPUFeatureName_Float32Filterable);
        if (auto made_pass = create_mirrored_pass(device, filterable); !made_pass) {
            renderer_ = std::move(previous);
            return made_pass;
        }
    }
    enabled_ = true;
    return {};
}

// The off mode is uploaded at once if a GPU context already exists. Otherwise it stays in the
// renderer's block, and pre_pass() writes it in the next frame.
void PlanarReflectionFamily::disable(Scene&) {
    enabled_ = false;
    if (!renderer_) return;
    renderer_->set_mode(ReflectionMode::Off);
    if (const auto* ctx = gpu::context::existing_ctx()) renderer_->upload(ctx->queue());
}

Result<void> PlanarReflectionFamily::main_pass_changed(Scene& scene, const MainPassFormat&) {
    // The main pass's new terrain pipeline brings new layouts: the group it
    // binds is made again against them.
    if (!renderer_) return {};
    // The mirrored pipeline is left alone: it is built for the reflection target's formats, which
    // do not depend on the main pass.
    const scene::terrain_pipeline::TerrainPipeline& main = scene.terrain_pipeline();
    if (!main.full_shader()) return {};
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    return renderer_->create_bind_group((*ctx)->device(), main.reflection_layout);
}

Result<void> PlanarReflectionFamily::pre_pass(FrameContext& frame) {
    if (!renderer_) return {};
    Scene& scene = frame.scene;
    // After a disable, the terrain bindings can still hold this renderer's group from an earlier
    // frame. Writing the off mode makes the main pass read a block that says so.
    if (!enabled_) {
        renderer_->set_mode(ReflectionMode::Off);
        renderer_->upload(frame.queue);
        return {};
    }
    const scene::terrain_pipeline::TerrainPipeline& main = scene.terrain_pipeline();
    if (!main.full_shader() || !mirrored_pipeline_) return {};
    // Normally enable() or main_pass_changed() has made the group; this covers a renderer that
    // still has none.
    if (renderer_->bind_group() == nullptr) {
        auto made = renderer_->create_bind_group(frame.device, main.reflection_layout);
        if (!made) return unexpected(reflection_error(made.error()));
    }
    auto scope = frame.timer.begin(frame.encoder, kReflectionsScope);
    auto drawn = draw_mirrored(frame);
    // The timing scope is closed before the result is looked at, so a failed draw does not leave
    // it open in the encoder.
    frame.timer.end(frame.encoder, std::move(scope), drawn ? 1 : 0);
    if (!drawn) return unexpected(reflection_error(drawn.error()));
    // The main pass samples the mirrored image through this group.
    scene.terrain_bindings().reflection = *renderer_->bind_group();
    return {};
}

// Works in three steps: aim the renderer's block, draw with copies of it in the mirrored buffers,
// then upload the block itself for the main pass. If aiming fails, nothing has been written or
// recorded yet.
Result<void> PlanarReflectionFamily::draw_mirrored(FrameContext& frame) {
    Scene& scene = frame.scene;
    PlanarReflectionUniforms& block = renderer_->uniforms();
    // The steps below take their matrices from the block, so it must be aimed first.
    QV_TRY(render::planar_reflection::aim_reflection(block, as_mat4(scene.camera().view()), as_mat4(scene.camera().proj())));
    // The frame's reflection pass paces itself like a real-time one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // A copy, so that the mirrored pass's mode never gets into the block that the main pass reads.
    PlanarReflectionUniforms mirrored = block;
    mirrored.enable_reflections = static_cast<std::uint32_t>(ReflectionMode::MirroredPass);
    gpu::write_value(frame.queue, mirrored_block_->buffer(), mirrored);
    // Starting from the scene's last globals keeps everything but the camera the same. Floats 0 to
    // 15 are the view and 16 to 31 the projection; both are replaced by the mirrored ones.
    GlobalsBlock globals = scene.last_globals();
    std::copy(block.reflection_view.m.begin(), block.reflection_view.m.end(), globals.begin());
    std::copy(block.reflection_projection.m.begin(), block.reflection_projection.m.end(), globals.begin() + 16);
    gpu::write_value(frame.queue, mirrored_globals_->buffer(), globals);

    gpu::RenderPass pass = renderer_->begin_reflection_pass(frame.encoder);
    if (scene.terrain_enabled()) {
        gpu::resources::shader_registry::record_shader_use(mirrored_pipeline_->shader_label);
        TerrainBindings& bindings = scene.terrain_bindings();
        pass.set_pipeline(mirrored_pipeline_->pipeline);
        pass.set_bind_group(0, mirrored_globals_group_);
        pass.set_bind_group(1, bindings.height);
        pass.set_bind_group(2, bindings.lut);
        pass.set_bind_group(3, bindings.tile);
        pass.set_bind_group(4, bindings.cloud_shadows);
        // bindings.reflection would not do here: once a reflected frame has run, it is the group
        // over the image this pass is drawing into.
        pass.set_bind_group(5, mirrored_reflection_group_);
        scene.draw_terrain_mesh(pass);
    }
    pass.end();

    // This upload also carries the matrices aimed above, so the main pass looks up the image with
    // the same camera that drew it.
    renderer_->set_mode(ReflectionMode::Sample);
    renderer_->upload(frame.queue);
    return {};
}

}  // namespace qv::scene
