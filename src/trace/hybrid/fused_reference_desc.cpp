#include "trace/hybrid/fused_reference_desc.hpp"

#include "points/splat/fused_scene_builder.hpp"
#include "trace/hybrid/fused_view_checks.hpp"

namespace qv::trace::hybrid {

Result<void> validate_fused_reference(const FusedReferenceDesc& desc) {
    if (desc.width == 0 || desc.height == 0 || desc.frames == 0)
        return unexpected(Error::render("fused reference requires non-zero width, height and frames"));
    // The reference is rendered from the fused render's views, so it refuses
    // the frame counts and cameras that render refuses.
    QV_TRY(validate_fused_frames(desc.frames));
    QV_TRY(validate_fused_camera(desc.cam_origin, desc.cam_look_at, desc.cam_up, desc.fov_y_deg));
    if (desc.terrain) {
        const points::splat::FusedTerrainDesc& t = *desc.terrain;
        // The terrain mesh indexes width x height samples; fewer would read
        // past the heights.
        if (t.width == 0 || t.height == 0 || t.heights.size() < std::uint64_t{t.width} * t.height)
            return unexpected(Error::render(
                "fused reference terrain grid must hold at least 1x1 samples and width x height heights"));
    }
    return {};
}

}  // namespace qv::trace::hybrid
