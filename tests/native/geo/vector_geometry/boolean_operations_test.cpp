/*
 * Tests polygon union and intersection on GeoJSON values. normalize_union_input turns an array or
 * FeatureCollection into a list of geometries with a count, a type name and the shared CRS; the
 * two operations then work on such values and return a geometry, nothing, or an error. Results are
 * judged mostly by area through area_of, because the start and direction of an output ring are not
 * fixed here. The last argument of both operations turns on the handling of longitudes across the
 * antimeridian.
 */
#include "geo/vector_geometry/boolean_operations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

namespace qv::geo::vector_geometry {
// Named: the tests of this folder share one translation unit.
namespace boolean_operations_cases {

using nlohmann::json;

// The nested braces make an object where each entry is a pair led by a string, and arrays
// elsewhere. The corners run counter-clockwise, and the first is repeated to close the ring.
json box(double x0, double y0, double x1, double y1) {
    return {{"type", "Polygon"}, {"coordinates", {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}}}};
}

// The CRS sits in the feature's own info, as an authority with its code as text; a bare box
// carries none.
json feature(json geometry, const char* epsg) {
    return {{"type", "Feature"},
            {"geometry", std::move(geometry)},
            {"properties", json::object()},
            {"info", {{"crs_authority", {{"name", "EPSG"}, {"code", epsg}}}}}};
}

// The area of a Polygon or MultiPolygon value: exteriors less holes.
double area_of(const json& geometry) {
    // The shoelace sum, which relies on the closing position to supply the last edge. For box(0,
    // 0, 2, 2) the four terms are 0, 4, 4 and 0, so the area is 8 / 2 = 4.
    const auto ring_area = [](const json& ring) {
        double s = 0.0;
        // Written as k + 1 < size() because size() - 1 would wrap round for an empty ring.
        for (std::size_t k = 0; k + 1 < ring.size(); ++k)
            s += ring[k][0].get<double>() * ring[k + 1][1].get<double>() -
                 ring[k + 1][0].get<double>() * ring[k][1].get<double>();
        // The sign depends on the ring's direction, so it is dropped; holes are subtracted by
        // their place in the list instead.
        return std::fabs(s) / 2.0;
    };
    const auto polygon_area = [&](const json& rings) {
        double a = 0.0;
        for (std::size_t r = 0; r < rings.size(); ++r) a += r == 0 ? ring_area(rings[r]) : -ring_area(rings[r]);
        return a;
    };
    // Anything that is not a Polygon is read as a MultiPolygon, with one more level of nesting.
    if (geometry["type"] == "Polygon") return polygon_area(geometry["coordinates"]);
    double a = 0.0;
    for (const json& polygon : geometry["coordinates"]) a += polygon_area(polygon);
    return a;
}

TEST(NormalizeUnionInput, ArraysAndFeatureCollections) {
    // A bare geometry and a Feature may be mixed. The type is that of the geometry inside the
    // Feature, so both count as Polygon, and the one CRS found stands for the whole input.
    const auto array = normalize_union_input(json::array({box(0, 0, 1, 1), feature(box(2, 0, 3, 1), "3857")}));
    ASSERT_TRUE(array.ok()) << array.error().display();
    EXPECT_EQ(array.value().geometries.size(), 2u);
    EXPECT_EQ(array.value().input_count, 2u);
    EXPECT_EQ(array.value().input_geometry_type, "Polygon");
    ASSERT_TRUE(array.value().crs_metadata.has_value());
    EXPECT_EQ((*array.value().crs_metadata)["authority"]["code"], "3857");

    const json null_feature = {{"type", "Feature"}, {"geometry", nullptr}};
    const json collection = {{"type", "FeatureCollection"},
                             {"features", {feature(box(0, 0, 1, 1), "3857"), null_feature}}};
    const auto features = normalize_union_input(collection);
    ASSERT_TRUE(features.ok()) << features.error().display();
    // The feature with a null geometry is counted and not refused, and it turns the type from
    // Polygon to Mixed.
    EXPECT_EQ(features.value().input_count, 2u);
    EXPECT_EQ(features.value().input_geometry_type, "Mixed");

    // An empty array is valid input with its own type name, not an error.
    const auto none = normalize_union_input(json::array());
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.value().input_count, 0u);
    EXPECT_EQ(none.value().input_geometry_type, "Empty");
}

TEST(NormalizeUnionInput, Refusals) {
    // An object needs the FeatureCollection type to be accepted; a features member alone is not
    // enough. In the last row the box without a CRS stands between two features that disagree, and
    // the conflict is still found.
    const struct {
        json input;
        const char* display;
    } cases[] = {
        {box(0, 0, 1, 1), "InvalidArgument: invalid_argument: union_geometries requires a sequence of geometries"},
        {json{{"features", json::array()}},
         "InvalidArgument: invalid_argument: union_geometries requires a sequence of geometries"},
        {json("x"), "InvalidArgument: invalid_argument: union_geometries requires a sequence of geometries"},
        {json{{"type", "FeatureCollection"}, {"features", json::object()}},
         "InvalidArgument: invalid_argument: FeatureCollection requires a features array"},
        {json{{"type", "FeatureCollection"}},
         "InvalidArgument: invalid_argument: FeatureCollection requires a features array"},
        {json::array({json{{"type", "FeatureCollection"}, {"features", json::array()}}}),
         "InvalidGeometry: unsupported_geometry_type: FeatureCollection is not supported for this operation"},
        {json::array({feature(box(0, 0, 1, 1), "3857"), box(1, 1, 2, 2), feature(box(0, 0, 1, 1), "4326")}),
         "CrsMismatch: crs_mismatch: union_geometries CRS EPSG:3857 conflicts with EPSG:4326"},
    };
    for (const auto& c : cases) {
        const auto input = normalize_union_input(c.input);
        ASSERT_FALSE(input.ok()) << c.display;
        EXPECT_EQ(input.error().display(), c.display);
    }
}

TEST(UnionPolygonalGeometryValues, TheUnionOfTheFirstGeometriesOrNothing) {
    // No geometries give a success without a value, so callers must test both ok() and
    // has_value().
    const auto none = union_polygonal_geometry_values({}, "dissolve_vector", false);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value().has_value());

    // The squares cover x from 0 to 2 and from 1 to 3, together 3 by 2, hence 6; adding their
    // areas would give 8. The second is a Feature and is unwrapped first.
    const std::vector<json> values = {box(0, 0, 2, 2), feature(box(1, 0, 3, 2), "3857")};
    const auto united = union_polygonal_geometry_values(values, "dissolve_vector", false);
    ASSERT_TRUE(united.ok()) << united.error().display();
    ASSERT_TRUE(united.value().has_value());
    EXPECT_EQ((*united.value())["type"], "Polygon");
    EXPECT_DOUBLE_EQ(area_of(*united.value()), 6.0);

    // Across the antimeridian in a geographic CRS: split, longitudes wrapped.
    const std::vector<json> across = {box(178, 0, 181, 1), box(179, 0, 182, 1)};
    // The boxes unite to 178 to 182, which is cut at 180 into 178 to 180 and -180 to -178. Each
    // part is 2 by 1, so the area stays 4.
    const auto split = union_polygonal_geometry_values(across, "dissolve_vector", true);
    ASSERT_TRUE(split.ok()) << split.error().display();
    ASSERT_TRUE(split.value().has_value());
    EXPECT_EQ((*split.value())["type"], "MultiPolygon");
    EXPECT_DOUBLE_EQ(area_of(*split.value()), 4.0);

    const std::vector<json> line = {box(0, 0, 1, 1), {{"type", "LineString"}, {"coordinates", {{0, 0}, {1, 1}}}}};
    // The valid box in front does not help: an unsupported type anywhere in this list fails the
    // call, and the message names the operation passed in.
    const auto refused = union_polygonal_geometry_values(line, "dissolve_vector", false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(),
              "InvalidGeometry: unsupported_geometry_type: dissolve_vector supports Polygon and MultiPolygon, got "
              "LineString");
    // The fourth corner is not followed by the first again. Such a ring is refused and not closed
    // on the caller's behalf.
    const std::vector<json> open = {json{{"type", "Polygon"}, {"coordinates", {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}}}};
    EXPECT_EQ(union_polygonal_geometry_values(open, "dissolve_vector", false).error().message(),
              "invalid_geometry: Polygon ring 0 is not closed");
}

TEST(IntersectPolygonalGeometryValues, CommonPartOnOneSheet) {
    // Boxes that do not meet are a success without a value, not an error.
    const auto disjoint = intersect_polygonal_geometry_values_for_operation(box(0, 0, 1, 1), box(2, 0, 3, 1),
                                                                            "clip_vector", false);
    ASSERT_TRUE(disjoint.ok()) << disjoint.error().display();
    EXPECT_FALSE(disjoint.value().has_value());

    // The overlap is x and y from 1 to 2, so its area is 1.
    const auto met = intersect_polygonal_geometry_values_for_operation(box(0, 0, 2, 2), box(1, 1, 3, 3),
                                                                       "clip_vector", false);
    ASSERT_TRUE(met.ok()) << met.error().display();
    ASSERT_TRUE(met.value().has_value());
    EXPECT_DOUBLE_EQ(area_of(*met.value()), 1.0);

    // The left box spans the antimeridian (170 to -170), the right one lies
    // east of it in its own turn: only one sheet makes them meet.
    const json across = {{"type", "Polygon"},
                         {"coordinates", {{{170, -10}, {-170, -10}, {-170, 10}, {170, 10}, {170, -10}}}}};
    // Read across the line, the left box runs from 170 to 190 and the right one from 185 to 188.
    // They share 3 degrees by 5, hence 15.
    const auto sheet = intersect_polygonal_geometry_values_for_operation(across, box(-175, 0, -172, 5),
                                                                         "clip_vector", true);
    ASSERT_TRUE(sheet.ok()) << sheet.error().display();
    ASSERT_TRUE(sheet.value().has_value());
    EXPECT_EQ((*sheet.value())["type"], "Polygon");
    EXPECT_DOUBLE_EQ(area_of(*sheet.value()), 15.0);
    // The result must come back in wrapped longitudes, -175 to -172, and not as 185 to 188.
    for (const json& position : (*sheet.value())["coordinates"][0]) {
        EXPECT_GE(position[0].get<double>(), -175.0);
        EXPECT_LE(position[0].get<double>(), -172.0);
    }

    const auto refused = intersect_polygonal_geometry_values_for_operation(
        box(0, 0, 1, 1), {{"type", "Point"}, {"coordinates", {0, 0}}}, "clip_vector", false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "unsupported_geometry_type: clip_vector supports Polygon and MultiPolygon, got Point");
    // Here a null geometry is an error, although normalize_union_input lets one through.
    const auto empty = intersect_polygonal_geometry_values_for_operation(
        {{"type", "Feature"}, {"geometry", nullptr}}, box(0, 0, 1, 1), "clip_vector", false);
    ASSERT_FALSE(empty.ok());
    // The 16 characters are the error code with its colon and space; the wording after them is
    // left open.
    EXPECT_EQ(empty.error().message().substr(0, 16), "empty_geometry: ");
}

}  // namespace boolean_operations_cases
}  // namespace qv::geo::vector_geometry
