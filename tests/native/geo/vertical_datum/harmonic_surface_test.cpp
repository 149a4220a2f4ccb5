// The asset layout: a well-formed asset reads back record for record, and
// every damaged header or length is refused with the check that failed.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/util/le_bytes.hpp"
#include "geo/vertical_datum/harmonic_surface.hpp"

namespace qv::geo::vertical_datum {
namespace {

// An asset of degree `degree` whose potential records start at degree
// `lowest` and whose record i holds (i + 1, -(i + 1)), correction records
// (0.5 i, 0) when `with_correction`.
std::vector<std::uint8_t> asset(std::uint32_t degree, std::uint32_t lowest, bool with_correction,
                                const std::string& magic = "QVXTEST1") {
    // Degree n has n + 1 records, one for each order from 0 to n. Degree 4 from lowest 2 gives 3 +
    // 4 + 5 = 12.
    std::uint32_t potential = 0;
    for (std::uint32_t n = lowest; n <= degree; ++n) potential += n + 1;
    // The correction series starts at degree 0 whatever `lowest` is, so it is the full triangle:
    // degree 4 gives 5 * 6 / 2 = 15.
    const std::uint32_t correction = with_correction ? (degree + 1) * (degree + 2) / 2 : 0;
    std::vector<std::uint8_t> out(magic.begin(), magic.end());
    // After an eight-byte magic these four fields sit at bytes 8 (version), 12 (degree), 16
    // (potential count) and 20 (correction count). The damage cases below patch them by those
    // offsets, so the order here must not change.
    for (std::uint32_t v : {1u, degree, potential, correction}) foundation::util::append_le(out, v);
    for (std::uint32_t i = 0; i < potential; ++i) {
        // The cast keeps the bits of the double, so append_le can write it as a 64-bit integer. c
        // comes before s, and a record takes 16 bytes.
        foundation::util::append_le(out, std::bit_cast<std::uint64_t>(double(i + 1)));
        foundation::util::append_le(out, std::bit_cast<std::uint64_t>(-double(i + 1)));
    }
    for (std::uint32_t i = 0; i < correction; ++i) {
        foundation::util::append_le(out, std::bit_cast<std::uint64_t>(0.5 * i));
        // An integer zero has the same 64 bits as 0.0, so it serves as the s of a correction
        // record.
        foundation::util::append_le(out, std::uint64_t{0});
    }
    return out;
}

// Overwrites four bytes in place and leaves the length alone, so a patched header field disagrees
// with records that are still whole. There is no range check: `at + 4` must not pass the end of
// the vector.
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    foundation::util::store_le(bytes.data() + at, value);
}

TEST(HarmonicSurface, ReadsTheRecordsOfBothSeriesInOrder) {
    const auto bytes = asset(4, 2, true);
    // 24 bytes of header and 27 records of 16 bytes make 456. This checks the builder itself
    // before the parser is asked to read its output.
    ASSERT_EQ(bytes.size(), 24u + 16u * (12u + 15u));
    const auto surface = SphericalHarmonicSurface::parse(bytes, "QVXTEST1", 2);
    ASSERT_TRUE(surface) << surface.error().message();
    EXPECT_EQ(surface->max_degree(), 4u);
    EXPECT_EQ(surface->lowest_degree(), 2u);
    ASSERT_EQ(surface->potential().size(), 12u);
    EXPECT_EQ(surface->potential()[0].c, 1.0);
    // Index 11 is the last of the 12 potential records and holds (12, -12). Looking at c in the
    // first and s in the last catches swapped members as well as a shifted start.
    EXPECT_EQ(surface->potential()[11].s, -12.0);
    ASSERT_EQ(surface->correction().size(), 15u);
    // Record 14 is the last correction, 0.5 * 14 = 7.
    EXPECT_EQ(surface->correction()[14].c, 7.0);
}

TEST(HarmonicSurface, ASeriesWithoutCorrectionsAndOneFromDegreeZero) {
    const auto bytes = asset(3, 0, false);
    const auto surface = SphericalHarmonicSurface::parse(bytes, "QVXTEST1", 0);
    ASSERT_TRUE(surface) << surface.error().message();
    // From degree 0 the count is the whole triangle, 1 + 2 + 3 + 4 = 10.
    EXPECT_EQ(surface->potential().size(), 10u);
    EXPECT_TRUE(surface->correction().empty());
}

TEST(HarmonicSurface, AddedValuesLandOnTheNamedRecords) {
    const auto bytes = asset(3, 2, false);
    auto surface = SphericalHarmonicSurface::parse(bytes, "QVXTEST1", 2);
    ASSERT_TRUE(surface);
    // Degree 3 from 2 has 3 + 4 = 7 records, so index 6 is the last one. The index counts stored
    // records, starting at the lowest degree and not at degree 0.
    const std::pair<std::size_t, double> added[] = {{0, 0.25}, {6, -7.0}};
    // The call consumes the surface, so the assertions below look only at the returned one.
    const auto adjusted = std::move(*surface).with_added_potential_c(added);
    EXPECT_EQ(adjusted.potential()[0].c, 1.25);
    // Record 6 held (7, -7): adding -7 brings c to 0 while s keeps its -7. Record 1, which is not
    // in the list, keeps its 2.
    EXPECT_EQ(adjusted.potential()[6].c, 0.0);
    EXPECT_EQ(adjusted.potential()[6].s, -7.0);
    EXPECT_EQ(adjusted.potential()[1].c, 2.0);
}

TEST(HarmonicSurface, EveryFailedCheckNamesItself) {
    struct Case {
        // `what` labels a failing case in the test output, while `message` must equal the parser's
        // text in full.
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    // Cases copy this asset and damage one thing each, so the expected message can be tied to a
    // single check.
    const auto good = asset(4, 2, true);
    std::vector<Case> cases;
    // The other magic is also eight characters long, so the length and the field offsets stay as
    // they were and the text alone differs.
    cases.push_back({"other magic", asset(4, 2, true, "QVXOTHER"), "harmonic surface asset magic mismatch"});
    cases.push_back({"shorter than the magic", {'Q', 'V'}, "harmonic surface asset magic mismatch"});
    // Twenty bytes hold the magic and three of the four fields; the correction count is missing.
    cases.push_back({"header cut short", {good.begin(), good.begin() + 20}, "harmonic surface asset truncated"});
    auto version = good;
    put_u32(version, 8, 2);
    cases.push_back({"version 2", version, "harmonic surface asset version mismatch"});
    auto count = good;
    put_u32(count, 16, 11);
    cases.push_back({"potential count", count, "harmonic coefficient count"});
    auto degree = good;
    // Degree 5 from 2 needs 3 + 4 + 5 + 6 = 18 potential records, but the header still says 12.
    // The correction count no longer fits either (21 against 15), so the expected message also
    // fixes that the potential count is reported first.
    put_u32(degree, 12, 5);
    cases.push_back({"degree without its records", degree, "harmonic coefficient count"});
    auto correction = good;
    put_u32(correction, 20, 14);
    cases.push_back({"correction count", correction, "harmonic correction coefficient count"});
    auto huge = good;
    // For this degree, degree + 2 wraps to 0 in 32 bits. The count check has to refuse it without
    // being misled by the wrap.
    put_u32(huge, 12, 0xFFFFFFFEu);
    cases.push_back({"degree 2^32 - 2", huge, "harmonic coefficient count"});
    cases.push_back({"last record cut", {good.begin(), good.end() - 1}, "harmonic surface asset truncated"});
    auto longer = good;
    // The declared records end one byte before the data does, and a parser that stopped at the
    // last record would not notice.
    longer.push_back(0);
    cases.push_back({"one byte more", longer, "harmonic surface asset trailing bytes"});
    for (const auto& c : cases) {
        const auto surface = SphericalHarmonicSurface::parse(c.bytes, "QVXTEST1", 2);
        ASSERT_FALSE(surface) << c.what;
        EXPECT_EQ(surface.error().kind(), ErrorKind::InvalidData) << c.what;
        EXPECT_EQ(surface.error().message(), c.message) << c.what;
    }
}

TEST(HarmonicSurface, CountsMatchingAHugeDegreeAreRefusedByTheLength) {
    // A header whose counts agree with degree 60000 claims ~29 GB of records:
    // refused from the length, before anything is allocated.
    auto bytes = asset(2, 0, false);
    const std::uint32_t degree = 60000;
    put_u32(bytes, 12, degree);
    // The product 60001 * 60002 = 3600180002 still fits in 32 bits, so the patched count is exact:
    // 1800090001 records. The correction count stays 0, which leaves the length as the thing to
    // refuse.
    put_u32(bytes, 16, (degree + 1) * (degree + 2) / 2);
    const auto surface = SphericalHarmonicSurface::parse(bytes, "QVXTEST1", 0);
    ASSERT_FALSE(surface);
    EXPECT_EQ(surface.error().message(), "harmonic surface asset truncated");
}

}  // namespace
}  // namespace qv::geo::vertical_datum
