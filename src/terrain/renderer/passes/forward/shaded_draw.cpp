#include "terrain/renderer/passes/forward/shaded_draw.hpp"

#include <array>
#include <utility>
#include <variant>

#include "gpu/webgpu/sync.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/inputs/clipmap/selection_space.hpp"
#include "terrain/renderer/inputs/clipmap/two_phase_culler.hpp"
#include "terrain/renderer/passes/forward/lod_selection_pass.hpp"
#include "terrain/renderer/passes/forward/surface_deferred.hpp"
#include "terrain/renderer/passes/forward/surface_shade_warm_up.hpp"
#include "terrain/renderer/passes/visibility/visibility_buffer.hpp"
#include "terrain/renderer/passes/visibility/visibility_passes.hpp"
#include "terrain/renderer/ridev_capture/coverage_draw.hpp"

namespace qv::terrain::renderer {

namespace {

// The draws one culling phase kept, in place of the selection's.
TerrainDrawSource phase_draw_source(const two_phase::CullDrawResources& phase, const TerrainDrawSource& selection) {
    TerrainDrawSource source = selection;
    source.indirect = IndirectTerrainDraws{.arguments = &phase.indirect.buffer(),
                                           .count = &phase.header.buffer(),
                                           .instances = &phase.instances.buffer(),
                                           .max_draws = phase.capacity};
    return source;
}

enum class TerrainShading { forward, surface_deferred, visibility };

// Just before the shading draw, while the helper device's warm-up of the
// shading program may still be compiling: what the forward pass recorded so
// far (the sky, the background, the write pass) is submitted, so that the
// queue runs it while the frame waits, and the pass goes on in a fresh
// encoder; then the warm-up is waited for. The draw then finds the variant
// compiled. A timing scope open across the split begins in the first
// submission and ends in the second, so a timed draw counts the wait too.
Result<void> wait_for_beside_shade_warm_up(FrameRun& frame) {
    SurfaceShadeWarmUp* warm_up = std::exchange(frame.shade_warm_up_beside, nullptr);
    if (warm_up == nullptr) return {};
    QV_TRY(frame.split_forward_encoder("terrain.forward.shading"));
    warm_up->finish();
    return {};
}

// Phase 1 against the previous frame's depth and its draws, a fresh
// pyramid from their depth, phase 2 over phase 1's rejects against it and
// its draws on top (depth kept); through the visibility buffer, both lists
// are resolved after both draws, phase 1's first; through the surface
// samples, both phases write samples and the image is shaded once after
// them. The counters are staged for the read-back after submission.
// Returns both phases' draw calls (and the deferred shading's one).
Result<std::uint32_t> draw_two_phase_culled(FrameRun& frame, const gpu::CommandEncoder& encoder,
                                            const TerrainPassGroups& groups, const TerrainProgramFeatures& features,
                                            TerrainShading shading, bool keep_color,
                                            const TerrainDrawSource& selection_source, const ClipmapGeometry& clipmap) {
    TerrainScene& scene = frame.scene;
    TwoPhaseTerrainCuller& culler = *clipmap.culler;
    const terrain::params::TerrainCamera& camera = frame.ctx.camera;
    const render::camera::Mat4 view_proj = camera.proj * camera.view;
    const std::array<float, 2> height_bounds = selection_height_bounds(frame.params(), clipmap);
    const bool first_instance = selection_source.first_instance_allowed;
    const TerrainDrawSource phase1 = phase_draw_source(culler.phase1_outputs(), selection_source);
    const TerrainDrawSource phase2 = phase_draw_source(culler.phase2_outputs(), selection_source);

    const bool visibility_shading = shading == TerrainShading::visibility;
    std::uint32_t draws = 0;
    culler.record_phase1(scene.queue(), encoder, view_proj, height_bounds, first_instance);
    if (visibility_shading) {
        QV_TRY_ASSIGN(written, encode_visibility_draw_pass(scene, encoder, frame.targets, *groups.main, keep_color,
                                                           false, phase1));
        draws += written;
    } else if (shading == TerrainShading::surface_deferred) {
        QV_TRY_ASSIGN(written, encode_surface_write_pass(scene, encoder, frame.targets, groups, features, false,
                                                         phase1));
        draws += written;
    } else {
        QV_TRY_ASSIGN(drawn, encode_terrain_draw_pass(scene, encoder, frame.targets, groups, features, keep_color,
                                                      false, phase1));
        draws += drawn;
    }
    QV_TRY(culler.build_fresh_pyramid(scene.device(), encoder, frame.targets.depth.view));
    culler.record_phase2(scene.queue(), encoder, view_proj, height_bounds, first_instance);
    if (visibility_shading) {
        QV_TRY_ASSIGN(written, encode_visibility_draw_pass(scene, encoder, frame.targets, *groups.main, true, true,
                                                           phase2));
        draws += written;
        QV_TRY(encode_visibility_resolve_pass(scene, encoder, frame.targets, groups, features, keep_color, phase1));
        QV_TRY(encode_visibility_resolve_pass(scene, encoder, frame.targets, groups, features, true, phase2));
    } else if (shading == TerrainShading::surface_deferred) {
        QV_TRY_ASSIGN(written, encode_surface_write_pass(scene, encoder, frame.targets, groups, features, true,
                                                         phase2));
        QV_TRY(wait_for_beside_shade_warm_up(frame));
        QV_TRY(encode_surface_shade_pass(scene, encoder, frame.targets, groups, features, keep_color));
        draws += written + 1u;
    } else {
        QV_TRY_ASSIGN(drawn, encode_terrain_draw_pass(scene, encoder, frame.targets, groups, features, true, true,
                                                      phase2));
        draws += drawn;
    }
    culler.stage_stats(encoder, clipmap.lod_resources->buffers());
    frame.two_phase_culled = true;
    return draws;
}

}  // namespace

bool frame_counts_shading(const TerrainScene& scene, const RenderTargets& targets) {
    return terrain_geometry_is_clipmap(scene) && targets.sample_count == 1;
}

Result<std::uint32_t> draw_terrain_shaded(FrameRun& frame, const gpu::CommandEncoder& encoder,
                                          const TerrainPassGroups& groups, const TerrainProgramFeatures& features,
                                          const TerrainDrawPath& path, const TerrainDrawSource& source,
                                          bool keep_color) {
    TerrainScene& scene = frame.scene;
    if (!scene.geometry_provider)
        return unexpected(Error::render("terrain geometry provider not prepared for this frame"));
    // Single-sample clipmap frames count their pixels in the visibility
    // buffer whichever way they shade.
    const bool counted = frame_counts_shading(scene, frame.targets);
    if (counted) QV_TRY(ensure_visibility_buffer(scene, frame.targets.internal_width, frame.targets.internal_height));
    // The counters count this frame's terrain shading alone.
    gpu::clear_buffer(encoder, scene.vt.frame_counters->buffer());

    // Shading from the surface samples shows the forward picture and
    // counts what forward shading counts, at one shading per pixel.
    const TerrainShading shading = path.visibility_shading ? TerrainShading::visibility
                                   : frame_shades_surface_deferred(scene, frame.targets, features)
                                       ? TerrainShading::surface_deferred
                                       : TerrainShading::forward;
    std::uint32_t draws = 0;
    const auto* clipmap = std::get_if<ClipmapGeometry>(&*scene.geometry_provider);
    if (scene.ridev_capture_request) {
        // A measurement frame draws the selection once, shaded forward, with
        // the coverage mask beside the colour: what it captures is exactly
        // what this one draw rasterised.
        if (counted) QV_TRY(clear_visibility_identities(scene, encoder));
        QV_TRY_ASSIGN(drawn, encode_ridev_coverage_draw_pass(scene, encoder, frame.targets, groups, keep_color, source));
        draws = drawn;
    } else if (path.two_phase_culling && clipmap != nullptr && clipmap->culler && clipmap->lod_resources) {
        if (counted && !path.visibility_shading) QV_TRY(clear_visibility_identities(scene, encoder));
        QV_TRY_ASSIGN(culled, draw_two_phase_culled(frame, encoder, groups, features, shading, keep_color, source,
                                                    *clipmap));
        draws = culled;
    } else if (path.visibility_shading) {
        // Depth is kept exactly when the colour is: the background pass
        // that drew the colour cleared depth as well.
        QV_TRY_ASSIGN(written, encode_visibility_draw_pass(scene, encoder, frame.targets, *groups.main, keep_color,
                                                           false, source));
        QV_TRY(encode_visibility_resolve_pass(scene, encoder, frame.targets, groups, features, keep_color, source));
        draws = written;
    } else if (shading == TerrainShading::surface_deferred) {
        if (counted) QV_TRY(clear_visibility_identities(scene, encoder));
        QV_TRY_ASSIGN(written, encode_surface_write_pass(scene, encoder, frame.targets, groups, features, false,
                                                         source));
        QV_TRY(wait_for_beside_shade_warm_up(frame));
        QV_TRY(encode_surface_shade_pass(scene, encoder, frame.targets, groups, features, keep_color));
        draws = written + 1u;
    } else {
        if (counted) QV_TRY(clear_visibility_identities(scene, encoder));
        QV_TRY_ASSIGN(drawn, encode_terrain_draw_pass(scene, encoder, frame.targets, groups, features, keep_color,
                                                      false, source));
        draws = drawn;
    }
    if (counted && !scene.scripted_descent()) {
        QV_TRY(stage_visibility_stats(scene, encoder));
        frame.visibility_stats_staged = true;
    }
    return draws;
}

}  // namespace qv::terrain::renderer
