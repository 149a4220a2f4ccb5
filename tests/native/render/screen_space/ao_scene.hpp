// An analytic G-buffer for the ambient-occlusion tests: a camera 1.5
// units above a floor (world y = 0), pitched 35 degrees down, looks at a
// wall (world z = -4, or nearer) standing on it, with a 90 degree vertical
// field of view. The crease where they meet is a horizontal line across the
// image. A small block in the top-left corner is background (depth 0).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "render/screen_space/camera_params.hpp"
#include "render/screen_space/gbuffer.hpp"
#include "foundation/util/half_float.hpp"
#include "test_textures.hpp"

namespace qv::render::screen_space::testing {

inline constexpr std::uint32_t kSceneWidth = 128;
inline constexpr std::uint32_t kSceneHeight = 96;
inline constexpr float kWallDepth = 5.0f;
inline constexpr std::uint32_t kBackgroundBlock = 8;

enum class Surface { Background, Floor, Wall };

struct SceneTexel {
    Surface surface;
    float depth;
    std::array<float, 3> normal;  // view space
    std::array<std::uint8_t, 4> material;
};

inline constexpr float kEyeHeight = 1.5f;
inline constexpr float kWallDistance = 4.0f;
// Nearer, the floor by the wall covers a few rows: at 4 units a pixel row
// there spans 0.2 units of floor.
inline constexpr float kNearWallDistance = 2.0f;
inline constexpr float kPitchDegrees = 35.0f;

// Perspective with depth in [0, 1], aspect width / height, 90 degrees up.
inline CameraParams scene_camera() {
    CameraParams camera;
    const float near = 0.1f, far = 100.0f;
    const float aspect = static_cast<float>(kSceneWidth) / static_cast<float>(kSceneHeight);
    camera.proj_matrix = {1.0f / aspect, 0, 0, 0, 0, 1.0f, 0, 0, 0, 0, far / (near - far), -1.0f,
                          0, 0, near * far / (near - far), 0};
    // clip = (x / aspect, y, c z + d, -z) undone: (X aspect, Y, -W, (Z + c W) / d).
    const float c = far / (near - far), d = near * far / (near - far);
    camera.inv_proj_matrix = {aspect, 0, 0, 0, 0, 1.0f, 0, 0, 0, 0, 0, 1.0f / d, 0, 0, -1.0f, c / d};
    return camera;
}

struct SceneHit {
    SceneTexel texel;
    // World distance from the hit point to the crease line (y = 0, z = -wall
    // distance): for a floor point, its distance from the wall.
    float crease_distance;
};

// Casts the ray of pixel (x, y) against floor and wall.
inline SceneHit scene_hit(std::uint32_t x, std::uint32_t y, float wall_distance = kWallDistance) {
    if (x < kBackgroundBlock && y < kBackgroundBlock)
        return {{Surface::Background, 0.0f, {0, 0, 1}, {30, 60, 90, 200}}, 1e9f};
    const CameraParams camera = scene_camera();
    const float ndc_x = 2.0f * (static_cast<float>(x) + 0.5f) / kSceneWidth - 1.0f;
    const float ndc_y = 1.0f - 2.0f * (static_cast<float>(y) + 0.5f) / kSceneHeight;
    // View-space ray (vx, vy, -1): its parameter is the linear view depth.
    const double vx = ndc_x / camera.proj_matrix[0], vy = ndc_y / camera.proj_matrix[5], vz = -1.0;
    const double pitch = kPitchDegrees * 3.14159265358979 / 180.0;
    const double c = std::cos(pitch), s = std::sin(pitch);
    // View axes in the world: x stays, y -> (0, c, -s), z -> (0, s, c).
    const double wy = vy * c + vz * s;
    const double wz = -vy * s + vz * c;
    const double t_floor = wy < 0.0 ? -kEyeHeight / wy : 1e30;
    const double t_wall = wz < 0.0 ? -wall_distance / wz : 1e30;
    const double t = std::min(t_floor, t_wall);
    const double hit_y = kEyeHeight + wy * t;
    const double hit_z = wz * t;
    const float crease = static_cast<float>(std::hypot(hit_y, hit_z + wall_distance));
    (void)vx;
    if (t_floor < t_wall)
        return {{Surface::Floor, static_cast<float>(t), {0, static_cast<float>(c), static_cast<float>(s)},
                 {180, 160, 120, 200}},
                crease};
    return {{Surface::Wall, static_cast<float>(t), {0, static_cast<float>(-s), static_cast<float>(c)},
             {120, 140, 200, 200}},
            crease};
}

inline SceneTexel scene_texel(std::uint32_t x, std::uint32_t y, float wall_distance = kWallDistance) {
    return scene_hit(x, y, wall_distance).texel;
}

// The first image row whose pixel centres see the floor.
inline std::uint32_t first_floor_row(float wall_distance = kWallDistance) {
    for (std::uint32_t y = 0; y < kSceneHeight; ++y)
        if (scene_texel(kSceneWidth / 2, y, wall_distance).surface == Surface::Floor) return y;
    return kSceneHeight;
}

// Material colours in place of the scene's own, for tests that tell the
// surfaces apart by colour.
struct SceneColours {
    std::array<std::uint8_t, 4> floor;
    std::array<std::uint8_t, 4> wall;
};

// The scene as a mirror would show it: turned top to bottom, left to
// right, or both, view-space normals turned with it. A kernel that treats
// every screen direction alike darkens the mirrored pixel as it did the
// original.
enum class SceneMirror { None, TopBottom, LeftRight, TopBottomLeftRight };

inline bool mirrors_rows(SceneMirror mirror) {
    return mirror == SceneMirror::TopBottom || mirror == SceneMirror::TopBottomLeftRight;
}
inline bool mirrors_columns(SceneMirror mirror) {
    return mirror == SceneMirror::LeftRight || mirror == SceneMirror::TopBottomLeftRight;
}

// The pixel of the unmirrored scene that pixel (x, y) shows.
inline std::array<std::uint32_t, 2> scene_source_pixel(std::uint32_t x, std::uint32_t y, SceneMirror mirror) {
    return {mirrors_columns(mirror) ? kSceneWidth - 1 - x : x, mirrors_rows(mirror) ? kSceneHeight - 1 - y : y};
}

// Where the wall stands and whether the picture is mirrored.
struct SceneLayout {
    float wall_distance = kWallDistance;
    SceneMirror mirror = SceneMirror::None;
};

// Uploads depth, normal and material of the scene into the G-buffer.
inline void write_scene(const gpu::Queue& queue, const GBuffer& gbuffer,
                        std::optional<SceneColours> colours = std::nullopt, SceneLayout layout = {}) {
    std::vector<float> depth;
    std::vector<std::uint16_t> normal;
    std::vector<std::uint8_t> material;
    for (std::uint32_t y = 0; y < kSceneHeight; ++y)
        for (std::uint32_t x = 0; x < kSceneWidth; ++x) {
            const auto [sx, sy] = scene_source_pixel(x, y, layout.mirror);
            SceneTexel t = scene_texel(sx, sy, layout.wall_distance);
            if (mirrors_columns(layout.mirror)) t.normal[0] = -t.normal[0];
            if (mirrors_rows(layout.mirror)) t.normal[1] = -t.normal[1];
            depth.push_back(t.depth);
            for (const float c : t.normal) normal.push_back(foundation::util::float_to_half(c * 0.5f + 0.5f));
            normal.push_back(foundation::util::float_to_half(0.5f));  // roughness
            std::array<std::uint8_t, 4> colour = t.material;
            if (colours && t.surface == Surface::Floor) colour = colours->floor;
            if (colours && t.surface == Surface::Wall) colour = colours->wall;
            material.insert(material.end(), colour.begin(), colour.end());
        }
    write_gbuffer(queue, gbuffer, depth, normal, material);
}

}  // namespace qv::render::screen_space::testing
