// The box scene of the indirect-light captures: a box and a sphere read
// from two OBJ files in the working folder, lit grey and seen from a fixed
// pose, shown in place of the viewer's own mesh while a capture runs; and
// what is kept of the viewer meanwhile, to be put back afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/core/error.hpp"
#include "foundation/math/vector.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"
#include "viewer/camera/camera_controller.hpp"
#include "viewer/commands/gi_viz_mode.hpp"
#include "viewer/commands/viz_mode.hpp"
#include "viewer/core/mesh_state.hpp"
#include "viewer/core/viewer_mesh.hpp"

namespace qv::viewer {

// What the box scene of the indirect-light captures takes out of the viewer
// and puts back afterwards: the mesh (buffers and the copies picking
// reads), the sky and fog switches, both visualisation modes, the camera
// controller whole (its mode and both poses) and the albedo picture the
// box's grey one replaced, if it replaced one.
struct P51CornellSceneState {
    ViewerMesh mesh;
    std::optional<gpu::resources::TrackedTexture> albedo_texture;
    gpu::TextureView albedo_view;
    bool sky_enabled = true;
    bool fog_enabled = false;
    commands::VizMode viz_mode = commands::VizMode::Material;
    commands::GiVizMode gi_viz_mode = commands::GiVizMode::None;
    camera::CameraController camera;
};

inline constexpr std::string_view kCornellBoxAsset = "assets/cornell_box.obj";
inline constexpr std::string_view kCornellSphereAsset = "assets/cornell_sphere.obj";
inline constexpr float kCornellBoxRoughness = 0.6f;
inline constexpr float kCornellSphereScale = 0.35f;
inline constexpr float kCornellSphereRoughness = 0.3f;
// The albedo every texel of the scene's picture holds.
inline constexpr std::uint32_t kCornellAlbedoSize = 512;
inline constexpr std::uint8_t kCornellAlbedoGrey = 200;
inline constexpr foundation::math::DVec3 kCornellEye{-1.4, 1.1, -2.4};
inline constexpr foundation::math::DVec3 kCornellTarget{0.0, 1.0, 0.0};

// The box as it is, then the unit sphere scaled and lifted to rest on the
// floor. "P5.1 Cornell scene mesh is empty" without vertices or indices.
Result<SceneMesh> build_cornell_scene_mesh(const mesh::TriangleMesh& box, const mesh::TriangleMesh& sphere);

}  // namespace qv::viewer
