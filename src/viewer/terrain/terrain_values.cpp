/*
 * Builds the state of a freshly loaded terrain, derives sun and camera positions from its angles,
 * and prints the state as one line of text. A load moves the footprint's metadata and the heights
 * into the values and aims the camera at the middle of the terrain. The camera check computes the
 * eye with the same orbit function that is open to other callers, so a checked pose and a drawn
 * one agree when both use it. Angles are held in degrees and turned into radians only inside the
 * functions that need them.
 */
#include "viewer/terrain/terrain_values.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::viewer::terrain {

namespace {

constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;

std::string fixed(double v, int digits) { return foundation::util::fixed_number(v, digits); }

// The CRS as its authority code when it has one, else its WKT.
std::string crs_debug(const geo::gis::RasterInfo& info) {
    // The name and the code must both be present, giving for example EPSG:32610; with just one of
    // them the text falls through to the WKT, and to None when that is absent too.
    if (info.crs_authority) {
        const auto name = info.crs_authority->find("name");
        const auto code = info.crs_authority->find("code");
        if (name != info.crs_authority->end() && code != info.crs_authority->end())
            return "Some(" + foundation::util::debug_quote(name->second + ":" + code->second) + ")";
    }
    if (info.crs_wkt) return "Some(" + foundation::util::debug_quote(*info.crs_wkt) + ")";
    return "None";
}

// A raster without a transform prints None, which keeps it apart from one whose coefficients
// happen to be zero.
std::string transform_debug(const std::optional<geo::gis::Coefficients>& transform) {
    if (!transform) return "None";
    std::string text = "Some([";
    for (std::size_t i = 0; i < transform->size(); ++i) {
        if (i) text += ", ";
        text += foundation::util::debug_number((*transform)[i]);
    }
    return text + "])";
}

}  // namespace

TerrainValues loaded_terrain_values(TerrainFootprint footprint, std::vector<float> heights, const HeightRange& range,
                                    std::uint32_t index_count, std::uint64_t generation) {
    TerrainValues t;
    // The sizes are copied out before the metadata is moved on, since the footprint's copy must
    // not be relied on after that.
    t.width = footprint.raster_info.width;
    t.height = footprint.raster_info.height;
    t.raster_info = std::move(footprint.raster_info);
    t.heights = std::move(heights);
    t.min_h = range.min_h;
    t.max_h = range.max_h;
    t.generation = generation;
    t.origin = footprint.origin;
    t.span = footprint.span;
    t.fallback_georef = footprint.pixel_units;
    // The height is half the relief with no scale applied, which fits the default z_scale of 1.
    // apply_terrain_settings computes the same point to decide whether the target is still at its
    // default, so the two formulas must stay in step.
    t.cam_target = {t.origin[0] + t.span[0] / 2.0, static_cast<double>((t.max_h - t.min_h) / 2.0f),
                    t.origin[1] + t.span[1] / 2.0};
    t.index_count = index_count;
    // A span of 64 x 32 gives a radius of 96. The preflight limits each span to the largest float
    // divided by 1.5, so this product still fits a float.
    t.cam_radius = static_cast<float>(1.5 * std::max(std::abs(t.span[0]), std::abs(t.span[1])));
    return t;
}

foundation::math::Vec3 sun_direction(float azimuth_deg, float elevation_deg) {
    const float az = azimuth_deg * kDegToRad;
    const float el = elevation_deg * kDegToRad;
    // Azimuth 0 at elevation 0 points along +z and azimuth 90 along +x; elevation 90 points
    // straight up whatever the azimuth. The vector has unit length by construction, so normalising
    // only removes rounding error.
    return foundation::math::normalize(foundation::math::Vec3{std::cos(el) * std::sin(az), std::sin(el), std::cos(el) * std::cos(az)});
}

foundation::math::DVec3 orbit_eye(const foundation::math::DVec3& target, float radius, float phi_deg, float theta_deg) {
    const float phi = phi_deg * kDegToRad;
    const float theta = theta_deg * kDegToRad;
    // Theta 0 puts the eye straight above the target, and theta 90 with phi 0 puts it one radius
    // away along +x.
    const float ox = radius * (std::sin(theta) * std::cos(phi));
    const float oy = radius * std::cos(theta);
    const float oz = radius * (std::sin(theta) * std::sin(phi));
    return {target[0] + static_cast<double>(ox), target[1] + static_cast<double>(oy),
            target[2] + static_cast<double>(oz)};
}

std::variant<camera::RenderFrameAnchor, camera::CameraFrameError> validate_camera_state(const camera::RenderFrameAnchor& frame,
                                                                        const foundation::math::DVec3& target, float phi_deg,
                                                                        float theta_deg, float radius, float fov_deg) {
    // Tested before the eye is computed, because a single non-finite angle or radius would spread
    // into the eye's coordinates. The field of view takes no part in the pose, so this is the only
    // place here that looks at it.
    if (!std::isfinite(phi_deg) || !std::isfinite(theta_deg) || !std::isfinite(radius) || !std::isfinite(fov_deg))
        return camera::CameraFrameError::non_finite(camera::CoordRole::Target);
    const foundation::math::DVec3 eye = orbit_eye(target, radius, phi_deg, theta_deg);
    return camera::validate_camera_pose(frame, foundation::math::DVec3{target[0], 0.0, target[2]}, eye, target);
}

// Each field has a fixed number of decimals, so the line is meant for reading and does not restore
// exact values: a radius of 96.4 prints as 96.
std::string terrain_params_text(const TerrainValues& t) {
    std::string s;
    s += "phi=" + fixed(t.cam_phi_deg, 1) + " theta=" + fixed(t.cam_theta_deg, 1) + " radius=" +
         fixed(t.cam_radius, 0) + " fov=" + fixed(t.cam_fov_deg, 1) + " target=(" + fixed(t.cam_target[0], 1) + ", " +
         fixed(t.cam_target[1], 1) + ", " + fixed(t.cam_target[2], 1) + ")";
    s += " | sun_az=" + fixed(t.sun_azimuth_deg, 1) + " sun_el=" + fixed(t.sun_elevation_deg, 1) + " intensity=" +
         fixed(t.sun_intensity, 2) + " ambient=" + fixed(t.ambient, 2) + " source=" + t.sun_source;
    s += " | zscale=" + fixed(t.z_scale, 2) + " shadow=" + fixed(t.shadow_intensity, 2);
    s += " | origin=(" + fixed(t.origin[0], 6) + "," + fixed(t.origin[1], 6) + ") span=(" + fixed(t.span[0], 6) + "," +
         fixed(t.span[1], 6) + ") fallback=" + (t.fallback_georef ? "true" : "false") + " crs=" +
         crs_debug(t.raster_info) + " transform=" + transform_debug(t.raster_info.transform);
    return s;
}

}  // namespace qv::viewer::terrain
