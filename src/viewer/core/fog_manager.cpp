// The fog of a frame: the camera, the sun's cascades for its shafts and the
// march blocks, then by mode the froxel volume built and integrated, the
// half-resolution march upsampled, or the full-resolution march, and the
// copy of the result into its history.
#include "viewer/core/fog_manager.hpp"

#include "foundation/util/console_lines.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/shadows/gpu/csm_renderer.hpp"
#include "viewer/core/fog_params.hpp"
#include "viewer/core/viewport_targets.hpp"

namespace qv::viewer {

using foundation::util::print_line_err;

namespace {

// A cached group, made on first use; false (with the line printed) when the
// device refused it.
bool ensure_group(std::optional<gpu::BindGroup>& slot, const gpu::Device& device, std::string_view label,
                  const gpu::BindGroupLayout& layout, std::initializer_list<WGPUBindGroupEntry> entries) {
    // A filled slot is kept without a look at the entries, so a replaced view or buffer is picked
    // up only once the slot has been emptied. A refusal leaves the slot empty, and the next fog
    // frame tries again.
    if (slot) return true;
    auto group = gpu::create_bind_group(device, label, layout, entries);
    if (!group) {
        print_line_err("[viewer] failed to build fog bind group: " + group.error().display());
        return false;
    }
    slot = std::move(*group);
    return true;
}

// Keeps this frame's fog for the next frame's temporal blend. The march writes its output as a
// storage texture while it samples the history, which WebGPU does not allow on one texture in one
// dispatch, hence two textures and this copy. The extent is the source's, so both must have the
// same size.
void copy_whole(const gpu::CommandEncoder& encoder, const Target& from, const Target& to) {
    gpu::copy_texture_to_texture(encoder, {from.texture.texture()}, {to.texture.texture()},
                                 gpu::Extent3D{from.width(), from.height(), 1});
}

// The groups are bound from index 0 in list order, so the list has to follow the group order of
// the pipeline's layout. The pass is ended here because the encoder takes no copy and no other
// pass while one is open.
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

// The resources are stored only when the whole set was made, so a failure on a new manager leaves
// it empty and render does nothing.
Result<void> FogManager::create(const gpu::Device& device) {
    auto fog = create_fog_resources(device);
    if (!fog) return unexpected(Error::device(fog.error().display()));
    resources_.emplace(std::move(*fog));
    return {};
}

// Queue writes take effect ahead of the commands recorded here, which are submitted later. A
// second call within the same submission would therefore make the passes of both calls read the
// blocks written last.
void FogManager::render(const gpu::CommandEncoder& encoder, const gpu::Device& device, const gpu::Queue& queue,
                        const FogSettings& settings, const ViewportTargets& targets, const FogFrameView& frame,
                        const DrawShadowCascades& draw_shadow_cascades) {
    if (!resources_) return;
    const Target* output = targets.find("viewer.fog.output");
    const Target* history = targets.find("viewer.fog.history");
    const Target* output_half = targets.find("viewer.fog.output.half");
    const Target* history_half = targets.find("viewer.fog.history.half");
    if (!output || !history || !output_half || !history_half) return;
    const FogMode mode = fog_mode(settings);
    // Froxels need the build and the apply, half resolution the march and the upsample, and full
    // resolution the march alone, which therefore stands in both places. A refused upsample thus
    // costs only the half-resolution mode its fog.
    const std::optional<gpu::ComputePipeline>& first =
        mode == FogMode::Froxels ? resources_->froxel_build : resources_->raymarch;
    const std::optional<gpu::ComputePipeline>& second =
        mode == FogMode::Froxels ? resources_->froxel_apply
                                 : (mode == FogMode::Half ? resources_->upsample : resources_->raymarch);
    // A refused pipeline (recorded at construction) leaves the frame without
    // fog; the history stays as it was.
    if (!first || !second) return;
    const std::uint32_t width = output->width(), height = output->height();

    // The camera and the march block.
    gpu::write_value(queue, resources_->camera.buffer(),
                     make_fog_camera(frame.view, frame.proj, frame.eye, frame.znear, frame.zfar));
    // The shafts: the sun's cascades drawn for this camera, or a block that
    // says there are none (the fog fully lit).
    const bool shadowed =
        settings.use_shadows && draw_shadow_cascades(frame.view, frame.proj, frame.znear, frame.zfar);
    // Read after the callback, which fits the cascades to this camera; a callback that returns
    // true must come with a shadow map, since it is dereferenced here. The march block's
    // use_shadows follows the setting alone, so without cascades it is the count of 0 in the
    // zeroed block that says so.
    gpu::write_value(queue, resources_->shadow_uniforms.buffer(),
                     shadowed ? fog_shadow_block(frame.shadow_map->uniforms) : FogCsmUniforms{});
    // The flag and the counter still describe the time before this frame: after invalidate_history
    // they are false and 0, and the packing then gives the history no weight.
    FogFrameInputs inputs;
    inputs.far_plane = frame.zfar;
    inputs.sun_direction = frame.sun_direction;
    inputs.sun_intensity = frame.sun_intensity;
    inputs.light_scale = frame.light_scale;
    inputs.history_valid = history_valid_;
    inputs.frame_index = frame_index_;
    gpu::write_value(queue, resources_->params.buffer(), pack_volumetric_params(settings, inputs));

    const gpu::TextureView& depth = *frame.depth;
    FogBindGroups& g = groups_;
    // Group 1 is chosen once: the sun's cascades when the viewer has them,
    // else the stand-in map.
    if (!g.group1 && !g.shadow_array && frame.shadow_map) {
        auto array = frame.shadow_map->shadow_maps()->create_view(gpu::view_2d_array("viewer.fog.shadow.cascades"));
        if (array) g.shadow_array = std::move(*array);
    }
    // The chain stops at the first refusal, and the groups made before it stay cached. Group 2
    // holds views of the window-sized targets, so drop_sized_groups has to run after a resize and
    // before the next call.
    if (!ensure_group(g.group0, device, "viewer.fog.bg0", resources_->layout0,
                      {gpu::buffer_entry(0, resources_->params.buffer()), gpu::buffer_entry(1, resources_->camera.buffer()),
                       gpu::view_entry(2, depth), gpu::sampler_entry(3, resources_->depth_sampler)}) ||
        !ensure_group(g.group1, device, "viewer.fog.bg1", resources_->layout1,
                      {gpu::view_entry(0, g.shadow_array ? *g.shadow_array : resources_->shadow_view),
                       gpu::sampler_entry(1, resources_->shadow_sampler),
                       gpu::buffer_entry(2, resources_->shadow_uniforms.buffer())}) ||
        !ensure_group(g.group2, device, "viewer.fog.bg2", resources_->layout2,
                      {gpu::view_entry(0, output->view), gpu::view_entry(1, history->view),
                       gpu::sampler_entry(2, resources_->history_sampler)}))
        return;

    // One workgroup for 8 x 8 texels: a 1920 x 1080 output takes 240 x 135.
    const std::uint32_t groups_x = gpu::workgroups_for(width, 8), groups_y = gpu::workgroups_for(height, 8);
    switch (mode) {
        case FogMode::Froxels:
            if (!ensure_group(g.group3_build, device, "viewer.fog.bg3.build", resources_->layout3_build,
                              {gpu::view_entry(0, resources_->froxel_view)}) ||
                !ensure_group(g.group3_apply, device, "viewer.fog.bg3.apply", resources_->layout3_apply,
                              {gpu::view_entry(1, resources_->froxel_view), gpu::sampler_entry(2, resources_->froxel_sampler)}))
                return;
            // The division drops any remainder, so froxel dimensions that are no multiple of 4
            // would dispatch fewer groups than the volume needs. The build writes the volume that
            // the apply then samples, which takes two passes with different group 3 bindings.
            run_pass(encoder, "viewer.fog.froxel.build", *first, {&*g.group0, &*g.group1, &*g.group2, &*g.group3_build},
                     kFroxelWidth / 4, kFroxelHeight / 4, kFroxelDepth / 4);
            run_pass(encoder, "viewer.fog.froxel.apply", *second, {&*g.group0, &*g.group1, &*g.group2, &*g.group3_apply},
                     groups_x, groups_y, 1);
            copy_whole(encoder, *output, *history);
            break;
        case FogMode::Half:
            if (!ensure_group(g.group2_half, device, "viewer.fog.bg2.half", resources_->layout2,
                              {gpu::view_entry(0, output_half->view), gpu::view_entry(1, history_half->view),
                               gpu::sampler_entry(2, resources_->history_sampler)}) ||
                !ensure_group(g.upsample, device, "viewer.fog.upsample.bg", resources_->upsample_layout,
                              {gpu::view_entry(0, output_half->view), gpu::sampler_entry(1, resources_->history_sampler),
                               gpu::view_entry(2, output->view), gpu::view_entry(3, depth),
                               gpu::sampler_entry(4, resources_->depth_sampler),
                               gpu::buffer_entry(5, resources_->upsample_params.buffer())}))
                return;
            // In this mode the temporal blend works at half resolution: the march reads the
            // half-size history, the copy refreshes it, and the full-size history is not touched.
            run_pass(encoder, "viewer.fog.raymarch.half", *first, {&*g.group0, &*g.group1, &*g.group2_half},
                     gpu::workgroups_for(output_half->width(), 8), gpu::workgroups_for(output_half->height(), 8), 1);
            copy_whole(encoder, *output_half, *history_half);
            gpu::write_value(queue, resources_->upsample_params.buffer(), pack_upsample_params(settings));
            // The upsample writes the full-size output, so its dispatch is counted from the full
            // size and the composite can read the same target in every mode.
            run_pass(encoder, "viewer.fog.upsample", *second, {&*g.upsample}, groups_x, groups_y, 1);
            break;
        case FogMode::Full:
            run_pass(encoder, "viewer.fog.raymarch", *first, {&*g.group0, &*g.group1, &*g.group2}, groups_x, groups_y, 1);
            copy_whole(encoder, *output, *history);
            break;
    }
    // Reached only when the mode's passes were recorded; each early return above leaves the flag
    // and the counter as they were.
    history_valid_ = true;
    ++frame_index_;
}

// The zero view belongs to the resources, so they must exist whenever fog is off or the output
// target is missing. The result is a reference into the targets or this manager and must not
// outlive either.
const gpu::TextureView& FogManager::composite_view(const ViewportTargets& targets, bool enabled) const {
    const Target* fog_output = targets.find("viewer.fog.output");
    return enabled && fog_output ? fog_output->view : resources_->zero_view;
}

}  // namespace qv::viewer
