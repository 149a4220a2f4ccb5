#include "geo/rasterize/burn_loop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

namespace qv::geo::rasterize {
namespace {

using nlohmann::json;

TargetGrid grid_of(std::uint32_t width, std::uint32_t height, gis::Coefficients k) {
    gis::RasterInfo info = gis::RasterInfo::create("", width, height, 1);
    info.transform = k;
    auto transform = gis::AffineTransform::create(k);
    EXPECT_TRUE(transform.ok());
    return TargetGrid{info, geo::crs::CrsSpec{}, transform.value(), transform->bounds(width, height)};
}

// The 4 × 4 north-up grid of one-unit cells whose top-left corner is (0, 4).
TargetGrid unit_grid(std::uint32_t size = 4) { return grid_of(size, size, {1, 0, 0, 0, -1, double(size)}); }

json polygon_feature(const char* rings, const char* properties = nullptr) {
    json feature = {{"type", "Feature"},
                    {"geometry", {{"type", "Polygon"}, {"coordinates", json::parse(rings)}}}};
    if (properties) feature["properties"] = json::parse(properties);
    return feature;
}

// One line per row, each cell its value (a '.' for 0), for failure messages.
std::string picture(const std::vector<double>& values, std::uint32_t width) {
    std::ostringstream out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % width == 0) out << "\n";
        if (values[i] == 0) out << " .";
        else out << " " << values[i];
    }
    return out.str();
}

// The grid written as rows of digits, top row first.
std::string rows(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += "\n";
        for (char c : line) {
            out += " ";
            out += c == '0' ? '.' : c;
        }
    }
    return out;
}

BurnedGrid burn(const std::vector<json>& features, const TargetGrid& grid, const RasterizeOptions& options) {
    auto burned = rasterize_source(features, grid, options);
    EXPECT_TRUE(burned.ok()) << burned.error().display();
    return burned.ok() ? std::move(burned).value() : BurnedGrid{};
}

std::string failure(const std::vector<json>& features, const TargetGrid& grid, const RasterizeOptions& options) {
    const auto burned = rasterize_source(features, grid, options);
    return burned.ok() ? "no error" : burned.error().display();
}

const char* kLowerLeftSquare = "[[[0, 0], [2, 0], [2, 2], [0, 2], [0, 0]]]";

TEST(BurnLoop, CentreRuleAndAllTouchedOnTheWorkedExample) {
    RasterizeOptions options;
    const auto centre = burn({polygon_feature(kLowerLeftSquare)}, unit_grid(), options);
    EXPECT_EQ(picture(centre.values, 4), rows({"0000", "0000", "1100", "1100"}));
    EXPECT_EQ(centre.burned_pixels, 4u);

    options.all_touched = true;
    const auto touched = burn({polygon_feature(kLowerLeftSquare)}, unit_grid(), options);
    EXPECT_EQ(picture(touched.values, 4), rows({"0000", "1110", "1110", "1110"}));
    EXPECT_EQ(touched.burned_pixels, 9u);
}

TEST(BurnLoop, HoleBoundaryThroughCentresLeavesThemUnburned) {
    const auto feature = polygon_feature(
        "[[[0, 0], [4, 0], [4, 4], [0, 4], [0, 0]], [[1, 1.5], [3, 1.5], [3, 2.5], [1, 2.5], [1, 1.5]]]");
    const auto burned = burn({feature}, unit_grid(), {});
    EXPECT_EQ(picture(burned.values, 4), rows({"1111", "1001", "1001", "1111"}));
    EXPECT_EQ(burned.burned_pixels, 12u);
}

TEST(BurnLoop, AllTouchedBurnsPartlyCoveredCellsAndAPolygonInsideOneCell) {
    // A small triangle inside cell (1, 2): no centre and no corner inside,
    // only its vertices lie in the cell.
    const auto tiny = polygon_feature("[[[1.2, 1.2], [1.4, 1.2], [1.3, 1.4], [1.2, 1.2]]]");
    EXPECT_EQ(burn({tiny}, unit_grid(), {}).burned_pixels, 0u);
    RasterizeOptions touched;
    touched.all_touched = true;
    EXPECT_EQ(picture(burn({tiny}, unit_grid(), touched).values, 4), rows({"0000", "0000", "0100", "0000"}));

    // A thin sliver crossing cell row 1 without a vertex, corner or centre
    // inside the cells of columns 1 and 2: only its edges cross them.
    const auto sliver = polygon_feature("[[[0.5, 2.6], [3.5, 2.6], [3.5, 2.8], [0.5, 2.8], [0.5, 2.6]]]");
    EXPECT_EQ(picture(burn({sliver}, unit_grid(), touched).values, 4), rows({"0000", "1111", "0000", "0000"}));
    EXPECT_EQ(burn({sliver}, unit_grid(), {}).burned_pixels, 0u);
}

TEST(BurnLoop, MergingReplaceAndAdd) {
    const auto left = polygon_feature("[[[0, 0], [3, 0], [3, 1], [0, 1], [0, 0]]]");
    const auto right = polygon_feature("[[[1, 0], [4, 0], [4, 1], [1, 1], [1, 0]]]");
    RasterizeOptions add;
    add.merge_alg = MergeAlg::Add;
    add.fill = 5;
    auto both = burn({left, right}, unit_grid(), add);
    EXPECT_EQ(picture(both.values, 4), rows({"5555", "5555", "5555", "6776"}));
    EXPECT_EQ(both.burned_pixels, 4u);

    // One MultiPolygon whose parts overlap burns each cell once.
    json multi = {{"type", "Feature"},
                  {"geometry",
                   {{"type", "MultiPolygon"},
                    {"coordinates", {left["geometry"]["coordinates"], right["geometry"]["coordinates"]}}}}};
    add.fill = 0;
    EXPECT_EQ(picture(burn({multi}, unit_grid(), add).values, 4), rows({"0000", "0000", "0000", "1111"}));

    RasterizeOptions replace;
    replace.burn_values = std::vector<double>{2, 3};
    auto replaced = burn({left, right}, unit_grid(), replace);
    EXPECT_EQ(picture(replaced.values, 4), rows({"0000", "0000", "0000", "2333"}));
    EXPECT_EQ(replaced.burned_pixels, 4u);
    replace.burn_values = std::vector<double>{7};
    EXPECT_EQ(picture(burn({left, right}, unit_grid(), replace).values, 4), rows({"0000", "0000", "0000", "7777"}));
}

TEST(BurnLoop, BurnValuesOfAnotherLengthAreRefusedNotRead) {
    // The operation checks the length first; the loop called on its own
    // refuses the same way instead of reading past the list.
    RasterizeOptions options;
    options.burn_values = std::vector<double>{1, 2};
    const auto feature = polygon_feature(kLowerLeftSquare);
    EXPECT_EQ(failure({feature, feature, feature}, unit_grid(), options),
              "InvalidArgument: invalid_argument: burn_values length 2 must be 1 or match feature count 3");
    options.burn_values = std::vector<double>{};
    EXPECT_EQ(failure({feature}, unit_grid(), options),
              "InvalidArgument: invalid_argument: burn_values length 0 must be 1 or match feature count 1");
}

TEST(BurnLoop, MergedValueMustFitTheDtype) {
    RasterizeOptions options;
    options.merge_alg = MergeAlg::Add;
    options.fill = 200;
    options.value = 100;
    EXPECT_EQ(failure({polygon_feature(kLowerLeftSquare)}, unit_grid(), options),
              "InvalidArgument: invalid_argument: merged burn value value 300 does not fit uint8");
    options.dtype = gis::DType::Int16;
    EXPECT_EQ(burn({polygon_feature(kLowerLeftSquare)}, unit_grid(), options).values[12], 300.0);
}

TEST(BurnLoop, AttributeValues) {
    RasterizeOptions options;
    options.attribute = "pop";
    options.dtype = gis::DType::Float32;
    const auto burned = burn({polygon_feature(kLowerLeftSquare, R"({"pop": 2.5})")}, unit_grid(), options);
    EXPECT_EQ(burned.values[12], 2.5);
    const char* refused[] = {nullptr, "5", R"({"pop": true})", R"({"pop": "12"})", R"({"pop": null})",
                             R"({"Pop": 1})"};
    for (const char* properties : refused) {
        EXPECT_EQ(failure({polygon_feature(kLowerLeftSquare, properties)}, unit_grid(), options),
                  R"(InvalidArgument: invalid_argument: attribute "pop" must exist and be numeric)")
            << (properties ? properties : "no properties");
    }
    options.attribute = "a\"b\\\n";
    EXPECT_EQ(failure({polygon_feature(kLowerLeftSquare, "{}")}, unit_grid(), options),
              R"(InvalidArgument: invalid_argument: attribute "a\"b\\\n" must exist and be numeric)");
    options.attribute = "pop";
    options.dtype = gis::DType::UInt8;
    EXPECT_EQ(failure({polygon_feature(kLowerLeftSquare, R"({"pop": -3})")}, unit_grid(), options),
              "InvalidArgument: invalid_argument: pop value -3 does not fit uint8");
}

TEST(BurnLoop, FeatureAndGeometryRefusals) {
    const struct {
        const char* feature;
        const char* message;
    } cases[] = {
        {R"({"type": "Feature"})", "invalid_geometry: Feature requires geometry"},
        {"[1]", "invalid_geometry: Feature requires geometry"},
        {R"({"geometry": null})", "invalid_geometry: geometry must be an object"},
        {R"({"geometry": {"coordinates": []}})", "invalid_geometry: geometry requires a type string"},
        {R"({"geometry": {"type": "Polygon"}})", "invalid_geometry: Polygon requires coordinates"},
        {R"({"geometry": {"type": "MultiPolygon", "coordinates": 3}})",
         "invalid_geometry: MultiPolygon coordinates must be an array"},
        {R"({"geometry": {"type": "MultiPolygon", "coordinates": []}})", "empty_geometry: geometry is empty"},
        {R"({"geometry": {"type": "LineString", "coordinates": [[0, 0], [1, 1]]}})",
         "unsupported_geometry_type: rasterize_vectors supports Polygon and MultiPolygon, got LineString"},
        {R"({"geometry": {"type": "polygon", "coordinates": []}})",
         "unsupported_geometry_type: rasterize_vectors supports Polygon and MultiPolygon, got polygon"},
        {R"({"geometry": {"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [0, 0]]]}})",
         "invalid_geometry: polygon ring must contain at least four positions"},
    };
    for (const auto& c : cases) {
        const auto burned = rasterize_source({json::parse(c.feature)}, unit_grid(), {});
        ASSERT_FALSE(burned.ok()) << c.feature;
        EXPECT_EQ(burned.error().kind(), gis::GisError::Kind::InvalidGeometry) << c.feature;
        EXPECT_EQ(burned.error().message(), c.message) << c.feature;
    }
}

TEST(BurnLoop, OpenRingLacksItsClosingEdge) {
    // The square [0, 2]² written without its right edge (2,2)->(2,0): the
    // rays from the centres towards +x cross no edge, so nothing burns,
    // while the closed ring burns its four cells.
    const auto open = polygon_feature("[[[2, 0], [0, 0], [0, 2], [2, 2]]]");
    EXPECT_EQ(burn({open}, unit_grid(), {}).burned_pixels, 0u);
    const auto closed = polygon_feature("[[[2, 0], [0, 0], [0, 2], [2, 2], [2, 0]]]");
    EXPECT_EQ(picture(burn({closed}, unit_grid(), {}).values, 4), rows({"0000", "0000", "1100", "1100"}));
}

TEST(BurnLoop, RepeatedVerticesBurnLikeTheRingWithoutThem) {
    // A position written twice in a row is a zero-length edge: it adds no
    // boundary beyond its own point, under either cell rule, in the
    // exterior as in a hole.
    const auto repeated = polygon_feature("[[[0, 0], [2, 0], [2, 0], [2, 2], [0, 2], [0, 0]]]");
    EXPECT_EQ(picture(burn({repeated}, unit_grid(), {}).values, 4), rows({"0000", "0000", "1100", "1100"}));
    RasterizeOptions touched;
    touched.all_touched = true;
    EXPECT_EQ(picture(burn({repeated}, unit_grid(), touched).values, 4), rows({"0000", "1110", "1110", "1110"}));
    const auto holed = polygon_feature(
        "[[[0, 0], [4, 0], [4, 4], [0, 4], [0, 0]], [[1, 1.5], [3, 1.5], [3, 1.5], [3, 2.5], [1, 2.5], [1, 1.5]]]");
    EXPECT_EQ(picture(burn({holed}, unit_grid(), {}).values, 4), rows({"1111", "1001", "1001", "1111"}));
}

TEST(BurnLoop, RotatedTransformBurnsTheCellsWhoseRotatedCentresFallInside) {
    // 45° rotation: the centre of (col, row) lies at x = (col − row)·s,
    // y = (col + row + 1)·s with s = √½. The square [0, 1.5] × [0, 2.9]
    // holds the centres with col ≥ row, col − row ≤ 2 and col + row ≤ 3.
    const double s = std::sqrt(0.5);
    const TargetGrid grid = grid_of(4, 4, {s, -s, 0, s, s, 0});
    const auto feature = polygon_feature("[[[0, 0], [1.5, 0], [1.5, 2.9], [0, 2.9], [0, 0]]]");
    const auto burned = burn({feature}, grid, {});
    EXPECT_EQ(picture(burned.values, 4), rows({"1110", "0110", "0000", "0000"}));
    EXPECT_EQ(burned.burned_pixels, 5u);
}

TEST(BurnLoop, SingularTransformScansTheWholeGrid) {
    // det = 1·1 − 1·1 = 0: every cell is tested by its centre; the centres
    // (col + 0.5 + row + 0.5) on the line x = y lie inside where x < 3.
    const TargetGrid grid = grid_of(4, 4, {1, 1, 0, 1, 1, 0});
    const auto feature = polygon_feature("[[[0, 0], [3, 0], [3, 3], [0, 3], [0, 0]]]");
    const auto burned = burn({feature}, grid, {});
    EXPECT_EQ(picture(burned.values, 4), rows({"1110", "1100", "1000", "0000"}));
    RasterizeOptions touched;
    touched.all_touched = true;
    // Corners and edges still count; no vertex test without an inverse.
    EXPECT_EQ(picture(burn({feature}, grid, touched).values, 4), rows({"1111", "1110", "1100", "1000"}));
}

TEST(BurnLoop, PolygonOutsideTheGridBurnsNothing) {
    const auto far = polygon_feature("[[[10, 10], [12, 10], [12, 12], [10, 12], [10, 10]]]");
    RasterizeOptions options;
    options.all_touched = true;
    options.fill = 3;
    const auto burned = burn({far}, unit_grid(), options);
    EXPECT_EQ(burned.burned_pixels, 0u);
    EXPECT_EQ(burned.values, std::vector<double>(16, 3.0));
}

TEST(BurnLoop, HugeTargetsAreRefusedBeforeAllocation) {
    const TargetGrid huge = grid_of(70000, 70000, {1, 0, 0, 0, -1, 0});
    EXPECT_EQ(failure({polygon_feature(kLowerLeftSquare)}, huge, {}),
              "InvalidArgument: invalid_argument: target grid of 70000x70000 cells is too large to rasterise");
    EXPECT_TRUE(check_burn_grid_size(65536, 32768).ok());
    EXPECT_FALSE(check_burn_grid_size(65536, 32769).ok());
}

// An edge far shorter than a cell holds only points within the touch
// tolerance of it, not every point within tolerance / length (about 94
// units here, which would burn column 10 and row 9 across the grid): this
// sliver at (10.5, 10.5) holds the one centre it lies on, and lies inside
// that one cell.
TEST(BurnLoop, TinyEdgesHoldOnlyPointsNearThem) {
    const double tip = 10.5 + 1e-12;
    json ring = json::array({json::array({10.5, 10.5}), json::array({tip, 10.5}), json::array({10.5, 10.5}),
                             json::array({10.5, tip}), json::array({10.5, 10.5})});
    json feature = {{"type", "Feature"}, {"geometry", {{"type", "Polygon"}, {"coordinates", json::array({ring})}}}};
    for (const bool all_touched : {false, true}) {
        RasterizeOptions options;
        options.all_touched = all_touched;
        const auto burned = burn({feature}, unit_grid(20), options);
        std::vector<double> expected(400, 0.0);
        expected[9 * 20 + 10] = 1.0;  // column 10, row 9: centre (10.5, 10.5)
        EXPECT_EQ(picture(burned.values, 20), picture(expected, 20)) << all_touched;
        EXPECT_EQ(burned.burned_pixels, 1u) << all_touched;
    }
}

}  // namespace
}  // namespace qv::geo::rasterize
