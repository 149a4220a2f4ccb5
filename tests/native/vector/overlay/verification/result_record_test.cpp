/*
 * Pins the byte layout of a result record by comparing its hexadecimal text: an operation byte,
 * then 8-byte counts and coordinates, each with its lowest byte first.
 */
#include "vector/overlay/verification/result_record.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::vector::overlay::verification {
namespace {

// Reading the bytes as unsigned char keeps values from 0x80 up positive; a signed byte such as
// 0xf0 would give a negative index into digits.
std::string hex_of(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

TEST(ResultRecord, WritesCountsAndCoordinatesLittleEndian) {
    // 1.0 is 0x3ff0000000000000, -0.0 is 0x8000000000000000, 2.0 is
    // 0x4000000000000000.
    const model::MultiPolygon one{{model::Polygon{{{1.0, -0.0}}, {{{2.0, 1.0}}}}}};
    // Exterior and hole have different lengths of content but one point each, and -0.0 shows that
    // the sign bit is written.
    std::string record;
    append_result_record(record, model::BooleanOp::Intersection, one);
    EXPECT_EQ(hex_of(record),
              "01"                                            // operation
              "0100000000000000"                              // polygons
              "0100000000000000"                              // holes of polygon 0
              "0100000000000000" "000000000000f03f" "0000000000000080"  // exterior: 1 point
              "0100000000000000" "0000000000000040" "000000000000f03f"); // hole 0: 1 point
    // The function appends to the string, so the first record must be removed before the second is
    // compared. An empty result still takes 9 bytes: the operation and a zero polygon count.
    record.clear();
    append_result_record(record, model::BooleanOp::SymmetricDifference, model::MultiPolygon{});
    EXPECT_EQ(hex_of(record), "03" "0000000000000000");
}

}  // namespace
}  // namespace qv::vector::overlay::verification
