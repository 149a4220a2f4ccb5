#include "geo/rasterize/burn_loop.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/util/debug_text.hpp"
#include "geo/gis/affine.hpp"
#include "geo/rasterize/dtype_values.hpp"
#include "geo/rasterize/engine_polygon.hpp"
#include "geo/rasterize/point_in_polygon.hpp"

namespace qv::gis::rasterize {

namespace {

using nlohmann::json;

const json* member(const json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

Unexpected<GisError> invalid_geometry(std::string message) {
    return fail(GisError::invalid_geometry(std::move(message)));
}

GisResult<double> burn_value(const json& feature, std::size_t index, std::size_t feature_count,
                             const RasterizeOptions& options) {
    if (options.burn_values) {
        const auto& values = *options.burn_values;
        if (values.size() == 1) return values.front();
        if (values.size() != feature_count) {
            const std::string counts =
                std::to_string(values.size()) + " must be 1 or match feature count " + std::to_string(feature_count);
            return fail(GisError::invalid_argument("invalid_argument: burn_values length " + counts));
        }
        return values[index];
    }
    if (!options.attribute) return options.value;
    const std::string& name = *options.attribute;
    const json* properties = member(feature, "properties");
    const json* number = nullptr;
    if (properties != nullptr && properties->is_object()) {
        const auto it = properties->find(name);
        if (it != properties->end()) number = &*it;
    }
    if (number == nullptr || !number->is_number()) {
        return fail(GisError::invalid_argument("invalid_argument: attribute " + util::debug_quote(name) +
                                               " must exist and be numeric"));
    }
    const double value = number->get<double>();
    QV_TRY(validate_value_for_dtype(options.dtype, name, value));
    return value;
}

GisResult<std::vector<EnginePolygon>> feature_polygons(const json& geometry) {
    if (!geometry.is_object()) return invalid_geometry("invalid_geometry: geometry must be an object");
    const json* type = member(geometry, "type");
    if (type == nullptr || !type->is_string()) {
        return invalid_geometry("invalid_geometry: geometry requires a type string");
    }
    const std::string& name = type->get_ref<const std::string&>();
    const json* coordinates = member(geometry, "coordinates");
    std::vector<EnginePolygon> polygons;
    if (name == "Polygon") {
        if (coordinates == nullptr) return invalid_geometry("invalid_geometry: Polygon requires coordinates");
        auto polygon = parse_polygon_coordinates(*coordinates);
        if (!polygon) return fail(std::move(polygon).error());
        polygons.push_back(std::move(*polygon));
        return polygons;
    }
    if (name == "MultiPolygon") {
        if (coordinates == nullptr || !coordinates->is_array()) {
            return invalid_geometry("invalid_geometry: MultiPolygon coordinates must be an array");
        }
        if (coordinates->empty()) return invalid_geometry("empty_geometry: geometry is empty");
        for (const auto& part : *coordinates) {
            auto polygon = parse_polygon_coordinates(part);
            if (!polygon) return fail(std::move(polygon).error());
            polygons.push_back(std::move(*polygon));
        }
        return polygons;
    }
    return invalid_geometry("unsupported_geometry_type: rasterize_vectors supports Polygon and MultiPolygon, got " +
                            name);
}

// A window bound as an index: NaN is 0, negatives 0, huge values the
// largest index, then limited to the grid's extent.
std::uint64_t window_index(double bound, std::uint32_t extent) noexcept {
    std::uint64_t index = 0;
    if (std::isnan(bound) || bound <= 0.0) {
        index = 0;
    } else if (bound >= 9223372036854775808.0) {
        index = std::numeric_limits<std::int64_t>::max();
    } else {
        index = static_cast<std::uint64_t>(bound);
    }
    return std::min<std::uint64_t>(index, extent);
}

struct Window {
    std::uint64_t first_col = 0, end_col = 0, first_row = 0, end_row = 0;
};

// The polygons' vertices in pixel space (NaN-free only when the mapping
// exists), kept for the vertex test.
using PixelVertices = std::vector<std::vector<std::vector<affine::PixelPoint>>>;

Window pixel_window(const std::vector<EnginePolygon>& polygons, const std::optional<affine::InverseMapping>& inverse,
                    PixelVertices& vertices, double pad, std::uint32_t width, std::uint32_t height) {
    const Window whole{0, width, 0, height};
    vertices.clear();
    if (!inverse) return whole;
    double min_col = std::numeric_limits<double>::infinity(), min_row = min_col;
    double max_col = -min_col, max_row = -min_col;
    for (const auto& polygon : polygons) {
        auto& polygon_vertices = vertices.emplace_back();
        for (const auto& ring : polygon) {
            auto& ring_vertices = polygon_vertices.emplace_back();
            ring_vertices.reserve(ring.size());
            for (const auto& point : ring) {
                const affine::PixelPoint pixel = inverse->apply(point.x, point.y);
                ring_vertices.push_back(pixel);
                if (!std::isnan(pixel.col)) {
                    min_col = std::min(min_col, pixel.col);
                    max_col = std::max(max_col, pixel.col);
                }
                if (!std::isnan(pixel.row)) {
                    min_row = std::min(min_row, pixel.row);
                    max_row = std::max(max_row, pixel.row);
                }
            }
        }
    }
    if (!std::isfinite(min_col) || !std::isfinite(max_col) || !std::isfinite(min_row) || !std::isfinite(max_row)) {
        return whole;
    }
    return {window_index(std::floor(min_col - pad), width), window_index(std::ceil(max_col + pad), width),
            window_index(std::floor(min_row - pad), height), window_index(std::ceil(max_row + pad), height)};
}

bool finite_point(const WorldPoint& p) noexcept { return std::isfinite(p.x) && std::isfinite(p.y); }

bool inside(const EnginePolygon& polygon, const WorldPoint& p) noexcept {
    return finite_point(p) && point_in_polygon(polygon, p.x, p.y);
}

// The cell test of one polygon; `pixel_rings` are its vertices in pixel
// space, empty when the transform cannot be inverted.
bool cell_matches(const EnginePolygon& polygon, const std::vector<std::vector<affine::PixelPoint>>* pixel_rings,
                  const AffineTransform& transform, double col, double row, bool all_touched) {
    if (inside(polygon, transform.apply(col + 0.5, row + 0.5))) return true;
    if (!all_touched) return false;
    const std::array<WorldPoint, 4> corners = {transform.apply(col, row), transform.apply(col + 1.0, row),
                                               transform.apply(col + 1.0, row + 1.0), transform.apply(col, row + 1.0)};
    for (const auto& corner : corners) {
        if (inside(polygon, corner)) return true;
    }
    if (pixel_rings != nullptr) {
        for (const auto& ring : *pixel_rings) {
            for (const auto& v : ring) {
                if (v.col >= col && v.col <= col + 1.0 && v.row >= row && v.row <= row + 1.0) return true;
            }
        }
    }
    for (const auto& ring : polygon) {
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
            for (std::size_t k = 0; k < 4; ++k) {
                const WorldPoint& a = corners[k];
                const WorldPoint& b = corners[(k + 1) % 4];
                if (segments_touch(ring[i], ring[i + 1], {a.x, a.y}, {b.x, b.y})) return true;
            }
        }
    }
    return false;
}

}  // namespace

GisResult<void> check_burn_grid_size(std::uint32_t width, std::uint32_t height) {
    if (std::uint64_t{width} * height <= kMaxBurnCells) return {};
    return fail(GisError::invalid_argument("invalid_argument: target grid of " + std::to_string(width) + "x" +
                                           std::to_string(height) + " cells is too large to rasterise"));
}

GisResult<BurnedGrid> rasterize_source(const std::vector<json>& features, const TargetGrid& grid,
                                       const RasterizeOptions& options) {
    const std::uint32_t width = grid.width(), height = grid.height();
    QV_TRY(check_burn_grid_size(width, height));
    const std::size_t cells = std::size_t{width} * height;
    BurnedGrid out;
    std::vector<std::uint8_t> burned;
    try {
        out.values.assign(cells, options.fill);
        burned.assign(cells, 0);
    } catch (const std::bad_alloc&) {
        return fail(GisError::invalid_argument("invalid_argument: target grid of " + std::to_string(width) + "x" +
                                               std::to_string(height) + " cells is too large to rasterise"));
    }

    std::optional<affine::InverseMapping> inverse;
    if (auto mapping = affine::InverseMapping::create(grid.transform)) inverse = *mapping;
    const double pad = options.all_touched ? 1.0 : 0.5;
    PixelVertices vertices;

    for (std::size_t i = 0; i < features.size(); ++i) {
        const json& feature = features[i];
        const json* geometry = member(feature, "geometry");
        if (geometry == nullptr) return invalid_geometry("invalid_geometry: Feature requires geometry");
        auto value = burn_value(feature, i, features.size(), options);
        if (!value) return fail(std::move(value).error());
        auto polygons = feature_polygons(*geometry);
        if (!polygons) return fail(std::move(polygons).error());

        const Window window = pixel_window(*polygons, inverse, vertices, pad, width, height);
        for (std::uint64_t row = window.first_row; row < window.end_row; ++row) {
            for (std::uint64_t col = window.first_col; col < window.end_col; ++col) {
                bool hit = false;
                for (std::size_t p = 0; p < polygons->size() && !hit; ++p) {
                    hit = cell_matches((*polygons)[p], inverse ? &vertices[p] : nullptr, grid.transform,
                                       static_cast<double>(col), static_cast<double>(row), options.all_touched);
                }
                if (!hit) continue;
                const std::size_t k = row * width + col;
                const double merged = options.merge_alg == MergeAlg::Add ? out.values[k] + *value : *value;
                QV_TRY(validate_value_for_dtype(options.dtype, "merged burn value", merged));
                out.values[k] = merged;
                burned[k] = 1;
            }
        }
    }
    out.burned_pixels = static_cast<std::uint64_t>(std::count(burned.begin(), burned.end(), std::uint8_t{1}));
    return out;
}

}  // namespace qv::gis::rasterize
