#include "vector/geometry/antimeridian.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "vector/geometry/polygonal_overlay.hpp"

namespace qv::vector::geometry {

namespace {

// Positions this close to a cutting meridian count as lying on it: the
// crossings the clipper computes land there up to rounding.
constexpr double kMeridianTolerance = 1e-9;

// Every coordinate sequence of the geometry (a line, a ring), collection
// members included; parsing bounds collection nesting, so the recursion
// stays shallow.
template <class F>
void for_each_sequence(Geometry& geometry, F&& visit) {
    std::visit(
        [&visit](auto& g) {
            using T = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<T, LineStringGeometry>) {
                visit(g.positions);
            } else if constexpr (std::is_same_v<T, PolygonGeometry>) {
                for (Ring& ring : g.rings) visit(ring);
            } else if constexpr (std::is_same_v<T, MultiLineStringGeometry>) {
                for (Line& line : g.lines) visit(line);
            } else if constexpr (std::is_same_v<T, MultiPolygonGeometry>) {
                for (PolygonRings& polygon : g.polygons)
                    for (Ring& ring : polygon) visit(ring);
            } else if constexpr (std::is_same_v<T, GeometryCollectionGeometry>) {
                for (Geometry& member : g.members) for_each_sequence(member, visit);
            }
        },
        geometry.value());
}

// Every longitude, single positions of points included.
template <class F>
void for_each_lon(Geometry& geometry, F&& change) {
    if (auto* point = std::get_if<PointGeometry>(&geometry.value())) {
        point->position.x = change(point->position.x);
        return;
    }
    if (auto* points = std::get_if<MultiPointGeometry>(&geometry.value())) {
        for (Coord& c : points->positions) c.x = change(c.x);
        return;
    }
    if (auto* collection = std::get_if<GeometryCollectionGeometry>(&geometry.value())) {
        for (Geometry& member : collection->members) for_each_lon(member, change);
        return;
    }
    for_each_sequence(geometry, [&change](std::vector<Coord>& positions) {
        for (Coord& c : positions) c.x = change(c.x);
    });
}

// The continuity rule both unwrappings share: a candidate more than 180
// degrees from the previous longitude moves by 360 towards it, and so does
// everything after it (the running offset).
double continued(double candidate, double previous, double& offset) {
    const double d = candidate - previous;
    if (d > 180.0) {
        offset -= 360.0;
        return candidate - 360.0;
    }
    if (d < -180.0) {
        offset += 360.0;
        return candidate + 360.0;
    }
    return candidate;
}

double mean_lon(std::span<const Coord> positions) {
    double sum = 0.0;
    for (const Coord& c : positions) sum += c.x;
    return sum / static_cast<double>(positions.size());
}

void shift_lons(std::vector<Coord>& positions, double shift) {
    for (Coord& c : positions) c.x += shift;
}

// The ring moved by whole turns so that its mean lies in [-180, 180).
void recentre(Ring& ring) {
    if (ring.empty()) return;
    const double turns = std::floor((mean_lon(ring) + 180.0) / 360.0);
    if (std::isfinite(turns) && turns != 0.0) shift_lons(ring, -turns * 360.0);
}

PolygonRings wrapped_rings(const PolygonRings& rings) {
    PolygonRings out = rings;
    for (Ring& ring : out)
        for (Coord& c : ring) c.x = wrap_longitude(c.x);
    return out;
}

bool crosses_antimeridian(std::span<const Coord> positions) {
    for (std::size_t i = 1; i < positions.size(); ++i) {
        if (std::fabs(wrap_longitude(positions[i].x) - wrap_longitude(positions[i - 1].x)) > 180.0) return true;
    }
    return false;
}

// floor(v) as a 64-bit integer, saturating at its ends.
std::int64_t saturating_floor(double v) {
    const double f = std::floor(v);
    if (!(f > -0x1p63)) return std::numeric_limits<std::int64_t>::min();
    if (f >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(f);
}

// The first meridian 180 + 360k strictly east of `min_lon`.
double cutting_meridian(double min_lon) {
    std::int64_t k = saturating_floor((min_lon - 180.0) / 360.0);
    if (k != std::numeric_limits<std::int64_t>::max()) ++k;
    return 360.0 * static_cast<double>(k) + 180.0;
}

void append_pieces(Geometry piece, std::vector<PolygonRings>& polygons) {
    if (auto* polygon = piece.get_if<PolygonGeometry>()) {
        polygons.push_back(std::move(polygon->rings));
    } else if (auto* multi = std::get_if<MultiPolygonGeometry>(&piece.value())) {
        for (PolygonRings& rings : multi->polygons) polygons.push_back(std::move(rings));
    }
}


// The holes of a polygon in the unwrapped frame of its exterior. A hole
// unwrapped from its own first position may sit a turn away from that
// frame (its first position on the other side of the antimeridian). Whole
// turns put it back: those that bring its longitudes within the
// exterior's [min_lon, max_lon], since a hole lies inside its exterior.
// The turns that bring its mean within 180 degrees of the exterior's mean
// decide only where no shift fits (a hole reaching out of its exterior):
// an exterior wider than half a turn whose positions bunch on one side
// pulls its mean away from its middle, so the mean alone may be a turn off.
std::vector<Ring> holes_in_frame_of(const Ring& exterior, const PolygonRings& rings, double min_lon,
                                    double max_lon) {
    std::vector<Ring> holes;
    const double exterior_mean = mean_lon(exterior);
    for (std::size_t h = 1; h < rings.size(); ++h) {
        Ring hole = unwrap_ring(rings[h]);
        if (hole.empty()) continue;
        double turns = std::round((exterior_mean - mean_lon(hole)) / 360.0);
        double hole_min = std::numeric_limits<double>::infinity();
        double hole_max = -std::numeric_limits<double>::infinity();
        for (const Coord& c : hole) {
            hole_min = std::fmin(hole_min, c.x);
            hole_max = std::fmax(hole_max, c.x);
        }
        // The turns k with [hole_min, hole_max] + 360k inside the exterior's
        // range; the exterior spans less than a turn, so at most one.
        const double fewest = std::ceil((min_lon - hole_min) / 360.0);
        const double most = std::floor((max_lon - hole_max) / 360.0);
        if (std::isfinite(fewest) && std::isfinite(most) && fewest <= most) {
            turns = std::fmin(std::fmax(std::isfinite(turns) ? turns : fewest, fewest), most);
        }
        if (std::isfinite(turns) && turns != 0.0) shift_lons(hole, turns * 360.0);
        holes.push_back(std::move(hole));
    }
    return holes;
}

// How often a ring passes from one side of the meridian to the other, a
// position on it counting on the side being kept.
std::size_t side_changes(std::span<const Coord> ring, MeridianSide keep, double meridian) {
    const auto inside = [keep, meridian](const Coord& c) {
        return keep == MeridianSide::West ? c.x <= meridian + kMeridianTolerance
                                          : c.x >= meridian - kMeridianTolerance;
    };
    std::size_t changes = 0;
    for (std::size_t i = 1; i < ring.size(); ++i) changes += inside(ring[i]) != inside(ring[i - 1]) ? 1 : 0;
    return changes;
}

// Clipping ring by ring is sound only for an exterior that meets the
// meridian twice and holes that keep off it. Otherwise a piece of the
// exterior would join its parts along the meridian, or a piece of a hole
// would lie along the piece's own edge: both are invalid polygons.
bool needs_exact_cut(const Ring& exterior, std::span<const Ring> holes, double meridian) {
    for (const MeridianSide side : {MeridianSide::West, MeridianSide::East}) {
        if (side_changes(exterior, side, meridian) > 2) return true;
        for (const Ring& hole : holes) {
            if (side_changes(hole, side, meridian) > 0) return true;
        }
    }
    return false;
}

// The unwrapped polygon intersected exactly with the half-turns west and
// east of the meridian, each piece recentred: the west pieces first, then
// the east ones. None when the overlay refuses it (the caller falls back to
// clipping ring by ring).
std::optional<Geometry> cut_exactly(const Ring& exterior, std::span<const Ring> holes, double meridian,
                                    double min_lon, double max_lon) {
    PolygonRings rings{exterior};
    rings.insert(rings.end(), holes.begin(), holes.end());
    const Geometry polygon = PolygonGeometry{std::move(rings)};
    double min_lat = exterior.front().y;
    double max_lat = min_lat;
    for (const Coord& c : exterior) {
        min_lat = std::fmin(min_lat, c.y);
        max_lat = std::fmax(max_lat, c.y);
    }
    const auto band = [min_lat, max_lat](double x0, double x1) {
        const double y0 = min_lat - 1.0;
        const double y1 = max_lat + 1.0;
        return Geometry(PolygonGeometry{{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}}});
    };
    MultiPolygonGeometry pieces;
    for (const Geometry& side : {band(min_lon - 1.0, meridian), band(meridian, max_lon + 1.0)}) {
        auto part = exact_overlay(polygon, side, "antimeridian split", overlay::model::BooleanOp::Intersection);
        if (!part.ok()) return std::nullopt;
        append_pieces(std::move(part).value(), pieces.polygons);
    }
    for (PolygonRings& piece : pieces.polygons)
        for (Ring& ring : piece) recentre(ring);
    return Geometry(std::move(pieces));
}

}  // namespace

double wrap_longitude(double lon) noexcept {
    double r = std::fmod(lon + 180.0, 360.0);
    if (r < 0.0) r += 360.0;
    const double wrapped = r - 180.0;
    return wrapped == -180.0 ? 180.0 : wrapped;
}

void wrap_geometry_lons(Geometry& geometry) { for_each_lon(geometry, wrap_longitude); }

// An edge from -180 to +180 (or back) along one parallel is that whole
// parallel, as a polar cap is written: a full turn, not a jump to undo.
bool full_turn_along_parallel(const Coord& previous, const Coord& next) {
    return std::fabs(previous.x) == 180.0 && next.x == -previous.x && next.y == previous.y;
}

void unwrap_geometry(Geometry& geometry) {
    for_each_sequence(geometry, [](std::vector<Coord>& positions) {
        double offset = 0.0;
        for (std::size_t i = 1; i < positions.size(); ++i) {
            if (offset == 0.0 && full_turn_along_parallel(positions[i - 1], positions[i])) continue;
            positions[i].x = continued(positions[i].x + offset, positions[i - 1].x, offset);
        }
    });
}

Ring unwrap_ring(std::span<const Coord> positions) {
    Ring out;
    out.reserve(positions.size());
    double offset = 0.0;
    for (const Coord& c : positions) {
        const double lon = wrap_longitude(c.x);
        out.push_back({out.empty() ? lon : continued(lon + offset, out.back().x, offset), c.y});
    }
    return out;
}

std::optional<Ring> clip_ring(std::span<const Coord> ring, MeridianSide keep, double meridian) {
    if (ring.size() < 4) return std::nullopt;
    const auto inside = [keep, meridian](const Coord& c) {
        return keep == MeridianSide::West ? c.x <= meridian + kMeridianTolerance
                                          : c.x >= meridian - kMeridianTolerance;
    };
    // Only called on an edge with one end inside and one outside, whose
    // longitudes therefore differ.
    const auto crossing = [meridian](const Coord& a, const Coord& b) {
        return Coord{meridian, a.y + (b.y - a.y) * (meridian - a.x) / (b.x - a.x)};
    };
    Ring out;
    // A position on the meridian is also the crossing of the edge that
    // leaves (or reaches) it: kept once, since a repeated position reads as
    // a self-intersection when the piece is the next operation's input.
    const auto emit = [&out](const Coord& c) {
        if (out.empty() || out.back().x != c.x || out.back().y != c.y) out.push_back(c);
    };
    for (std::size_t i = 1; i < ring.size(); ++i) {
        const Coord& previous = ring[i - 1];
        const Coord& current = ring[i];
        if (inside(current)) {
            if (!inside(previous)) emit(crossing(previous, current));
            emit(current);
        } else if (inside(previous)) {
            emit(crossing(previous, current));
        }
    }
    if (out.size() < 3) return std::nullopt;
    if (out.back().x != out.front().x || out.back().y != out.front().y) out.push_back(out.front());
    for (const Coord& c : out) {
        if (!(std::fabs(c.x - meridian) <= kMeridianTolerance)) return out;
    }
    return std::nullopt;
}

Geometry coherent_polygon(const PolygonRings& rings) {
    PolygonGeometry polygon;
    polygon.rings.reserve(rings.size());
    for (const Ring& ring : rings) {
        polygon.rings.push_back(unwrap_ring(ring));
        recentre(polygon.rings.back());
    }
    return polygon;
}

std::vector<Line> split_line(std::span<const Coord> positions) {
    if (positions.size() < 2) {
        Line part(positions.begin(), positions.end());
        for (Coord& c : part) c.x = wrap_longitude(c.x);
        return {std::move(part)};
    }
    std::vector<Line> parts;
    Line current{{wrap_longitude(positions[0].x), positions[0].y}};
    for (std::size_t i = 1; i < positions.size(); ++i) {
        const double u = wrap_longitude(positions[i].x);
        const double v = wrap_longitude(positions[i - 1].x);
        const double d = u - v;
        if (std::fabs(d) > 180.0) {
            // Westward (d > 180) the line leaves through -180, eastward
            // through +180; B unwraps u next to v for the interpolation.
            const double boundary = d > 180.0 ? -180.0 : 180.0;
            const double shift = d > 180.0 ? -360.0 : 360.0;
            const double y0 = positions[i - 1].y;
            const double lat = y0 + (positions[i].y - y0) * (boundary - v) / (u + shift - v);
            current.push_back({boundary, lat});
            parts.push_back(std::move(current));
            current = Line{{-boundary, lat}, {u, positions[i].y}};
        } else {
            current.push_back({u, positions[i].y});
        }
    }
    parts.push_back(std::move(current));

    std::vector<Line> kept;
    for (Line& part : parts) {
        if (part.size() < 2) continue;
        bool all_equal = true;
        for (const Coord& c : part) all_equal = all_equal && c.x == part[0].x && c.y == part[0].y;
        if (!all_equal) kept.push_back(std::move(part));
    }
    if (kept.empty()) {
        Line whole(positions.begin(), positions.end());
        for (Coord& c : whole) c.x = wrap_longitude(c.x);
        kept.push_back(std::move(whole));
    }
    return kept;
}

// Longitudes from exactly -180 to exactly +180 and none beyond: a ring that
// goes all the way round as written (a polar cap), which wrapping would
// fold onto itself at +180.
bool spans_the_turn_as_written(const Ring& ring) {
    bool west = false;
    bool east = false;
    for (const Coord& c : ring) {
        if (!(c.x >= -180.0 && c.x <= 180.0)) return false;
        west = west || c.x == -180.0;
        east = east || c.x == 180.0;
    }
    return west && east;
}

Geometry split_polygon(const PolygonRings& rings) {
    if (rings.empty()) return PolygonGeometry{};
    if (spans_the_turn_as_written(rings.front())) return PolygonGeometry{rings};
    bool crosses = false;
    for (const Ring& ring : rings) crosses = crosses || crosses_antimeridian(ring);
    if (!crosses) return PolygonGeometry{wrapped_rings(rings)};

    const Ring exterior = unwrap_ring(rings.front());
    double min_lon = std::numeric_limits<double>::infinity();
    double max_lon = -std::numeric_limits<double>::infinity();
    for (const Coord& c : exterior) {
        if (std::isnan(c.x)) continue;
        min_lon = std::fmin(min_lon, c.x);
        max_lon = std::fmax(max_lon, c.x);
    }
    // No usable longitude, or a ring that goes all the way round (a polar
    // cap): there is no meridian to cut it at.
    if (!(min_lon <= max_lon) || max_lon - min_lon >= 360.0) return PolygonGeometry{wrapped_rings(rings)};

    const double meridian = cutting_meridian(min_lon);
    if (!(min_lon < meridian && meridian < max_lon)) return coherent_polygon(rings);
    const std::vector<Ring> holes = holes_in_frame_of(exterior, rings, min_lon, max_lon);
    if (needs_exact_cut(exterior, holes, meridian)) {
        if (std::optional<Geometry> pieces = cut_exactly(exterior, holes, meridian, min_lon, max_lon)) return *pieces;
    }

    std::optional<Ring> west = clip_ring(exterior, MeridianSide::West, meridian);
    std::optional<Ring> east = clip_ring(exterior, MeridianSide::East, meridian);
    if (!west || !east) return coherent_polygon(rings);
    recentre(*west);
    recentre(*east);
    PolygonRings west_polygon{std::move(*west)};
    PolygonRings east_polygon{std::move(*east)};
    for (const Ring& hole : holes) {
        if (std::optional<Ring> piece = clip_ring(hole, MeridianSide::West, meridian)) {
            recentre(*piece);
            west_polygon.push_back(std::move(*piece));
        }
        if (std::optional<Ring> piece = clip_ring(hole, MeridianSide::East, meridian)) {
            recentre(*piece);
            east_polygon.push_back(std::move(*piece));
        }
    }
    return MultiPolygonGeometry{{std::move(west_polygon), std::move(east_polygon)}};
}

Geometry split_at_antimeridian(const Geometry& geometry) {
    return std::visit(
        [](const auto& g) -> Geometry {
            using T = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<T, EmptyGeometry>) {
                return EmptyGeometry{};
            } else if constexpr (std::is_same_v<T, PointGeometry> || std::is_same_v<T, MultiPointGeometry>) {
                Geometry wrapped = g;
                wrap_geometry_lons(wrapped);
                return wrapped;
            } else if constexpr (std::is_same_v<T, LineStringGeometry>) {
                std::vector<Line> parts = split_line(g.positions);
                if (parts.size() == 1) return LineStringGeometry{std::move(parts.front())};
                return MultiLineStringGeometry{std::move(parts)};
            } else if constexpr (std::is_same_v<T, MultiLineStringGeometry>) {
                MultiLineStringGeometry out;
                for (const Line& line : g.lines)
                    for (Line& part : split_line(line)) out.lines.push_back(std::move(part));
                return out;
            } else if constexpr (std::is_same_v<T, PolygonGeometry>) {
                return split_polygon(g.rings);
            } else if constexpr (std::is_same_v<T, MultiPolygonGeometry>) {
                MultiPolygonGeometry out;
                for (const PolygonRings& rings : g.polygons) append_pieces(split_polygon(rings), out.polygons);
                return out;
            } else {
                GeometryCollectionGeometry out;
                out.members.reserve(g.members.size());
                for (const Geometry& member : g.members) out.members.push_back(split_at_antimeridian(member));
                return out;
            }
        },
        geometry.value());
}

std::optional<double> first_part_mean_lon(const Geometry& geometry) {
    if (const auto* polygon = geometry.get_if<PolygonGeometry>()) {
        if (!polygon->rings.empty() && !polygon->rings.front().empty()) return mean_lon(polygon->rings.front());
        return std::nullopt;
    }
    if (const auto* multi = geometry.get_if<MultiPolygonGeometry>()) {
        for (const PolygonRings& rings : multi->polygons) {
            if (!rings.empty() && !rings.front().empty()) return mean_lon(rings.front());
        }
    }
    return std::nullopt;
}

void align_parts_to_sheet(Geometry& geometry, double reference) {
    const auto align = [reference](PolygonRings& rings) {
        if (rings.empty() || rings.front().empty()) return;
        const double shift = std::round((reference - mean_lon(rings.front())) / 360.0) * 360.0;
        if (!std::isfinite(shift) || shift == 0.0) return;
        for (Ring& ring : rings) shift_lons(ring, shift);
    };
    if (auto* polygon = std::get_if<PolygonGeometry>(&geometry.value())) {
        align(polygon->rings);
    } else if (auto* multi = std::get_if<MultiPolygonGeometry>(&geometry.value())) {
        for (PolygonRings& rings : multi->polygons) align(rings);
    }
}

}  // namespace qv::vector::geometry
