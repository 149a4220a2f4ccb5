// Byte images of the terrain's host-written uniform blocks: the fog record
// (group 4), the material-layer record (group 6), the water-reflection
// record (group 5), the probe grids, the height-AO and sun-visibility
// kernel parameters and the no-op shadow block. Each is an array of floats
// (or words) laid out field by field as the WGSL struct reads it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "render/shadows/uniforms.hpp"
#include "terrain/params/decoded_settings.hpp"

namespace qv::terrain::renderer {

// FogUniforms, 96 bytes.
using FogRecord = std::array<float, 24>;

// The planet table of a VODUZA table handle: bottom radius, top radius,
// scattering height count, nu count.
struct VoduzaPlanetTable {
    float bottom_radius = 0.0f;
    float top_radius = 0.0f;
    float scattering_height_count = 0.0f;
    float nu_count = 0.0f;
};

// The planet of the settings' VODUZA table handle (its configuration's
// radii and its scattering height and nu counts); nothing without a handle.
std::optional<VoduzaPlanetTable> voduza_planet_table(const terrain::params::SkySettingsNative& sky);

// The record of the scene's construction (no fog, no sky).
FogRecord default_fog_record();

// The frame's record from the fog and sky settings. `lower_height_bound`
// times `height_scale` stands in for a base height at or below 0.
// `sun_direction` is the light settings' direction (towards the sun).
FogRecord fog_record(const terrain::params::FogSettingsNative& fog, const terrain::params::SkySettingsNative& sky,
                     const foundation::math::Vec3& sun_direction, float lower_height_bound, float height_scale,
                     float camera_height, const std::optional<VoduzaPlanetTable>& planet);

// MaterialLayerUniforms, 224 bytes.
using MaterialLayerRecord = std::array<float, 56>;
MaterialLayerRecord default_material_layer_record();
MaterialLayerRecord material_layer_record(const terrain::params::MaterialLayerSettingsNative& layers);

// WaterReflectionUniforms, 160 bytes: its default record.
using WaterReflectionRecord = std::array<float, 40>;
WaterReflectionRecord default_water_reflection_record();

// The disabled irradiance grid (48 bytes) and reflection grid (80 bytes).
std::array<float, 12> disabled_probe_grid();
std::array<float, 20> disabled_reflection_probe_grid();

// Height-AO (48 bytes) and sun-visibility (64 bytes) kernel parameters,
// with the defaults the scene is built with.
struct HeightAoParams {
    std::uint32_t directions = 6;
    std::uint32_t steps = 16;
    float max_distance = 200.0f;
    float strength = 1.0f;
    float spacing[2] = {1.0f, 1.0f};
    float height_scale = 1.0f;
    float height_min = 0.0f;
    std::uint32_t output_size[2] = {1, 1};
    std::uint32_t height_size[2] = {1, 1};
};
static_assert(sizeof(HeightAoParams) == 48);

struct SunVisibilityParams {
    std::uint32_t samples = 4;
    std::uint32_t steps = 24;
    float max_distance = 400.0f;
    float softness = 1.0f;
    float spacing[2] = {1.0f, 1.0f};
    float height_scale = 1.0f;
    float height_min = 0.0f;
    std::uint32_t output_size[2] = {1, 1};
    std::uint32_t height_size[2] = {1, 1};
    float sun_direction[3] = {0.0f, 1.0f, 0.0f};
    float bias = 0.01f;
};
static_assert(sizeof(SunVisibilityParams) == 64);

// The no-op shadow block: no cascades (fully lit), PCF, EVSM exponents 40 and 5.
render::shadows::CsmUniforms noop_shadow_uniforms();

}  // namespace qv::terrain::renderer
