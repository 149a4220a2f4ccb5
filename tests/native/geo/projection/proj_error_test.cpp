/*
 * Pins how a ProjError's kind turns into the prefix of its displayed message, and how the factory
 * for out-of-range input classifies and writes its numbers.
 */
#include "geo/projection/proj_error.hpp"

#include <gtest/gtest.h>

namespace qv::geo::projection {
namespace {

TEST(ProjErrorTest, EachKindLeadsItsMessageWithItsOwnText) {
    EXPECT_EQ(ProjError::domain("m").display(), "projection domain error: m");
    EXPECT_EQ(ProjError::convergence("m").display(), "projection failed to converge: m");
    EXPECT_EQ(ProjError::unsupported("EPSG:1234").display(), "unsupported CRS: EPSG:1234");
    // Minus zero keeps its sign and 1e21 is written out in full digits, not with an exponent.
    const ProjError range = ProjError::input_out_of_range("albers", -0.0, 1e21);
    EXPECT_EQ(range.kind(), ProjError::Kind::Domain);
    EXPECT_EQ(range.message(), "albers input out of range: lon=-0, lat=1000000000000000000000");
}

}  // namespace
}  // namespace qv::geo::projection
