// The loaded terrain's camera as the viewer's terrain camera: the commands
// change the terrain's values, input changes the viewer's camera, and each
// hands its result to the other before the next one reads it. And the
// renderer's scene a terrain viewer starts with.
#include "viewer/core/terrain_manager.hpp"

#include "terrain/renderer/scene_draw.hpp"
#include "viewer/terrain/scene_draw/viewer_terrain_draw.hpp"

namespace qv::viewer {

TerrainManager::TerrainManager() = default;

TerrainManager::~TerrainManager() { release_renderer_scene(); }

void TerrainManager::pull_camera_from_input() {
    if (!scene_ || !camera_) return;
    terrain::TerrainValues* t = scene_->terrain_values();
    if (!t) return;
    t->cam_target = {camera_->target[0], camera_->target[1], camera_->target[2]};
    t->cam_radius = camera_->radius;
    t->cam_phi_deg = camera_->phi_deg;
    t->cam_theta_deg = camera_->theta_deg;
    t->cam_fov_deg = camera_->fov_deg;
}

void TerrainManager::publish_camera() {
    const terrain::TerrainValues* t = scene_ ? scene_->terrain_values() : nullptr;
    if (!t) return;
    TerrainCamera camera = camera_.value_or(TerrainCamera{});
    camera.target = {t->cam_target[0], t->cam_target[1], t->cam_target[2]};
    camera.radius = t->cam_radius;
    camera.phi_deg = t->cam_phi_deg;
    camera.theta_deg = t->cam_theta_deg;
    camera.fov_deg = t->cam_fov_deg;
    camera_ = camera;
}

Result<void> TerrainManager::start_renderer_scene(const gpu::Device& device, const gpu::Queue& queue,
                                                  const gpu::Adapter& adapter) {
    // The viewer draws its terrain through its own pipelines.
    auto scene = qv::terrain::renderer::create_terrain_scene(device, queue, adapter);
    if (!scene) return unexpected(std::move(scene).error());
    renderer_scene_draw_.reset();
    renderer_scene_ = std::move(*scene);
    renderer_scene_draw_ = std::make_unique<terrain::scene_draw::ViewerTerrainDraw>();
    return {};
}

bool TerrainManager::draws_snapshot() const {
    if (scene_ && scene_->terrain()) return true;
    return renderer_scene_ && renderer_scene_draw_ && renderer_scene_draw_->holds_terrain();
}

void TerrainManager::release_renderer_scene() {
    renderer_scene_draw_.reset();
    renderer_scene_.reset();
}

}  // namespace qv::viewer
