// The numbers of a terrain the interactive viewer draws through the scene
// (viewer_terrain_blocks.hpp turns them into the program's blocks).
#pragma once

#include <cstdint>

namespace qv::viewer::terrain::scene_draw {

struct ViewerTerrainValues {
    std::uint32_t dem_width = 0, dem_height = 0;
    float min_height = 0.0f, max_height = 0.0f;
    float radius = 1.0f;  // the orbit, around the middle of the height range
    float phi_deg = 0.0f, theta_deg = 0.0f;
    float fov_y_deg = 45.0f;
    float sun_azimuth_deg = 0.0f, sun_elevation_deg = 45.0f;
    float sky_brightness = 1.0f;
};

}  // namespace qv::viewer::terrain::scene_draw
