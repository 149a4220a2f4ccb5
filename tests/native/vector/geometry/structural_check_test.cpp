/*
 * Checks the structural validation that follows parsing, where a geometry is either valid or has
 * one reason, the first fault found. A table covers each geometry type through
 * validate_parsed_geometry, and later tests call validate_polygon directly for tiny, distant and
 * very large rings. The last tests cover validate_input_or_error, which turns the first reason in
 * a list into an error result, and require_polygonal_geometry, which looks at the type alone.
 * Expected reasons are compared as whole strings, so a change of wording or of check order shows
 * up here.
 */
#include "vector/geometry/structural_check.hpp"

#include <gtest/gtest.h>

#include "geometry_fixtures.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qv::vector::geometry {
namespace {

using testing_rings::square;

// The right triangle (0, 0), (s, 0), (0, s): area s * s / 2.
Ring triangle_of_area(double area) {
    // Solves s * s / 2 = area for the leg. For an area of 1e-13 this gives a leg of about 4.5e-7.
    const double s = std::sqrt(2.0 * area);
    return {{0, 0}, {s, 0}, {0, s}, {0, 0}};
}

struct ReasonCase {
    const char* name;
    Geometry geometry;
    const char* reason;  // null: valid
};

// Lets GoogleTest print a failing row by its name; the parameter has no other printable form of
// its own.
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class StructuralCheck : public testing::TestWithParam<ReasonCase> {};

TEST_P(StructuralCheck, GivesTheFirstReason) {
    const Validity v = validate_parsed_geometry(GetParam().geometry);
    // A null reason has to be handled apart, as comparing a string with a null pointer is
    // undefined. In the valid branch *v.reason is evaluated only when the expectation fails, which
    // is when a reason exists.
    if (GetParam().reason == nullptr) {
        EXPECT_TRUE(v.valid()) << *v.reason;
    } else {
        ASSERT_FALSE(v.valid());
        EXPECT_EQ(*v.reason, GetParam().reason);
    }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The rows also fix the order of the checks. The bow-tie has a signed area of 0 (its shoelace
// terms are 0, -1, 1 and 0), yet the self-intersection is reported, so crossings are looked for
// before flatness. The ring number in a message counts the shell as 0 and starts again for each
// polygon of a MultiPolygon. Members of a collection are checked in turn and report their own
// reason, without saying which member it was.
const ReasonCase kCases[] = {
    {"empty", EmptyGeometry{}, "empty_geometry: geometry is empty"},
    {"a point with NaN is not examined", PointGeometry{{kNaN, 0}}, nullptr},
    {"line without positions", LineStringGeometry{{}}, "empty_geometry: LineString is empty"},
    {"line of one position", LineStringGeometry{{{0, 0}}},
     "invalid_geometry: LineString requires at least two positions"},
    {"line of two equal positions", LineStringGeometry{{{1, 1}, {1, 1}}}, nullptr},
    {"multipoint without positions", MultiPointGeometry{{}}, "empty_geometry: MultiPoint is empty"},
    {"multipoint of one point", MultiPointGeometry{{{3, 4}}}, nullptr},
    {"multiline without lines", MultiLineStringGeometry{{}}, "empty_geometry: MultiLineString is empty"},
    {"multiline with a one-position member", MultiLineStringGeometry{{{{0, 0}, {1, 0}}, {{2, 2}}}},
     "invalid_geometry: MultiLineString member requires at least two positions"},
    {"multiline with an empty member", MultiLineStringGeometry{{{}}},
     "empty_geometry: MultiLineString member is empty"},
    {"polygon without rings", PolygonGeometry{{}}, "empty_geometry: Polygon is empty"},
    {"unit square", PolygonGeometry{{square(0, 0, 1, 1)}}, nullptr},
    {"open square", PolygonGeometry{{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
     "invalid_geometry: Polygon ring 0 is not closed"},
    {"three positions", PolygonGeometry{{{{0, 0}, {1, 0}, {0, 0}}}},
     "invalid_geometry: Polygon ring 0 requires at least four positions"},
    {"bow-tie", PolygonGeometry{{{{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}}},
     "invalid_geometry: Polygon ring 0 has an obvious self-intersection"},
    // Its only non-adjacent edge pair meets at the closing position.
    {"collinear ring", PolygonGeometry{{{{0, 0}, {1, 0}, {2, 0}, {0, 0}}}},
     "invalid_geometry: Polygon ring 0 has zero area"},
    {"a vertex touching an edge", PolygonGeometry{{{{0, 0}, {4, 0}, {4, 4}, {2, 0}, {0, 4}, {0, 0}}}},
     "invalid_geometry: Polygon ring 0 has an obvious self-intersection"},
    // Size is no fault: area and crossings are decided exactly.
    {"triangle of area 1e-13", PolygonGeometry{{triangle_of_area(1e-13)}}, nullptr},
    {"square of side 1e-7", PolygonGeometry{{square(0, 0, 1e-7, 1e-7)}}, nullptr},
    {"square of side 1e-150", PolygonGeometry{{square(0, 0, 1e-150, 1e-150)}}, nullptr},
    {"a repeated position", PolygonGeometry{{{{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}}, nullptr},
    {"a collinear stretch of a few ULPs",
     PolygonGeometry{{{{0, 0}, {10, 0}, {10 + 0x1p-49, 0}, {10 + 0x1p-49, 10}, {0, 10}, {0, 0}}}}, nullptr},
    {"all positions one point", PolygonGeometry{{{{1, 1}, {1, 1}, {1, 1}, {1, 1}}}},
     "invalid_geometry: Polygon ring 0 has zero area"},
    {"a spike out and back", PolygonGeometry{{{{0, 0}, {4, 0}, {4, 2}, {6, 2}, {4, 2}, {4, 4}, {0, 4}, {0, 0}}}},
     "invalid_geometry: Polygon ring 0 has an obvious self-intersection"},
    {"open hole names ring 1", PolygonGeometry{{square(0, 0, 4, 4), {{1, 1}, {2, 1}, {2, 2}, {1, 2}}}},
     "invalid_geometry: Polygon ring 1 is not closed"},
    // Orientation and how rings lie against each other are the exact check's.
    {"hole outside its shell", PolygonGeometry{{square(0, 0, 1, 1), square(5, 5, 6, 6)}}, nullptr},
    {"multipolygon without polygons", MultiPolygonGeometry{{}}, "empty_geometry: MultiPolygon is empty"},
    {"second polygon open: ring 0, no polygon index",
     MultiPolygonGeometry{{{square(0, 0, 1, 1)}, {{{5, 5}, {6, 5}, {6, 6}, {5, 6}}}}},
     "invalid_geometry: Polygon ring 0 is not closed"},
    {"collection without members", GeometryCollectionGeometry{{}}, "empty_geometry: GeometryCollection is empty"},
    {"collection with an empty member", GeometryCollectionGeometry{{PointGeometry{{0, 0}}, EmptyGeometry{}}},
     "empty_geometry: geometry is empty"},
    {"nested collection", GeometryCollectionGeometry{{GeometryCollectionGeometry{{LineStringGeometry{{{0, 0}}}}}}},
     "invalid_geometry: LineString requires at least two positions"},
};

// This instantiation is registered as Cases/StructuralCheck, while the plain tests below belong to
// the suite StructuralCheck. A filter of StructuralCheck.* therefore leaves the table out.
INSTANTIATE_TEST_SUITE_P(Cases, StructuralCheck, testing::ValuesIn(kCases));

// No tolerance: far from the origin a tiny triangle has its area, and a
// clear crossing still counts.
TEST(StructuralCheck, DecidedExactlyAtEveryScale) {
    const double far = 1e6;
    // The same crossing as in the table, moved to 1e6, where coordinate products reach 1e12 while
    // the shape is only one unit wide.
    const Ring big_bow_tie = {{far, far}, {far + 1, far + 1}, {far + 1, far}, {far, far + 1}, {far, far}};
    EXPECT_EQ(*validate_polygon({big_bow_tie}).reason,
              "invalid_geometry: Polygon ring 0 has an obvious self-intersection");
    EXPECT_TRUE(validate_polygon({square(far, far, far + 1, far + 1)}).valid());
    // A triangle of area 2^-11 at 2^20 (about 4e-16 of the coordinates
    // squared, which a relative tolerance would call nothing) is valid; laid
    // flat it has none.
    const double at = 1048576.0;  // 2^20
    // Doubles near 2^20 are 2^-32 apart, so at + leg and at + 2 * leg are stored without rounding.
    // The rings below thus have exactly the shape they are written with, and flat is truly
    // collinear.
    const double leg = 0.03125;   // 2^-5
    const Ring tiny = {{at, at}, {at + leg, at}, {at, at + leg}, {at, at}};
    EXPECT_TRUE(validate_polygon({tiny}).valid());
    const Ring flat = {{at, at}, {at + leg, at}, {at + 2 * leg, at}, {at, at}};
    EXPECT_EQ(*validate_polygon({flat}).reason, "invalid_geometry: Polygon ring 0 has zero area");
    // The same one unit in the last place off the line at 2^20.
    const Ring sliver = {{at, at}, {at + leg, at}, {at + 2 * leg, std::nextafter(at, 2 * at)}, {at, at}};
    EXPECT_TRUE(validate_polygon({sliver}).valid());
}

// The check grows with n log n, not with the pairs of edges: a jagged ring
// of 10^6 positions (10^12 pairs) is judged at once.
TEST(StructuralCheck, LargeRingIsCheckedQuickly) {
    Ring star;
    const int n = 1000000;
    for (int k = 0; k < n; ++k) {
        const double angle = 2.0 * M_PI * k / n;
        // The radius alternates between even and odd positions, which makes the ring jagged. As n
        // is even, the alternation also holds across the seam between the last position and the
        // first.
        const double r = k % 2 == 0 ? 1000.0 : 999.99;
        star.push_back({r * std::cos(angle), r * std::sin(angle)});
    }
    // The ring is closed with a copy of the first position. Computing it from the angle 2 * pi
    // would leave a tiny nonzero sine, and the ring would be reported as not closed.
    star.push_back(star.front());
    EXPECT_TRUE(validate_polygon({star}).valid());
    // Neither index is an end of the ring, so it stays closed and the crossing is the fault that
    // gets reported. Position 10 lies near angle 0 and position 500000 at pi, hence the length of
    // the new edges.
    std::swap(star[10], star[500000]);  // two long edges across the star
    EXPECT_EQ(*validate_polygon({star}).reason, "invalid_geometry: Polygon ring 0 has an obvious self-intersection");
}

// Without the self-intersection test a crossing ring passes, and every
// other fault is still found, flat rings (repeated points or not) included.
TEST(StructuralCheck, WithoutTheSelfIntersectionTestOnlyCrossingsPass) {
    // This ring passes below although its signed area is 0. Zero area in these messages thus
    // cannot mean a shoelace sum of zero; flat, whose positions all lie on y = x, is what it must
    // catch.
    const Ring bow_tie = {{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}};
    const Ring flat = {{0, 0}, {0, 0}, {1, 1}, {1, 1}, {3, 3}, {0, 0}};
    const Ring open = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    struct Case {
        const char* name;
        PolygonRings rings;
        const char* reason;  // null: passes
    };
    // The crossing ring comes before the faulty one in the third hole case's list, so the check
    // has to go on past ring 1 to find ring 2 flat.
    const Case cases[] = {
        {"crossing shell", {bow_tie}, nullptr},
        {"crossing hole", {square(-2, -2, 3, 3), bow_tie}, nullptr},
        {"flat shell", {flat}, "invalid_geometry: Polygon ring 0 has zero area"},
        {"flat hole after a crossing one", {square(-2, -2, 3, 3), bow_tie, flat},
         "invalid_geometry: Polygon ring 2 has zero area"},
        {"open hole", {square(-2, -2, 3, 3), open}, "invalid_geometry: Polygon ring 1 is not closed"},
    };
    for (const Case& c : cases) {
        const Validity v = validate_polygon(c.rings, RingTests::WithoutSelfIntersection);
        if (c.reason == nullptr) {
            EXPECT_TRUE(v.valid()) << c.name << ": " << v.reason.value_or("");
        } else {
            // value_or puts the word "valid" in place of a missing reason, so a ring that passes
            // by mistake gives a readable mismatch instead of reading an empty optional.
            EXPECT_EQ(v.reason.value_or("valid"), c.reason) << c.name;
        }
    }
    // The same polygon passes with the reduced tests and fails without the second argument, which
    // shows that the option reaches the rings and that the self-intersection test is on by
    // default.
    const std::vector<Geometry> inputs = {PolygonGeometry{{bow_tie}}};
    EXPECT_TRUE(validate_input_or_error(inputs, RingTests::WithoutSelfIntersection).ok());
    EXPECT_FALSE(validate_input_or_error(inputs).ok());
}

TEST(ValidateInputOrError, NoGeometryOrTheFirstInvalidOneFails) {
    // An empty list is an error, not a trivial success, and has the same text as an empty
    // geometry.
    const auto none = validate_input_or_error({});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, "empty_geometry: geometry is empty");
    // The point is valid, the ring is open and the line has no positions. The open ring is
    // reported because it comes first; its index in the list is not part of the message.
    const std::vector<Geometry> inputs = {PointGeometry{{0, 0}}, PolygonGeometry{{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
                                          LineStringGeometry{{}}};
    const auto first = validate_input_or_error(inputs);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().kind, GeometryErrorKind::InvalidGeometry);
    EXPECT_EQ(first.error().message, "invalid_geometry: Polygon ring 0 is not closed");
    EXPECT_TRUE(validate_input_or_error(std::vector<Geometry>{PointGeometry{{0, 0}}}).ok());
}

TEST(RequirePolygonalGeometry, NamesTheOperationAndTheType) {
    EXPECT_TRUE(require_polygonal_geometry(PolygonGeometry{{square(0, 0, 1, 1)}}, "clip_vector").ok());
    // A MultiPolygon without polygons passes, since the type is all that is asked for here. The
    // structural check is what reports it as empty.
    EXPECT_TRUE(require_polygonal_geometry(MultiPolygonGeometry{{}}, "clip_vector").ok());
    const auto line = require_polygonal_geometry(LineStringGeometry{{{0, 0}, {1, 1}}}, "clip_vector");
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error().message,
              "unsupported_geometry_type: clip_vector supports Polygon and MultiPolygon, got LineString");
}

}  // namespace
}  // namespace qv::vector::geometry
