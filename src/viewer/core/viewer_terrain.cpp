// The loaded terrain's camera as the viewer's terrain camera: the commands
// change the terrain's values, input changes the viewer's camera, and each
// hands its result to the other before the next one reads it.
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

void Viewer::pull_terrain_camera_from_input() {
    if (!viewer_terrain_scene_ || !terrain_camera_) return;
    terrain::TerrainValues* t = viewer_terrain_scene_->terrain_values();
    if (!t) return;
    t->cam_target = {terrain_camera_->target[0], terrain_camera_->target[1], terrain_camera_->target[2]};
    t->cam_radius = terrain_camera_->radius;
    t->cam_phi_deg = terrain_camera_->phi_deg;
    t->cam_theta_deg = terrain_camera_->theta_deg;
    t->cam_fov_deg = terrain_camera_->fov_deg;
}

void Viewer::publish_terrain_camera() {
    const terrain::TerrainValues* t = viewer_terrain_scene_ ? viewer_terrain_scene_->terrain_values() : nullptr;
    if (!t) return;
    TerrainCamera camera = terrain_camera_.value_or(TerrainCamera{});
    camera.target = {t->cam_target[0], t->cam_target[1], t->cam_target[2]};
    camera.radius = t->cam_radius;
    camera.phi_deg = t->cam_phi_deg;
    camera.theta_deg = t->cam_theta_deg;
    camera.fov_deg = t->cam_fov_deg;
    terrain_camera_ = camera;
}

}  // namespace qv::viewer
