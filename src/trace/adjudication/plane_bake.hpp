// The ground's light maps for the raster twin of the adjudication scene,
// baked on the CPU: how much sky each ground point sees, what the spheres
// bounce onto it, and what the ground itself gives off (which the spheres
// sample to receive their ground bounce). The raster pipeline has no
// ray-traced indirect light; these maps stand in for it the way a production
// light map would. Deterministic per texel and depending only on the scene.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "trace/adjudication/reference_scene.hpp"

namespace qv::trace::adjudication::plane_bake {

using reference_scene::ReferenceSceneDesc;
using reference_scene::Vec3;

// The baked square of the ground: x and z in [-16, 16] on y = 0, 512 texels
// a side; texel (i, j) is centred at x = -16 + (i + 0.5) / 512 * 32 and z
// likewise from j; rows of j follow one another.
inline constexpr float kPlaneUvMin = -16.0f;
inline constexpr float kPlaneUvExtent = 32.0f;
inline constexpr std::uint32_t kBakeResolution = 512;
inline constexpr std::size_t kBakeTexels = std::size_t{kBakeResolution} * kBakeResolution;
inline constexpr std::uint32_t kBakeRays = 384;

struct HemisphereDirection {
    Vec3 d{};
    float cos_theta = 0.0f;
};

// The fixed 384 directions, uniform in solid angle over the upper
// hemisphere: cos θ = 1 - (k + 0.5) / 384, φ = k times the golden angle.
const std::array<HemisphereDirection, kBakeRays>& hemisphere_directions();

struct SphereHit {
    std::uint32_t index = 0;
    float t = 0.0f;
};

// The nearest front hit (t > 0.001) among spheres 0 to 2, skipping
// `excluded`; the earlier sphere wins a tie. The ground never takes part.
std::optional<SphereHit> ray_hit_sphere(const ReferenceSceneDesc& desc, const Vec3& origin, const Vec3& dir,
                                        std::optional<std::uint32_t> excluded = std::nullopt);

// Whether any part of the ray beyond t = 0.001 runs through sphere 0, 1 or 2.
// Unlike the nearest hit it also counts a ray that enters a sphere within
// that distance, as rays leaving the ground next to a sphere's contact point
// do: those points are in the sphere's shadow, not in the open.
bool ray_blocked_by_sphere(const ReferenceSceneDesc& desc, const Vec3& origin, const Vec3& dir);

// The ground's diffuse lobe is weighted by one minus a Schlick Fresnel term
// (F0 = 0.04) of the half vector between `wi` and the view from `p`.
float diffuse_weight(const ReferenceSceneDesc& desc, const Vec3& p, const Vec3& wi);

// What the direct and ambient light leave on the ground, per texel.
struct LocalExit {
    std::vector<float> occlusion;     // Fresnel-weighted sky fraction
    std::vector<float> sun_visibility;  // 0 or 1
    std::vector<Vec3> exit;           // linear exit radiance
};

// The exit radiance of the texel under a world point, clamped to the border
// texels outside the baked square.
Vec3 plane_exit_at(const LocalExit& local, const Vec3& q);

// A Lambertian sphere point's exit radiance: sun, sky and the ground below it.
Vec3 sphere_exit_radiance(const ReferenceSceneDesc& desc, const LocalExit& local, const Vec3& hit, const Vec3& n,
                          std::uint32_t index);

struct PlaneBake {
    std::vector<std::uint8_t> occlusion;  // one byte per texel
    std::vector<std::uint8_t> emissive;   // RGBA8, sRGB-encoded one-bounce radiance
    std::vector<std::uint8_t> radiance;   // RGBA8, sRGB-encoded total exit radiance
    LocalExit local;                      // the linear first pass behind them
};

// The byte of the sRGB encoding of a linear value clamped to [0, 1].
std::uint8_t srgb_byte(float linear);

// Spreads the texel rows over `threads` workers (1: the calling thread only);
// the result does not depend on how many.
LocalExit bake_local_exit(const ReferenceSceneDesc& desc, std::size_t threads);
PlaneBake bake_plane_indirect(const ReferenceSceneDesc& desc, std::size_t threads);
// As above on as many workers as the machine offers, up to eight.
PlaneBake bake_plane_indirect(const ReferenceSceneDesc& desc);

}  // namespace qv::trace::adjudication::plane_bake
