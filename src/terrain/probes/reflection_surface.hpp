// How a reflection probe colours the terrain a ray hits: the material
// layers (rock on slopes, snow by altitude, slope and aspect, wetness in
// flats), the optional colour map of the first overlay, and a sun with a
// traced shadow over the environment's sky light.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terrain/params/light_settings.hpp"
#include "terrain/params/material_layer_settings.hpp"
#include "terrain/probes/reflection_baker.hpp"

namespace qv::terrain::probes {

// The bake's own numbering of overlay blend modes.
enum class ColormapBlend : std::uint32_t { Alpha = 0, Add = 1, Multiply = 2 };

struct ColormapStop {
    float position = 0.0f;
    foundation::math::Vec3 color{};
    bool operator==(const ColormapStop&) const = default;
};

struct BakeColormap {
    std::vector<ColormapStop> stops;
    float domain_min = 0.0f;
    float domain_max = 1.0f;
    float offset = 0.0f;
    ColormapBlend blend = ColormapBlend::Alpha;
};

// "#RRGGBB" (white space trimmed, any number of leading '#'), each pair
// divided by 255; nothing for any other text.
std::optional<foundation::math::Vec3> parse_hex_colour(std::string_view text);

// The colour map of a colour-map overlay's stops (position, colour text);
// nothing when any colour does not parse.
std::optional<BakeColormap> bake_colormap(std::span<const std::pair<float, std::string>> stops, float domain_min,
                                          float domain_max, float offset, ColormapBlend blend);

// The colour at the value (clamped to the domain) between the stops;
// nothing without stops or for a NaN value or domain minimum, which then
// leave the surface colour as it is.
std::optional<foundation::math::Vec3> colormap_colour(const BakeColormap& map, float value);

// 0 for "material", 1 for "colormap", 2 for any other mode.
std::uint32_t albedo_mode_index(std::string_view albedo_mode) noexcept;

struct SurfaceShading {
    // Layers 0 to 3: the first four materials' albedos, else rock colour,
    // grass (0.18, 0.38, 0.10), soil (0.35, 0.25, 0.15) and snow colour.
    std::array<foundation::math::Vec3, 4> layer_colours{};
    terrain::params::MaterialLayerSettingsNative layers;
    std::uint32_t albedo_mode = 2;
    float colormap_strength = 0.0f;  // clamped to [0, 1]
    std::optional<BakeColormap> colormap;
    foundation::math::Vec3 sun_direction{0.0f, 0.0f, 1.0f};  // unit, towards the sun, z up
    float sun_intensity = 0.0f;
    foundation::math::Vec3 sun_colour{1.0f, 1.0f, 1.0f};
};

// The shading inputs of a frame: `material_albedos` holds the albedos of
// the material set's first materials (at most four are used).
SurfaceShading surface_shading(std::span<const foundation::math::Vec3> material_albedos,
                               const terrain::params::MaterialLayerSettingsNative& layers,
                               std::string_view albedo_mode, float colormap_strength,
                               std::optional<BakeColormap> colormap, const terrain::params::LightSettingsNative& light);

// The albedo of a hit before lighting.
foundation::math::Vec3 surface_albedo(const SurfaceShading& shading, const SurfaceHit& hit);

// albedo x (0.18 + sun) + 0.45 x sky, the sun a quarter as strong when a
// ray from just above the hit towards it meets the terrain.
foundation::math::Vec3 shade_surface(const SurfaceShading& shading, const HeightfieldTracer& tracer, const SurfaceHit& hit);

}  // namespace qv::terrain::probes
