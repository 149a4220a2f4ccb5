// CityJSON city models as per-building meshes: each building's highest level
// of detail triangulated (every planar surface filled even-odd in its own
// plane, holes included), with its heights, roof type and material from its
// attributes, plus the file's version, EPSG code, transform and extent.
// Semantic labels, appearances, templates and non-building objects are not
// read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "foundation/json/json_value.hpp"
#include "mesh/buildings/building_materials.hpp"
#include "mesh/buildings/roof_inference.hpp"

namespace qv::mesh::cityjson {

struct CityTransform {
    std::array<double, 3> scale{1.0, 1.0, 1.0};
    std::array<double, 3> translate{0.0, 0.0, 0.0};
};

struct BuildingGeom {
    std::string id;
    std::vector<double> positions;  // x, y, z a vertex; no vertex shared between surfaces
    std::vector<std::uint32_t> indices;
    std::vector<float> normals;  // x, y, z a vertex
    std::optional<float> height;
    std::optional<float> ground_height;
    buildings::BuildingMaterial material;
    buildings::RoofType roof_type = buildings::RoofType::Flat;
    std::uint8_t lod = 1;
};

struct CityModel {
    std::string version;
    std::optional<std::uint32_t> crs_epsg;
    CityTransform transform;
    std::optional<std::array<double, 6>> extent;
    std::vector<BuildingGeom> buildings;  // ascending ids
};

using CityVertices = std::vector<std::array<double, 3>>;

// The root's "transform": numeric scale and translate elements replace the
// defaults one by one. Never fails.
CityTransform parse_transform(const foundation::json::Value& root);

// Appends one surface (an outer ring and its holes, as vertex indices) to
// the building, filled in the plane of its dominant axes. Fails with the
// reader's messages (without the "CityJSON error: " prefix).
Result<void> parse_surface(const foundation::json::Value& surface, const CityVertices& vertices, BuildingGeom& building);

// Fails (invalid argument) with "CityJSON error: " and what was wrong.
Result<CityModel> parse_cityjson(std::span<const std::uint8_t> data);

}  // namespace qv::mesh::cityjson
