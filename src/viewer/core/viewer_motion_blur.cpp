// A motion-blurred terrain snapshot: the frame's work so far is submitted,
// then the terrain is rendered offscreen at N times spread over the
// shutter, the orbit camera moved along its change each time, and the
// renders are summed and divided by N. Their depths are united into one
// coverage depth, so the sky shows only where no sample drew. When the
// textures for that cannot be had the snapshot is one plain render.
#include <string>

#include "foundation/core/degradation.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/core/secondary_paths.hpp"
#include "viewer/core/snapshot_manager.hpp"
#include "viewer/core/sky_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/post/lens_settings.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"
#include "viewer/terrain/motion_blur_schedule.hpp"

namespace qv::viewer {

namespace {

// Shared by the two failures that cost the streaks: no texture for the sum, and none for the
// averaged output.
constexpr std::string_view kStreaksLost = "motion blur disabled; snapshot rendered without motion streaks";

// Records a pass without draws, so the attachments' clear is its whole effect. Either pointer may
// be null, which lets one helper clear the colour sum and the coverage depth in separate passes.
void clear_pass(const gpu::CommandEncoder& encoder, const gpu::TextureView* colour, const gpu::TextureView* depth,
                std::string label) {
    gpu::RenderPassSpec spec;
    spec.label = std::move(label);
    if (colour) {
        gpu::ColorAttachment a;
        a.view = *colour;
        a.load = WGPULoadOp_Clear;
        a.clear = gpu::Color{0.0, 0.0, 0.0, 1.0};
        a.store = WGPUStoreOp_Store;
        spec.colors.push_back(std::move(a));
    }
    if (depth) {
        gpu::DepthAttachment d;
        d.view = *depth;
        // 1.0 is the far end of the depth range, so a cleared pixel counts as one where nothing
        // was drawn.
        d.depth_clear = 1.0f;
        spec.depth = d;
    }
    gpu::begin_render_pass(encoder, spec).end();
}

// Makes the pass into its empty slot; a failure is printed after `what`
// and leaves the slot empty.
template <class T, class Make>
void ensure_made(std::optional<T>& slot, Make make, std::string_view what) {
    // A filled slot is kept, so later snapshots reuse the pass. An empty one is tried again on the
    // next snapshot, since a failure stores nothing.
    if (slot) return;
    auto made = make();
    if (made)
        slot.emplace(std::move(*made));
    else
        print_line_err(std::string(what) + made.error().display());
}

}  // namespace

// Asks the scene whether it allows a target under this label before allocating. A refusal and a
// failed allocation come back as the same kind of error, so callers handle both in one branch.
Result<gpu::resources::TrackedTexture> SecondaryPaths::create_motion_blur_texture(const terrain::ViewerTerrainScene& scene,
                                                                     std::string_view label, std::uint32_t width,
                                                                     std::uint32_t height, WGPUTextureFormat format,
                                                                     WGPUTextureUsage usage) {
    if (auto allowed = scene.snapshot_target_allowed(label); !allowed) return unexpected(std::move(allowed).error());
    return gpu::resources::tracked_create_texture(device(), gpu::texture_2d(std::string(label), width, height, format, usage));
}

// Runs the lens pass from the image into a new texture and swaps that in only when the pass was
// recorded. On each earlier exit the image stays as it was, so the caller still has a snapshot,
// without the lens. The image must hold a texture on entry. The commands go into the caller's
// encoder, which the caller submits.
void SecondaryPaths::apply_motion_blur_lens(const gpu::CommandEncoder& encoder, terrain::ViewerTerrainScene& scene,
                                    std::optional<gpu::resources::TrackedTexture>& image, std::uint32_t width,
                                    std::uint32_t height) {
    scene.init_post_process();
    if (!scene.finishing().post_process) return;
    // A separate target is needed because a texture cannot be sampled and rendered to in the same
    // pass.
    auto lensed = create_motion_blur_texture(scene, "terrain_viewer.motion_blur_lens_output", width, height,
                                             v.surface_config_.format,
                                             WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment);
    if (!lensed) {
        print_line_err("[terrain] failed to allocate motion blur lens output: " + lensed.error().display());
        record_degradation("allocation_fallback", "viewer.motion_blur",
                           "motion blur lens post-process skipped; output missing lens effects");
        return;
    }
    if (auto applied = scene.finishing().post_process->apply_from_input(encoder, queue(), image->create_view(),
                                                             lensed->create_view(), width, height,
                                                             post::lens_values(scene.finishing().lens_effects));
        !applied) {
        print_line_err("[terrain] motion blur lens pass failed: " + applied.error().display());
        return;
    }
    // The caller's optional now owns the lens output, so the sky pass and the snapshot target pick
    // it up without knowing whether the lens ran.
    image.emplace(std::move(*lensed));
}

// Takes the encoder by reference because it submits what the frame has recorded and hands back a
// new one; handles to the old encoder must not be used afterwards. The orbit values and lens
// settings of the scene are changed while the samples render and put back before the average is
// made. The finished image goes to the snapshot manager's target; if even the plain render gives
// none, that target is left untouched.
void SecondaryPaths::render_motion_blur_snapshot(gpu::CommandEncoder& encoder, terrain::ViewerTerrainScene& scene,
                                         const camera::FrameCamera& camera, const commands::ViewerMotionBlurConfig& blur,
                                         std::uint32_t width, std::uint32_t height) {
    const std::uint32_t n = blur.samples;
    const WGPUTextureFormat format = v.surface_config_.format;
    // 1. The offscreen renders use the queue: what the frame holds goes first.
    v.submit_recorded(encoder);

    // 2. The passes, made once per scene.
    ensure_made(scene.motion_blur().accumulator, [&] { return post::MotionBlurAccumulator::create(device(), format); },
                "[terrain] failed to initialize motion blur pass: ");
    ensure_made(scene.motion_blur().depth_accumulator, [&] { return terrain::MotionBlurDepthAccumulator::create(device()); },
                "[terrain] failed to initialize motion blur coverage pass: ");
    ensure_made(scene.motion_blur().accumulate_pass, [&] { return terrain::MotionBlurAccumulatePass::create(device()); },
                "[terrain] failed to initialize motion blur accumulation: ");

    // 3. The sum and the coverage.
    std::optional<gpu::resources::TrackedTexture> output;
    // Turns true only once the output texture exists. Each allocation failure before that leaves
    // it false and leads to the plain render below.
    bool blurred = false;
    // The sum needs a float format: 16 samples of brightness 0.5 add up to 8, which a normalised
    // 8-bit format would clamp to 1.
    auto accum = create_motion_blur_texture(
        scene, "terrain_viewer.motion_blur_accum", width, height, WGPUTextureFormat_RGBA16Float,
        WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
    std::optional<gpu::resources::TrackedTexture> coverage;
    // The coverage texture is tried only when the sum's texture exists, so a failure here costs
    // one message and one degradation record, not two.
    if (!accum) {
        print_line_err("[terrain] failed to allocate motion blur accum texture: " + accum.error().display());
        record_degradation("allocation_fallback", "viewer.motion_blur", kStreaksLost);
    } else if (auto made = create_motion_blur_texture(scene, "terrain_viewer.motion_blur_coverage_depth", width,
                                                      height, WGPUTextureFormat_Depth32Float,
                                                      WGPUTextureUsage_RenderAttachment);
               !made) {
        print_line_err("[terrain] failed to allocate motion blur coverage: " + made.error().display());
        record_degradation("allocation_fallback", "viewer.motion_blur",
                           "motion blur disabled; conservative celestial coverage unavailable");
    } else {
        coverage.emplace(std::move(*made));
    }

    // Coverage is filled only in the branch where accum succeeded, so this one test also covers
    // the dereference of accum below.
    if (coverage) {
        const gpu::TextureView accum_view = accum->create_view();
        const gpu::TextureView coverage_view = coverage->create_view();
        // 4. Both start empty.
        gpu::CommandEncoder clear = gpu::create_command_encoder(device(), "terrain_viewer.motion_blur_clear");
        clear_pass(clear, &accum_view, nullptr, "terrain_viewer.motion_blur_clear_pass");
        clear_pass(clear, nullptr, &coverage_view, "terrain_viewer.motion_blur_coverage_clear_pass");
        // Submitted before the loop because each sample goes to the queue in its own submission;
        // the clears must run ahead of the first addition or they would wipe it.
        v.submit_recorded(clear);

        // 5. The samples, the lens held off (it is applied once, to the
        // result). All of it: the snapshot chain would otherwise put the
        // vignette on every sample and then again on their average.
        terrain::TerrainValues& orbit = *scene.terrain_values();
        // Every pose is worked out from this saved start, not from the previous sample, so changes
        // do not pile up from one sample to the next. The same copy restores the orbit afterwards.
        const terrain::OrbitPose start{orbit.cam_radius, orbit.cam_phi_deg, orbit.cam_theta_deg};
        const foundation::math::DVec3 target{orbit.cam_target[0], orbit.cam_target[1], orbit.cam_target[2]};
        commands::ViewerLensEffectsConfig& lens = scene.finishing().lens_effects;
        // lens is a reference into the scene and this is a copy of its value. The zeros written
        // next are seen by the scene's own render, and the copy brings the settings back after the
        // loop.
        const commands::ViewerLensEffectsConfig lens_before = lens;
        lens.distortion = lens.chromatic_aberration = lens.vignette_strength = 0.0f;
        for (std::uint32_t i = 0; i < n; ++i) {
            const float t = terrain::motion_blur_sample_time(i, n, blur.shutter_open, blur.shutter_close);
            const terrain::OrbitPose pose = terrain::orbit_at(start, blur, t);
            // The pose is written in two places: here into the scene's orbit values, and below
            // into the camera handed to the render. Both have to describe the same moment of the
            // shutter.
            orbit.cam_radius = pose.radius;
            orbit.cam_phi_deg = pose.phi_deg;
            orbit.cam_theta_deg = pose.theta_deg;
            // Only eye and target are replaced; the rest, the anchor included, stays that of the
            // frame's camera.
            camera::FrameCamera sample_camera = camera;
            sample_camera.eye = terrain::orbit_eye(target, pose.radius, pose.phi_deg, pose.theta_deg);
            sample_camera.target = target;
            gpu::CommandEncoder sample = gpu::create_command_encoder(device(), "terrain_viewer.motion_blur_sample");
            auto image = scene.render_to_texture(sample, format, width, height, 0, sample_camera);
            // The render is submitted before the addition that reads its image, and the addition
            // before the next sample, so the queue runs them in that order.
            v.submit_recorded(sample);
            // A sample without an image, or a scene without the pass, adds nothing to the sum. The
            // loop still goes on to the depth and the next sample.
            if (image && scene.motion_blur().accumulate_pass) {
                gpu::CommandEncoder add = gpu::create_command_encoder(device(), "motion_blur.accumulate");
                if (auto added = scene.motion_blur().accumulate_pass->add(device(), add, image->create_view(), accum_view);
                    !added)
                    print_line_err("[terrain] motion blur sample not accumulated: " + added.error().display());
                v.submit_recorded(add);
            }
            // This must happen inside the loop, while the scene still holds the depth of the
            // sample just rendered.
            if (scene.snapshot_depth_texture() && scene.motion_blur().depth_accumulator) {
                gpu::CommandEncoder unite =
                    gpu::create_command_encoder(device(), "terrain_viewer.motion_blur_depth_union");
                if (auto united = scene.motion_blur().depth_accumulator->add(
                        device(), unite, scene.snapshot_depth_texture()->create_view(), coverage_view);
                    !united)
                    print_line_err("[terrain] motion blur coverage not united: " + united.error().display());
                v.submit_recorded(unite);
            }
        }
        // The loop has no early return, so this restore is reached after every sample run,
        // including one whose additions failed.
        orbit.cam_radius = start.radius;
        orbit.cam_phi_deg = start.phi_deg;
        orbit.cam_theta_deg = start.theta_deg;
        // Must come before the lens_active test below, which reads through the same reference and
        // would otherwise see the zeroed strengths.
        lens = lens_before;
        // From here the scene's snapshot depth is the union of the samples. The sky step at the
        // end reads it through the same accessor that it uses after a plain render.
        scene.replace_snapshot_depth(std::move(*coverage));

        // 6. The image.
        auto made = create_motion_blur_texture(
            scene, "terrain_viewer.motion_blur_output", width, height, format,
            WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
        // The samples are discarded in this case. blurred stays false, so the plain render still
        // yields a snapshot.
        if (!made) {
            print_line_err("[terrain] failed to allocate motion blur output texture: " + made.error().display());
            record_degradation("allocation_fallback", "viewer.motion_blur", kStreaksLost);
        } else {
            // 7. The average. Without the resolve pass the output stays as
            // created (cleared) and is still the snapshot.
            gpu::CommandEncoder resolve = gpu::create_command_encoder(device(), "terrain_viewer.motion_blur_resolve");
            // Passes n as the divisor: a sum of 8 over 16 samples resolves to 0.5.
            if (scene.motion_blur().accumulator)
                if (auto resolved = scene.motion_blur().accumulator->resolve(resolve, queue(), accum_view,
                                                                             made->create_view(), width, height, n);
                    !resolved)
                    print_line_err("[terrain] motion blur resolve failed: " + resolved.error().display());
            // The texture moves into output after the resolve is recorded, because the lens step
            // takes the optional and may replace what it holds.
            output.emplace(std::move(*made));
            // 8. The lens, once, on the average.
            if (post::lens_active(lens)) apply_motion_blur_lens(resolve, scene, output, width, height);
            // Resolve and lens share one encoder, so the lens reads the finished average.
            v.submit_recorded(resolve);
            print_line_out("[terrain] Motion blur: " + std::to_string(n) + " samples rendered");
            blurred = true;
        }
    }

    // 12. One plain render when the blur's textures could not be had.
    if (!blurred) {
        // Uses the frame's own camera. The orbit and lens settings were either never touched or
        // are already restored, so this render has the scene's normal values.
        gpu::CommandEncoder single = gpu::create_command_encoder(device(), "terrain_viewer.motion_blur_fallback");
        output = scene.render_to_texture(single, format, width, height, 0, camera);
        v.submit_recorded(single);
    }

    // 10. The rest of the frame records into a fresh encoder.
    encoder = gpu::create_command_encoder(device(), "viewer.render.post_motion_blur");
    // 11. The sky where no sample covered the pixel.
    if (!output) return;
    // The depth is the coverage union after a blur and the render's own depth after the fallback.
    // The sky is recorded into the fresh encoder, after the submissions that produced the image
    // and the depth.
    if (v.sky_->snapshot_rendered() && scene.snapshot_depth_texture()) {
        const gpu::TextureView depth = scene.snapshot_depth_texture()->create_view();
        v.sky_->present_snapshot(encoder, output->create_view(), &depth);
    }
    // Reached only with an image in hand, so the previous target is dropped only when a new one
    // replaces it.
    v.snapshots_->target().reset();
    v.snapshots_->target().emplace(std::move(*output));
}

}  // namespace qv::viewer
