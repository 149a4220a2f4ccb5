// The viewer's terrains: the scene the terrain commands load into, the
// renderer's scene a terrain viewer starts with (and its draw), the orbit
// camera both stand for in camera selection and input, and the precision
// record of the last vector overlay.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "foundation/core/result.hpp"
#include "foundation/math/vector.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/scene_draw.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer::terrain::scene_draw {
class ViewerTerrainDraw;
}  // namespace qv::viewer::terrain::scene_draw

namespace qv::viewer {

// The orbit camera of a loaded terrain: azimuth phi and polar angle theta
// (degrees from the vertical) around its target.
struct TerrainCamera {
    foundation::math::DVec3 target{0.0, 0.0, 0.0};
    float radius = 1000.0f;
    float phi_deg = 0.0f;
    float theta_deg = 45.0f;
    float fov_deg = 45.0f;
    float time_seconds = 0.0f;
};

class TerrainManager {
public:
    TerrainManager();
    ~TerrainManager();
    TerrainManager(const TerrainManager&) = delete;
    TerrainManager& operator=(const TerrainManager&) = delete;

    // A terrain camera stands for a loaded terrain in camera selection and
    // input (the terrain scene itself is drawn elsewhere).
    std::optional<TerrainCamera>& camera() { return camera_; }
    const std::optional<TerrainCamera>& camera() const { return camera_; }
    void set_camera(std::optional<TerrainCamera> camera) { camera_ = camera; }

    // The terrain scene the terrain commands load into: none until the
    // first load succeeds, then kept (a later load replaces its terrain).
    std::optional<terrain::ViewerTerrainScene>& scene() { return scene_; }
    const std::optional<terrain::ViewerTerrainScene>& scene() const { return scene_; }
    // The loaded terrain's camera and the one input moves are one camera:
    // the first takes what input did before a terrain command reads it, the
    // second what the command left (none without a loaded terrain).
    void pull_camera_from_input();
    void publish_camera();

    // The renderer's scene a terrain viewer starts with, made on the
    // viewer's device, adapter and queue; a failure leaves none.
    Result<void> start_renderer_scene(const gpu::Device& device, const gpu::Queue& queue,
                                      const gpu::Adapter& adapter);
    bool has_renderer_scene() const { return renderer_scene_ != nullptr; }
    qv::terrain::renderer::TerrainScene* renderer_scene() { return renderer_scene_.get(); }
    // The draw of a terrain of its own through the renderer's scene.
    terrain::scene_draw::ViewerTerrainDraw* renderer_scene_draw() { return renderer_scene_draw_.get(); }
    // The vertical scale the start-up terrain scene is drawn with.
    void set_z_scale(float value) { z_scale_ = value; }
    std::optional<float> z_scale() const { return z_scale_; }

    // Whether a loaded terrain draws the frame's snapshot itself (at any
    // requested size).
    bool draws_snapshot() const;

    // The spacing of the first two vertices of the last vector overlay that
    // had two, in f64 and as packed in f32 (precision diagnostics).
    void set_last_vector_deltas(const std::array<double, 3>& source, const std::array<float, 3>& packed) {
        last_vector_source_delta_ = source;
        last_vector_packed_delta_ = packed;
    }
    const std::array<double, 3>& last_vector_source_delta() const { return last_vector_source_delta_; }
    const std::array<float, 3>& last_vector_packed_delta() const { return last_vector_packed_delta_; }

    // The renderer's scene goes (its draw first, as what the draw keeps is
    // booked to the scene) before the device does.
    void release_renderer_scene();

private:
    std::optional<TerrainCamera> camera_;
    qv::terrain::renderer::OwnedTerrainScene renderer_scene_;
    std::unique_ptr<terrain::scene_draw::ViewerTerrainDraw> renderer_scene_draw_;
    std::optional<terrain::ViewerTerrainScene> scene_;
    std::optional<float> z_scale_;
    std::array<double, 3> last_vector_source_delta_{};
    std::array<float, 3> last_vector_packed_delta_{};
};

}  // namespace qv::viewer
