// Physically based materials for buildings that come without textures: a
// table of named presets, chosen by name or from a building's tags
// (explicit material tags first, then the facade colour, then the type).
#pragma once

#include <array>
#include <string_view>

#include "mesh/buildings/tag_map.hpp"

namespace qv::mesh::buildings {

struct BuildingMaterial {
    std::array<float, 3> albedo{0.7f, 0.7f, 0.7f};
    float roughness = 0.6f;
    float metallic = 0.0f;
    float ior = 1.5f;
    float emissive = 0.0f;
};

// The preset named (trimmed, lower-cased), or the default record.
BuildingMaterial material_from_name(std::string_view name);

// "building:material", "building:facade:material" or "material" (the first
// present decides, an unknown name giving the default); else a facade colour
// ("building:colour", or "building:color" only without it) by name or as
// #rgb / #rrggbb, the hexadecimal forms linearised from sRGB; else the
// building type's preset; else the default.
BuildingMaterial material_from_tags(const TagMap& tags);

}  // namespace qv::mesh::buildings
