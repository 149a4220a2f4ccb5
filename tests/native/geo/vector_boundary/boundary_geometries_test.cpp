/*
 * Checks that boundary_geometries pulls the geometry out of each feature in order, and that one
 * unusable feature refuses the whole list.
 */
#include "geo/vector_boundary/boundary_geometries.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::geo::vector_boundary {
namespace {

using nlohmann::json;

TEST(BoundaryGeometries, OneGeometryPerFeatureNullIncluded) {
    const json polygon = json::parse(R"({"type": "Polygon", "coordinates": [[[0,0],[1,0],[1,1],[0,0]]]})");
    const std::vector<json> features{json{{"type", "Feature"}, {"geometry", nullptr}},
                                     json{{"type", "Feature"}, {"geometry", polygon}}};
    const auto geometries = boundary_geometries(features);
    ASSERT_TRUE(geometries.ok());
    // The null geometry keeps its place, so result i still belongs to feature i.
    EXPECT_EQ(geometries.value(), (std::vector<json>{nullptr, polygon}));
}

TEST(BoundaryGeometries, AFeatureWithoutAGeometryMemberEndsTheWalk) {
    // A bare geometry and a plain number both lack the member and get the same error, even though
    // the feature before them is valid.
    for (const json& bad : {json::parse(R"({"type": "Polygon", "coordinates": []})"), json(5)}) {
        const std::vector<json> features{json{{"geometry", nullptr}}, bad};
        const auto refused = boundary_geometries(features);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().display(), "InvalidGeometry: invalid_geometry: Feature requires geometry");
    }
}

}  // namespace
}  // namespace qv::geo::vector_boundary
