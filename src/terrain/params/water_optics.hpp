// The physical water optics of the terrain: shading mode, roughness, colour
// and optional surface height and normal grids, with their checks. Once
// optics are given they are strict: every value must be present and valid.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "terrain/params/value_checks.hpp"

namespace qv::terrain::params {

enum class WaterOpticsModeNative : std::uint8_t { Procedural, Physical };

// A rectangular grid, row by row.
template <class T>
struct WaterGrid {
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    std::vector<T> values;  // rows x columns

    const T& at(std::uint32_t row, std::uint32_t column) const { return values[std::size_t(row) * columns + column]; }
};

struct WaterOpticsSettingsNative {
    std::optional<WaterGrid<float>> surface_height;
    std::optional<WaterGrid<foundation::math::Vec3>> surface_normals;
    std::optional<foundation::math::Vec3> color;
    float roughness = 0.0f;
    WaterOpticsModeNative mode = WaterOpticsModeNative::Procedural;
};

// Exactly "procedural" or "physical"; else "water optics mode must be
// physical or procedural".
Result<WaterOpticsModeNative> parse_water_optics_mode(std::string_view text);
// Within [0, 1]: "water roughness must be in [0, 1]".
Result<void> check_water_roughness(float roughness);
// Each component within [0, 1]: "water color must be in [0, 1]".
Result<void> check_water_color(const foundation::math::Vec3& color);

// At least 2 x 2, every row as long as the first, every value finite; else
// "water height must be a finite rectangular grid".
Result<WaterGrid<float>> water_height_grid(const std::vector<std::vector<float>>& rows);
// The same shape rules, x and y finite, z finite and strictly positive; else
// "water normals must be a finite rectangular grid with positive Z for a
// heightfield".
Result<WaterGrid<foundation::math::Vec3>> water_normal_grid(const std::vector<std::vector<foundation::math::Vec3>>& rows);
// "water normals must have three components": an array of normals whose last
// axis is not 3.
Error water_normal_components_error();

}  // namespace qv::terrain::params
