// An analytic G-buffer for the reflection tests: a camera 1.5 units above
// a smooth floor (world y = 0, reaching 5 units ahead), pitched 30 degrees
// down with a 90 degree vertical field of view, looks at a red panel 1.5
// units wide and 1 high standing on the floor 3 units ahead, facing the
// camera. Past the floor and around the panel is background (depth 0). The
// view matrix is the identity: view space stands in for the world, rotated
// by the pitch.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "render/screen_space/camera_params.hpp"
#include "render/screen_space/gbuffer.hpp"
#include "foundation/math/vector.hpp"
#include "foundation/util/half_float.hpp"
#include "test_textures.hpp"

namespace qv::render::screen_space::testing {

inline constexpr std::uint32_t kMirrorWidth = 128;
inline constexpr std::uint32_t kMirrorHeight = 96;

struct MirrorScene {
    static constexpr double kEyeHeight = 1.5;
    static constexpr double kPitchDegrees = 30.0;
    static constexpr double kFloorEnd = -5.0;  // world z where the floor stops
    static constexpr double kPanelZ = -3.0;
    static constexpr double kPanelHalfWidth = 0.75;
    static constexpr double kPanelHeight = 1.0;
    static constexpr double kAspect = static_cast<double>(kMirrorWidth) / kMirrorHeight;

    static double pitch_cos() { return std::cos(kPitchDegrees * 3.14159265358979 / 180.0); }
    static double pitch_sin() { return std::sin(kPitchDegrees * 3.14159265358979 / 180.0); }

    // View axes in the world: x stays, y -> (0, c, -s), z -> (0, s, c).
    static foundation::math::DVec3 to_world(foundation::math::DVec3 v) {
        const double c = pitch_cos(), s = pitch_sin();
        return {v.x, v.y * c + v.z * s, -v.y * s + v.z * c};
    }
    static foundation::math::DVec3 to_view(foundation::math::DVec3 w) {
        const double c = pitch_cos(), s = pitch_sin();
        return {w.x, w.y * c - w.z * s, w.y * s + w.z * c};
    }
    static foundation::math::DVec3 eye() { return {0.0, kEyeHeight, 0.0}; }
};

// Perspective with depth in [0, 1], 90 degrees up, the scene's aspect.
inline CameraParams mirror_camera() {
    CameraParams camera;
    const float near = 0.1f, far = 100.0f;
    const float aspect = static_cast<float>(MirrorScene::kAspect);
    const float c = far / (near - far), d = near * far / (near - far);
    camera.proj_matrix = {1.0f / aspect, 0, 0, 0, 0, 1.0f, 0, 0, 0, 0, c, -1.0f, 0, 0, d, 0};
    camera.inv_proj_matrix = {aspect, 0, 0, 0, 0, 1.0f, 0, 0, 0, 0, 0, 1.0f / d, 0, 0, -1.0f, c / d};
    return camera;
}

enum class MirrorSurface { Background, Floor, Panel };

struct MirrorHit {
    MirrorSurface surface = MirrorSurface::Background;
    double depth = 0.0;  // linear view depth
    foundation::math::DVec3 point{};        // world
};

// The first surface along the world ray from `from` in direction `d`
// (any length), beyond a small start offset.
inline MirrorHit cast_world(foundation::math::DVec3 from, foundation::math::DVec3 d) {
    MirrorHit best;
    double best_t = 1e30;
    if (d.y < 0.0) {
        const double t = -from.y / d.y;
        const foundation::math::DVec3 p = from + d * t;
        if (t > 1e-6 && p.z >= MirrorScene::kFloorEnd && p.z <= 0.5 && t < best_t) {
            best_t = t;
            best = {MirrorSurface::Floor, 0.0, p};
        }
    }
    if (d.z < 0.0) {
        const double t = (MirrorScene::kPanelZ - from.z) / d.z;
        const foundation::math::DVec3 p = from + d * t;
        if (t > 1e-6 && std::abs(p.x) <= MirrorScene::kPanelHalfWidth && p.y >= 0.0 &&
            p.y <= MirrorScene::kPanelHeight && t < best_t) {
            best_t = t;
            best = {MirrorSurface::Panel, 0.0, p};
        }
    }
    return best;
}

// The view ray of pixel (x, y): its z is -1, so its parameter is the depth.
inline foundation::math::DVec3 pixel_view_ray(double px, double py) {
    const double ndc_x = 2.0 * (px + 0.5) / kMirrorWidth - 1.0;
    const double ndc_y = 1.0 - 2.0 * (py + 0.5) / kMirrorHeight;
    return {ndc_x * MirrorScene::kAspect, ndc_y, -1.0};
}

inline MirrorHit mirror_hit(std::uint32_t x, std::uint32_t y) {
    const foundation::math::DVec3 view_ray = pixel_view_ray(x, y);
    MirrorHit hit = cast_world(MirrorScene::eye(), MirrorScene::to_world(view_ray));
    if (hit.surface != MirrorSurface::Background) {
        const foundation::math::DVec3 rel = MirrorScene::to_view(hit.point + MirrorScene::eye() * -1.0);
        hit.depth = -rel.z;
    }
    return hit;
}

// Pixel coordinates (continuous, centres at + 0.5) where a world point shows.
inline std::array<double, 2> project_world(foundation::math::DVec3 p) {
    const foundation::math::DVec3 v = MirrorScene::to_view(p + MirrorScene::eye() * -1.0);
    const double ndc_x = v.x / (-v.z) / MirrorScene::kAspect;
    const double ndc_y = v.y / (-v.z);
    return {(ndc_x * 0.5 + 0.5) * kMirrorWidth, (0.5 - ndc_y * 0.5) * kMirrorHeight};
}

// What the floor at pixel (x, y) mirrors: the panel point its reflected
// ray meets, if any, and how far inside the panel's edges that point lies
// (negative: outside by that much).
struct Reflection {
    foundation::math::DVec3 panel_point{};
    double inside = -1e9;
    double cos_incidence = 0.0;  // |dot(n, r)|
};

inline std::optional<Reflection> floor_reflection(std::uint32_t x, std::uint32_t y) {
    const MirrorHit hit = mirror_hit(x, y);
    if (hit.surface != MirrorSurface::Floor) return std::nullopt;
    foundation::math::DVec3 d = MirrorScene::to_world(pixel_view_ray(x, y));
    const double len = std::sqrt(dot(d, d));
    d = d * (1.0 / len);
    const foundation::math::DVec3 r{d.x, -d.y, d.z};
    Reflection out;
    out.cos_incidence = std::abs(r.y);
    if (r.z >= 0.0) return out;
    const double t = (MirrorScene::kPanelZ - hit.point.z) / r.z;
    out.panel_point = hit.point + r * t;
    const foundation::math::DVec3 p = out.panel_point;
    out.inside = std::min({MirrorScene::kPanelHalfWidth - std::abs(p.x), p.y, MirrorScene::kPanelHeight - p.y});
    return out;
}

struct MirrorMaterials {
    std::array<std::uint8_t, 4> floor{0, 0, 200, 0};    // blue, not metallic
    std::array<std::uint8_t, 4> panel{255, 0, 0, 0};    // red
    std::array<std::uint8_t, 4> background{0, 0, 0, 0};
    float floor_roughness = 0.0f;
    float panel_roughness = 0.5f;
};

inline void write_mirror_scene(const gpu::Queue& queue, const GBuffer& gbuffer, const MirrorMaterials& m = {}) {
    std::vector<float> depth;
    std::vector<std::uint16_t> normal;
    std::vector<std::uint8_t> material;
    const double c = MirrorScene::pitch_cos(), s = MirrorScene::pitch_sin();
    for (std::uint32_t y = 0; y < kMirrorHeight; ++y)
        for (std::uint32_t x = 0; x < kMirrorWidth; ++x) {
            const MirrorHit hit = mirror_hit(x, y);
            depth.push_back(static_cast<float>(hit.depth));
            std::array<double, 3> n{0, 0, 1};
            float roughness = 0.0f;
            std::array<std::uint8_t, 4> colour = m.background;
            if (hit.surface == MirrorSurface::Floor) {
                n = {0, c, s};
                roughness = m.floor_roughness;
                colour = m.floor;
            } else if (hit.surface == MirrorSurface::Panel) {
                n = {0, -s, c};
                roughness = m.panel_roughness;
                colour = m.panel;
            }
            for (const double v : n) normal.push_back(foundation::util::float_to_half(static_cast<float>(v * 0.5 + 0.5)));
            normal.push_back(foundation::util::float_to_half(roughness));
            material.insert(material.end(), colour.begin(), colour.end());
        }
    write_gbuffer(queue, gbuffer, depth, normal, material);
}

}  // namespace qv::render::screen_space::testing
