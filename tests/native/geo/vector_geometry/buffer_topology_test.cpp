/*
 * Checks buffer_topology in two ways: on small shapes whose offset can be worked out by hand or
 * must be refused, and in a randomised run against GEOS's own buffer of the same geometry. For the
 * run, ThinnedShapes draws a shape, library_offset and engine_offset reduce the two results to an
 * area and a sorted vertex list, and unmatched compares the lists within a tolerance. thinned_away
 * calls guess_rolled and thinned_ring directly, so the run also knows how many shapes had vertices
 * to drop. One seeded generator feeds the run, so the order of draws decides the later shapes.
 */
#include "geo/vector_geometry/buffer_topology.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "geo/vector_geometry/buffer_reach.hpp"
#include "vector/geometry/polygonal_overlay.hpp"
#include "vector/geos/geos_handles.hpp"
#include "vector/overlay/validity/validity.hpp"

namespace qv::geo::vector_geometry {
// Named: the tests of this folder share one translation unit.
namespace buffer_topology_cases {

namespace geometry = vector::geometry;
using geometry::Coord;
using geometry::Geometry;

// Counter-clockwise and closed, the first corner repeated at the end. Holes built with it wind the
// same way as their shell.
geometry::Ring box(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// Shoelace sum over consecutive pairs. It reads the closing edge from the repeated last vertex, so
// an unclosed ring would lose that edge. The absolute value drops the winding, which leaves the
// sign of a hole to the caller; an empty ring gives 0.
double ring_area(const geometry::Ring& ring) {
    double s = 0.0;
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) s += ring[k].x * ring[k + 1].y - ring[k + 1].x * ring[k].y;
    return std::fabs(s) / 2.0;
}

// The regular polygon of 4q sides in the circle of radius r.
double regular_polygon_area(double r, int q) { return 2.0 * q * r * r * std::sin(M_PI / (2.0 * q)); }

TEST(BufferTopology, ASquareWithAHoleKeepsItsHoleShrunkByTheDistance) {
    const Geometry framed = geometry::PolygonGeometry{{box(0, 0, 10, 10), box(4, 4, 6, 6)}};
    const auto grown = buffer_topology(framed, 4, 0.5);
    ASSERT_TRUE(grown.ok()) << grown.error().display();
    const auto* polygon = grown.value().get_if<geometry::PolygonGeometry>();
    ASSERT_NE(polygon, nullptr);
    ASSERT_EQ(polygon->rings.size(), 2u);
    // The square's 100, plus a strip of 10 by 0.5 on its four sides (20), plus four rounded
    // corners that together make one 16-sided polygon of radius 0.5 (about 0.765): about 120.765
    // in all.
    EXPECT_NEAR(ring_area(polygon->rings[0]), 100.0 + 4 * 10 * 0.5 + regular_polygon_area(0.5, 4), 1e-9);
    // The hole's convex corners are inside corners of the result: it shrinks
    // to the square of side 1, no arcs.
    EXPECT_NEAR(ring_area(polygon->rings[1]), 1.0, 1e-12);
}

TEST(BufferTopology, NothingLeftIsAnEmptyMultiPolygon) {
    // The unit square reaches only 0.5 inwards from its sides, so shrinking it by 1 leaves
    // nothing. That is a successful result with no polygons, not an error.
    const auto gone = buffer_topology(geometry::PolygonGeometry{{box(0, 0, 1, 1)}}, 8, -1.0);
    ASSERT_TRUE(gone.ok()) << gone.error().display();
    const auto* polygons = gone.value().get_if<geometry::MultiPolygonGeometry>();
    ASSERT_NE(polygons, nullptr);
    EXPECT_TRUE(polygons->polygons.empty());
}

TEST(BufferTopology, TwoApartComeBackAsAMultiPolygonInTheLibrarysOrder) {
    // The points lie 10 apart and grow by 1, so the two discs cannot merge.
    const Geometry points = geometry::MultiPointGeometry{{{10, 0}, {0, 0}}};
    const auto grown = buffer_topology(points, 2, 1.0);
    ASSERT_TRUE(grown.ok()) << grown.error().display();
    const auto* polygons = grown.value().get_if<geometry::MultiPolygonGeometry>();
    ASSERT_NE(polygons, nullptr);
    ASSERT_EQ(polygons->polygons.size(), 2u);
    for (const auto& rings : polygons->polygons) {
        ASSERT_EQ(rings.size(), 1u);
        // Two segments a quarter make 8 sides; the closing vertex is the ninth. The area is then 4
        // * sin(45°), about 2.828.
        EXPECT_EQ(rings[0].size(), 9u);
        EXPECT_NEAR(ring_area(rings[0]), regular_polygon_area(1.0, 2), 1e-12);
    }
}

TEST(BufferTopology, EmptyPartsAreRefusedBeforeTheLibrarySeesThem) {
    // An empty member spoils the whole input: the collection holds a good point and the
    // MultiPolygon a good box, yet both are refused. The message names the Polygon where a polygon
    // has no rings, and plain geometry otherwise.
    const struct {
        Geometry geometry;
        const char* message;
    } cases[] = {
        {geometry::EmptyGeometry{}, "InvalidGeometry: empty_geometry: geometry is empty"},
        {geometry::GeometryCollectionGeometry{{geometry::PointGeometry{{0, 0}}, geometry::EmptyGeometry{}}},
         "InvalidGeometry: empty_geometry: geometry is empty"},
        {geometry::PolygonGeometry{}, "InvalidGeometry: empty_geometry: Polygon is empty"},
        {geometry::MultiPolygonGeometry{{{box(0, 0, 1, 1)}, {}}}, "InvalidGeometry: empty_geometry: Polygon is empty"},
    };
    for (const auto& c : cases) {
        const auto result = buffer_topology(c.geometry, 8, 1.0);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().display(), c.message);
    }
}

TEST(BufferTopology, WhatTheLibraryRefusesIsAnInvalidGeometryError) {
    // An open ring is no ring to the library.
    const Geometry broken = geometry::PolygonGeometry{{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}};
    // The ring has four corners and does not repeat the first, so it passes the emptiness checks
    // and fails only when the library is asked to build it.
    const auto result = buffer_topology(broken, 8, 1.0);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), gis::GisError::Kind::InvalidGeometry);
    // rfind with position 0 can match only at the start, so this is a prefix test. What follows
    // the prefix is left unchecked.
    EXPECT_EQ(result.error().display().rfind("InvalidGeometry: invalid_geometry: buffer_geometry: ", 0), 0u)
        << result.error().display();
}

// Shapes users grow whole: a lake shore of n vertices (six harmonics and a
// jittered radius, as digitised), stars with deep notches, combs whose slots
// are narrower or wider than the distance, a disc with a cave behind a
// narrow mouth, and two shores close enough for their offsets to meet.
class ThinnedShapes {
public:
    // The methods share this one generator. Adding, removing or reordering a draw changes the
    // shapes of later cases, though the seed stays the same.
    explicit ThinnedShapes(unsigned seed) : random_(seed) {}

    // Walks once round the centre, counter-clockwise, with a radius that varies by angle. With
    // amplitude 0.15 a harmonic is at most 0.05 high, so six of them keep the factor between 0.7
    // and 1.3 before the 1% jitter. The radius stays positive and the angle keeps growing, so the
    // ring cannot cross itself.
    geometry::Ring lake(double cx, double cy, double radius, int n, double amplitude) {
        struct Harmonic {
            int frequency;
            double height, phase;
        };
        // Drawn before the vertices because the whole ring shares them; the cast turns 2 to 10
        // into whole frequencies 2 to 9. A whole number of waves fits the circle, so the shore has
        // no step where it closes.
        std::vector<Harmonic> harmonics;
        for (int h = 0; h < 6; ++h)
            harmonics.push_back({static_cast<int>(uniform(2, 10)), uniform(0, amplitude / 3), uniform(0, 2 * M_PI)});
        geometry::Ring ring;
        for (int k = 0; k < n; ++k) {
            const double a = 2 * M_PI * k / n;
            double s = 1.0;
            for (const Harmonic& h : harmonics) s += h.height * std::sin(h.frequency * a + h.phase);
            s *= radius * (1 + uniform(-0.01, 0.01));
            ring.push_back({cx + s * std::cos(a), cy + s * std::sin(a)});
        }
        // Copies the first vertex instead of computing it again: a second draw of jitter would
        // leave the ring open.
        ring.push_back(ring.front());
        return ring;
    }

    geometry::Ring star(int n, int spikes, double depth) {
        geometry::Ring ring;
        for (int k = 0; k < n; ++k) {
            const double a = 2 * M_PI * k / n;
            // The eighth power keeps the notches narrow. Where the cosine is 1 the radius falls to
            // 10 * (1 - depth), so 2 for a depth of 0.8; where the cosine is 0 the dent is only
            // depth / 256.
            const double r = 10 * (1 - depth * std::pow(0.5 + 0.5 * std::cos(spikes * a), 8)) * (1 + uniform(-0.005, 0.005));
            ring.push_back({r * std::cos(a), r * std::sin(a)});
        }
        ring.push_back(ring.front());
        return ring;
    }

    // A bar with `teeth` slots of `gap` cut down from its top, every side
    // divided into steps of about 0.05 and jittered.
    geometry::Ring comb(int teeth, double width, double depth, double gap) {
        // The corners run counter-clockwise: along the bottom, up the right side, then back along
        // the top from right to left. There is one more prong than slots: 3 teeth of width 0.5 and
        // gap 0.3 make a bar 2.9 long, with slots at 2.4 to 2.1, 1.6 to 1.3 and 0.8 to 0.5.
        std::vector<Coord> corners = {{0, 0}, {teeth * (width + gap) + width, 0}};
        const double top = depth + 1.0;
        corners.push_back({teeth * (width + gap) + width, top});
        // Counts down because the top edge is walked from right to left; counting up would make
        // the outline cross itself.
        for (int k = teeth; k > 0; --k) {
            const double x = k * (width + gap);
            // The two floor corners are drawn apart, so the slot's floor may slant. It stays
            // between 1.0 and 1.2, below the top as long as depth is more than 0.2.
            corners.insert(corners.end(), {{x, top}, {x, 1.0 + uniform(0, 0.2)}, {x - gap, 1.0 + uniform(0, 0.2)},
                                           {x - gap, top}});
        }
        corners.push_back({0, top});
        geometry::Ring ring;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const Coord& a = corners[i];
            const Coord& b = corners[(i + 1) % corners.size()];
            // At least one step, so that an edge shorter than 0.05 still gives its starting
            // corner. An edge gives its start but not its end, which the next edge adds; the
            // modulo leads the last edge back to the first corner.
            const int steps = std::max(1, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 0.05));
            // The jitter moves a side by at most 0.01, so even a slot of 0.05 stays at least 0.03
            // wide.
            for (int j = 0; j < steps; ++j)
                ring.push_back({a.x + (b.x - a.x) * j / steps + uniform(-0.01, 0.01),
                                a.y + (b.y - a.y) * j / steps + uniform(-0.01, 0.01)});
        }
        ring.push_back(ring.front());
        return ring;
    }

    // A disc of radius 10 with a chamber behind a mouth `mouth` radians wide.
    geometry::Ring cave(int n, double mouth) {
        geometry::Ring ring;
        for (int k = 0; k < n; ++k) {
            const double a = 2 * M_PI * k / n;
            // The angle to the negative x axis, where the hollow lies. It is measured to either
            // side, so the bounds below apply on both.
            const double off = std::fabs(a - M_PI);
            // Three bands: radius 3 within `mouth` of the axis, a curved recess up to 0.9, and the
            // full disc beyond. With a mouth of 0.2 the recess runs from about 7.2 beside the slot
            // to about 4.6 at its outer end, where the boundary jumps to 10. A mouth of 0.9 or
            // more would leave no recess.
            const double r = off < mouth ? 3.0 : off < 0.9 ? 6.0 + 1.5 * std::cos(off * 3) : 10.0;
            ring.push_back({r * std::cos(a) + uniform(-0.03, 0.03), r * std::sin(a) + uniform(-0.03, 0.03)});
        }
        ring.push_back(ring.front());
        return ring;
    }

    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
    // Gives 0 to count - 1, ready to use as an index; count must be at least 1.
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

private:
    std::mt19937_64 random_;
};

// The library's own offset of the geometry grown whole, to hold the
// engine's answer to.
struct WholeOffset {
    // Shells count positive and holes negative, in both functions that fill this.
    double area = 0.0;
    std::vector<std::pair<double, double>> vertices;  // every ring's, without the closing one, sorted
};

// Takes polygons and multipolygons; any other type ends up as an empty collection. Ownership moves
// up as the parts are assembled: a ring takes its sequence, a polygon its rings, the collection
// its polygons. Only `input` and `grown` are left to release, and they must go before the context,
// which is why it is declared first.
WholeOffset library_offset(const Geometry& geometry, int quad_segs, double distance) {
    const vector::geos::Context context;
    const auto sequence = [&](const geometry::Ring& ring) {
        // Reads the ring as a plain run of x, y pairs, so Coord must stay exactly two doubles with
        // x first. The two zeros say that there is no Z and no M.
        return GEOSCoordSeq_copyFromBuffer_r(context.get(), reinterpret_cast<const double*>(ring.data()),
                                             static_cast<unsigned>(ring.size()), 0, 0);
    };
    const auto polygon = [&](const geometry::PolygonRings& rings) {
        std::vector<GEOSGeometry*> holes;
        // Ring 0 is the shell, so the holes start at 1; a polygon without any ring must not get
        // here.
        for (std::size_t r = 1; r < rings.size(); ++r)
            holes.push_back(GEOSGeom_createLinearRing_r(context.get(), sequence(rings[r])));
        return GEOSGeom_createPolygon_r(context.get(), GEOSGeom_createLinearRing_r(context.get(), sequence(rings[0])),
                                        holes.data(), static_cast<unsigned>(holes.size()));
    };
    std::vector<GEOSGeometry*> parts;
    if (const auto* one = geometry.get_if<geometry::PolygonGeometry>()) parts.push_back(polygon(one->rings));
    if (const auto* many = geometry.get_if<geometry::MultiPolygonGeometry>())
        for (const auto& rings : many->polygons) parts.push_back(polygon(rings));
    const vector::geos::Geometry input(context, GEOSGeom_createCollection_r(context.get(), GEOS_MULTIPOLYGON,
                                                                              parts.data(),
                                                                              static_cast<unsigned>(parts.size())));
    // Round caps and joins, with the same segments a quarter as the engine is asked for. The 5.0
    // is the mitre limit, which round joins do not use.
    const vector::geos::Geometry grown(context, GEOSBufferWithStyle_r(context.get(), input.get(), distance, quad_segs,
                                                                      GEOSBUF_CAP_ROUND, GEOSBUF_JOIN_ROUND, 5.0));
    WholeOffset out;
    GEOSArea_r(context.get(), grown.get(), &out.area);
    const auto add_ring = [&](const GEOSGeometry* ring) {
        const GEOSCoordSequence* coords = GEOSGeom_getCoordSeq_r(context.get(), ring);
        unsigned size = 0;
        GEOSCoordSeq_getSize_r(context.get(), coords, &size);
        // Leaves out the closing vertex. Otherwise a ring's starting vertex would be listed twice,
        // and the lists would differ wherever the two sides start a ring at different places.
        for (unsigned i = 0; i + 1 < size; ++i) {
            double x = 0, y = 0;
            GEOSCoordSeq_getXY_r(context.get(), coords, i, &x, &y);
            out.vertices.emplace_back(x, y);
        }
    };
    // GEOS counts a single polygon as one geometry and returns it as its own part 0, so this loop
    // serves both result types. The parts and rings are borrowed from `grown` and are not released
    // here.
    for (int g = 0; g < GEOSGetNumGeometries_r(context.get(), grown.get()); ++g) {
        const GEOSGeometry* part = GEOSGetGeometryN_r(context.get(), grown.get(), g);
        add_ring(GEOSGetExteriorRing_r(context.get(), part));
        for (int h = 0; h < GEOSGetNumInteriorRings_r(context.get(), part); ++h)
            add_ring(GEOSGetInteriorRingN_r(context.get(), part, h));
    }
    // Sorting makes the comparison blind to the order of polygons and rings, the winding and the
    // starting vertex. unmatched also relies on it for its binary search.
    std::sort(out.vertices.begin(), out.vertices.end());
    return out;
}

// Brings the engine's result into the same form as library_offset. A result that is neither a
// polygon nor a multipolygon gives zero area and no vertices.
WholeOffset engine_offset(const Geometry& grown) {
    WholeOffset out;
    const auto add = [&](const geometry::PolygonRings& rings) {
        for (std::size_t r = 0; r < rings.size(); ++r) {
            // ring_area has no sign, so the ring's place in the list decides: the first adds, the
            // rest are subtracted, whichever way they wind.
            out.area += (r == 0 ? 1.0 : -1.0) * ring_area(rings[r]);
            for (std::size_t i = 0; i + 1 < rings[r].size(); ++i) out.vertices.emplace_back(rings[r][i].x, rings[r][i].y);
        }
    };
    if (const auto* one = grown.get_if<geometry::PolygonGeometry>()) add(one->rings);
    if (const auto* many = grown.get_if<geometry::MultiPolygonGeometry>())
        for (const auto& rings : many->polygons) add(rings);
    std::sort(out.vertices.begin(), out.vertices.end());
    return out;
}

// How many of the vertices have none of the others within the tolerance:
// the noding's last bits may differ where the copy is noded apart.
std::size_t unmatched(const std::vector<std::pair<double, double>>& vertices,
                      const std::vector<std::pair<double, double>>& others, double tolerance) {
    // Looks in one direction only, and several vertices may match the same partner. The caller
    // therefore compares the list sizes first.
    std::size_t count = 0;
    for (const auto& [x, y] : vertices) {
        // With y at minus infinity the search lands on the first entry whose x is at least x -
        // tolerance, whatever its y. From there the scan needs to go no further than x +
        // tolerance.
        auto k = std::lower_bound(others.begin(), others.end(), std::pair<double, double>{x - tolerance, -INFINITY});
        bool found = false;
        for (; k != others.end() && k->first <= x + tolerance && !found; ++k)
            found = std::hypot(k->first - x, k->second - y) <= tolerance;
        count += !found;

    }
    return count;
}

// Tells how many vertices the thinning drops for these inputs, without growing anything. No reach
// means that nothing is thinned, hence 0.
std::size_t thinned_away(const Geometry& geometry, int quad_segs, double distance) {
    std::vector<geometry::PolygonRings> polygons;
    if (const auto* one = geometry.get_if<geometry::PolygonGeometry>()) polygons.push_back(one->rings);
    if (const auto* many = geometry.get_if<geometry::MultiPolygonGeometry>()) polygons = many->polygons;
    const auto reach = guess_rolled(polygons, distance, quad_segs);
    if (!reach) return 0;
    std::size_t dropped = 0;
    // A ring adds 0 exactly when thinned_ring returns one entry more than it has positions.
    for (const RingReach& ring : reach->rings) dropped += ring.positions.size() + 1 - thinned_ring(ring).size();
    return dropped;
}

TEST(BufferTopology, APolygonGrownFromItsThinnedCopyIsTheLibrarysOffsetVertexForVertex) {
    ThinnedShapes shapes(264);
    int thinned = 0, cases = 0;
    // The seven kinds take turns by c % 7, so the kinds are spread evenly while the sizes and
    // distances are drawn at random.
    for (int c = 0; c < 160; ++c) {
        const int n = std::array{500, 700, 1000, 1500, 2500}[static_cast<std::size_t>(shapes.pick(5))];
        double distance = std::array{0.02, 0.05, 0.1, 0.25, 0.4, 0.8, 1.5}[static_cast<std::size_t>(shapes.pick(7))];
        // The library grows a long ring far beyond its noise slowly; the
        // wide distances are asked of the shorter rings.
        if (n > 1000) distance = std::min(distance, 0.4);
        // 8 is listed twice, so it comes up in about half of the cases.
        const int quad_segs = std::array{8, 8, 2, 16}[static_cast<std::size_t>(shapes.pick(4))];
        Geometry geometry;
        std::string kind;
        bool holed = false;
        switch (c % 7) {
            case 0:
            case 1: {
                geometry::PolygonRings rings{shapes.lake(0, 0, 10, n, 0.15)};
                const int holes = shapes.pick(4);
                for (int h = 0; h < holes; ++h) {
                    // One hole to each equal sector, kept off the sector's edges. Of three holes,
                    // neighbours are at least 48 degrees apart, so their centres lie 3.66 or more
                    // from each other, while two holes of radius at most 1.78 need 3.56: they
                    // cannot touch.
                    const double a = 2 * M_PI * (h + shapes.uniform(0.2, 0.8)) / holes;
                    geometry::Ring hole = shapes.lake(4.5 * std::cos(a), 4.5 * std::sin(a), holes > 1 ? 1.6 : 2.5,
                                                      std::max(12, n / (4 + shapes.pick(8))), 0.05);
                    // lake winds counter-clockwise, so reversing makes the hole wind against its
                    // shell. The flip of all rings below keeps them opposed.
                    std::reverse(hole.begin(), hole.end());
                    rings.push_back(std::move(hole));
                }
                // Every other lake wound the other way round.
                if (c % 7 == 1)
                    for (geometry::Ring& ring : rings) std::reverse(ring.begin(), ring.end());
                kind = "lake";
                holed = rings.size() > 1;
                geometry = geometry::PolygonGeometry{std::move(rings)};
                break;
            }
            case 2:
                kind = "star";
                geometry = geometry::PolygonGeometry{{shapes.star(n, 3 + shapes.pick(38), shapes.uniform(0.1, 0.8))}};
                break;
            case 3:
                kind = "comb";
                geometry = geometry::PolygonGeometry{{shapes.comb(3 + shapes.pick(10), shapes.uniform(0.2, 1.0),
                                                                  shapes.uniform(1, 4), shapes.uniform(0.05, 1.2))}};
                break;
            case 4:
                kind = "cave";
                geometry = geometry::PolygonGeometry{{shapes.cave(n, shapes.uniform(0.05, 0.4))}};
                break;
            case 5:
                kind = "two shores";
                // Both shores have a mean radius of 10, so centres 19 to 21.5 apart give anything
                // from overlapping shores to a gap of about 1.5.
                geometry = geometry::MultiPolygonGeometry{
                    {{shapes.lake(0, 0, 10, n, 0.15)}, {shapes.lake(shapes.uniform(19.0, 21.5), 0, 10, n, 0.15)}}};
                break;
            default:
                kind = "smooth";
                geometry = geometry::PolygonGeometry{{shapes.lake(0, 0, 10, n, 0.15)}};
                break;
        }
        const auto model = geometry::polygonal_to_overlay(geometry, "test");
        ASSERT_TRUE(model.ok());
        // Two shores drawn into each other are no input the offset takes.
        if (!vector::overlay::validity::is_valid_polygonal(model.value().polygons).valid) continue;
        // Counted after the validity check, so the totals at the end speak of shapes that were
        // really compared.
        ++cases;
        const std::string label = kind + " n=" + std::to_string(n) + " distance=" + std::to_string(distance) +
                                  " quad_segs=" + std::to_string(quad_segs) + " case " + std::to_string(c);
        // Asked with the same arguments as the buffer below; a case counts once, however many
        // vertices go.
        thinned += thinned_away(geometry, quad_segs, distance) > 0;
        const auto grown = buffer_topology(geometry, quad_segs, distance);
        ASSERT_TRUE(grown.ok()) << label << ": " << grown.error().display();
        const WholeOffset want = library_offset(geometry, quad_segs, distance);
        const WholeOffset got = engine_offset(grown.value());
        // The tolerance scales with the area: for an area of 300 it is 3e-10.
        EXPECT_NEAR(got.area, want.area, 1e-12 * want.area) << label;
        // Must come before the matching, which would not notice a vertex that the engine lacks.
        ASSERT_EQ(got.vertices.size(), want.vertices.size()) << label;
        // A polygon's holes are shrunk apart from its shell, and noded apart
        // their crossings' last bits may differ more.
        EXPECT_EQ(unmatched(got.vertices, want.vertices, holed ? 1e-8 : 1e-12), 0u) << label;
    }
    // Keeps the run from passing on too few shapes: at most 40 of the 160 may be skipped as
    // invalid.
    EXPECT_GE(cases, 120);
    // The guess thins most of them (those of 500 vertices and more are then
    // grown from the copy); the rest are checked too.
    EXPECT_GE(thinned, cases / 2) << cases;
}

}  // namespace buffer_topology_cases
}  // namespace qv::geo::vector_geometry
