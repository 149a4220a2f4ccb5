// A projection prepared for many points gives the definition's own forward
// and inverse, bit for bit and error for error, for every kind the engine
// serves (the transverse Mercator with its constants computed beforehand).
#include "geo/projection/prepared_projection.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "geo/projection/epsg_projections.hpp"
#include "geo/projection/iau_codes.hpp"

namespace qv::geo::projection {
namespace {

template <class T>
std::string outcome_of(const ProjResult<T>& result) {
    if (!result) return result.error().display();
    const auto& [a, b] = *result;
    return std::to_string(std::bit_cast<std::uint64_t>(a)) + " " + std::to_string(std::bit_cast<std::uint64_t>(b));
}

TEST(PreparedProjectionTest, GivesTheDefinitionsValuesAndErrors) {
    std::vector<ProjectionDefinition> definitions;
    for (const std::uint32_t code : {32633u, 32733u, 32601u, 2154u, 3395u, 3857u, 5041u, 5042u, 5070u}) {
        definitions.push_back(epsg_projection_definition(code).value());
    }
    // An origin off the equator (the northing subtracts its ξ0) on another
    // ellipsoid, and planetary projections of both planetocentric kinds.
    definitions.push_back(ProjectionDefinition::transverse_mercator(
        {.ellipsoid = {6377563.396, 1 / 299.3249646}, .lat0_deg = 49.0, .lon0_deg = -2.0, .k0 = 0.9996012717,
         .false_easting = 400000.0, .false_northing = -100000.0}));
    for (const std::uint32_t code : {30110u, 30120u, 49910u, 49920u}) {
        if (auto projection = iau_projection(code < 40000 ? moon() : mars(), code)) definitions.push_back(*projection);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> degrees = {0.0, 14.5, -3.25, 44.0, 89.9, 90.0, -90.0, 179.0, 200.0, nan};
    const std::vector<double> metres = {0.0, 500000.0, -1.2e6, 4.6e6, 9.9e6, 2e7, -3e7, 1e12, nan};
    for (const ProjectionDefinition& definition : definitions) {
        const PreparedProjection prepared(definition);
        for (const double lon : degrees) {
            for (const double lat : degrees) {
                ASSERT_EQ(outcome_of(prepared.forward(lon, lat)), outcome_of(definition.forward(lon, lat)))
                    << definition.text() << " " << lon << " " << lat;
            }
        }
        for (const double x : metres) {
            for (const double y : metres) {
                ASSERT_EQ(outcome_of(prepared.inverse(x, y)), outcome_of(definition.inverse(x, y)))
                    << definition.text() << " " << x << " " << y;
            }
        }
    }
}

}  // namespace
}  // namespace qv::geo::projection
