/*
 * Checks the embedded star table and the parser that reads it. One test reads the cached catalogue
 * and compares its first record and its extremes with known values. The others hand the parser
 * altered copies of the same bytes, so that a single change decides whether the whole table is
 * accepted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "geo/astro/embedded_tables.hpp"
#include "geo/astro/star_catalog.hpp"

namespace qv::geo::astro::catalog {
namespace {

// Copies the embedded table and overwrites the 16 bytes of its first record, which follow a
// 12-byte header. The size and the other records stay as they were, so a refusal can only come
// from the four values given here.
std::vector<std::uint8_t> with_first_record(float ra, float dec, float v, float bv) {
    const auto bytes = embedded::bright_stars();
    std::vector<std::uint8_t> table(bytes.begin(), bytes.end());
    const float record[] = {ra, dec, v, bv};
    std::memcpy(table.data() + 12, record, sizeof record);
    return table;
}

TEST(StarCatalog, HoldsTheBrightStarCatalogueInCatalogueOrder) {
    const auto stars = bright_star_catalog();
    ASSERT_TRUE(stars);
    ASSERT_EQ(stars->size(), 9096u);
    const CatalogStar& first = stars->front();
    EXPECT_NEAR(first.ra_deg, 1.29125, 3e-4);  // 00h 05m 09.9s
    EXPECT_NEAR(first.dec_deg, 45.22917, 1e-4);
    EXPECT_FLOAT_EQ(first.v_mag, 6.70f);
    EXPECT_FLOAT_EQ(first.b_minus_v, 0.07f);

    // Magnitudes run backwards: the smaller the number, the brighter the star. Starting from the
    // opposite infinities lets the first star replace both extremes.
    float brightest = INFINITY, faintest = -INFINITY;
    std::size_t without_colour = 0;
    for (const CatalogStar& s : *stars) {
        brightest = std::min(brightest, s.v_mag);
        faintest = std::max(faintest, s.v_mag);
        // NaN marks a star with no measured colour index. It equals nothing, itself included, so
        // it has to be counted with isnan.
        if (std::isnan(s.b_minus_v)) ++without_colour;
    }
    EXPECT_FLOAT_EQ(brightest, -1.46f);  // Sirius
    EXPECT_FLOAT_EQ(faintest, 7.96f);
    EXPECT_EQ(without_colour, 108u);
}

TEST(StarCatalog, ARecordOutOfRangeFailsTheWholeCatalogue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float ra, dec, v, bv;
    };
    // Right ascension is a half-open range: 0 is accepted and 360 refused. Declination includes
    // both poles. A missing V fails the record, while B−V may be NaN but not infinite.
    const Case refused[] = {
        {"ra 360", 360.0f, 0.0f, 5.0f, 0.5f},  {"ra negative", -0.001f, 0.0f, 5.0f, 0.5f},
        {"ra NaN", nan, 0.0f, 5.0f, 0.5f},     {"dec 90.5", 10.0f, 90.5f, 5.0f, 0.5f},
        {"dec -90.5", 10.0f, -90.5f, 5.0f, 0.5f}, {"dec NaN", 10.0f, nan, 5.0f, 0.5f},
        {"V NaN", 10.0f, 0.0f, nan, 0.5f},     {"V infinite", 10.0f, 0.0f, inf, 0.5f},
        {"B-V infinite", 10.0f, 0.0f, 5.0f, -inf},
    };
    for (const Case& c : refused) {
        const auto parsed = parse_catalog(with_first_record(c.ra, c.dec, c.v, c.bv));
        ASSERT_FALSE(parsed) << c.what;
        EXPECT_EQ(parsed.error().message(), "invalid committed astronomical data: bright_stars.bin") << c.what;
    }
    const Case accepted[] = {
        {"B-V NaN", 10.0f, 0.0f, 5.0f, nan}, {"pole", 0.0f, 90.0f, 5.0f, 0.5f}, {"south pole", 359.99f, -90.0f, 5.0f, 0.5f}};
    for (const Case& c : accepted) {
        const auto parsed = parse_catalog(with_first_record(c.ra, c.dec, c.v, c.bv));
        ASSERT_TRUE(parsed) << c.what;
        EXPECT_EQ(parsed->size(), 9096u);
    }
}

TEST(StarCatalog, ATableOfAnotherSizeIsRefused) {
    const auto bytes = embedded::bright_stars();
    // Sixteen bytes are one whole record, so both tables here still end on a record boundary and
    // it is the number of records that is wrong.
    std::vector<std::uint8_t> shorter(bytes.begin(), bytes.end() - 16);
    EXPECT_EQ(parse_catalog(shorter).error(), AstroError::invalid_data("bright_stars.bin"));
    std::vector<std::uint8_t> longer(bytes.begin(), bytes.end());
    longer.resize(longer.size() + 16);
    EXPECT_EQ(parse_catalog(longer).error(), AstroError::invalid_data("bright_stars.bin"));
}

}  // namespace
}  // namespace qv::geo::astro::catalog
