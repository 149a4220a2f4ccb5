// The lanes both terrain pipelines read for the viewer's view mode and fog:
// which picture a fragment shows (the shaded terrain, its view-space normal
// or its linear view depth), the camera that picture is measured from, and
// the viewer's height fog laid over it in closed form. No GPU code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"

namespace qv::viewer::terrain {

// What a terrain fragment shows. The normal view encodes the view-space
// normal as n / 2 + 1/2, as the viewer's G-buffer stores it; the depth view
// puts the linear view depth over the far plane in red, the channel the
// viewer's depth view shows its linear depth in, so a terrain hundreds of
// units away still reads as a ramp instead of a saturated red.
enum class TerrainViewMode : std::uint8_t { Shaded = 0, Normal = 1, Depth = 2 };

// The viewer's fog as its march uses it (every value already held to the
// range the march takes): exponential height density, Henyey-Greenstein
// sun scattering plus a constant ambient term, from the start distance to
// the maximum distance along each ray.
struct TerrainFog {
    bool enabled = false;
    float density = 0.0f;
    float height_falloff = 0.1f;
    float phase_g = 0.0f;
    float absorption = 1.0f;
    float start_distance = 0.1f;
    float max_distance = 0.0f;
    std::array<float, 3> scattering{1.0f, 1.0f, 1.0f};
    std::array<float, 3> ambient{0.2f, 0.25f, 0.3f};
    std::array<float, 3> sun_direction{0.0f, 1.0f, 0.0f};  // towards the sun, unit length
    float sun_intensity = 0.0f;
};

struct TerrainViewSettings {
    TerrainViewMode mode = TerrainViewMode::Shaded;
    TerrainFog fog;
};

// The WGSL `TerrainView` block both terrain uniform blocks end with.
struct TerrainViewBlock {
    std::array<float, 16> view{};            // column-major, anchor-relative
    std::array<float, 4> eye{};              // eye relative to the anchor, w = 1
    std::array<float, 4> mode_params{};      // mode, near, far, fog on
    std::array<float, 4> fog_params{};       // density, height falloff, phase g, absorption
    std::array<float, 4> fog_sun{};          // direction to the sun, sun intensity
    std::array<float, 4> fog_scattering{};   // scattering colour, start distance
    std::array<float, 4> fog_ambient{};      // ambient colour, maximum distance
};
static_assert(sizeof(TerrainViewBlock) == 160);
static_assert(offsetof(TerrainViewBlock, eye) == 64);
static_assert(offsetof(TerrainViewBlock, mode_params) == 80);
static_assert(offsetof(TerrainViewBlock, fog_ambient) == 144);

// The block of one frame: the settings with the frame camera's view matrix,
// its eye relative to the anchor and its near and far planes.
TerrainViewBlock terrain_view_block(const TerrainViewSettings& settings, const foundation::math::Mat4& view,
                                    const foundation::math::Vec3& eye, float znear, float zfar);

}  // namespace qv::viewer::terrain
