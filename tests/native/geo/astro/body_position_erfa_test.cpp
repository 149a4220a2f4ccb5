// The apparent places of the Sun, Moon and planets against a topocentric
// chain built from ERFA's pieces (see erfa_topocentric_oracle.py), for
// instants across 2000–2050 and observers on several continents, with the
// engine's ΔT handed to ERFA. The engine's truncated theories and abridged
// nutation keep it within an arcminute of the reference (the Moon within
// two), most bodies far closer; the figures measured are printed for the
// record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <vector>

#include "geo/astro/body_position.hpp"
#include "geo/astro/time_scales.hpp"
#include "geo/astro/validation_metrics.hpp"
#include "support/temp_dir.hpp"
#include "support/build_settings.hpp"

namespace qv::geo::astro::topocentric_oracle_tests {
namespace {

struct Place {
    const char* name;
    Observer observer;
};

const Place kPlaces[] = {
    {"Amsterdam", {52.3676, 4.9041, 0.0}},
    {"Mauna Kea", {19.8207, -155.4681, 4205.0}},
    {"Santiago", {-33.4489, -70.6693, 570.0}},
    {"Nairobi", {-1.2921, 36.8219, 1795.0}},
    {"Tokyo", {35.6762, 139.6503, 40.0}},
    {"Alice Springs", {-23.6980, 133.8807, 545.0}},
    {"Longyearbyen", {78.2232, 15.6267, 10.0}},
};

struct Instant {
    int year, month, day, hour, minute;
    double second;
};

const Instant kInstants[] = {
    {2000, 1, 1, 12, 0, 0.0},   {2004, 6, 8, 8, 20, 0.0},  {2012, 11, 13, 21, 7, 30.5},
    {2017, 8, 21, 18, 25, 0.0}, {2024, 4, 8, 18, 18, 0.0}, {2026, 12, 27, 14, 0, 0.0},
    {2033, 3, 30, 3, 45, 12.0}, {2041, 10, 25, 1, 0, 0.0}, {2050, 12, 31, 23, 59, 59.0},
};

UtcDateTime utc_of(const Instant& i) {
    return UtcDateTime::create(i.year, static_cast<std::uint8_t>(i.month), static_cast<std::uint8_t>(i.day),
                               static_cast<std::uint8_t>(i.hour), static_cast<std::uint8_t>(i.minute), i.second)
        .value();
}

struct Case {
    Body body;
    const Instant* instant;
    const Place* place;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Instant& instant : kInstants) {
        for (const Place& place : kPlaces) {
            for (Body body : kBodies) out.push_back({body, &instant, &place});
        }
    }
    return out;
}

// An arcminute (the Moon two) at most; tighter where ERFA's own models place
// the body well, so that a fault in the frame chain shows on the bodies
// placed best. Jupiter and Saturn keep the whole arcminute: eraPlan94 gives
// them only to 71″ and 81″ (heliocentric), while the engine's truncated
// series stay within 0.1″ of the full VSOP87 (theories_test), so what is
// left there is the reference's own error.
double limit_arcmin(Body body) {
    switch (body) {
        case Body::Sun: return 0.1;
        case Body::Moon: return 0.5;
        case Body::Mercury: return 0.25;
        case Body::Venus: return 0.4;
        case Body::Mars: return 0.5;
        case Body::Jupiter:
        case Body::Saturn: return 1.0;
    }
    return 1.0;
}

class ErfaTopocentric : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new qv::testing::TempDir("astro-erfa-topocentric");
        nlohmann::json request;
        for (const Case& c : cases()) {
            const Instant& i = *c.instant;
            const Observer& o = c.place->observer;
            request["topocentric"].push_back(
                {{"body", std::string(body_name(c.body))},
                 {"utc", {i.year, i.month, i.day, i.hour, i.minute, i.second}},
                 {"observer", {o.latitude_deg, o.longitude_deg, o.height_m}},
                 {"delta_t", time::delta_t_seconds(utc_of(i)).value()}});
        }
        for (double jd = 2451544.5; jd < 2470172.5; jd += 733.37) request["gmst82"].push_back(jd);
        std::ofstream(folder_->file("request.json")) << request.dump();
        const std::string command = ::qv::testing::build_setting("QUARVEX_ERFA_PYTHON") + " " + ::qv::testing::source_file("tests/native/geo/astro/erfa_topocentric_oracle.py") + " " +
                                    folder_->file("request.json") + " " + folder_->file("answer.json") +
                                    " 2>/dev/null";
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(folder_->file("answer.json"));
            answer_ = new nlohmann::json(nlohmann::json::parse(in));
            request_ = new nlohmann::json(std::move(request));
        }
    }
    static void TearDownTestSuite() {
        delete answer_;
        delete request_;
        delete folder_;
        answer_ = request_ = nullptr;
        folder_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(answer_) << "ERFA could not compute the references (python3-erfa)"; }

    static inline qv::testing::TempDir* folder_ = nullptr;
    static inline nlohmann::json* answer_ = nullptr;
    static inline nlohmann::json* request_ = nullptr;
};

TEST_F(ErfaTopocentric, AzimuthAndAltitudeWithinAnArcminute) {
    const std::vector<Case> all = cases();
    const nlohmann::json& theirs = (*answer_)["topocentric"];
    ASSERT_EQ(theirs.size(), all.size());
    double worst_arcmin[kBodies.size()] = {};
    double worst_distance[kBodies.size()] = {};
    for (std::size_t k = 0; k < all.size(); ++k) {
        const Case& c = all[k];
        const BodyPosition ours = body_position(c.body, utc_of(*c.instant), c.place->observer, false).value();
        const double az = theirs[k]["azimuth_deg"].get<double>();
        const double alt = theirs[k]["altitude_deg"].get<double>();
        const double distance = theirs[k]["distance_au"].get<double>();
        const double limit = limit_arcmin(c.body);
        const std::string where = std::string(body_name(c.body)) + " from " + c.place->name + " in " +
                                  std::to_string(c.instant->year);

        // Altitude alone, the full angle, and the azimuth wherever the body
        // is not so near the zenith that azimuth loses its meaning.
        EXPECT_LT(std::abs(ours.altitude_deg - alt) * 60.0, limit) << where;
        const double separation =
            horizontal_separation_arcsec(ours.azimuth_deg, ours.altitude_deg, az, alt) / 60.0;
        EXPECT_LT(separation, limit) << where;
        if (std::abs(alt) < 80.0) {
            const double daz = std::remainder(ours.azimuth_deg - az, 360.0);
            EXPECT_LT(std::abs(daz) * 60.0, limit / std::cos(alt * std::numbers::pi / 180.0)) << where;
        }
        EXPECT_NEAR(ours.distance_au / distance, 1.0, 5e-4) << where;

        const std::size_t b = static_cast<std::size_t>(c.body);
        worst_arcmin[b] = std::max(worst_arcmin[b], separation);
        worst_distance[b] = std::max(worst_distance[b], std::abs(ours.distance_au / distance - 1.0));
    }
    for (Body body : kBodies) {
        const std::size_t b = static_cast<std::size_t>(body);
        std::printf("%-8s worst separation %.3f', worst relative distance %.2e\n", body_name(body).data(),
                    worst_arcmin[b], worst_distance[b]);
    }
}

TEST_F(ErfaTopocentric, SiderealTime1982PolynomialMatchesEraGmst82) {
    const nlohmann::json& days = (*request_)["gmst82"];
    const nlohmann::json& theirs = (*answer_)["gmst82"];
    ASSERT_EQ(days.size(), theirs.size());
    for (std::size_t i = 0; i < days.size(); ++i) {
        const double jd = days[i].get<double>();
        const double ours = gmst_1982_seconds(jd) * (2.0 * std::numbers::pi / 86400.0);
        double d = std::remainder(ours - theirs[i].get<double>(), 2.0 * std::numbers::pi);
        // The polynomial folds the whole turns of the day into its linear
        // term (3.2e9 s per century), which costs some tenths of a
        // microsecond of rounding that eraGmst82 avoids.
        EXPECT_LT(std::abs(d) * 86400.0 / (2.0 * std::numbers::pi), 1e-5) << jd;
    }
}

}  // namespace
}  // namespace qv::geo::astro::topocentric_oracle_tests
