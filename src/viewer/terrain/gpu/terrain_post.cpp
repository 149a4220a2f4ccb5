// The terrain scene's finishing stages: the passes it keeps with the
// settings the terrain-shading command gives them
// (terrain_finishing_passes.hpp), and the screen frame's part of them: the
// per-size TAA resources, the textures the stages draw through, and the
// chain after the main pass (TAA, depth of field, lens) that ends in the
// target view. The offscreen snapshot's chain is in offscreen_snapshot.cpp.
#include <array>
#include <vector>

#include "foundation/core/degradation.hpp"
#include "foundation/util/console_lines.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/taa/gpu/taa_renderer.hpp"
#include "viewer/post/lens_settings.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer::terrain {

namespace {

// The identity lens: what the resolve's copy into the target uses while
// the lens is off.
post::LensValues lens_for_frame(const commands::ViewerLensEffectsConfig& lens) {
    return post::lens_active(lens) ? post::lens_values(lens) : post::LensValues{};
}

}  // namespace

// The color format counts only on the call that makes the pass; later calls return at once. After
// a failure the member stays empty, so the next call tries, and reports, again.
void TerrainFinishingPasses::init_dof_pass(const gpu::Device& device, WGPUTextureFormat color_format) {
    if (dof_pass) return;
    auto pass = post::DofPass::create(device, color_format);
    if (!pass) {
        foundation::util::print_line_err("[terrain] failed to initialize DoF pass: " + pass.error().display());
        return;
    }
    dof_pass.emplace(std::move(*pass));
    foundation::util::print_line_out("[terrain] DoF pass initialized");
}

// Follows the same pattern as the depth-of-field pass, except that success is not printed.
void TerrainFinishingPasses::init_post_process(const gpu::Device& device, WGPUTextureFormat color_format) {
    if (post_process) return;
    auto pass = post::PostProcessPass::create(device, color_format);
    if (!pass) {
        foundation::util::print_line_err("[terrain] failed to initialize post-process pass: " + pass.error().display());
        return;
    }
    post_process.emplace(std::move(*pass));
}

void TerrainFinishingPasses::apply_settings(const commands::cmd::SetTerrainPbr& config, const gpu::Device& device,
                                            WGPUTextureFormat color_format) {
    // A group the command leaves out keeps its earlier values. The tests below read the stored
    // settings, not the command, so a command without lens members still makes the lens pass if an
    // earlier one switched the lens on.
    if (config.dof) dof_settings = post::dof_settings_from(*config.dof);
    if (config.lens_effects) lens_effects = post::clamped_lens_effects(*config.lens_effects);
    if (lens_effects.enabled) init_post_process(device, color_format);
    if (dof_settings.enabled) init_dof_pass(device, color_format);
}

Result<void> ViewerTerrainScene::snapshot_target_allowed(std::string_view label) const {
    // An empty name refuses nothing. It is tested first because an empty label would otherwise
    // match it.
    if (!refused_snapshot_target_.empty() && label == refused_snapshot_target_)
        return unexpected(Error::budget("the allocation of " + std::string(label) + " was refused"));
    return {};
}

Result<std::pair<gpu::resources::TrackedTexture, gpu::TextureView>> ViewerTerrainScene::make_snapshot_target(
    std::string_view label, WGPUTextureFormat color_format, std::uint32_t width, std::uint32_t height) const {
    // The refusal is checked before any allocation and reaches the caller as a budget error, just
    // as a creation error would be returned.
    if (auto allowed = snapshot_target_allowed(label); !allowed) return unexpected(std::move(allowed).error());
    return create_snapshot_color_target(device_, label, color_format, width, height);
}

// Mixes two kinds of answer: which stages are wanted, and which textures exist to draw them
// through. Sizes are not looked at here; screen_post_route does that. Depth of field counts as
// wanted even without its pass, so that the route can report it as skipped.
post::ScreenStages ViewerTerrainScene::screen_stages(const render::taa::TaaRenderer* taa) const {
    post::ScreenStages s;
    s.taa = taa && taa->enabled();
    s.volumetrics = volumetrics_.active() && volumetrics_.pass().has_value();
    s.dof = finishing_.dof_settings.enabled;
    s.lens = post::lens_active(finishing_.lens_effects);
    s.post_intermediate = finishing_.post_process && finishing_.post_process->intermediate_texture();
    s.dof_input = finishing_.dof_pass && finishing_.dof_pass->has_textures();
    return s;
}

// Returns false only when the TAA history or the zero-velocity texture cannot be made. Trouble
// with the other stages is left for screen_post_route, which finds their textures missing or of
// the wrong size.
bool ViewerTerrainScene::prepare_screen_post(std::uint32_t width, std::uint32_t height, render::taa::TaaRenderer* taa) {
    const auto fail = [](const Error& error) {
        foundation::util::print_line_err("[terrain] screen resource preparation failed: " + error.display());
        return false;
    };
    // 5. The resolve's history follows the frame size; new history starts
    // empty.
    if (taa && taa->dispatch_size() != std::array<std::uint32_t, 2>{width, height}) {
        // The new history is made aside and committed only once it exists, so a failure leaves the
        // resolver at its old size. This happens for a resolver that is switched off as well.
        auto prepared = render::taa::TaaRenderer::prepare_resize(device_, width, height);
        if (!prepared) return fail(prepared.error());
        taa->commit_resize(std::move(*prepared));
    }
    // 6. The frame has no motion vectors: the resolve reads zero motion.
    const bool taa_on = taa && taa->enabled();
    // Kept from frame to frame and remade only when the frame size changes, as its contents are
    // constant.
    if (taa_on && (!taa_zero_velocity_ || taa_zero_velocity_->size() != gpu::Extent3D{width, height, 1})) {
        auto texture = gpu::resources::tracked_create_texture(
            device_, gpu::texture_2d("terrain_taa.zero_velocity", width, height, WGPUTextureFormat_RG16Float,
                                     static_cast<WGPUTextureUsage>(WGPUTextureUsage_TextureBinding |
                                                                   WGPUTextureUsage_CopyDst)));
        if (!texture) return fail(texture.error());
        // A texel of RG16Float takes 4 bytes, and the row is rounded up to a multiple of 256: a
        // width of 100 gives 400 bytes, padded to 512, while a width of 64 gives exactly 256. The
        // zero buffer is sized from the padded row, so the two must stay in step.
        const std::uint32_t row = (width * 4 + 255) / 256 * 256;
        const std::vector<std::uint8_t> zeros(std::size_t{row} * height, 0);
        gpu::write_texture(queue_, {texture->texture()}, zeros, {0, row, height}, {width, height, 1});
        // Texture and view are replaced together, so the view never refers to a texture of an
        // earlier size.
        taa_zero_velocity_view_ = texture->create_view();
        taa_zero_velocity_ = std::move(*texture);
    }
    // 7. The passes the decisions need, and the depth-of-field textures
    // (the blur's input also carries volumetrics into the lens).
    if (volumetrics_.active()) init_volumetrics_pass();
    // Has to come after the volumetrics pass is made: screen_stages counts volumetrics only when
    // the pass exists, so asking earlier would leave them out of the first frame that wants them.
    const post::ScreenStages wanted = screen_stages(taa);
    if (wanted.taa || wanted.lens || wanted.volumetrics) init_post_process();
    // With depth of field off but lens and volumetrics both on, the blur's input texture is still
    // needed as the place where the volumetrics are written for the lens to read.
    const bool needs_dof = wanted.dof || (wanted.lens && wanted.volumetrics);
    if (needs_dof) init_dof_pass();
    // The result is dropped on purpose: if the textures are not there at this size, the route's
    // own check notices it.
    if (needs_dof && finishing_.dof_pass) (void)finishing_.dof_pass->ensure_textures(width, height, color_format_);
    // 9. The lens pass's intermediate at the frame size; on error the old
    // one stays (and, of another size, is not used).
    if ((wanted.taa || wanted.lens || wanted.volumetrics) && finishing_.post_process)
        (void)finishing_.post_process->ensure_intermediate(width, height);
    return true;
}

post::ScreenRoute ViewerTerrainScene::screen_post_route(std::uint32_t width, std::uint32_t height,
                                                        const render::taa::TaaRenderer* taa) const {
    post::ScreenStages stages = screen_stages(taa);
    const gpu::Extent3D size{width, height, 1};
    // The flag is tested first and implies that the pass and its texture exist, so the dereference
    // is never reached without them. If a resize from 800 x 600 to 1024 x 768 could not remake the
    // intermediate, the old one compares unequal and is not drawn through.
    stages.post_intermediate = stages.post_intermediate && finishing_.post_process->intermediate_texture()->size() == size;
    stages.dof_input = stages.dof_input && finishing_.dof_pass->input_texture()->size() == size;
    // Only presence is tested; matching the texture to the frame size is the work of
    // prepare_screen_post, which has to run first.
    stages.taa = stages.taa && taa_zero_velocity_;
    post::ScreenRoute route = post::screen_route(stages);
    // Any skipped stage other than "dof" is recorded under the post-process pass, as TAA,
    // volumetrics and lens all depend on its intermediate.
    for (const std::string& stage : route.skipped) {
        if (stage == "dof")
            record_degradation("allocation_fallback", "viewer.dof",
                               "depth-of-field input unavailable; frame rendered fully in focus");
        else
            record_degradation("allocation_fallback", "viewer.post_process",
                               "post-process intermediate unavailable; TAA, volumetrics and lens skipped");
    }
    return route;
}

foundation::math::Mat4 ViewerTerrainScene::jittered_view_projection(const camera::FrameCamera& camera,
                                                                     std::uint32_t width, std::uint32_t height) const {
    foundation::math::Mat4 view_proj = camera.view_projection(width, height);
    // Only the terrain's own resolver brings jitter with it. The size test also guards the
    // divisions below against zero.
    if (!terrain_taa_ || !terrain_taa_->enabled() || !terrain_jitter_.enabled || width == 0 || height == 0)
        return view_proj;
    // A shift of (dx, dy) pixels is 2 dx / width in clip x per unit of w.
    const float kx = 2.0f * terrain_jitter_.offset[0] / static_cast<float>(width);
    // Clip space spans 2 units over the frame's height, so an offset of 0.25 pixels at a height of
    // 1000 gives 2 x 0.25 / 1000 = 0.0005.
    const float ky = 2.0f * terrain_jitter_.offset[1] / static_cast<float>(height);
    // Row 3 yields clip w, so adding k times that row to the x and y rows adds k x w to the
    // position. The perspective divide takes the w out again, and every point moves by the same
    // fraction of a pixel whatever its depth.
    for (int c = 0; c < 4; ++c) {
        view_proj.at(0, c) += kx * view_proj.at(3, c);
        view_proj.at(1, c) += ky * view_proj.at(3, c);
    }
    return view_proj;
}

// The pass or resolver behind the requested surface must exist: taa may be null unless TaaOutput
// is asked for, and the two pass surfaces are dereferenced without a check. The references belong
// to those objects and end with them.
const gpu::TextureView& ViewerTerrainScene::screen_surface(post::Surface surface, const gpu::TextureView& target,
                                                           const render::taa::TaaRenderer* taa) const {
    switch (surface) {
        case post::Surface::PostIntermediate: return finishing_.post_process->intermediate_view();
        case post::Surface::DofInput: return finishing_.dof_pass->input_view();
        // The history index is read at each call, so stages recorded after the resolve get the
        // index as it stands then.
        case post::Surface::TaaOutput: return taa->history_view(taa->history_index());
        case post::Surface::Target: break;
    }
    return target;
}

// Expects a route worked out for this same size and resolver after prepare_screen_post has run.
// The stages are recorded in the order their outputs feed each other, and a failing one is printed
// without stopping those after it.
void ViewerTerrainScene::record_screen_post(const gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                            std::uint32_t width, std::uint32_t height, const camera::FrameCamera& camera,
                                            render::taa::TaaRenderer* taa, const post::ScreenRoute& route) {
    // 21. TAA: the terrain's own jitter when it resolves with it (the
    // viewer's resolve draws an unjittered terrain), zero motion, and a
    // fresh history whenever the view-projection changed.
    if (route.taa) {
        // The shift given to the resolver has to be the one jittered_view_projection drew with, so
        // any resolver other than the terrain's active one gets a zero offset and frame index 0.
        const bool own = taa == active_terrain_taa() && terrain_jitter_.enabled;
        taa->settings().jitter_offset = own ? terrain_jitter_.offset : std::array<float, 2>{0.0f, 0.0f};
        taa->settings().frame_index = own ? terrain_jitter_.frame_index : 0;
        // Asked only on frames that resolve, and before execute, so that the reset takes effect in
        // this very resolve.
        if (take_taa_history_reset()) taa->request_history_reset();
        // The resolve reads the post-process intermediate, so the scene's color must already be
        // there when this is recorded.
        if (auto ran = taa->execute(device_, encoder, queue_, finishing_.post_process->intermediate_view(),
                                    taa_zero_velocity_view_, depth_view_);
            !ran)
            foundation::util::print_line_err("[terrain] TAA resolve failed: " + ran.error().display());
    }
    // 22. Volumetrics.
    if (route.volumetrics) {
        // The route names both ends, so the same call serves whether the result goes on to another
        // stage or straight into the target.
        if (auto applied = apply_volumetrics(encoder, screen_surface(route.volumetrics_input, target, taa), depth_view_,
                                             screen_surface(route.volumetrics_output, target, taa), width, height,
                                             camera);
            !applied)
            foundation::util::print_line_err("[terrain] volumetrics apply failed: " + applied.error().display());
    }
    // 23. Depth of field.
    if (route.dof != post::DofRecording::None) {
        const gpu::TextureView& out = screen_surface(route.dof_output, target, taa);
        Result<void> done;
        // In the two-pass form the image already lies in the pass's own input texture, so only the
        // blur is left to record, and it is skipped if the textures cannot be ensured.
        if (route.dof == post::DofRecording::TwoPasses) {
            done = finishing_.dof_pass->ensure_textures(width, height, color_format_);
            if (done) done = finishing_.dof_pass->blur_input(encoder, queue_, depth_view_, out, camera.znear, camera.zfar,
                                                   finishing_.dof_settings);
        } else {
            // The other form reads the resolve's output directly, so it has to be told the frame's
            // size and color format.
            done = finishing_.dof_pass->apply(encoder, queue_, screen_surface(post::Surface::TaaOutput, target, taa),
                                    depth_view_, out, camera.znear, camera.zfar, width, height, color_format_,
                                    finishing_.dof_settings);
        }
        if (!done) foundation::util::print_line_err("[terrain] DoF apply failed: " + done.error().display());
    }
    // 24-25. The lens, or the copy of the resolve's output, into the target.
    const post::LensValues lens = lens_for_frame(finishing_.lens_effects);
    // Starts out as success, so a route that finishes with None, its image already in the target,
    // prints nothing below.
    Result<void> finished;
    // The cases differ in where the lens reads from: the blur's input, the resolve's output, or,
    // for LensFinal, no source handed over by the caller. All of them write the target with the
    // same lens values.
    switch (route.finish) {
        case post::Finish::LensFromDofInput:
            finished = finishing_.post_process->apply_from_input(encoder, queue_, finishing_.dof_pass->input_view(), target, width,
                                                       height, lens);
            break;
        case post::Finish::LensFromTaa:
            finished = finishing_.post_process->apply_from_input(encoder, queue_, screen_surface(post::Surface::TaaOutput,
                                                                                       target, taa),
                                                       target, width, height, lens);
            break;
        case post::Finish::LensFinal: finished = finishing_.post_process->apply_final(encoder, queue_, target, width, height, lens); break;
        case post::Finish::None: break;
    }
    // The method returns nothing, so this line is the only trace of a failed last stage.
    if (!finished) foundation::util::print_line_err("[terrain] lens post-process failed: " + finished.error().display());
}

}  // namespace qv::viewer::terrain
