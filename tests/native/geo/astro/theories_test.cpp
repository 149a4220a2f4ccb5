/*
 * Checks the planetary and lunar series from their tables up to finished positions. The table
 * tests pin the order and size of the series, because the evaluation finds them by index. The
 * position tests then compare results with sums made by hand, orbital limits, the full published
 * series and a worked example. Damaged input is tried both as altered bytes given to the parser
 * and as an altered copy of a parsed theory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "geo/astro/embedded_tables.hpp"
#include "geo/astro/moon_theory.hpp"
#include "geo/astro/vsop_theory.hpp"
#include "support/build_settings.hpp"

namespace qv::geo::astro {
namespace {

// Returns an owned copy, so a test can change, cut or extend the bytes without touching the
// embedded table.
std::vector<std::uint8_t> embedded_vsop() {
    const auto bytes = embedded::vsop87d();
    return {bytes.begin(), bytes.end()};
}

TEST(VsopTheory, HoldsTheTruncatedSeriesInPublishedOrder) {
    const auto theory = vsop::theory();
    ASSERT_TRUE(theory);
    // The first star opens the result and the second follows the pointer inside it to the shared
    // theory.
    const vsop::Theory& t = **theory;
    ASSERT_EQ(t.bodies.size(), 6u);
    ASSERT_EQ(t.series.size(), 107u);
    const char* codes[] = {"mer", "ven", "ear", "mar", "jup", "sat"};
    // Three variables with powers 0 to 5 make 18 series. The Earth has no latitude series of power
    // 5, hence 17, and 5 × 18 + 17 = 107.
    const std::size_t series_per_body[] = {18, 18, 17, 18, 18, 18};
    std::size_t next = 0;
    for (std::size_t b = 0; b < 6; ++b) {
        EXPECT_EQ(std::string(t.bodies[b].code.data(), 3), codes[b]);
        ASSERT_EQ(t.bodies[b].series.size(), series_per_body[b]);
        // The counter runs on from body to body, so the indexes must be 0 to 106 without a gap or
        // a repeat. Venus starts at 18, the Earth at 36 and Mars at 53.
        for (std::uint32_t index : t.bodies[b].series) EXPECT_EQ(index, next++);
    }
    std::size_t terms = 0;
    for (const vsop::Series& s : t.series) terms += s.terms.size();
    EXPECT_EQ(terms, 14793u);

    // The Earth's latitude stops at B⁴, so its radius series start at index
    // 36 + 6 + 5.
    EXPECT_EQ(t.series[46].variable, vsop::Variable::Latitude);
    EXPECT_EQ(t.series[46].power, 4);
    EXPECT_EQ(t.series[47].variable, vsop::Variable::Radius);
    EXPECT_EQ(t.series[47].power, 0);
    EXPECT_EQ(t.series[47].terms.size(), 519u);
    EXPECT_EQ(t.series[53].terms.size(), 1214u);  // Mars L⁰

    const std::vector<vsop::Term>& mercury_l0 = t.series[0].terms;
    ASSERT_EQ(mercury_l0.size(), 986u);
    EXPECT_EQ(mercury_l0[0].amplitude, 4.40250710144);
    EXPECT_EQ(mercury_l0[0].phase, 0.0);
    EXPECT_EQ(mercury_l0[0].frequency, 0.0);
    EXPECT_EQ(mercury_l0[1].amplitude, 0.40989414976);
    EXPECT_EQ(mercury_l0[1].phase, 1.48302034194);
    EXPECT_EQ(mercury_l0[1].frequency, 26087.9031415742);
}

TEST(VsopTheory, AtJ2000OnlyTheConstantSeriesCount) {
    const vsop::Theory& t = *vsop::theory().value();
    double l = 0.0, b = 0.0, r = 0.0;
    // At J2000 the time argument is zero: series of power 1 and up vanish, and each remaining term
    // is amplitude × cos(phase). With six powers to a variable, Mercury's constant series are 0
    // for longitude, 6 for latitude and 12 for radius.
    for (const vsop::Term& term : t.series[0].terms) l += term.amplitude * std::cos(term.phase);
    for (const vsop::Term& term : t.series[6].terms) b += term.amplitude * std::cos(term.phase);
    for (const vsop::Term& term : t.series[12].terms) r += term.amplitude * std::cos(term.phase);
    const auto lbr = vsop::spherical_lbr(t, vsop::Planet::Mercury, 2451545.0);
    ASSERT_TRUE(lbr);
    // Compared exactly, so these sums must add the terms in table order; another order could round
    // differently in the last bits.
    EXPECT_EQ((*lbr)[0], l);
    EXPECT_EQ((*lbr)[1], b);
    EXPECT_EQ((*lbr)[2], r);
    const auto xyz = vsop::heliocentric_ecliptic(vsop::Planet::Mercury, 2451545.0);
    ASSERT_TRUE(xyz);
    EXPECT_NEAR((*xyz)[0], r * std::cos(b) * std::cos(l), 1e-15);
    EXPECT_NEAR((*xyz)[2], r * std::sin(b), 1e-15);
}

TEST(VsopTheory, DistancesFromTheSunStayInTheirOrbits) {
    struct Orbit {
        vsop::Planet planet;
        double perihelion, aphelion;
    };
    const Orbit orbits[] = {{vsop::Planet::Mercury, 0.307, 0.467}, {vsop::Planet::Venus, 0.718, 0.729},
                            {vsop::Planet::Earth, 0.983, 1.017},   {vsop::Planet::Mars, 1.381, 1.667},
                            {vsop::Planet::Jupiter, 4.95, 5.46},   {vsop::Planet::Saturn, 9.0, 10.1}};
    // Nineteen dates 997 days apart span about fifty years, more than one full orbit of Saturn,
    // the slowest planet here. The limits are in astronomical units.
    for (double jd = 2451545.0; jd < 2469807.0; jd += 997.0) {
        for (const Orbit& o : orbits) {
            const auto p = vsop::heliocentric_ecliptic(o.planet, jd);
            ASSERT_TRUE(p);
            EXPECT_GT(length(*p), o.perihelion) << static_cast<int>(o.planet) << " at " << jd;
            EXPECT_LT(length(*p), o.aphelion) << static_cast<int>(o.planet) << " at " << jd;
        }
    }
}

TEST(VsopTheory, ParsingRefusesTablesThatDoNotFitTheirRecords) {
    const std::vector<std::uint8_t> table = embedded_vsop();
    ASSERT_TRUE(vsop::parse_theory(table));

    // ASSERT_FALSE returns from the lambda alone, so one table wrongly accepted does not stop the
    // cases after it. It also keeps error() from being called on a successful parse.
    const auto expect_refused = [](const std::vector<std::uint8_t>& bytes, const char* what) {
        const auto parsed = vsop::parse_theory(bytes);
        ASSERT_FALSE(parsed) << what;
        EXPECT_EQ(parsed.error().message(), "invalid committed astronomical data: vsop87d.bin") << what;
    };
    expect_refused({table.begin(), table.end() - 1}, "one byte short");
    std::vector<std::uint8_t> longer = table;
    longer.push_back(0);
    expect_refused(longer, "one byte more");
    expect_refused({table.begin(), table.begin() + 100}, "cut inside the body records");
    expect_refused({}, "empty");

    std::vector<std::uint8_t> variable = table;
    variable[468] = 3;  // the first series record's variable byte
    expect_refused(variable, "variable 3");

    // A term count far beyond the table is refused before anything is
    // allocated for it.
    std::vector<std::uint8_t> huge = table;
    const std::uint32_t count = 0xffffffffu;
    // The term count sits four bytes into the series record. With all 32 bits set, it reads the
    // same in either byte order.
    std::memcpy(huge.data() + 468 + 4, &count, 4);
    expect_refused(huge, "term count 2^32-1");
}

TEST(VsopTheory, ASeriesIndexBeyondTheSeriesIsAnError) {
    // A copy, because theory() hands out the shared tables and a change there would reach the
    // other tests.
    vsop::Theory t = *vsop::theory().value();
    // The 107 series are numbered 0 to 106, so 107 is the first index past the end.
    t.bodies[1].series.back() = 107;
    const auto venus = vsop::heliocentric_ecliptic(t, vsop::Planet::Venus, 2451545.0);
    ASSERT_FALSE(venus);
    EXPECT_EQ(venus.error(), AstroError::invalid_data("vsop87d.bin"));
    t.bodies[1].code = {'x', 'x', 'x'};
    EXPECT_EQ(vsop::heliocentric_ecliptic(t, vsop::Planet::Venus, 2451545.0).error(),
              AstroError::invalid_data("vsop87d.bin"));
    // Mars's own record is untouched, so the damage to Venus must not spread to it.
    EXPECT_TRUE(vsop::heliocentric_ecliptic(t, vsop::Planet::Mars, 2451545.0));
}

TEST(VsopTheory, TruncationCostsUnderATenthOfAnArcsecond) {
    // Positions from every term of the published series (written by
    // tools/astro/make_astro_data.sh).
    std::ifstream in(::qv::testing::source_dir() / "tests/native/geo/astro/data/vsop87d_full_series.json");
    // The reference file is read from the source tree at run time, so the test needs the checkout
    // and not just the built binary.
    ASSERT_TRUE(in) << "vsop87d_full_series.json is missing";
    const nlohmann::json full = nlohmann::json::parse(in);
    const std::pair<vsop::Planet, const char*> bodies[] = {
        {vsop::Planet::Mercury, "mer"}, {vsop::Planet::Venus, "ven"},   {vsop::Planet::Earth, "ear"},
        {vsop::Planet::Mars, "mar"},    {vsop::Planet::Jupiter, "jup"}, {vsop::Planet::Saturn, "sat"}};
    const auto& days = full["julian_days_tt"];
    ASSERT_EQ(days.size(), 21u);
    for (const auto& [planet, code] : bodies) {
        // Row i of each body in the file belongs to day i, so one index serves both lists.
        for (std::size_t i = 0; i < days.size(); ++i) {
            const double jd = days[i].get<double>();
            const foundation::math::DVec3 ours = vsop::heliocentric_ecliptic(planet, jd).value();
            const auto& p = full["bodies"][code][i];
            const foundation::math::DVec3 reference{p[0].get<double>(), p[1].get<double>(), p[2].get<double>()};
            const double cross = length(foundation::math::DVec3{ours[1] * reference[2] - ours[2] * reference[1],
                                         ours[2] * reference[0] - ours[0] * reference[2],
                                         ours[0] * reference[1] - ours[1] * reference[0]});
            // Angle between the two directions from |a × b| and a · b. At 0.1″ the cosine differs
            // from 1 by only about 1e-13, so an arccosine would lose most of its digits, while
            // atan2 keeps them.
            const double arcsec = std::atan2(cross, dot(ours, reference)) * 180.0 / std::numbers::pi * 3600.0;
            EXPECT_LT(arcsec, 0.1) << code << " at " << jd;
            // A relative limit: at Saturn's 9.5 au it allows about 1e-6 au.
            EXPECT_NEAR(length(ours) / length(reference), 1.0, 1e-7) << code << " at " << jd;
        }
    }
}

TEST(MoonTheory, HoldsMeeusTablesInTheBooksOrder) {
    const moon::Theory& t = *moon::theory().value();
    ASSERT_EQ(t.longitude_distance.size(), 60u);
    ASSERT_EQ(t.latitude.size(), 60u);
    const moon::LongitudeDistanceTerm& first = t.longitude_distance[0];
    EXPECT_EQ(first.arguments.d, 0);
    EXPECT_EQ(first.arguments.m, 0);
    EXPECT_EQ(first.arguments.m_prime, 1);
    EXPECT_EQ(first.arguments.f, 0);
    // The coefficients stay the integers Meeus prints: longitude in millionths of a degree and
    // distance in thousandths of a kilometre, so these two are 6.288774° and −20905.355 km.
    EXPECT_EQ(first.longitude, 6288774);
    EXPECT_EQ(first.distance, -20905355);
    const moon::LatitudeTerm& b0 = t.latitude[0];
    EXPECT_EQ(b0.arguments.f, 1);
    EXPECT_EQ(b0.latitude, 5128122);
    // Meeus scales a term by E when its multiple of M is ±1 and by E² when it is ±2, to follow the
    // changing eccentricity of the Earth's orbit. A larger multiple would fall outside that rule.
    for (const auto& term : t.longitude_distance) EXPECT_LE(std::abs(term.arguments.m), 2);
    for (const auto& term : t.latitude) EXPECT_LE(std::abs(term.arguments.m), 2);
}

TEST(MoonTheory, MeeusWorkedExample) {
    // Astronomical Algorithms, example 47.a: 1992 April 12, 0h TD gives
    // λ = 133.162655°, β = −3.229126°, Δ = 368409.7 km.
    const auto moon = moon::geocentric_ecliptic(2448724.5);
    ASSERT_TRUE(moon);
    EXPECT_NEAR(moon->distance_km, 368409.7, 0.1);
    const foundation::math::DVec3& p = moon->position_au;
    double lambda = std::atan2(p[1], p[0]) * 180.0 / std::numbers::pi;
    // atan2 gives −180° to 180°, whereas the book counts longitude from 0° to 360°.
    if (lambda < 0) lambda += 360.0;
    EXPECT_NEAR(lambda, 133.162655, 2e-6);
    EXPECT_NEAR(std::asin(p[2] / length(p)) * 180.0 / std::numbers::pi, -3.229126, 2e-6);
    // Ties the two outputs together: the vector's length in astronomical units, times the
    // kilometres in one unit, must be the distance reported beside it.
    EXPECT_NEAR(length(p) * 149597870.7, moon->distance_km, 1e-6);
}

}  // namespace
}  // namespace qv::geo::astro
