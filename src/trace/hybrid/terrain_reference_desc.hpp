// One converging terrain reference render, as its caller asks for it: the
// heightfield, camera, sun and sky, optional maps, mesh and SDF scene, and
// the convergence controls. validate_desc checks every scalar and array the
// render would otherwise trust, before anything is allocated on the GPU.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "geo/spheroid/earth_model.hpp"
#include "geo/spheroid/refraction_model.hpp"
#include "mesh/sdf/sdf_scene.hpp"

namespace qv::render::atmosphere {
class AtmosphereLutHandle;
}  // namespace qv::render::atmosphere

namespace qv::trace::hybrid {

struct TerrainEnvMap {
    std::vector<float> rgb;  // three floats per texel, row-major, equirectangular
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct TerrainMesh {
    std::vector<float> vertices;  // flat x, y, z
    std::vector<std::uint32_t> indices;
};

struct TerrainReferenceDesc {
    geo::spheroid::EarthModel earth_model{geo::spheroid::EarthModel::Flat{}};
    geo::spheroid::RefractionModel refraction{geo::spheroid::RefractionModel::NoRefraction{}};
    std::vector<float> heights;
    std::optional<std::vector<float>> albedo_map;  // RGBA per DEM texel
    std::optional<TerrainEnvMap> env_map;
    std::optional<TerrainMesh> mesh;
    std::optional<mesh::sdf::SdfScene> sdf_scene;
    // The VODUZA tables of the aerial-perspective pass; none: no atmosphere.
    std::shared_ptr<const render::atmosphere::AtmosphereLutHandle> atmosphere;
    std::pair<float, float> spacing{1.0f, 1.0f};
    std::array<float, 4> sensor_rect{0.0f, 0.0f, 1.0f, 1.0f};
    double observer_latitude_deg = 0.0;
    double observer_longitude_deg = 0.0;
    std::uint32_t dem_width = 0;
    std::uint32_t dem_height = 0;
    float exaggeration = 1.0f;
    std::array<float, 3> albedo{0.5f, 0.5f, 0.5f};
    float turbidity = 1.0f;
    std::array<float, 3> origin{0.0f, 10.0f, 10.0f};
    std::array<float, 3> look_at{0.0f, 0.0f, 0.0f};
    std::array<float, 3> up{0.0f, 1.0f, 0.0f};
    float fov_y = 45.0f;
    float half_height = 1.0f;
    std::uint32_t full_width = 0;
    std::uint32_t full_height = 0;
    std::pair<std::uint32_t, std::uint32_t> pixel_offset{0, 0};
    float exposure = 1.0f;
    float sun_azimuth_deg = 0.0f;
    float sun_elevation_deg = 45.0f;
    float sun_intensity = 1.0f;
    std::array<float, 3> sun_color{1.0f, 1.0f, 1.0f};
    float env_intensity = 1.0f;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t seed = 0;
    std::uint32_t spp = 1;
    std::uint32_t max_frames = 1;
    std::uint32_t min_frames = 1;
    float variance_threshold = 1e-3f;
    std::uint8_t albedo_sampling = 0;  // 0 nearest, 1 bilinear
    std::uint8_t camera_flags = 0;     // 0 legacy camera path, 1 global sensor path
    std::uint8_t camera_model = 0;     // 0 pinhole, 1 orthographic, 2 off-axis
};

// The first rule the request breaks, as a Render error with its message;
// the rules run in a fixed order (dimensions and frames, camera, sensor
// and tile, lights, albedo map, convergence, spacing, mesh).
Result<void> validate_desc(const TerrainReferenceDesc& desc);

// The tile's rectangle on the unit full sensor, from its integer placement.
std::array<float, 4> canonical_tile_rect(const TerrainReferenceDesc& desc) noexcept;

}  // namespace qv::trace::hybrid
