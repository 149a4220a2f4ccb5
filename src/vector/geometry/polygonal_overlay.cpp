#include "vector/geometry/polygonal_overlay.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/util/parallel_chunks.hpp"

#include "vector/overlay/driver/overlay.hpp"

namespace qv::vector::geometry {

namespace {

overlay::model::Ring ring_to_overlay(const Ring& ring) {
    overlay::model::Ring out;
    out.reserve(ring.size());
    for (const Coord& c : ring) out.push_back({c.x, c.y});
    return out;
}

Ring ring_from_overlay(const overlay::model::Ring& ring) {
    Ring out;
    out.reserve(ring.size());
    for (const overlay::model::Point& p : ring) out.push_back({p.x, p.y});
    return out;
}

PolygonRings rings_from_overlay(const overlay::model::Polygon& polygon) {
    PolygonRings rings;
    rings.reserve(polygon.holes.size() + 1);
    rings.push_back(ring_from_overlay(polygon.exterior));
    for (const overlay::model::Ring& hole : polygon.holes) rings.push_back(ring_from_overlay(hole));
    return rings;
}

constexpr std::string_view kUnionOperation = "union_geometries";

}  // namespace

GeometryResult<overlay::model::Polygon> polygon_to_overlay(const PolygonRings& rings) {
    if (rings.empty()) return invalid_geometry("empty_geometry: Polygon is empty");
    overlay::model::Polygon polygon;
    polygon.exterior = ring_to_overlay(rings.front());
    polygon.holes.reserve(rings.size() - 1);
    for (std::size_t i = 1; i < rings.size(); ++i) polygon.holes.push_back(ring_to_overlay(rings[i]));
    return polygon;
}

GeometryResult<overlay::model::MultiPolygon> polygonal_to_overlay(const Geometry& geometry, std::string_view operation) {
    overlay::model::MultiPolygon out;
    if (geometry.get_if<EmptyGeometry>() != nullptr) return out;
    if (const auto* polygon = geometry.get_if<PolygonGeometry>()) {
        // A polygon without rings is the empty set, as Empty is.
        if (polygon->rings.empty()) return out;
        auto converted = polygon_to_overlay(polygon->rings);
        if (!converted.ok()) return unexpected(std::move(converted).error());
        out.polygons.push_back(std::move(converted).value());
        return out;
    }
    if (const auto* multi = geometry.get_if<MultiPolygonGeometry>()) {
        out.polygons.reserve(multi->polygons.size());
        for (const PolygonRings& rings : multi->polygons) {
            if (rings.empty()) continue;
            auto converted = polygon_to_overlay(rings);
            if (!converted.ok()) return unexpected(std::move(converted).error());
            out.polygons.push_back(std::move(converted).value());
        }
        return out;
    }
    return invalid_geometry("unsupported_geometry_type: " + std::string(operation) +
                            " supports Polygon and MultiPolygon, got " + std::string(geometry.type_name()));
}

Geometry polygonal_from_overlay(const overlay::model::MultiPolygon& polygons) {
    if (polygons.polygons.empty()) return EmptyGeometry{};
    if (polygons.polygons.size() == 1) return PolygonGeometry{rings_from_overlay(polygons.polygons.front())};
    MultiPolygonGeometry multi;
    multi.polygons.reserve(polygons.polygons.size());
    for (const overlay::model::Polygon& polygon : polygons.polygons) multi.polygons.push_back(rings_from_overlay(polygon));
    return multi;
}

GeometryResult<Geometry> exact_overlay(const Geometry& a, const Geometry& b, std::string_view operation,
                                       overlay::model::BooleanOp op, bool rings_shaped) {
    auto left = polygonal_to_overlay(a, operation);
    if (!left.ok()) return unexpected(std::move(left).error());
    auto right = polygonal_to_overlay(b, operation);
    if (!right.ok()) return unexpected(std::move(right).error());
    auto result = overlay::driver::overlay(left.value().polygons, right.value().polygons, op,
                                           overlay::driver::KnownValid{false, false, rings_shaped, rings_shaped});
    if (!result.ok())
        return invalid_geometry("invalid_geometry: " + std::string(operation) + ": " + result.error().message);
    return polygonal_from_overlay(result.value().geometry);
}

GeometryResult<Geometry> intersection_polygonal(const Geometry& a, const Geometry& b, std::string_view operation) {
    return exact_overlay(a, b, operation, overlay::model::BooleanOp::Intersection);
}

GeometryResult<Geometry> difference_polygonal(const Geometry& a, const Geometry& b, std::string_view operation) {
    return exact_overlay(a, b, operation, overlay::model::BooleanOp::Difference);
}

GeometryResult<Geometry> symmetric_difference_polygonal(const Geometry& a, const Geometry& b,
                                                        std::string_view operation) {
    return exact_overlay(a, b, operation, overlay::model::BooleanOp::SymmetricDifference);
}

namespace {

struct Bounds {
    double low_x, low_y, high_x, high_y;
};

Bounds bounds_of(const overlay::model::Ring& ring) {
    Bounds b{ring.front().x, ring.front().y, ring.front().x, ring.front().y};
    for (const overlay::model::Point& p : ring) {
        b.low_x = std::min(b.low_x, p.x);
        b.low_y = std::min(b.low_y, p.y);
        b.high_x = std::max(b.high_x, p.x);
        b.high_y = std::max(b.high_y, p.y);
    }
    return b;
}

// Bit i of x to bit 2i: the Morton (Z-order) key of two 32-bit cells.
std::uint64_t spread(std::uint32_t x) {
    std::uint64_t v = x;
    v = (v | (v << 16U)) & 0x0000FFFF0000FFFFULL;
    v = (v | (v << 8U)) & 0x00FF00FF00FF00FFULL;
    v = (v | (v << 4U)) & 0x0F0F0F0F0F0F0F0FULL;
    v = (v | (v << 2U)) & 0x3333333333333333ULL;
    v = (v | (v << 1U)) & 0x5555555555555555ULL;
    return v;
}

// The ring's points from its least point (by x, then y), the way round that
// makes the second point the lesser of the two neighbours: the same list for
// a ring however it is rotated or turned.
std::vector<std::pair<double, double>> ring_order_key(const overlay::model::Ring& ring) {
    const std::size_t m = ring.size() - 1;
    const auto less = [](const overlay::model::Point& a, const overlay::model::Point& b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    };
    std::size_t first = 0;
    for (std::size_t i = 1; i < m; ++i)
        if (less(ring[i], ring[first])) first = i;
    const bool forward = !less(ring[(first + m - 1) % m], ring[(first + 1) % m]);
    std::vector<std::pair<double, double>> out;
    out.reserve(m);
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t i = forward ? (first + k) % m : (first + m - k) % m;
        out.emplace_back(ring[i].x + 0.0, ring[i].y + 0.0);
    }
    return out;
}

std::size_t vertex_count(const overlay::model::MultiPolygon& set) {
    std::size_t count = 0;
    for (const overlay::model::Polygon& polygon : set.polygons) {
        count += polygon.exterior.size();
        for (const overlay::model::Ring& hole : polygon.holes) count += hole.size();
    }
    return count;
}

struct Piece {
    overlay::model::MultiPolygon set;
    std::uint64_t morton = 0;
    Bounds bounds{};
};

// The pieces in an order that depends on their shapes alone: along a
// Z-order curve over their boxes' centres, ties by box and then by points,
// so that any order of the input gives the same cascade and the same bytes.
void spatial_order(std::vector<Piece>& pieces) {
    Bounds all = pieces.front().bounds;
    for (const Piece& p : pieces) {
        all.low_x = std::min(all.low_x, p.bounds.low_x);
        all.low_y = std::min(all.low_y, p.bounds.low_y);
        all.high_x = std::max(all.high_x, p.bounds.high_x);
        all.high_y = std::max(all.high_y, p.bounds.high_y);
    }
    const auto cell = [](double v, double low, double high) {
        const double t = high > low ? (v - low) / (high - low) : 0.0;
        return static_cast<std::uint32_t>(std::clamp(t, 0.0, 1.0) * 4294967295.0);
    };
    for (Piece& p : pieces) {
        const double cx = 0.5 * p.bounds.low_x + 0.5 * p.bounds.high_x;
        const double cy = 0.5 * p.bounds.low_y + 0.5 * p.bounds.high_y;
        p.morton = spread(cell(cx, all.low_x, all.high_x)) | (spread(cell(cy, all.low_y, all.high_y)) << 1U);
    }
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        if (a.morton != b.morton) return a.morton < b.morton;
        const Bounds& p = a.bounds;
        const Bounds& q = b.bounds;
        if (p.low_x != q.low_x) return p.low_x < q.low_x;
        if (p.low_y != q.low_y) return p.low_y < q.low_y;
        if (p.high_x != q.high_x) return p.high_x < q.high_x;
        if (p.high_y != q.high_y) return p.high_y < q.high_y;
        const overlay::model::Polygon& pa = a.set.polygons.front();
        const overlay::model::Polygon& pb = b.set.polygons.front();
        const auto ka = ring_order_key(pa.exterior);
        const auto kb = ring_order_key(pb.exterior);
        if (ka != kb) return ka < kb;
        return pa.holes.size() < pb.holes.size();
    });
}

}  // namespace

GeometryResult<Geometry> union_polygonal(std::span<const Geometry> geometries, bool rings_shaped) {
    if (geometries.empty()) return Geometry(EmptyGeometry{});
    std::vector<Piece> pieces;
    for (const Geometry& g : geometries) {
        auto converted = polygonal_to_overlay(g, kUnionOperation);
        if (!converted.ok()) return unexpected(std::move(converted).error());
        for (overlay::model::Polygon& polygon : converted.value().polygons) {
            Piece piece;
            piece.bounds = bounds_of(polygon.exterior);
            piece.set.polygons.push_back(std::move(polygon));
            pieces.push_back(std::move(piece));
        }
    }
    // One polygon (or none) is its own union.
    if (geometries.size() == 1 && geometries.front().get_if<MultiPolygonGeometry>() == nullptr)
        return geometries.front();
    if (pieces.empty()) return Geometry(EmptyGeometry{});
    if (pieces.size() == 1) return polygonal_from_overlay(pieces.front().set);
    spatial_order(pieces);

    // A piece holding most of the vertices (a coastline among the islands
    // and harbours drawn on it) would go through every level of the
    // cascade; it waits, and meets the union of the others once, at the end.
    std::optional<Piece> held;
    {
        std::size_t total = 0;
        std::size_t largest = 0;
        std::size_t largest_at = 0;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const std::size_t count = vertex_count(pieces[k].set);
            total += count;
            if (count > largest) largest = count, largest_at = k;
        }
        if (pieces.size() > 2 && largest * 2 > total) {
            held = std::move(pieces[largest_at]);
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(largest_at));
        }
    }

    // A balanced cascade: neighbours along the curve pair up, level by
    // level, so each overlay joins sets of about equal size that lie near
    // each other, and each partial result is a checked overlay result. The
    // pairs of a level are independent and run on the process's threads.
    // Partial results were proven valid when they were made, so only the
    // input polygons are checked, once, at the first level they meet.
    std::vector<overlay::model::MultiPolygon> level;
    level.reserve(pieces.size());
    for (Piece& piece : pieces) level.push_back(std::move(piece.set));
    std::vector<char> proven(level.size(), 0);
    while (level.size() > 1) {
        const std::size_t pairs = level.size() / 2;
        std::vector<overlay::model::MultiPolygon> next(pairs + level.size() % 2);
        std::vector<char> next_proven(next.size(), 1);
        std::vector<std::optional<std::string>> failures(pairs);
        const auto unite = [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                auto united = overlay::driver::overlay(level[2 * k].polygons, level[2 * k + 1].polygons,
                                               overlay::model::BooleanOp::Union,
                                               overlay::driver::KnownValid{proven[2 * k] != 0, proven[2 * k + 1] != 0,
                                                                           rings_shaped, rings_shaped});
                if (united.ok()) {
                    next[k] = std::move(united.value().geometry);
                } else {
                    failures[k] = std::move(united.error().message);
                }
            }
        };
        // One pair (the last level, and every two-operand union) runs here,
        // without asking the system for its usable cores first.
        if (pairs == 1) {
            unite(0, 1);
        } else {
            foundation::util::parallel_chunks(pairs, 1, foundation::util::usable_thread_count(), unite);
        }
        for (const std::optional<std::string>& failure : failures) {
            if (failure)
                return invalid_geometry("invalid_geometry: " + std::string(kUnionOperation) + ": " + *failure);
        }
        if (level.size() % 2 == 1) {
            next.back() = std::move(level.back());
            next_proven.back() = proven.back();
        }
        level = std::move(next);
        proven = std::move(next_proven);
    }
    if (held) {
        auto united = overlay::driver::overlay(held->set.polygons, level.front().polygons, overlay::model::BooleanOp::Union,
                                               overlay::driver::KnownValid{false, proven.front() != 0, rings_shaped,
                                                                           rings_shaped});
        if (!united.ok())
            return invalid_geometry("invalid_geometry: " + std::string(kUnionOperation) + ": " + united.error().message);
        return polygonal_from_overlay(united.value().geometry);
    }
    return polygonal_from_overlay(level.front());
}

}  // namespace qv::vector::geometry
