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
#include "geo/rasterize/edge_index.hpp"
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

// The polygons' vertices in pixel space, kept for the vertex test; empty
// when the mapping does not exist.
using PixelVertices = std::vector<std::vector<PixelRing>>;

// False when some vertex has no finite pixel position (then no reach can be
// bounded in pixel space).
bool map_vertices(const std::vector<EnginePolygon>& polygons, const std::optional<affine::InverseMapping>& inverse,
                  PixelVertices& vertices) {
    vertices.clear();
    if (!inverse) return false;
    bool finite = true;
    for (const auto& polygon : polygons) {
        auto& polygon_vertices = vertices.emplace_back();
        for (const auto& ring : polygon) {
            auto& ring_vertices = polygon_vertices.emplace_back();
            ring_vertices.reserve(ring.size());
            for (const auto& point : ring) {
                const affine::PixelPoint pixel = inverse->apply(point.x, point.y);
                finite = finite && std::isfinite(pixel.col) && std::isfinite(pixel.row);
                ring_vertices.push_back(pixel);
            }
        }
    }
    return finite;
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

// point_in_polygon over the candidate edges of the cell's row alone: the
// others neither hold the point nor cross its ray, so the counts and the
// boundary test come out the same. `col` is the cell's column, for the
// edges whose tolerance reach ends short of it.
bool candidates_hold(const EnginePolygon& polygon, const std::vector<CandidateEdge>& edges, double col,
                     const WorldPoint& p) noexcept {
    if (!finite_point(p) || polygon.empty() || polygon.front().size() < 2) return false;
    bool exterior_holds = false;
    for (std::size_t i = 0; i < edges.size();) {
        const std::uint32_t r = edges[i].ring;
        const EngineRing& ring = polygon[r];
        bool on = false, in = false;
        for (; i < edges.size() && edges[i].ring == r; ++i) {
            const CandidateEdge& edge = edges[i];
            const EnginePoint from = ring[edge.index], to = ring[edge.index + 1];
            if (edge_crosses_ray(from, to, p.x, p.y)) in = !in;
            if (!on && edge.reaches_column(col)) on = edge_holds_point(from, to, p.x, p.y);
        }
        if (r == 0) {
            if (!on && !in) return false;
            exterior_holds = true;
        } else if (ring.size() >= 2 && (on || in)) {
            return false;
        }
    }
    return exterior_holds;
}

// cell_matches over the candidate edges of the cell's row.
bool candidate_cell_matches(const EnginePolygon& polygon, const std::vector<PixelRing>& pixel_rings,
                            const std::vector<CandidateEdge>& edges, const AffineTransform& transform, double col,
                            double row, bool all_touched) {
    if (edges.empty()) return false;
    if (candidates_hold(polygon, edges, col, transform.apply(col + 0.5, row + 0.5))) return true;
    if (!all_touched) return false;
    const std::array<WorldPoint, 4> corners = {transform.apply(col, row), transform.apply(col + 1.0, row),
                                               transform.apply(col + 1.0, row + 1.0), transform.apply(col, row + 1.0)};
    for (const auto& corner : corners) {
        if (candidates_hold(polygon, edges, col, corner)) return true;
    }
    for (const auto& edge : edges) {
        if (!edge.reaches_column(col)) continue;
        for (const std::uint32_t k : {edge.index, edge.index + 1}) {
            const affine::PixelPoint& v = pixel_rings[edge.ring][k];
            if (v.col >= col && v.col <= col + 1.0 && v.row >= row && v.row <= row + 1.0) return true;
        }
    }
    for (const auto& edge : edges) {
        if (!edge.reaches_column(col)) continue;
        const EngineRing& ring = polygon[edge.ring];
        for (std::size_t k = 0; k < 4; ++k) {
            const WorldPoint& a = corners[k];
            const WorldPoint& b = corners[(k + 1) % 4];
            if (segments_touch(ring[edge.index], ring[edge.index + 1], {a.x, a.y}, {b.x, b.y})) return true;
        }
    }
    return false;
}

// Whole rows at once where the grid gives every test point of a row one
// world y (no rotation term from columns into y): there each edge's crossing
// term is x < ray_crossing_x for all points of the row, and the points' x run
// monotonically with the column (one fused multiply-add of a fixed step), so
// the points an edge's ray term counts for are a prefix or a suffix of the
// row, found by binary search. A cell that no candidate's tolerance reaches
// is then decided by these counts alone, exactly as candidate_cell_matches
// decides it; the other cells go through candidate_cell_matches itself.
class RowScan {
public:
    static bool applies(const AffineTransform& transform) noexcept { return transform.d() == 0.0; }

    // Which cells of `row` the polygon burns, or'ed into `hits` (width cells).
    void scan(const EnginePolygon& polygon, const std::vector<PixelRing>& pixel_rings,
              const std::vector<CandidateEdge>& edges, const AffineTransform& transform, std::uint32_t width,
              std::uint32_t row, bool all_touched, std::vector<std::uint8_t>& hits) {
        if (edges.empty()) return;
        const double r = static_cast<double>(row);
        mark_near_columns(edges, width);
        const bool centres_known = point_insides(polygon, edges, transform, r + 0.5, 0.5, width, centre_);
        const bool corners_known = !all_touched ||
                                   (point_insides(polygon, edges, transform, r, 0.0, width + 1, top_) &&
                                    point_insides(polygon, edges, transform, r + 1.0, 0.0, width + 1, bottom_));
        for (std::uint32_t col = 0; col < width; ++col) {
            if (hits[col]) continue;
            bool hit = false;
            if (near_[col] || !centres_known || !corners_known) {
                hit = candidate_cell_matches(polygon, pixel_rings, edges, transform, static_cast<double>(col), r,
                                             all_touched);
            } else {
                hit = centre_[col] || (all_touched && (top_[col] || top_[col + 1] || bottom_[col] || bottom_[col + 1]));
            }
            if (hit) hits[col] = 1;
        }
    }

private:
    // near_[c] when some candidate's tolerance tests reach column c.
    void mark_near_columns(const std::vector<CandidateEdge>& edges, std::uint32_t width) {
        near_.assign(width + 1, 0);
        const double last = static_cast<double>(width) - 1.0;
        std::vector<std::int32_t>& change = change_;
        change.assign(width + 1, 0);
        for (const auto& edge : edges) {
            const double from = std::max(0.0, std::ceil(edge.first_col));
            const double to = std::min(last, std::floor(edge.last_col));
            if (std::isnan(from) || std::isnan(to)) {
                change[0] += 1;
                change[width] -= 1;
                continue;
            }
            if (!(from <= to)) continue;
            change[static_cast<std::size_t>(from)] += 1;
            change[static_cast<std::size_t>(to) + 1] -= 1;
        }
        std::int32_t open = 0;
        for (std::uint32_t c = 0; c < width; ++c) {
            open += change[c];
            near_[c] = open > 0 ? 1 : 0;
        }
    }

    // inside[j] for the test points (j + offset, row_position), j < count, by
    // the crossing counts alone. False when the row's points are not all
    // finite or do not run monotonically (then the caller tests cells one by
    // one).
    bool point_insides(const EnginePolygon& polygon, const std::vector<CandidateEdge>& edges,
                       const AffineTransform& transform, double row_position, double offset, std::uint32_t count,
                       std::vector<std::uint8_t>& inside) {
        inside.assign(count, 0);
        xs_.resize(count);
        double y = 0;
        for (std::uint32_t j = 0; j < count; ++j) {
            const WorldPoint p = transform.apply(static_cast<double>(j) + offset, row_position);
            if (!finite_point(p) || (j > 0 && p.y != y)) return false;
            y = p.y;
            xs_[j] = p.x;
        }
        const bool increasing = std::is_sorted(xs_.begin(), xs_.end());
        if (!increasing && !std::is_sorted(xs_.rbegin(), xs_.rend())) return false;
        if (polygon.empty() || polygon.front().size() < 2) return true;

        // Each crossing toggles its ring's parity over a run [from, to).
        events_.clear();
        for (const auto& edge : edges) {
            const EngineRing& ring = polygon[edge.ring];
            if (edge.ring > 0 && ring.size() < 2) continue;
            const EnginePoint a = ring[edge.index], b = ring[edge.index + 1];
            if (!edge_straddles(a, b, y)) continue;
            const double crossing = ray_crossing_x(a, b, y);
            std::size_t from = 0, to = 0;
            if (increasing) {
                to = static_cast<std::size_t>(
                    std::partition_point(xs_.begin(), xs_.end(), [crossing](double x) { return x < crossing; }) -
                    xs_.begin());
            } else {
                from = static_cast<std::size_t>(
                    std::partition_point(xs_.begin(), xs_.end(), [crossing](double x) { return !(x < crossing); }) -
                    xs_.begin());
                to = count;
            }
            if (from >= to) continue;
            events_.push_back({from, edge.ring});
            events_.push_back({to, edge.ring});
        }
        std::sort(events_.begin(), events_.end(),
                  [](const ParityEvent& u, const ParityEvent& v) { return u.at < v.at; });
        odd_.assign(polygon.size(), 0);
        std::size_t odd_holes = 0, next = 0;
        for (std::uint32_t j = 0; j < count; ++j) {
            for (; next < events_.size() && events_[next].at == j; ++next) {
                const std::uint32_t ring = events_[next].ring;
                odd_[ring] ^= 1;
                if (ring > 0) odd_[ring] ? ++odd_holes : --odd_holes;
            }
            inside[j] = odd_[0] && odd_holes == 0 ? 1 : 0;
        }
        return true;
    }

    struct ParityEvent {
        std::size_t at;
        std::uint32_t ring;
    };
    std::vector<std::uint8_t> near_, centre_, top_, bottom_, odd_;
    std::vector<std::int32_t> change_;
    std::vector<double> xs_;
    std::vector<ParityEvent> events_;
};

// One feature's burn of the cells its test accepts, in row-major order.
class FeatureBurn {
public:
    FeatureBurn(BurnedGrid& out, std::vector<std::uint8_t>& burned, const RasterizeOptions& options, double value,
                std::uint32_t width)
        : out_(out), burned_(burned), options_(options), value_(value), width_(width) {}

    GisResult<void> burn(std::uint64_t row, std::uint64_t col) {
        const std::size_t k = row * width_ + col;
        const double merged = options_.merge_alg == MergeAlg::Add ? out_.values[k] + value_ : value_;
        QV_TRY(validate_value_for_dtype(options_.dtype, "merged burn value", merged));
        out_.values[k] = merged;
        burned_[k] = 1;
        return {};
    }

private:
    BurnedGrid& out_;
    std::vector<std::uint8_t>& burned_;
    const RasterizeOptions& options_;
    double value_;
    std::uint32_t width_;
};

}  // namespace

GisResult<void> check_burn_grid_size(std::uint32_t width, std::uint32_t height) {
    if (std::uint64_t{width} * height <= kMaxBurnCells) return {};
    return fail(GisError::invalid_argument("invalid_argument: target grid of " + std::to_string(width) + "x" +
                                           std::to_string(height) + " cells is too large to rasterise"));
}

GisResult<BurnedGrid> rasterize_source(const std::vector<json>& features, const TargetGrid& grid,
                                       const RasterizeOptions& options, CellSearch search) {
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
    PixelVertices vertices;
    std::vector<EdgeIndex> indexes;
    std::vector<const std::vector<CandidateEdge>*> row_edges;
    RowScan row_scan;
    std::vector<std::uint8_t> row_hits;

    for (std::size_t i = 0; i < features.size(); ++i) {
        const json& feature = features[i];
        const json* geometry = member(feature, "geometry");
        if (geometry == nullptr) return invalid_geometry("invalid_geometry: Feature requires geometry");
        auto value = burn_value(feature, i, features.size(), options);
        if (!value) return fail(std::move(value).error());
        auto polygons = feature_polygons(*geometry);
        if (!polygons) return fail(std::move(polygons).error());
        FeatureBurn feature_burn(out, burned, options, *value, width);

        const bool mapped = map_vertices(*polygons, inverse, vertices);
        if (search == CellSearch::Exhaustive || !mapped) {
            for (std::uint64_t row = 0; row < height; ++row) {
                for (std::uint64_t col = 0; col < width; ++col) {
                    bool hit = false;
                    for (std::size_t p = 0; p < polygons->size() && !hit; ++p) {
                        hit = cell_matches((*polygons)[p], inverse ? &vertices[p] : nullptr, grid.transform,
                                           static_cast<double>(col), static_cast<double>(row), options.all_touched);
                    }
                    if (hit) QV_TRY(feature_burn.burn(row, col));
                }
            }
            continue;
        }

        indexes.clear();
        row_edges.assign(polygons->size(), nullptr);
        for (std::size_t p = 0; p < polygons->size(); ++p) {
            indexes.emplace_back((*polygons)[p], vertices[p], grid.transform, width, height, options.all_touched);
        }
        for (std::uint32_t row = 0; row < height; ++row) {
            bool any = false;
            for (std::size_t p = 0; p < indexes.size(); ++p) {
                row_edges[p] = &indexes[p].advance_to(row);
                any = any || !row_edges[p]->empty();
            }
            if (!any) continue;
            if (RowScan::applies(grid.transform)) {
                row_hits.assign(width, 0);
                for (std::size_t p = 0; p < indexes.size(); ++p) {
                    row_scan.scan((*polygons)[p], vertices[p], *row_edges[p], grid.transform, width, row,
                                  options.all_touched, row_hits);
                }
                for (std::uint32_t col = 0; col < width; ++col) {
                    if (row_hits[col]) QV_TRY(feature_burn.burn(row, col));
                }
                continue;
            }
            for (std::uint32_t col = 0; col < width; ++col) {
                bool hit = false;
                for (std::size_t p = 0; p < polygons->size() && !hit; ++p) {
                    hit = candidate_cell_matches((*polygons)[p], vertices[p], *row_edges[p], grid.transform,
                                                 static_cast<double>(col), static_cast<double>(row),
                                                 options.all_touched);
                }
                if (hit) QV_TRY(feature_burn.burn(row, col));
            }
        }
    }
    out.burned_pixels = static_cast<std::uint64_t>(std::count(burned.begin(), burned.end(), std::uint8_t{1}));
    return out;
}

}  // namespace qv::gis::rasterize
