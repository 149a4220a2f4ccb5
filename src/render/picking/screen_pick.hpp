// The pieces of a screen pick that need no viewer: the ray through a window
// pixel, the nearest hit on a transformed triangle mesh, the nearest point
// instance within a pick radius, and the order of the scene hits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/math/matrix.hpp"
#include "foundation/math/quaternion.hpp"
#include "foundation/math/vector.hpp"
#include "render/picking/layer_ray_cast.hpp"
#include "render/picking/types.hpp"

namespace qv::render::picking {

// The normalised device point at the centre of pixel (x, y) of a
// width x height window, y up.
foundation::math::Vec2 pixel_ndc(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) noexcept;

// From the near plane (depth 0) through the far plane (depth 1) of the
// inverse view-projection at the pixel; a w below 1e-10 in magnitude is not
// divided by, and a ray too short to normalise points along +z.
Ray screen_ray(const foundation::math::Mat4& inverse_view_projection, foundation::math::Vec2 ndc) noexcept;

// Scale per axis, then the rotation, then the translation.
struct MeshTransform {
    foundation::math::Vec3 scale{1.0f, 1.0f, 1.0f};
    foundation::math::Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
    foundation::math::Vec3 translation{0.0f, 0.0f, 0.0f};
};

// The smallest t >= 0 at which the ray meets a triangle of the indexed mesh;
// triples naming a missing position are skipped, and a trailing partial
// triple is ignored.
std::optional<float> nearest_mesh_hit(const Ray& ray, std::span<const std::array<float, 3>> positions,
                                      std::span<const std::uint32_t> indices, const MeshTransform& transform) noexcept;

struct InstanceHit {
    std::size_t instance = 0;
    float t = 0.0f;
};

// The instance nearest along the ray whose position (the first three of
// every `stride` floats, first `count` instances) lies within `radius` of
// it, ahead of the origin; the first of equal distances wins.
std::optional<InstanceHit> nearest_instance_hit(const Ray& ray, std::span<const float> instances, std::size_t stride,
                                                std::size_t count, float radius) noexcept;

// Scene hits by hit distance, ascending and stable, NaN last.
void assemble_scene_picks(std::vector<RichPickResult>& hits);

}  // namespace qv::render::picking
