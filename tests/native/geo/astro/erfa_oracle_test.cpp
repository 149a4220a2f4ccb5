// The time scales, frames and theories against ERFA (the IAU's SOFA
// routines): TAI − UTC against eraDat over the whole span; the Earth
// rotation angle, sidereal time, mean obliquity and precession matrix to
// rounding (the formulas are the same); the abridged nutation and the Moon
// within what their truncations are worth; the planets within the accuracy
// of ERFA's own planetary model; the Moon's phase at new and full Moons that
// ERFA's Moon and Earth place.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "geo/astro/frames.hpp"
#include "geo/astro/leap_seconds.hpp"
#include "geo/astro/moon_phase.hpp"
#include "geo/astro/moon_theory.hpp"
#include "geo/astro/time_scales.hpp"
#include "geo/astro/vsop_theory.hpp"
#include "support/temp_dir.hpp"
#include "support/build_settings.hpp"

namespace qv::geo::astro {
namespace {

constexpr double kArcsecond = frames::kArcsecond;

// Julian Days (TT or UT1) spread over 2000–2050, uneven so that they fall at
// every time of day; each is a UTC instant of the span too.
std::vector<double> sample_days() {
    std::vector<double> days;
    for (double jd = 2451544.75; jd < 2469807.5; jd += 487.3719) days.push_back(jd);
    days.push_back(2451545.0);
    days.push_back(2469807.49);
    return days;
}

struct PlanetCase {
    vsop::Planet planet;
    const char* name;
};
const PlanetCase kPlanets[] = {{vsop::Planet::Mercury, "mercury"}, {vsop::Planet::Venus, "venus"},
                               {vsop::Planet::Earth, "earth"},     {vsop::Planet::Mars, "mars"},
                               {vsop::Planet::Jupiter, "jupiter"}, {vsop::Planet::Saturn, "saturn"}};

// The date of every month's first day and of each day around a leap
// second, 2000–2050.
std::vector<std::array<int, 3>> leap_dates() {
    std::vector<std::array<int, 3>> dates;
    for (int y = 2000; y <= 2050; ++y) {
        for (int m = 1; m <= 12; ++m) dates.push_back({y, m, 1});
        dates.push_back({y, 6, 30});
        dates.push_back({y, 12, 31});
    }
    return dates;
}

double angle_between(const foundation::math::DVec3& a, const foundation::math::DVec3& b) {
    return std::atan2(length(foundation::math::DVec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}),
                      dot(a, b));
}

foundation::math::DVec3 vec(const nlohmann::json& j) { return {j[0].get<double>(), j[1].get<double>(), j[2].get<double>()}; }

class ErfaOracle : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new qv::testing::TempDir("astro-erfa");
        nlohmann::json request;
        for (const auto& [y, m, d] : leap_dates()) request["tai_minus_utc"].push_back({y, m, d, 0.0});
        request["era"] = sample_days();
        for (double jd : sample_days()) request["gmst"].push_back({jd, jd + 69.0 / 86400.0});
        request["obliquity"] = sample_days();
        request["precession"] = sample_days();
        request["nutation"] = sample_days();
        request["moon"] = sample_days();
        request["moon_phase"] = sample_days();
        for (double jd : sample_days()) {
            for (const PlanetCase& p : kPlanets) request["planets"].push_back({p.name, jd});
        }
        // Two lunations from the start of 2031.
        request["lunations"] = {2462502.5, 2};
        std::ofstream(folder_->file("request.json")) << request.dump();
        const std::string command = ::qv::testing::build_setting("QUARVEX_ERFA_PYTHON") + " " + ::qv::testing::source_file("tests/native/geo/astro/erfa_oracle.py") + " " +
                                    folder_->file("request.json") + " " + folder_->file("answer.json") +
                                    " 2>/dev/null";
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(folder_->file("answer.json"));
            answer_ = new nlohmann::json(nlohmann::json::parse(in));
        }
    }
    static void TearDownTestSuite() {
        delete answer_;
        delete folder_;
        answer_ = nullptr;
        folder_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(answer_) << "ERFA could not compute the references (python3-erfa)"; }

    static const nlohmann::json& answer(const char* key) { return (*answer_)[key]; }

    static inline qv::testing::TempDir* folder_ = nullptr;
    static inline nlohmann::json* answer_ = nullptr;
};

TEST_F(ErfaOracle, TaiMinusUtcOverTheWholeSpan) {
    const auto table = time::leap_seconds().value();
    const auto dates = leap_dates();
    for (std::size_t i = 0; i < dates.size(); ++i) {
        const auto [y, m, d] = dates[i];
        const auto ours = time::tai_minus_utc(table, y, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d));
        ASSERT_TRUE(ours) << y << "-" << m << "-" << d;
        EXPECT_EQ(*ours, answer("tai_minus_utc")[i].get<double>()) << y << "-" << m << "-" << d;
    }
}

TEST_F(ErfaOracle, EarthRotationAngleAndSiderealTime) {
    const auto days = sample_days();
    for (std::size_t i = 0; i < days.size(); ++i) {
        const double jd = days[i];
        EXPECT_NEAR(frames::earth_rotation_angle(jd), answer("era")[i].get<double>(), 1e-12) << jd;
        EXPECT_NEAR(frames::gmst(jd, jd + 69.0 / 86400.0), answer("gmst")[i].get<double>(), 1e-10) << jd;
    }
}

TEST_F(ErfaOracle, MeanObliquityAndPrecessionMatrix) {
    const auto days = sample_days();
    for (std::size_t i = 0; i < days.size(); ++i) {
        const double jd = days[i];
        EXPECT_NEAR(frames::mean_obliquity(jd), answer("obliquity")[i].get<double>(), 1e-14) << jd;
        const foundation::math::DMat3 ours = frames::precession_matrix(jd);
        const nlohmann::json& theirs = answer("precession")[i];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(ours.at(r, c), theirs[r][c].get<double>(), 1e-12) << jd;
        }
    }
}

TEST_F(ErfaOracle, AbridgedNutationWithinHalfAnArcsecond) {
    const auto days = sample_days();
    for (std::size_t i = 0; i < days.size(); ++i) {
        const frames::Nutation ours = frames::nutation(days[i]);
        const nlohmann::json& theirs = answer("nutation")[i];
        EXPECT_NEAR(ours.delta_psi, theirs[0].get<double>(), 0.5 * kArcsecond) << days[i];
        EXPECT_NEAR(ours.delta_eps, theirs[1].get<double>(), 0.5 * kArcsecond) << days[i];
    }
}

TEST_F(ErfaOracle, MoonWithinTwentyArcseconds) {
    const auto days = sample_days();
    for (std::size_t i = 0; i < days.size(); ++i) {
        const moon::MoonPosition ours = moon::geocentric_ecliptic(days[i]).value();
        const foundation::math::DVec3 theirs = vec(answer("moon")[i]);
        EXPECT_LT(angle_between(ours.position_au, theirs) / kArcsecond, 20.0) << days[i];
        // Distances agree to a few kilometres.
        EXPECT_NEAR(ours.distance_km, length(theirs) * 149597870.7, 30.0) << days[i];
    }
}

// The Earth against eraEpv00 (good to a few kilometres); the other planets
// against eraPlan94, whose own errors its authors give as maxima over
// 1800–2050 (arcseconds in L and B, km in R): the truncated theory must
// stay within them, and within 5″ where they allow it. How far the
// truncation itself strays is measured against the full series below.
struct Plan94Accuracy {
    double longitude_arcsec, latitude_arcsec, radius_km;
};
Plan94Accuracy reference_accuracy(vsop::Planet planet) {
    switch (planet) {
        case vsop::Planet::Mercury: return {4.0, 1.0, 300.0};
        case vsop::Planet::Venus: return {5.0, 1.0, 800.0};
        case vsop::Planet::Earth: return {0.0, 0.0, 10.0};  // eraEpv00
        case vsop::Planet::Mars: return {17.0, 1.0, 7700.0};
        case vsop::Planet::Jupiter: return {71.0, 5.0, 76000.0};
        case vsop::Planet::Saturn: return {81.0, 13.0, 267000.0};
    }
    return {};
}

TEST_F(ErfaOracle, PlanetsWithinTheReferenceAccuracy) {
    constexpr double kKmPerAu = 149597870.7;
    const auto days = sample_days();
    std::size_t k = 0;
    for (double jd : days) {
        for (const PlanetCase& p : kPlanets) {
            const foundation::math::DVec3 ours = vsop::heliocentric_ecliptic(p.planet, jd).value();
            const foundation::math::DVec3 theirs = vec(answer("planets")[k++]);
            const Plan94Accuracy accuracy = reference_accuracy(p.planet);
            // Room for the theory's own differences from the numerical
            // ephemerides eraPlan94 was measured against: half an
            // arcsecond (with the two ecliptics' definitions) and 1000 km.
            const double bound = std::max(5.0, std::hypot(accuracy.longitude_arcsec, accuracy.latitude_arcsec)) + 0.5;
            EXPECT_LT(angle_between(ours, theirs) / kArcsecond, bound) << p.name << " at " << jd;
            EXPECT_NEAR(length(ours) * kKmPerAu, length(theirs) * kKmPerAu, accuracy.radius_km + 1000.0)
                << p.name << " at " << jd;
            if (p.planet == vsop::Planet::Earth) {
                EXPECT_LT(angle_between(ours, theirs) / kArcsecond, 1.0) << "earth at " << jd;
            }
        }
    }
}

UtcDateTime instant(const nlohmann::json& fields) {
    return UtcDateTime::create(fields[0].get<int>(), fields[1].get<std::uint8_t>(), fields[2].get<std::uint8_t>(),
                               fields[3].get<std::uint8_t>(), fields[4].get<std::uint8_t>(), fields[5].get<double>())
        .value();
}

// ERFA's Moon and Earth place the phase angle to a few arcseconds; the
// engine's must agree within 0.01°.
void expect_phase(const nlohmann::json& event, const MoonPhase& phase) {
    const double theirs = event["phase_angle_deg"].get<double>();
    EXPECT_NEAR(phase.phase_angle_deg, theirs, 0.01) << event.dump();
    EXPECT_NEAR(phase.illuminated_fraction, (1.0 + std::cos(theirs * std::numbers::pi / 180.0)) / 2.0, 1e-4) << event.dump();
    EXPECT_GT(phase.semidiameter_arcsec, 880.0) << event.dump();
    EXPECT_LT(phase.semidiameter_arcsec, 1010.0) << event.dump();
}

TEST_F(ErfaOracle, MoonPhaseAtNewAndFullMoon) {
    const nlohmann::json& lunations = answer("lunations");
    ASSERT_GE(lunations["new"].size(), 2u);
    ASSERT_GE(lunations["full"].size(), 2u);
    for (const nlohmann::json& event : lunations["full"]) {
        const MoonPhase phase = moon_phase(instant(event["utc"])).value();
        EXPECT_GT(phase.illuminated_fraction, 0.997) << event.dump();
        expect_phase(event, phase);
    }
    for (const nlohmann::json& event : lunations["new"]) {
        const MoonPhase phase = moon_phase(instant(event["utc"])).value();
        EXPECT_LT(phase.illuminated_fraction, 0.003) << event.dump();
        expect_phase(event, phase);
    }
}

TEST_F(ErfaOracle, MoonPhaseOnSampleDays) {
    for (const nlohmann::json& event : answer("moon_phase")) {
        expect_phase(event, moon_phase(instant(event["utc"])).value());
    }
}

}  // namespace
}  // namespace qv::geo::astro
