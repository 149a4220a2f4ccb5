#include "terrain/params/water_optics.hpp"

#include <cmath>
#include <limits>

namespace qv::terrain::params {

namespace {

// Rows of equal length, at least 2 x 2, every element accepted by `valid`.
template <class T, class Valid>
std::optional<WaterGrid<T>> rectangular_grid(const std::vector<std::vector<T>>& rows, Valid valid) {
    if (rows.size() < 2 || rows.front().size() < 2) return std::nullopt;
    const std::size_t columns = rows.front().size();
    if (rows.size() > std::numeric_limits<std::uint32_t>::max() || columns > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    WaterGrid<T> grid;
    grid.rows = static_cast<std::uint32_t>(rows.size());
    grid.columns = static_cast<std::uint32_t>(columns);
    grid.values.reserve(rows.size() * columns);
    for (const auto& row : rows) {
        if (row.size() != columns) return std::nullopt;
        for (const T& value : row) {
            if (!valid(value)) return std::nullopt;
            grid.values.push_back(value);
        }
    }
    return grid;
}

}  // namespace

Result<WaterOpticsModeNative> parse_water_optics_mode(std::string_view text) {
    if (text == "procedural") return WaterOpticsModeNative::Procedural;
    if (text == "physical") return WaterOpticsModeNative::Physical;
    return unexpected(Error::invalid_argument("water optics mode must be physical or procedural"));
}

Result<void> check_water_roughness(float roughness) {
    if (!(roughness >= 0.0f && roughness <= 1.0f))
        return unexpected(Error::invalid_argument("water roughness must be in [0, 1]"));
    return {};
}

Result<void> check_water_color(const foundation::math::Vec3& color) {
    for (const float c : {color.x, color.y, color.z}) {
        if (!(c >= 0.0f && c <= 1.0f)) return unexpected(Error::invalid_argument("water color must be in [0, 1]"));
    }
    return {};
}

Result<WaterGrid<float>> water_height_grid(const std::vector<std::vector<float>>& rows) {
    auto grid = rectangular_grid(rows, [](float v) { return std::isfinite(v); });
    if (!grid) return unexpected(Error::invalid_argument("water height must be a finite rectangular grid"));
    return std::move(*grid);
}

Result<WaterGrid<foundation::math::Vec3>> water_normal_grid(const std::vector<std::vector<foundation::math::Vec3>>& rows) {
    auto grid = rectangular_grid(rows, [](const foundation::math::Vec3& n) {
        return std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]) && n[2] > 0.0f;
    });
    if (!grid)
        return unexpected(Error::invalid_argument(
            "water normals must be a finite rectangular grid with positive Z for a heightfield"));
    return std::move(*grid);
}

Error water_normal_components_error() {
    return Error::invalid_argument("water normals must have three components");
}

}  // namespace qv::terrain::params
