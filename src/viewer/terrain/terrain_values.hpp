// What the viewer keeps of one loaded DEM besides its GPU objects: the
// metadata and cleaned heights, where it lies, and the camera, sun and
// display values a load starts from. The orbit camera and the sun follow
// one convention everywhere: the eye lies at target + radius x
// (sin t cos p, cos t, sin t sin p) with theta t measured from +y, and the
// sun direction is (cos el sin az, sin el, cos el cos az).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/math/vector.hpp"
#include "geo/gis/raster_info.hpp"
#include "viewer/camera/frame_anchor.hpp"
#include "viewer/terrain/dem_heights.hpp"
#include "viewer/terrain/terrain_path.hpp"

namespace qv::viewer::terrain {

struct TerrainValues {
    geo::gis::RasterInfo raster_info;
    std::vector<float> heights;  // width x height, first row first, cleaned
    std::string sun_source = "manual_angles";
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float min_h = 0.0f;
    float max_h = 0.0f;
    std::uint64_t generation = 0;
    std::array<double, 2> origin{0.0, 0.0};
    std::array<double, 2> span{0.0, 0.0};
    std::array<double, 3> cam_target{0.0, 0.0, 0.0};
    std::uint32_t index_count = 0;
    float cam_radius = 0.0f;
    float cam_phi_deg = 135.0f;
    float cam_theta_deg = 45.0f;
    float cam_fov_deg = 55.0f;
    float sun_azimuth_deg = 135.0f;
    float sun_elevation_deg = 35.0f;
    float sun_intensity = 1.0f;
    float ambient = 0.3f;
    float z_scale = 1.0f;
    float shadow_intensity = 0.5f;
    std::array<float, 3> background{0.5f, 0.7f, 0.9f};
    float water_level = -999999.0f;  // no water
    std::array<float, 3> water_color{0.2f, 0.4f, 0.6f};
    bool fallback_georef = false;
};

// The values of a fresh load: the defaults above, the orbit target over the
// middle of the footprint at half the relief, the radius 1.5 x the longer
// side.
TerrainValues loaded_terrain_values(TerrainFootprint footprint, std::vector<float> heights, const HeightRange& range,
                                    std::uint32_t index_count, std::uint64_t generation);

// The normalised sun direction of an azimuth and elevation in degrees.
foundation::math::Vec3 sun_direction(float azimuth_deg, float elevation_deg);

// The orbit eye: the offset computed in f32 (degrees to radians by pi / 180),
// added to the target in f64.
foundation::math::DVec3 orbit_eye(const foundation::math::DVec3& target, float radius, float phi_deg, float theta_deg);

// Checks a proposed terrain camera without reading any terrain: a non-finite
// phi, theta, radius or fov is NonFinite for the target role at once;
// otherwise the pose check of the eye and target with the seed
// (target x, 0, target z). The accepted frame is returned.
std::variant<camera::RenderFrameAnchor, camera::CameraFrameError> validate_camera_state(const camera::RenderFrameAnchor& frame,
                                                                        const foundation::math::DVec3& target, float phi_deg,
                                                                        float theta_deg, float radius, float fov_deg);

// "phi=135.0 theta=45.0 radius=96 fov=55.0 target=(32.0, 0.5, 32.0) | sun_az=135.0
// sun_el=35.0 intensity=1.00 ambient=0.30 source=manual_angles | zscale=1.00
// shadow=0.50 | origin=(0.000000,0.000000) span=(64.000000,64.000000)
// fallback=true crs=None transform=None" (one line).
std::string terrain_params_text(const TerrainValues& terrain);

}  // namespace qv::viewer::terrain
