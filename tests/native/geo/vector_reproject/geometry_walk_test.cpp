/*
 * Tests the reprojection of geometries from the inside out: a single position, nested coordinate
 * arrays, the bbox member and finally whole geometries with their collections. The projected
 * values to compare with come from transform_point, so the tests check the walk, the copying and
 * the errors rather than the projection's arithmetic. reproject_geometry adds its warnings to a
 * list that the caller passes in, and several tests inspect that list afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "geo/crs/point_transform.hpp"
#include "geo/vector_reproject/bbox_member.hpp"
#include "geo/vector_reproject/geometry_reprojection.hpp"
#include "geo/vector_reproject/position_reprojection.hpp"
#include "reproject_test_values.hpp"

namespace qv::geo::vector_reproject {
namespace {

using nlohmann::json;

using reproject_test::codes;
using reproject_test::outcome;
using reproject_test::parsed;

// Positions go in as longitude, then latitude, which is the order GeoJSON uses, and come out as
// metres east and north.
const geo::crs::CrsSpec kLonLat = parsed("EPSG:4326");
const geo::crs::CrsSpec kMercator = parsed("EPSG:3857");

geo::crs::Point2 mercator(double lon, double lat) {
    auto xy = geo::crs::transform_point(kLonLat, kMercator, lon, lat);
    // The ASSERT macros need a function that returns void, so this check cannot stop the helper.
    // It therefore suits only points that have a Mercator image, not the poles.
    EXPECT_TRUE(xy.ok());
    return xy.value();
}

TEST(ReprojectPosition, TransformsXAndYAsFloatsAndCopiesTheRest) {
    const struct {
        const char* position;
        const char* tail;  // elements from index 2 on, expected unchanged
    } cases[] = {
        {"[10, 20]", "[]"},
        {"[10, 20, 5]", "[5]"},
        {"[10, 20, -5]", "[-5]"},
        {"[10.5, -20.25, 120.5]", "[120.5]"},
        {R"([10, 20, 5, "m", null])", R"([5, "m", null])"},
    };
    for (const auto& c : cases) {
        const json position = json::parse(c.position);
        const json tail = json::parse(c.tail);
        const auto moved = reproject_position(position, kLonLat, kMercator);
        ASSERT_TRUE(moved.ok()) << c.position << ": " << moved.error().display();
        const json& out = moved.value();
        const geo::crs::Point2 want = mercator(position[0].get<double>(), position[1].get<double>());
        EXPECT_TRUE(out[0].is_number_float() && out[1].is_number_float()) << out.dump();
        // Exact equality is sound because both sides put the same two doubles through the same
        // transform.
        EXPECT_EQ(out[0].get<double>(), want.x) << c.position;
        EXPECT_EQ(out[1].get<double>(), want.y) << c.position;
        // The two projected numbers plus the untouched tail: [10, 20, 5] must come back with three
        // elements.
        ASSERT_EQ(out.size(), 2 + tail.size()) << out.dump();
        for (std::size_t i = 0; i < tail.size(); ++i) {
            EXPECT_EQ(out[2 + i], tail[i]) << out.dump();
            // The comparison above treats 5 and 5.0 as equal, so the number kind has to be
            // compared on its own.
            EXPECT_EQ(out[2 + i].type(), tail[i].type()) << "element " << 2 + i << " changed its number kind";
        }
    }
    // An integer height stays an integer, not a float of equal value.
    EXPECT_TRUE(reproject_position(json::parse("[10, 20, 5]"), kLonLat, kMercator).value()[2].is_number_integer());
}

TEST(ReprojectPosition, RefusesWhatIsNotAFinitePosition) {
    // JSON text has no notation for NaN or infinity, so the rows that need them build their arrays
    // directly instead of parsing them.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        json position;
        const char* want;
    } cases[] = {
        {json::parse(R"({"x": 1})"), "InvalidGeometry: invalid_geometry: position must be an array"},
        {json(5), "InvalidGeometry: invalid_geometry: position must be an array"},
        {json::parse("[10]"), "InvalidGeometry: invalid_geometry: position requires at least x and y"},
        {json::array(), "InvalidGeometry: invalid_geometry: position requires at least x and y"},
        {json::parse(R"(["a", 1])"), "InvalidGeometry: invalid_geometry: coordinate x must be numeric"},
        {json::parse(R"([1, "b"])"), "InvalidGeometry: invalid_geometry: coordinate y must be numeric"},
        {json::parse("[true, 1]"), "InvalidGeometry: invalid_geometry: coordinate x must be numeric"},
        // x is judged whole (numeric, then finite) before y is looked at.
        {json::array({nan, "b"}), "InvalidGeometry: invalid_geometry: coordinate x must be finite"},
        {json::array({1.0, -inf}), "InvalidGeometry: invalid_geometry: coordinate y must be finite"},
        // The projection's refusal passes unchanged: the pole has no Mercator y.
        {json::array({0.0, 90.0}), nullptr},
    };
    for (const auto& c : cases) {
        const auto moved = reproject_position(c.position, kLonLat, kMercator);
        // A null expectation marks the row whose message belongs to the transform. The text is
        // fetched from transform_point instead of being fixed here, so it may change without
        // breaking this test. The position is repeated by hand, so a second such row would need
        // its own.
        if (c.want == nullptr) {
            const auto direct = geo::crs::transform_point(kLonLat, kMercator, 0.0, 90.0);
            ASSERT_FALSE(direct.ok());
            EXPECT_EQ(outcome(moved), direct.error().display());
        } else {
            EXPECT_EQ(outcome(moved), c.want) << c.position.dump();
        }
    }
}

TEST(ReprojectCoordinates, WalksTheDepthOfTheGeometryType) {
    // A Polygon opens two arrays, the list of rings and a ring, before it expects positions; a
    // MultiPolygon opens three. Given [1, 2], a Polygon finds the number 1 where a ring belongs,
    // which is a nesting error. Given [[[0, 0], [1, 1]]], a MultiPolygon opens all three levels
    // and finds 0 where a position belongs, hence the other message. Type names are matched with
    // their case, and the last row shows that an unknown name is quoted with its special
    // characters escaped.
    const struct {
        const char* type;
        const char* coordinates;
        const char* want;  // "ok" or the error's display text
    } cases[] = {
        {"Point", "[1, 2]", "ok"},
        {"LineString", "[[1, 2], [3, 4]]", "ok"},
        {"MultiPoint", "[[1, 2]]", "ok"},
        {"Polygon", "[[[0, 0], [1, 0], [1, 1], [0, 0]]]", "ok"},
        {"MultiLineString", "[[[0, 0], [1, 1]], [[2, 2], [3, 3]]]", "ok"},
        {"MultiPolygon", "[[[[0, 0], [1, 0], [1, 1], [0, 0]]]]", "ok"},
        {"Polygon", "[[]]", "InvalidGeometry: invalid_geometry: nested coordinate arrays must not be empty"},
        {"Polygon", "[1, 2]", "InvalidGeometry: invalid_geometry: coordinate nesting does not match geometry type"},
        {"MultiPolygon", "[[1, 2]]", "InvalidGeometry: invalid_geometry: coordinate nesting does not match geometry type"},
        // A level short: the walk reaches a number where a position belongs.
        {"MultiPolygon", "[[[0, 0], [1, 1]]]", "InvalidGeometry: invalid_geometry: position must be an array"},
        // A level too many: the pairs sit where x and y belong.
        {"Point", "[[1, 2], [3, 4]]", "InvalidGeometry: invalid_geometry: coordinate x must be numeric"},
        {"polygon", "[[[0, 0]]]", R"(InvalidGeometry: invalid_geometry: unsupported geometry type "polygon")"},
        {"Circle", "[1, 2]", R"(InvalidGeometry: invalid_geometry: unsupported geometry type "Circle")"},
        {"GeometryCollection", "[]",
         R"(InvalidGeometry: invalid_geometry: unsupported geometry type "GeometryCollection")"},
        {"Ci\"r\\cle\n", "[1, 2]",
         R"(InvalidGeometry: invalid_geometry: unsupported geometry type "Ci\"r\\cle\n")"},
    };
    for (const auto& c : cases) {
        const json coordinates = json::parse(c.coordinates);
        const auto moved = reproject_coordinates_for_geometry_type(c.type, coordinates, kLonLat, kMercator);
        EXPECT_EQ(outcome(moved), c.want) << c.type << " " << c.coordinates;
        // A refused row has no value to look into, so the rest of the body is for accepted rows
        // only.
        if (!moved.ok()) continue;
        // Same shape, every position moved.
        const json& out = moved.value();
        json flat_in = coordinates, flat_out = out;
        // Follows the first element on both sides in step, comparing sizes at each level, until it
        // meets an array that starts with a number, which is the first position. For the Polygon
        // row that takes two steps and ends at [0, 0]. Assigning an element to its own parent
        // works because json's assignment takes its argument by value, so the element is copied
        // first.
        while (flat_in.is_array() && !flat_in[0].is_number()) {
            ASSERT_EQ(flat_in.size(), flat_out.size());
            flat_in = flat_in[0];
            flat_out = flat_out[0];
        }
        const geo::crs::Point2 want = mercator(flat_in[0].get<double>(), flat_in[1].get<double>());
        EXPECT_EQ(flat_out[0].get<double>(), want.x) << c.type;
        EXPECT_EQ(flat_out[1].get<double>(), want.y) << c.type;
    }
}

TEST(ReprojectCoordinates, StopsAtTheFirstBadPosition) {
    // The second ring's position fails; no partial result comes back.
    const json rings = json::parse(R"([[[0, 0], [1, 0]], [[2, 2], ["x", 3]]])");
    // A depth of 2 means two arrays around each position, as in a Polygon. The first ring is good,
    // yet the result is only the error.
    EXPECT_EQ(outcome(reproject_position_nested(rings, 2, kLonLat, kMercator)),
              "InvalidGeometry: invalid_geometry: coordinate x must be numeric");
    // Depth 3 needs three arrays around a position, but [[1]] has only two, so the walk meets the
    // number 1 while it still expects an array.
    EXPECT_EQ(outcome(reproject_position_nested(json::parse("[[1]]"), 3, kLonLat, kMercator)),
              "InvalidGeometry: invalid_geometry: coordinate nesting does not match geometry type");
}

// Reads each element as a double, so comparisons through this helper ignore the number kind. An
// element that is not a number makes get throw.
std::vector<double> numbers(const json& array) {
    std::vector<double> out;
    for (const json& v : array) out.push_back(v.get<double>());
    return out;
}

TEST(UpdateBboxMember, RewritesRemovesOrLeavesTheMember) {
    const gis::Bounds box{1.0, 2.0, 3.0, 4.0};
    json with_box = json::parse(R"({"bbox": [0, 0, 0, 9, 9, 9], "id": 7})");
    ASSERT_TRUE(update_bbox_member(with_box, box).ok());
    // Six numbers become four, in the order left, bottom, right, top.
    EXPECT_EQ(numbers(with_box["bbox"]), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
    // Whole values such as 1.0 must still be stored as floats, which the comparison of doubles
    // above cannot show.
    for (const json& v : with_box["bbox"]) EXPECT_TRUE(v.is_number_float());
    EXPECT_EQ(with_box["id"], 7);

    json to_remove = json::parse(R"({"bbox": [0, 0, 1, 1], "id": 7})");
    // No bounds means that nothing was left to measure, so the old box, which belongs to the old
    // coordinates, has to go.
    ASSERT_TRUE(update_bbox_member(to_remove, std::nullopt).ok());
    EXPECT_EQ(to_remove, json::parse(R"({"id": 7})"));

    // Never added where there was none.
    json without = json::parse(R"({"id": 7})");
    // Both calls work on the same object: neither new bounds nor their absence may create the
    // member.
    ASSERT_TRUE(update_bbox_member(without, box).ok());
    ASSERT_TRUE(update_bbox_member(without, std::nullopt).ok());
    EXPECT_EQ(without, json::parse(R"({"id": 7})"));
}

TEST(UpdateBboxMember, ANonFiniteBoundFailsAndKeepsTheOldBox) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The bad value is the first bound in one box and the last in the other, so a check that
    // looked at one end only would miss a case.
    for (const gis::Bounds& bad : {gis::Bounds{inf, 0, 1, 1}, gis::Bounds{0, 0, 1, nan}}) {
        json object = json::parse(R"({"bbox": "old"})");
        EXPECT_EQ(outcome(update_bbox_member(object, bad)),
                  "InvalidGeometry: invalid_geometry: transformed coordinate is not finite");
        // The check has to come before the write: a failed update leaves the object as it was. The
        // old value is a string, which shows that its content is not examined.
        EXPECT_EQ(object["bbox"], "old");
    }
    // Without a member, the bounds are not even looked at.
    json none = json::object();
    EXPECT_TRUE(update_bbox_member(none, gis::Bounds{inf, 0, 1, 1}).ok());
}

struct GeometryOutcome {
    std::string text;  // the new geometry's JSON, or the error's display text
    std::vector<std::string> warning_codes;
};

// Takes the list by value, so the default works and the caller's own list stays untouched; the
// codes returned include those passed in. The geometry is reprojected in a statement of its own,
// because the list must be complete before its codes are read.
GeometryOutcome reproject_text(const char* geometry, std::vector<gis::RasterWarning> warnings = {}) {
    const auto moved = reproject_geometry(json::parse(geometry), kLonLat, kMercator, warnings);
    return {moved.ok() ? moved.value().dump() : moved.error().display(), codes(warnings)};
}

TEST(ReprojectGeometry, RefusesMalformedGeometries) {
    // The rows follow the order of the checks: an object, then a type string, then a supported
    // type, then coordinates. An empty object in place of the geometries array is refused, not
    // taken for an empty collection.
    const struct {
        const char* geometry;
        const char* want;
    } cases[] = {
        {"[1, 2]", "InvalidGeometry: invalid_geometry: geometry must be an object"},
        {R"("Point")", "InvalidGeometry: invalid_geometry: geometry must be an object"},
        {R"({"coordinates": [1, 2]})", "InvalidGeometry: invalid_geometry: geometry requires a type string"},
        {R"({"type": 1, "coordinates": [1, 2]})", "InvalidGeometry: invalid_geometry: geometry requires a type string"},
        {R"({"type": "Polygon"})", "InvalidGeometry: invalid_geometry: geometry requires coordinates"},
        {R"({"type": "GeometryCollection"})",
         "InvalidGeometry: invalid_geometry: GeometryCollection requires a geometries array"},
        {R"({"type": "GeometryCollection", "geometries": {}})",
         "InvalidGeometry: invalid_geometry: GeometryCollection requires a geometries array"},
        // The type is judged before the coordinates are missed.
        {R"({"type": "Circle"})", R"(InvalidGeometry: invalid_geometry: unsupported geometry type "Circle")"},
        {R"({"type": "polygon", "coordinates": [[[0, 0]]]})",
         R"(InvalidGeometry: invalid_geometry: unsupported geometry type "polygon")"},
        {R"({"type": "Polygon", "coordinates": [[]]})",
         "InvalidGeometry: invalid_geometry: nested coordinate arrays must not be empty"},
        // A member's failure is the collection's.
        {R"({"type": "GeometryCollection", "geometries": [{"type": "Point", "coordinates": [1, 2]}, 5]})",
         "InvalidGeometry: invalid_geometry: geometry must be an object"},
    };
    for (const auto& c : cases) EXPECT_EQ(reproject_text(c.geometry).text, c.want) << c.geometry;
}

TEST(ReprojectGeometry, NullAndEmptyGeometriesPassAndAreNotedOnce) {
    // Coordinates that are not an array at all, such as "none", count as empty and are copied as
    // they stand. An empty geometry has no extent, so its bbox is dropped. The last row holds two
    // empty members, a null and a line without points, and still yields one warning.
    const struct {
        const char* geometry;
        const char* want;
    } cases[] = {
        {"null", "null"},
        {R"({"type": "Polygon", "coordinates": []})", R"({"coordinates":[],"type":"Polygon"})"},
        {R"({"type": "Point", "coordinates": "none", "bbox": [0, 0, 1, 1]})", R"({"coordinates":"none","type":"Point"})"},
        {R"({"type": "GeometryCollection", "geometries": [], "bbox": [0, 0, 1, 1]})",
         R"({"geometries":[],"type":"GeometryCollection"})"},
        {R"({"type": "GeometryCollection", "geometries": [null, {"type": "LineString", "coordinates": []}]})",
         R"({"geometries":[null,{"coordinates":[],"type":"LineString"}],"type":"GeometryCollection"})"},
    };
    for (const auto& c : cases) {
        const GeometryOutcome out = reproject_text(c.geometry);
        // The dump lists keys alphabetically, because json stores its objects in a sorted map; the
        // expected texts are written in that order, with "type" last.
        EXPECT_EQ(out.text, c.want) << c.geometry;
        EXPECT_EQ(out.warning_codes, std::vector<std::string>{"empty_geometry"}) << c.geometry;
    }
    // A list that holds one already gets no second.
    std::vector<gis::RasterWarning> warnings{gis::RasterWarning("empty_geometry", "earlier", "geometry")};
    EXPECT_EQ(reproject_text("null", warnings).warning_codes, std::vector<std::string>{"empty_geometry"});
    std::vector<gis::RasterWarning> listed;
    ASSERT_TRUE(reproject_geometry(json(nullptr), kLonLat, kMercator, listed).ok());
    ASSERT_EQ(listed.size(), 1u);
    // Compares the whole warning, where the rows above check only its code.
    EXPECT_EQ(listed[0], gis::RasterWarning("empty_geometry", "vector feature has null or empty geometry", "geometry"));
}

TEST(ReprojectGeometry, RewritesBboxesAndKeepsOtherMembers) {
    const json geometry = json::parse(R"({
        "type": "GeometryCollection", "bbox": [0, 0, 0, 1, 1, 1], "name": {"kept": [1, 2]},
        "geometries": [
            {"type": "Point", "coordinates": [10, 20, 7], "bbox": [1, 1, 1, 1], "crs": "as given"},
            {"type": "LineString", "coordinates": [[-5, -10], [30, 40]]},
            {"type": "GeometryCollection", "geometries": [{"type": "Point", "coordinates": [50, 60]}], "bbox": []},
            null
        ]})");
    std::vector<gis::RasterWarning> warnings;
    const auto moved = reproject_geometry(geometry, kLonLat, kMercator, warnings);
    ASSERT_TRUE(moved.ok()) << moved.error().display();
    const json& out = moved.value();
    // These are the projected ends of each member: p for the point, low and high for the line, and
    // far for the point in the inner collection.
    const geo::crs::Point2 p = mercator(10, 20), low = mercator(-5, -10), high = mercator(30, 40), far = mercator(50, 60);

    EXPECT_EQ(out["name"], geometry["name"]);
    const json& point = out["geometries"][0];
    EXPECT_EQ(point["crs"], "as given");
    // The old box [1, 1, 1, 1] did not match its point and is not transformed; the new one is
    // measured from the moved position.
    EXPECT_EQ(numbers(point["bbox"]), (std::vector<double>{p.x, p.y, p.x, p.y}));
    EXPECT_EQ(point["coordinates"][2], 7);
    // The line came without a box, so it gets none, although its extent still counts towards the
    // outer one.
    EXPECT_FALSE(out["geometries"][1].contains("bbox"));
    // Even an empty bbox array counts as present and is filled with the new extent.
    EXPECT_EQ(numbers(out["geometries"][2]["bbox"]), (std::vector<double>{far.x, far.y, far.x, far.y}));
    EXPECT_TRUE(out["geometries"][3].is_null());
    // The outer box spans every member's new extent, inner collections included.
    EXPECT_EQ(numbers(out["bbox"]), (std::vector<double>{low.x, low.y, far.x, far.y}));
    // The null member is noted as empty although the collection around it has an extent.
    EXPECT_EQ(warnings.size(), 1u);
    // Guards the check of the outer box: since far lies to the right of high, the right edge can
    // only have come from the inner collection, not from the line.
    EXPECT_LT(high.x, far.x);
}

TEST(ReprojectGeometry, DeeplyNestedCollectionsDoNotExhaustTheStack) {
    // Far deeper than any call stack would hold if each level were a call.
    constexpr int kLevels = 200000;
    // The innermost point and the outermost collection are the only levels with a box.
    json geometry = json::parse(R"({"type": "Point", "coordinates": [10, 20], "bbox": [0, 0, 0, 0]})");
    for (int i = 0; i < kLevels; ++i) {
        json outer = json::object();
        outer["type"] = "GeometryCollection";
        outer["geometries"] = json::array();
        // Moving hands over the chain built so far. Copying it at each level would make the work
        // grow with the square of the depth.
        outer["geometries"].push_back(std::move(geometry));
        // Only the last level added gets a box, so the extent of the point has to be carried up
        // through all the collections in between to fill it.
        if (i == kLevels - 1) outer["bbox"] = json::array({0, 0, 0, 0});
        geometry = std::move(outer);
    }
    std::vector<gis::RasterWarning> warnings;
    const auto moved = reproject_geometry(geometry, kLonLat, kMercator, warnings);
    ASSERT_TRUE(moved.ok()) << moved.error().display();
    const geo::crs::Point2 p = mercator(10, 20);
    // The single point is all there is to measure, so the outermost box shrinks to it, with left
    // equal to right and bottom equal to top.
    EXPECT_EQ(numbers(moved.value()["bbox"]), (std::vector<double>{p.x, p.y, p.x, p.y}));
    // A collection that holds only another collection is not empty as long as a position lies
    // further in.
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace qv::geo::vector_reproject
