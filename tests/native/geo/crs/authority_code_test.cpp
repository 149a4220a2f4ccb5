/*
 * Runs validate_authority_code over tables of authority and code pairs. Accepted pairs come back
 * trimmed, with the authority in upper case and the digits as given; refused ones are compared by
 * their full error text. Many cases sit right beside an accepted code, and some show which check
 * comes first.
 */
#include "geo/crs/authority_code.hpp"

#include <gtest/gtest.h>

#include <string>

#include "crs_test_values.hpp"

namespace qv::geo::crs {
namespace {

using testing::outcome;

// Ends the message for a well-formed EPSG number that is not supported, such as 3999; malformed or
// oversized codes get shorter texts without it.
constexpr const char* kUnsupportedEpsgTail =
    "; the built-in projection engine supports EPSG:4326, the WGS84 UTM zones (EPSG:326zz/327zz), and a curated set "
    "of projected CRSs (3857, 3395, 2154, 5070, 5041, 5042)";

TEST(ValidateAuthorityCode, AcceptsWhatTheEngineServesAndKeepsTheCodeText) {
    struct Case {
        const char* authority;
        const char* code;
        CrsAuthority kept;
    };
    // Leading zeros survive: 04326 is accepted and comes back as 04326, not 4326. 32760 is UTM
    // zone 60 south, the last of the southern zones.
    const Case cases[] = {
        {" epsg ", " 4326 ", {"EPSG", "4326"}},
        {"EPSG", "4000", {"EPSG", "4000"}},
        {"EPSG", "4999", {"EPSG", "4999"}},
        {"EPSG", "32760", {"EPSG", "32760"}},
        {"EPSG", "04326", {"EPSG", "04326"}},
        {"EPSG", "2154", {"EPSG", "2154"}},
        {"iau", "30135", {"IAU", "30135"}},
        {"IAU", "49900", {"IAU", "49900"}},
        {"Quarvex", "499", {"QUARVEX", "499"}},
        {"quarvex", "\t301\n", {"QUARVEX", "301"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.authority) + ":" + c.code);
        const auto kept = raster_write::validate_authority_code(c.authority, c.code);
        ASSERT_TRUE(kept) << kept.error().display();
        EXPECT_EQ(*kept, c.kept);
    }
}

TEST(ValidateAuthorityCode, RefusesWithTheReason) {
    struct Case {
        const char* authority;
        const char* code;
        std::string message;
    };
    // A sign or an inner space already makes a code non-numeric. 4294967296 is 2^32, one more than
    // 32 bits can hold, so it fails as a number before any lookup. 0499 is refused although 499 is
    // accepted, so a leading zero matters for that authority, unlike EPSG with its 04326.
    const Case cases[] = {
        {"EPSG", "3999", std::string("unsupported EPSG code 3999") + kUnsupportedEpsgTail},
        {"EPSG", "32661", std::string("unsupported EPSG code 32661") + kUnsupportedEpsgTail},
        {"EPSG", "4294967296", "EPSG code 4294967296 is not a valid number"},
        {"EPSG", "-4326", "CRS authority code must be numeric"},
        {"EPSG", "43 26", "CRS authority code must be numeric"},
        {"EPSG", "", "CRS authority code must be numeric"},
        {"EPSG", "+4326", "CRS authority code must be numeric"},
        {"IAU", "49901",
         "unsupported IAU:49901 Mars planetographic/ographic west-positive CRS; RURIZI supports planetocentric +East "
         "only"},
        {"IAU", "49903", "unsupported IAU code 49903"},
        {"IAU", "30101", "unsupported IAU code 30101"},
        {"IAU", "99999999999", "IAU code 99999999999 is not a valid number"},
        {"QUARVEX", "0499", "unsupported QUARVEX body-fixed code 0499"},
        {"QUARVEX", "302", "unsupported QUARVEX body-fixed code 302"},
        {"OGC", "84", "CRS authority must be EPSG, IAU, or QUARVEX with a numeric code"},
        // The code is looked at before the authority.
        {"OGC", "CRS84", "CRS authority code must be numeric"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.authority) + ":" + c.code);
        // The expected string carries the error kind in front of the message, so the right words
        // under another kind fail too.
        EXPECT_EQ(outcome(raster_write::validate_authority_code(c.authority, c.code)), "InvalidCrs: " + c.message);
    }
}

}  // namespace
}  // namespace qv::geo::crs
