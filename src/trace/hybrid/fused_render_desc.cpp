/*
 * Checks a fused sequence on the host, view by view, and returns the first failure without
 * changing anything. The public entry passes each view together with the first one, so value
 * ranges and the shared scene and terrain are settled in one walk. Within a view the size, frame
 * and sample tests come first, then tile, content, camera, light, sky and terrain figures, and the
 * comparison with the first view comes last. Errors from the tile and camera helpers are handed on
 * as they are; the others are worded here.
 */
#include "trace/hybrid/fused_render_desc.hpp"

#include <cmath>
#include <string>

#include "points/splat/fused_scene.hpp"
#include "points/splat/fused_scene_builder.hpp"
#include "trace/hybrid/fused_tiling.hpp"
#include "trace/hybrid/fused_view_checks.hpp"

namespace qv::trace::hybrid {

namespace {

Result<void> refuse_fused_view(std::string message) { return unexpected(Error::render(std::move(message))); }

// -0 passes; NaN fails every comparison and so every range.
bool fused_desc_non_negative(float value) noexcept { return std::isfinite(value) && value >= 0.0f; }
// Zero fails here, unlike in the test above; isfinite is needed as well because infinity would
// pass the comparison alone.
bool fused_desc_positive(float value) noexcept { return std::isfinite(value) && value > 0.0f; }

// The same terrain: one object, both none, or equal field by field (floats
// compared as floats).
bool fused_same_terrain(const std::shared_ptr<const points::splat::FusedTerrainDesc>& a,
                        const std::shared_ptr<const points::splat::FusedTerrainDesc>& b) {
    // The pointer test settles two null terrains and one shared object without comparing any
    // fields.
    if (a == b) return true;
    // Both null has already returned, so a null here means just one side has a terrain.
    if (!a || !b) return false;
    return *a == *b;
}

// For the first view `v` and `first` are the same object, so the sharing test at the end passes by
// itself.
Result<void> validate_fused_view(const FusedRenderDesc& v, const FusedRenderDesc& first) {
    if (v.width == 0 || v.height == 0 || v.frames == 0)
        return refuse_fused_view("fused render requires non-zero width, height and frames");
    QV_TRY(validate_fused_frames(v.frames));
    if (v.spp < 1 || v.spp > 64) return refuse_fused_view("spp must be in 1..=64, got " + std::to_string(v.spp));
    // Only the error of the tile rule matters here; the size is worked out again when the view is
    // rendered.
    if (v.tile) {
        auto size = render_fused::fused_tile_size(v.width, v.height, v.tile);
        if (!size) return unexpected(std::move(size.error()));
    }
    // A null scene counts as zero pages, so with a terrain it passes here and is refused later by
    // the renderer.
    const std::uint32_t pages = v.scene ? v.scene->page_count() : 0;
    if (pages == 0 && !v.terrain)
        return refuse_fused_view("fused render has nothing to trace: no splat pages, no point pages and no terrain");
    QV_TRY(validate_fused_camera(v.cam_origin, v.cam_look_at, v.cam_up, v.fov_y_deg));
    if (!fused_desc_positive(v.exposure)) return refuse_fused_view("exposure must be finite and > 0");
    if (!std::isfinite(v.sun_azimuth_deg) || !std::isfinite(v.sun_elevation_deg))
        return refuse_fused_view("sun azimuth/elevation must be finite");
    if (!fused_desc_non_negative(v.sun_intensity) || !fused_desc_non_negative(v.sun_color[0]) ||
        !fused_desc_non_negative(v.sun_color[1]) || !fused_desc_non_negative(v.sun_color[2]))
        return refuse_fused_view("sun intensity and colour must be finite and non-negative");
    // Written as negated range tests because NaN fails both comparisons: `x < 1 || x > 10` would
    // let it through.
    if (!(v.sky_turbidity >= 1.0f && v.sky_turbidity <= 10.0f) ||
        !(v.sky_ground_albedo >= 0.0f && v.sky_ground_albedo <= 1.0f) || !fused_desc_non_negative(v.sky_intensity))
        return refuse_fused_view("sky turbidity must be in [1, 10], ground albedo in [0, 1], intensity finite >= 0");
    if (v.terrain) {
        const points::splat::FusedTerrainDesc& t = *v.terrain;
        if (!fused_desc_positive(t.exaggeration) || !fused_desc_positive(t.spacing_x) ||
            !fused_desc_positive(t.spacing_y))
            return refuse_fused_view("terrain spacing and exaggeration must be finite and > 0");
        if (!fused_desc_non_negative(t.albedo_color[0]) || !fused_desc_non_negative(t.albedo_color[1]) ||
            !fused_desc_non_negative(t.albedo_color[2]))
            return refuse_fused_view("terrain albedo must be finite and non-negative");
    }
    // Scenes are compared by pointer but terrains by value, so two equal scenes held in separate
    // objects are refused while two equal terrains pass.
    if (v.scene != first.scene || !fused_same_terrain(v.terrain, first.terrain))
        return refuse_fused_view(
            "every view of a fused sequence must share one scene and one terrain; render views of different "
            "scenes separately");
    return {};
}

}  // namespace

Result<void> validate_fused_sequence(bool tracer_is_fused, std::span<const FusedRenderDesc> views) {
    if (!tracer_is_fused)
        return refuse_fused_view(
            "render_fused requires a tracer built with HybridPathTracer::new_fused(); this one was compiled from "
            "the default hybrid kernel");
    // Must precede the loop, which calls front().
    if (views.empty()) return refuse_fused_view("render_fused_sequence requires at least one view");
    for (const FusedRenderDesc& view : views) {
        auto checked = validate_fused_view(view, views.front());
        if (!checked) return checked;
    }
    return {};
}

}  // namespace qv::trace::hybrid
