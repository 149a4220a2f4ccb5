/*
 * Fixes the exact JSON and texts of result values: points and numbers, the record of an operation,
 * the refusal of input that is not polygonal, and the warnings and type labels derived from
 * reasons and raw input. Several results are compared as dumped text, so a renamed key or an added
 * member fails a test. Each test builds its own input, so they can run in any order.
 */
#include "geo/vector_geometry/result_values.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "geo/vector_geometry/geometry_validation.hpp"

namespace qv::geo::vector_geometry {
namespace {

using nlohmann::json;

TEST(PointValue, FloatsInKeyOrderAndOnlyFiniteOnes) {
    const auto point = point_value(1, 2);
    ASSERT_TRUE(point.ok());
    // The arguments are integers, but the dump must show 1.0 and 2.0, so they have to be stored as
    // floats.
    EXPECT_EQ(point.value().dump(), R"({"coordinates":[1.0,2.0],"type":"Point"})");
    const double inf = std::numeric_limits<double>::infinity();
    // One bad coordinate is enough to refuse the point. nlohmann::json would write infinity or NaN
    // as null, so they must be caught before the value is built.
    for (const auto& [x, y] : {std::pair{inf, 0.0}, std::pair{0.0, std::numeric_limits<double>::quiet_NaN()}}) {
        const auto refused = point_value(x, y);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().display(), "InvalidGeometry: invalid_geometry: numeric result is not finite");
    }
    EXPECT_EQ(finite_value(-inf).error().message(), "invalid_geometry: numeric result is not finite");
    EXPECT_TRUE(finite_value(3).value().is_number_float());
}

TEST(OperationValue, TheRecordWithAbsentValuesAsNull) {
    // Only some fields are set, so the dump also shows the defaults: changed is false, and the
    // absent CRS and output type appear as null instead of being left out.
    OperationRecord record;
    record.name = "simplify_geometry";
    record.input_geometry_type = "Polygon";
    record.input_count = 2;
    record.output_count = 1;
    record.warnings.emplace_back("empty_output", "nothing left");
    // The third argument is the field the warning concerns; the warning before it has none and
    // gets null.
    record.warnings.emplace_back("missing_crs", "no CRS", "crs");
    EXPECT_EQ(operation_value(record).dump(),
              R"({"changed":false,"crs":null,"input_count":2,"input_geometry_type":"Polygon",)"
              R"("name":"simplify_geometry","output_count":1,"output_geometry_type":null,"warnings":[)"
              R"({"code":"empty_output","field":null,"message":"nothing left"},)"
              R"({"code":"missing_crs","field":"crs","message":"no CRS"}]})");
    record.changed = true;
    record.output_geometry_type = "Empty";
    record.crs = json{{"wkt", nullptr}};
    const json value = operation_value(record);
    EXPECT_EQ(value["changed"], true);
    EXPECT_EQ(value["output_geometry_type"], "Empty");
    // The inner parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(value["crs"], (json{{"wkt", nullptr}}));
}

TEST(ValidatePolygonalGeometryValue, ASingleValidPolygonOrMultiPolygon) {
    const json square = json::parse(R"({"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [1, 1], [0, 1], [0, 0]]]})");
    EXPECT_TRUE(validate_polygonal_geometry_value(square, "dissolve_vector").ok());
    // The operation name passed in appears in the message for a wrong type. A null geometry is
    // reported as empty, and an open ring is named by its index, counted from 0.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"type": "LineString", "coordinates": [[0, 0], [1, 1]]})",
         "unsupported_geometry_type: dissolve_vector supports Polygon and MultiPolygon, got LineString"},
        {R"({"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [1, 1], [0, 1]]]})",
         "invalid_geometry: Polygon ring 0 is not closed"},
        {R"({"type": "Feature", "geometry": null})", "empty_geometry: geometry is empty"},
        {R"({"features": []})", "unsupported_geometry_type: FeatureCollection is not supported for this operation"},
    };
    for (const auto& c : cases) {
        const auto refused = validate_polygonal_geometry_value(json::parse(c.text), "dissolve_vector");
        ASSERT_FALSE(refused.ok()) << c.text;
        EXPECT_EQ(refused.error().kind(), gis::GisError::Kind::InvalidGeometry);
        EXPECT_EQ(refused.error().message(), c.message);
    }
}

TEST(WarningForReason, TheCodeTheReasonContains) {
    // The whole reason is kept as the message, and the field is "geometry".
    EXPECT_EQ(warning_for_reason("unsupported_geometry_type: x"),
              gis::RasterWarning("unsupported_geometry_type", "unsupported_geometry_type: x", "geometry"));
    EXPECT_EQ(warning_for_reason("empty_geometry: x").code, "empty_geometry");
    // A code other than the two looked for falls back to invalid_geometry.
    EXPECT_EQ(warning_for_reason("crs_mismatch: x").code, "invalid_geometry");
    // A reason naming both codes takes unsupported_geometry_type, wherever each stands.
    for (const char* both : {"empty_geometry: member unsupported_geometry_type", "unsupported_geometry_type: empty_geometry"})
        EXPECT_EQ(warning_for_reason(both).code, "unsupported_geometry_type") << both;
}

// The label is found without validating the input: "Circle" is returned as it stands, and a
// features value of 1 still gives FeatureCollection. Features are followed inwards, so a Feature
// within a Feature gives the innermost type, Polygon. Where no type string is found the label is
// "Unknown", also for a null geometry, which normalize_input labels "Empty".
TEST(InputTypeLabel, ReadBeforeParsing) {
    const struct {
        const char* text;
        const char* label;
    } cases[] = {
        {"5", "Unknown"},
        {R"({"type": "Circle"})", "Circle"},
        {R"({"type": "Feature", "geometry": null})", "Unknown"},
        {R"({"type": "Feature"})", "Unknown"},
        {R"({"type": "Feature", "geometry": {"type": "Feature", "geometry": {"type": "Polygon"}}})", "Polygon"},
        {R"({"type": "Feature", "geometry": {"features": 1}})", "FeatureCollection"},
        {R"({"features": []})", "FeatureCollection"},
        {R"({"type": 1})", "Unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(input_type_label(json::parse(c.text)), c.label) << c.text;
}

}  // namespace
}  // namespace qv::geo::vector_geometry
