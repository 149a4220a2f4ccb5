/*
 * Checks a decoded scene and flattens it into line and arc records, each with a layer, a winding
 * and a stable id. Polygons and grid cells become closed rings of lines, and each stroke segment
 * becomes a closed outline of two lines and two half circles. All of them end in push_line or
 * push_arc, which take an id and then append under the record limit. A layer must be added before
 * shapes that name its index, and finish comes last because it empties the builder. The first
 * error ends the ingest, and the partly filled builder is dropped.
 */
#include "vector/coverage/geometry_ingest.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "foundation/util/debug_text.hpp"

namespace qv::vector::coverage {

namespace {

Unexpected<Error> ingest_error(const std::string& message) { return unexpected(Error::upload(message)); }

Unexpected<Error> unknown_layer(std::uint32_t layer) {
    return ingest_error("vector_coverage_unknown_layer: " + std::to_string(layer));
}

bool all_finite(std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// An integer multiple of a quarter turn as a loop bound, saturated to the
// 32-bit range (NaN: zero).
std::int64_t saturated_i32(double value) {
    // Converting NaN or an out-of-range double to an integer is undefined, so both are dealt with
    // before the cast.
    if (!(value == value)) return 0;
    return static_cast<std::int64_t>(std::clamp(value, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                                static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

}  // namespace

Result<std::uint32_t> CoverageGeometryBuilder::take_id() {
    // The largest u32 is never handed out, so the counter cannot wrap and repeat an id.
    if (next_id_ == std::numeric_limits<std::uint32_t>::max())
        return ingest_error("vector_coverage_primitive_overflow: more than u32::MAX records");
    return next_id_++;
}

Result<std::uint32_t> CoverageGeometryBuilder::add_layer(CoverageGeometryLayer layer) {
    // With at most 2^32 layers the last index is 2^32 - 1, so the cast below loses nothing.
    if (layers_.size() >= (std::uint64_t{1} << 32))
        return ingest_error("vector_coverage_layer_overflow: more than u32::MAX layers");
    layers_.push_back(std::move(layer));
    return static_cast<std::uint32_t>(layers_.size() - 1);
}

// Each line uses one id and at most one record, so the scarcer of the two sets the limit. The
// second subtraction cannot go below zero, since append stops at the record limit.
std::uint64_t CoverageGeometryBuilder::lines_left() const {
    return std::min<std::uint64_t>(std::numeric_limits<std::uint32_t>::max() - next_id_,
                                   kMaxCoverageRecords - primitives_.size());
}

Unexpected<Error> CoverageGeometryBuilder::line_refusal() const {
    // A line takes its id before it is appended, so the id range speaks first.
    if (std::numeric_limits<std::uint32_t>::max() - next_id_ <= kMaxCoverageRecords - primitives_.size())
        return ingest_error("vector_coverage_primitive_overflow: more than u32::MAX records");
    return record_budget_error();
}

Unexpected<Error> CoverageGeometryBuilder::record_budget_error() {
    return unexpected(Error::budget("vector_coverage_primitive_budget: more than " +
                                    std::to_string(kMaxCoverageRecords) + " records cannot be binned within " +
                                    std::to_string(kCoverageRecordBudget) + " bytes"));
}

Result<void> CoverageGeometryBuilder::append(const PrimitiveRecord& record) {
    // The limit is checked before the vector grows, so a refused record allocates nothing.
    // Starting from empty, the requested capacities are 64, 128, 256 and so on.
    if (primitives_.size() >= kMaxCoverageRecords) return record_budget_error();
    // Grown by doubling up to the limit, never past it.
    if (primitives_.size() == primitives_.capacity())
        primitives_.reserve(std::min(kMaxCoverageRecords, std::max<std::size_t>(64, 2 * primitives_.capacity())));
    primitives_.push_back(record);
    return {};
}

Result<void> CoverageGeometryBuilder::push_line(std::uint32_t layer, const CoverageBox& bin, float x0, float y0,
                                                float x1, float y1) {
    // The id is taken before the line is looked at, so a dropped line leaves a gap in the ids and
    // later records keep the numbers they would have had.
    auto id = take_id();
    if (!id.ok()) return unexpected(std::move(id).error());
    // Finite input can still overflow once a stroke offset is added; such a line is skipped
    // without an error, as is one of zero length.
    if (!all_finite({x0, y0, x1, y1})) return {};
    if (x0 == x1 && y0 == y1) return {};
    PrimitiveRecord record;
    record.geometry = {x0, y0, x1, y1};
    record.bounds = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    record.bin_bounds = bin;
    // With y down, a line from (0,0) to (0,10) winds +1 and its reverse -1. A horizontal line is
    // kept with winding 0. The sign is stored as a u32, so -1 becomes 0xffffffff and must be read
    // back as signed.
    const std::int32_t winding = y1 > y0 ? 1 : (y1 < y0 ? -1 : 0);
    record.metadata = {kPrimitiveLine, layer, static_cast<std::uint32_t>(winding), *id};
    return append(record);
}

// Adds the half circle that starts at start_angle and runs through decreasing angles for pi, with
// t from 0 to 1 standing for the angle start - t * pi. It is cut at multiples of a quarter turn,
// so that within one piece x and y each move in one direction and the two end points give its
// bounds.
Result<void> CoverageGeometryBuilder::push_arc(std::uint32_t layer, const CoverageBox& bin, float cx, float cy, float r,
                                               double start_angle) {
    constexpr double pi = std::numbers::pi;
    constexpr double quarter = pi / 2.0;
    // The member's storage is borrowed as scratch space and handed back at the end. That is why
    // the loop below leaves through outcome and break instead of returning early.
    std::vector<double> ts = std::move(arc_parameters_);
    ts.assign({0.0, 1.0});
    const double a = start_angle;
    const double lo = std::min(a, a - pi);
    const double hi = std::max(a, a - pi);
    // One spare multiple on each side absorbs rounding in the division; the test on t discards
    // those outside the arc. For a start of pi/4 the loop runs from -3 to 2 and keeps i = 0 (t =
    // 0.25) and i = -1 (t = 0.75), which makes three pieces. A start of 0 keeps only t = 0.5 and
    // makes two.
    const std::int64_t first = saturated_i32(std::floor(lo / quarter)) - 1;
    const std::int64_t last = saturated_i32(std::ceil(hi / quarter)) + 1;
    for (std::int64_t i = first; i <= last; ++i) {
        const double t = (static_cast<double>(i) * quarter - a) / -pi;
        // The margins keep the f32 rounding of an axis-aligned start angle
        // from splitting off a sliver.
        if (t > 1e-7 && t < 0.9999999) ts.push_back(t);
    }
    // Sorted under the total order of doubles; few entries: insertion order.
    std::stable_sort(ts.begin(), ts.end(), [](double x, double y) { return std::isless(x, y); });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < ts.size(); ++i) {
        if (kept > 0 && std::abs(ts[i] - ts[kept - 1]) <= 1e-12) continue;
        ts[kept++] = ts[i];
    }
    ts.resize(kept);
    Result<void> outcome;
    for (std::size_t k = 0; k + 1 < ts.size() && outcome.ok(); ++k) {
        // The end of one piece and the start of the next come from the same ts entry by the same
        // steps, so they round to the same point and the outline stays closed.
        const double theta_a = a - ts[k] * pi;
        const double theta_b = a - ts[k + 1] * pi;
        const double theta_m = (theta_a + theta_b) * 0.5;
        const double reduced_a = std::fmod(theta_a, 2.0 * pi);
        const double reduced_b = std::fmod(theta_b, 2.0 * pi);
        const auto cos_a = static_cast<float>(std::cos(reduced_a));
        const auto sin_a = static_cast<float>(std::sin(reduced_a));
        const auto cos_b = static_cast<float>(std::cos(reduced_b));
        const auto sin_b = static_cast<float>(std::sin(reduced_b));
        const float xa = cos_a * r + cx;
        const float ya = sin_a * r + cy;
        const float xb = cos_b * r + cx;
        const float yb = sin_b * r + cy;
        auto id = take_id();
        if (!id.ok()) {
            outcome = unexpected(std::move(id).error());
            break;
        }
        // As in push_line, the id is already spent when a piece is skipped; the negated comparison
        // also catches a NaN radius.
        if (!std::isfinite(cx) || !std::isfinite(cy) || !(r > 0.0f) || !std::isfinite(r)) continue;
        const CoverageBox bounds{std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb)};
        if (!all_finite({bounds[0], bounds[1], bounds[2], bounds[3]})) continue;
        PrimitiveRecord record;
        // The fourth value tells the left half of the circle (-1) from the right (1). The middle
        // angle decides, because an end point may lie on the vertical axis, where rounding could
        // give its cosine either sign.
        record.geometry = {cx, cy, r, std::cos(theta_m) < 0.0 ? -1.0f : 1.0f};
        record.bounds = bounds;
        record.bin_bounds = bin;
        // A unit circle at the origin with start angle 0 first goes from y = 0 to y = -1 on the
        // right, winding -1, then back to 0 on the left, winding +1.
        const std::int32_t winding = yb > ya ? 1 : -1;
        record.metadata = {kPrimitiveArc, layer, static_cast<std::uint32_t>(winding), *id};
        outcome = append(record);
    }
    arc_parameters_ = std::move(ts);
    return outcome;
}

namespace {

// The checks of one ring, into `ring` (its vertices without the repeated
// closing one and the near-coincident ones): its twice signed area, or the
// error that refuses it.
Result<double> ring_shape(std::span<const store::VectorPoint> points, std::vector<store::VectorPoint>& ring) {
    const char* too_few = "vector_coverage_invalid_ring: at least three distinct vertices are required";
    if (points.empty()) return ingest_error(too_few);
    ring.assign(points.begin(), points.end());
    // Only an exact copy of the first vertex counts as the closing one, and one copy is removed.
    if (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
    if (ring.size() < 3) return ingest_error(too_few);
    for (const auto& p : ring) {
        if (!all_finite({p[0], p[1]}))
            return ingest_error("vector_coverage_non_finite_geometry: coordinates must be finite");
    }
    // Each vertex is compared with the last one kept, not with its neighbour in the input, so a
    // run of tiny steps cannot slip through. The squared limit 1e-12 is a distance of 1e-6: of x =
    // 0, 4e-7, 8e-7 and 1.2e-6 at equal y, the first and last stay.
    std::size_t kept = 1;
    for (std::size_t i = 1; i < ring.size(); ++i) {
        const float dx = ring[i][0] - ring[kept - 1][0];
        const float dy = ring[i][1] - ring[kept - 1][1];
        const float squared = dx * dx + dy * dy;
        if (static_cast<double>(squared) <= 1e-12) continue;
        ring[kept++] = ring[i];
    }
    ring.resize(kept);
    if (ring.size() < 3) return ingest_error("vector_coverage_degenerate_ring: fewer than three vertices remain");
    // Shoelace sum in doubles. The square (0,0), (2,0), (2,2), (0,2) gives 0 + 4 + 4 + 0 = 8,
    // twice its area, and the reverse order gives -8.
    double twice_area = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& p = ring[i];
        const auto& q = ring[(i + 1) % ring.size()];
        twice_area += static_cast<double>(p[0]) * q[1] - static_cast<double>(q[0]) * p[1];
    }
    // Without a clear sign push_ring could not orient the ring. A figure of eight whose two loops
    // cancel is refused here as well.
    if (std::abs(twice_area) <= 2.220446049250313e-16)
        return ingest_error("vector_coverage_zero_area_ring: ring has zero signed area");
    return twice_area;
}

}  // namespace

// Input may run either way round. Exteriors and holes are turned to opposite windings, so a hole
// cancels its exterior under the nonzero rule as well. A ring with m vertices left after cleaning
// uses m ids, which the grid check in ingest_layer relies on.
Result<void> CoverageGeometryBuilder::push_ring(std::uint32_t layer, std::span<const store::VectorPoint> points,
                                                bool exterior) {
    std::vector<store::VectorPoint> ring;
    auto shape = ring_shape(points, ring);
    if (!shape.ok()) return unexpected(std::move(shape).error());
    // An exterior with sum 8 keeps its order and a hole with sum 8 is reversed; with sum -8 it is
    // the other way round.
    const double twice_area = *shape;
    // With y down, an exterior ending with positive area winds its inside
    // -1, a hole with negative area +1.
    if (exterior != (twice_area > 0.0)) std::reverse(ring.begin(), ring.end());
    // Every edge carries the box of the whole ring as its bin_bounds, next to the bounds of the
    // edge alone.
    CoverageBox bin{ring[0][0], ring[0][1], ring[0][0], ring[0][1]};
    for (const auto& p : ring) {
        bin = {std::min(bin[0], p[0]), std::min(bin[1], p[1]), std::max(bin[2], p[0]), std::max(bin[3], p[1])};
    }
    const std::size_t m = ring.size();
    for (std::size_t i = 1; i < m; ++i)
        QV_TRY(push_line(layer, bin, ring[i - 1][0], ring[i - 1][1], ring[i][0], ring[i][1]));
    // The last vertex is joined to the first, replacing the closing vertex that ring_shape may
    // have removed.
    return push_line(layer, bin, ring[m - 1][0], ring[m - 1][1], ring[0][0], ring[0][1]);
}

Result<void> CoverageGeometryBuilder::push_polygon(std::uint32_t layer, const store::PolygonDef& polygon) {
    if (layer >= layers_.size()) return unknown_layer(layer);
    QV_TRY(push_ring(layer, polygon.exterior, true));
    for (const auto& hole : polygon.holes) QV_TRY(push_ring(layer, hole, false));
    return {};
}

// Each segment becomes a closed capsule of its own, and the overlap of neighbouring capsules forms
// the round joins. This is why nonzero fill is required: under the even-odd rule the overlaps
// would cancel into holes.
Result<void> CoverageGeometryBuilder::push_stroke(std::uint32_t layer, const CoveragePolylineInput& line) {
    if (line.cap != "round" || line.join != "round")
        return ingest_error("vector_coverage_stroke_style: ROZOV currently requires round cap/join, got cap=" +
                            foundation::util::debug_quote(line.cap) + " join=" + foundation::util::debug_quote(line.join));
    if (layer >= layers_.size()) return unknown_layer(layer);
    if (layers_[layer].fill_rule != kFillNonzero)
        return ingest_error("vector_coverage_stroke_fill_rule: analytic strokes require nonzero fill");
    // The negated comparison refuses NaN together with zero and negative widths.
    const float hw = line.width * 0.5f;
    if (!(hw > 0.0f) || !std::isfinite(hw))
        return ingest_error("vector_coverage_invalid_stroke_width: stroke width must be finite and positive");
    if (line.path.size() < 2)
        return ingest_error("vector_coverage_invalid_polyline: at least two vertices are required");
    bool emitted = false;
    for (std::size_t i = 0; i + 1 < line.path.size(); ++i) {
        const auto& p0 = line.path[i];
        const auto& p1 = line.path[i + 1];
        if (!all_finite({p0[0], p0[1], p1[0], p1[1]}))
            return ingest_error("vector_coverage_non_finite_geometry: coordinates must be finite");
        const float dx = p1[0] - p0[0];
        const float dy = p1[1] - p0[1];
        const float len = std::sqrt(dx * dx + dy * dy);
        // A segment this short has no usable direction, and the division by its length below would
        // fail at zero.
        if (static_cast<double>(len) <= 1e-6) continue;
        // The normal is scaled to half the width. For (0,0) to (10,0) with width 4 it is (0,2): a
        // line from (0,2) to (10,2), a half circle round the right end to (10,-2), a line back to
        // (0,-2) and a half circle round the left end to (0,2).
        const float nx = -dy / len * hw;
        const float ny = dx / len * hw;
        // The segment's box is widened by half the width on every side, so it takes in both caps.
        const CoverageBox bin{std::min(p0[0], p1[0]) - hw, std::min(p0[1], p1[1]) - hw, std::max(p0[0], p1[0]) + hw,
                              std::max(p0[1], p1[1]) + hw};
        QV_TRY(push_line(layer, bin, p0[0] + nx, p0[1] + ny, p1[0] + nx, p1[1] + ny));
        QV_TRY(push_arc(layer, bin, p1[0], p1[1], hw, static_cast<double>(std::atan2(ny, nx))));
        QV_TRY(push_line(layer, bin, p1[0] - nx, p1[1] - ny, p0[0] - nx, p0[1] - ny));
        QV_TRY(push_arc(layer, bin, p0[0], p0[1], hw, static_cast<double>(std::atan2(-ny, -nx))));
        emitted = true;
    }
    // Zero-length segments are passed over one by one, but a path made only of them is an error
    // and not an empty stroke.
    if (!emitted) return ingest_error("vector_coverage_degenerate_polyline: all segments have zero length");
    return {};
}

Result<CoverageGeometry> CoverageGeometryBuilder::finish() && {
    if (layers_.empty()) return ingest_error("vector_coverage_no_layers: at least one layer is required");
    const auto by_id = [](const PrimitiveRecord& a, const PrimitiveRecord& b) { return a.stable_id() < b.stable_id(); };
    // Ids are taken just before their records are appended, so the records normally arrive in
    // order and the check saves the sort.
    if (!std::is_sorted(primitives_.begin(), primitives_.end(), by_id))
        std::stable_sort(primitives_.begin(), primitives_.end(), by_id);
    CoverageGeometry geometry;
    geometry.primitives = std::move(primitives_);
    geometry.layers = std::move(layers_);
    geometry.width = width_;
    geometry.height = height_;
    return geometry;
}

namespace {

// The square ring of the grid cell in row j, column k.
std::array<store::VectorPoint, 4> grid_cell(const CoverageGridInput& grid, std::uint32_t j, std::uint32_t k) {
    const float w = grid.cell_size[0];
    const float h = grid.cell_size[1];
    // With origin 10 and width 5, column 2 runs from x = 20 to x = 25.
    const float x0 = static_cast<float>(k) * w + grid.origin[0];
    const float x1 = w + x0;
    const float y0 = static_cast<float>(j) * h + grid.origin[1];
    const float y1 = h + y0;
    // This order has positive area, so push_ring keeps it as an exterior without reversing.
    return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
}

// The layer's settings are checked before it is added. Its polygons, grid and polylines follow in
// that order, which also fixes the order of their ids.
Result<void> ingest_layer(CoverageGeometryBuilder& builder, const CoverageLayerInput& input) {
    if (input.quality == "default")
        return ingest_error("vector_coverage_quality: layer " + foundation::util::debug_quote(input.name) + " is " +
                            foundation::util::debug_quote(input.quality) +
                            "; the analytic entry point is opt-in and will not replace the default pipeline");
    if (input.quality != "analytic")
        return ingest_error("vector_coverage_quality: expected 'default' or 'analytic', got " +
                            foundation::util::debug_quote(input.quality));
    std::uint32_t fill_rule = kFillNonzero;
    if (input.fill_rule == "evenodd") {
        fill_rule = kFillEvenOdd;
    } else if (input.fill_rule != "nonzero") {
        return ingest_error("vector_coverage_fill_rule: expected 'nonzero' or 'evenodd', got " +
                            foundation::util::debug_quote(input.fill_rule));
    }
    for (const float channel : input.color) {
        // Written as a negated range test so that NaN is refused too.
        if (!(channel >= 0.0f && channel <= 1.0f))
            return ingest_error("vector_coverage_invalid_color: RGBA channels must be finite and in [0,1]");
    }
    auto layer = builder.add_layer({input.name, input.color, fill_rule});
    if (!layer.ok()) return unexpected(std::move(layer).error());
    for (const auto& polygon : input.polygons) {
        store::PolygonDef def;
        def.exterior = polygon.exterior;
        def.holes = polygon.holes;
        QV_TRY(builder.push_polygon(*layer, def));
    }
    if (input.polygon_grid) {
        const CoverageGridInput& grid = *input.polygon_grid;
        const float w = grid.cell_size[0];
        const float h = grid.cell_size[1];
        // The column count must not be zero, because the check below divides by it.
        if (grid.columns == 0 || grid.rows == 0 || !(w > 0.0f) || !std::isfinite(w) || !(h > 0.0f) ||
            !std::isfinite(h))
            return ingest_error("vector_coverage_grid: rows, columns, and cell sizes must be positive");
        // The cell count is the caller's number. A cell is three or four
        // lines (a sliver loses a vertex), so when the lines left may not
        // hold the grid its cells' shapes are checked first, emitting
        // nothing: the first one refused, or the one whose lines run out,
        // ends the ingest as the loop below would, after at most a third of
        // the lines left.
        const std::uint64_t cells = std::uint64_t{grid.rows} * grid.columns;
        const std::uint64_t lines_left = builder.lines_left();
        // With 100 lines left, 25 cells fit at four lines each and go straight to the loop; 26
        // might not, so they are counted first.
        if (cells > lines_left / 4) {
            std::vector<store::VectorPoint> scratch;
            std::uint64_t lines = 0;
            // Cells are visited row by row as in the emitting loop, so the same cell is refused
            // first. With 3 columns, c = 7 is row 2, column 1.
            for (std::uint64_t c = 0; c < cells; ++c) {
                const auto ring = grid_cell(grid, static_cast<std::uint32_t>(c / grid.columns),
                                            static_cast<std::uint32_t>(c % grid.columns));
                auto shape = ring_shape(ring, scratch);
                if (!shape.ok()) return unexpected(std::move(shape).error());
                lines += scratch.size();
                if (lines > lines_left) return builder.line_refusal();
            }
        }
        // Declared outside the loops so that its vertex storage is reused from cell to cell.
        store::PolygonDef cell;
        for (std::uint32_t j = 0; j < grid.rows; ++j) {
            for (std::uint32_t k = 0; k < grid.columns; ++k) {
                const auto ring = grid_cell(grid, j, k);
                cell.exterior.assign(ring.begin(), ring.end());
                QV_TRY(builder.push_polygon(*layer, cell));
            }
        }
    }
    for (const auto& line : input.polylines) QV_TRY(builder.push_stroke(*layer, line));
    return {};
}

}  // namespace

Result<CoverageGeometry> ingest_coverage_scene(const CoverageSceneInput& scene) {
    if (scene.width == 0 || scene.height == 0)
        return ingest_error("vector_coverage_invalid_extent: width and height must be non-zero");
    CoverageGeometryBuilder builder(scene.width, scene.height);
    // Layers are added in scene order, so a layer's index in the records is its position in the
    // scene. A scene without layers passes this loop and is refused by finish.
    for (const auto& layer : scene.layers) QV_TRY(ingest_layer(builder, layer));
    return std::move(builder).finish();
}

}  // namespace qv::vector::coverage
