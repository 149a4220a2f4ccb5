// The fog of a frame: the camera, the sun's cascades for its shafts and the
// march blocks, then by mode the froxel
// volume built and integrated, the half-resolution march upsampled, or the
// full-resolution march, and the copy of the result into its history.
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/core/fog_params.hpp"
#include "viewer/core/viewer.hpp"
#ifdef QUARVEX_VIEWER_TEST_HOOKS
#include "gpu/readback/texture_readback.hpp"
#endif

namespace qv::viewer {

namespace {

// A cached group, made on first use; false (with the line printed) when the
// device refused it.
bool ensure_group(std::optional<gpu::BindGroup>& slot, const gpu::Device& device, std::string_view label,
                  const gpu::BindGroupLayout& layout, std::initializer_list<WGPUBindGroupEntry> entries) {
    if (slot) return true;
    auto group = gpu::create_bind_group(device, label, layout, entries);
    if (!group) {
        print_line_err("[viewer] failed to build fog bind group: " + group.error().display());
        return false;
    }
    slot = std::move(*group);
    return true;
}

void copy_whole(const gpu::CommandEncoder& encoder, const Target& from, const Target& to) {
    gpu::copy_texture_to_texture(encoder, {from.texture.texture()}, {to.texture.texture()},
                                 gpu::Extent3D{from.width(), from.height(), 1});
}

void run_pass(const gpu::CommandEncoder& encoder, std::string_view label, const gpu::ComputePipeline& pipeline,
              std::initializer_list<const gpu::BindGroup*> groups, std::uint32_t x, std::uint32_t y,
              std::uint32_t z) {
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, label);
    pass.set_pipeline(pipeline);
    std::uint32_t index = 0;
    for (const gpu::BindGroup* group : groups) pass.set_bind_group(index++, *group);
    pass.dispatch(x, y, z);
    pass.end();
}

}  // namespace

void Viewer::render_fog(const gpu::CommandEncoder& encoder) {
    const FogSettings& settings = scene_.fog;
    if (!settings.enabled || !fog_ || !effects_) return;
    const Target* output = targets_.find("viewer.fog.output");
    const Target* history = targets_.find("viewer.fog.history");
    const Target* output_half = targets_.find("viewer.fog.output.half");
    const Target* history_half = targets_.find("viewer.fog.history.half");
    if (!output || !history || !output_half || !history_half) return;
    const FogMode mode = fog_mode(settings);
    const std::optional<gpu::ComputePipeline>& first =
        mode == FogMode::Froxels ? fog_->froxel_build : fog_->raymarch;
    const std::optional<gpu::ComputePipeline>& second =
        mode == FogMode::Froxels ? fog_->froxel_apply : (mode == FogMode::Half ? fog_->upsample : fog_->raymarch);
    // A refused pipeline (recorded at construction) leaves the frame without
    // fog; the history stays as it was.
    if (!first || !second) return;
    const std::uint32_t width = output->width(), height = output->height();

    // The unjittered camera and the march block.
    const FrameCamera camera = current_frame_camera();
    const math::Vec3 eye{static_cast<float>(camera.eye[0] - anchor_.origin[0]),
                         static_cast<float>(camera.eye[1] - anchor_.origin[1]),
                         static_cast<float>(camera.eye[2] - anchor_.origin[2])};
    const math::Mat4 view = frame_view_matrix(), proj = frame_projection(width, height, false);
    gpu::write_value(queue(), fog_->camera.buffer(), make_fog_camera(view, proj, eye, camera.znear, camera.zfar));
    // The shafts: the sun's cascades drawn for this camera, or a block that
    // says there are none (the fog fully lit).
    const bool shadowed =
        settings.use_shadows && render_fog_shadow_cascades(encoder, view, proj, camera.znear, camera.zfar);
    gpu::write_value(queue(), fog_->shadow_uniforms.buffer(),
                     shadowed ? fog_shadow_block(shadow_map_->uniforms) : FogCsmUniforms{});
    FogFrameInputs inputs;
    inputs.far_plane = camera.zfar;
    inputs.sun_direction = lighting_.lit_sun_dir;
    inputs.sun_intensity = lighting_.lit_sun_intensity;
    inputs.light_scale = lighting_.lit_light_scale;
    inputs.history_valid = fog_history_valid_;
    inputs.frame_index = fog_frame_index_;
    gpu::write_value(queue(), fog_->params.buffer(), pack_volumetric_params(settings, inputs));

    const gpu::TextureView& depth = effects_->gbuffer().depth_view();
    FogBindGroups& g = fog_groups_;
    // Group 1 is chosen once: the sun's cascades when the viewer has them,
    // else the stand-in map.
    if (!g.group1 && !g.shadow_array && shadow_map_) {
        auto array = shadow_map_->shadow_maps()->create_view(gpu::view_2d_array("viewer.fog.shadow.cascades"));
        if (array) g.shadow_array = std::move(*array);
    }
    if (!ensure_group(g.group0, device(), "viewer.fog.bg0", fog_->layout0,
                      {gpu::buffer_entry(0, fog_->params.buffer()), gpu::buffer_entry(1, fog_->camera.buffer()),
                       gpu::view_entry(2, depth), gpu::sampler_entry(3, fog_->depth_sampler)}) ||
        !ensure_group(g.group1, device(), "viewer.fog.bg1", fog_->layout1,
                      {gpu::view_entry(0, g.shadow_array ? *g.shadow_array : fog_->shadow_view),
                       gpu::sampler_entry(1, fog_->shadow_sampler),
                       gpu::buffer_entry(2, fog_->shadow_uniforms.buffer())}) ||
        !ensure_group(g.group2, device(), "viewer.fog.bg2", fog_->layout2,
                      {gpu::view_entry(0, output->view), gpu::view_entry(1, history->view),
                       gpu::sampler_entry(2, fog_->history_sampler)}))
        return;

    const std::uint32_t groups_x = gpu::workgroups_for(width, 8), groups_y = gpu::workgroups_for(height, 8);
    switch (mode) {
        case FogMode::Froxels:
            if (!ensure_group(g.group3_build, device(), "viewer.fog.bg3.build", fog_->layout3_build,
                              {gpu::view_entry(0, fog_->froxel_view)}) ||
                !ensure_group(g.group3_apply, device(), "viewer.fog.bg3.apply", fog_->layout3_apply,
                              {gpu::view_entry(1, fog_->froxel_view), gpu::sampler_entry(2, fog_->froxel_sampler)}))
                return;
            run_pass(encoder, "viewer.fog.froxel.build", *first, {&*g.group0, &*g.group1, &*g.group2, &*g.group3_build},
                     kFroxelWidth / 4, kFroxelHeight / 4, kFroxelDepth / 4);
            run_pass(encoder, "viewer.fog.froxel.apply", *second, {&*g.group0, &*g.group1, &*g.group2, &*g.group3_apply},
                     groups_x, groups_y, 1);
            copy_whole(encoder, *output, *history);
            break;
        case FogMode::Half:
            if (!ensure_group(g.group2_half, device(), "viewer.fog.bg2.half", fog_->layout2,
                              {gpu::view_entry(0, output_half->view), gpu::view_entry(1, history_half->view),
                               gpu::sampler_entry(2, fog_->history_sampler)}) ||
                !ensure_group(g.upsample, device(), "viewer.fog.upsample.bg", fog_->upsample_layout,
                              {gpu::view_entry(0, output_half->view), gpu::sampler_entry(1, fog_->history_sampler),
                               gpu::view_entry(2, output->view), gpu::view_entry(3, depth),
                               gpu::sampler_entry(4, fog_->depth_sampler),
                               gpu::buffer_entry(5, fog_->upsample_params.buffer())}))
                return;
            run_pass(encoder, "viewer.fog.raymarch.half", *first, {&*g.group0, &*g.group1, &*g.group2_half},
                     gpu::workgroups_for(output_half->width(), 8), gpu::workgroups_for(output_half->height(), 8), 1);
            copy_whole(encoder, *output_half, *history_half);
            gpu::write_value(queue(), fog_->upsample_params.buffer(), pack_upsample_params(settings));
            run_pass(encoder, "viewer.fog.upsample", *second, {&*g.upsample}, groups_x, groups_y, 1);
            break;
        case FogMode::Full:
            run_pass(encoder, "viewer.fog.raymarch", *first, {&*g.group0, &*g.group1, &*g.group2}, groups_x, groups_y, 1);
            copy_whole(encoder, *output, *history);
            break;
    }
    fog_history_valid_ = true;
    ++fog_frame_index_;
}

bool Viewer::render_fog_shadow_cascades(const gpu::CommandEncoder& encoder, const math::Mat4& view,
                                        const math::Mat4& proj, float znear, float zfar) {
    if (!mesh_.vertex_buffer || !shadow_map_ || !shadow_depth_ || !shadow_depth_->pipeline ||
        shadow_bind_groups_.empty() || shadow_map_->cascade_count() == 0)
        return false;
    // The light travels away from the sun.
    const math::Vec3 sun = math::normalize(lighting_.lit_sun_dir);
    shadow_map_->update_cascades(view, proj, {-sun.x, -sun.y, -sun.z}, znear, zfar);
    shadow_map_->upload_uniforms(queue());
    const std::uint32_t count = std::min<std::uint32_t>(
        {shadow_map_->cascade_count(), static_cast<std::uint32_t>(shadow_map_->cascade_views().size()),
         static_cast<std::uint32_t>(shadow_bind_groups_.size())});
    const math::Mat4 model = object_model_matrix();
    for (std::uint32_t i = 0; i < count; ++i) {
        gpu::write_buffer(queue(), shadow_depth_->camera.buffer(), i * kShadowSlotStride,
                          gpu::bytes_of(ViewerShadowUniforms{shadow_map_->uniforms.cascades[i].light_view_proj, model}));
        gpu::RenderPassSpec spec;
        spec.label = "viewer.csm.depth";
        gpu::DepthAttachment d;
        d.view = shadow_map_->cascade_views()[i];
        d.depth_clear = 1.0f;
        spec.depth = d;
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
        draw_mesh(pass, *shadow_depth_->pipeline, shadow_bind_groups_[i]);
        pass.end();
    }
    return true;
}

#ifdef QUARVEX_VIEWER_TEST_HOOKS
Result<std::vector<float>> Viewer::fog_texture_for_test(std::string_view label, std::uint32_t& width,
                                                        std::uint32_t& height) const {
    const Target* target = targets_.find(label);
    if (!target || label.substr(0, 11) != "viewer.fog.")
        return unexpected(Error::invalid_argument("no fog target '" + std::string(label) + "'"));
    width = target->width();
    height = target->height();
    return gpu::readback::read_hdr_texture(device(), queue(), target->texture, width, height, target->texture.format());
}
#endif

}  // namespace qv::viewer
