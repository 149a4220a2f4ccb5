// The solar-time reader of the terrain shadow analyses, in an embedded
// interpreter: dicts and attribute objects in, SolarTime records out, and
// the refusals as the Python exceptions the analyses will raise.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "py/geodesy/solar_time_dict.hpp"

namespace qv::py::geodesy {
namespace {

class SolarTimeDict : public ::testing::Test {
protected:
    // The object the Python expression makes (with SimpleNamespace as NS).
    static pyb::object make(const std::string& expression) {
        pyb::dict scope;
        pyb::exec("from types import SimpleNamespace as NS", scope);
        return pyb::eval(expression, scope);
    }

    static geo::solar::SolarTime read(const std::string& expression) { return geodesy::solar_time_from_dict(make(expression)); }

    // "TypeName: message" of the reader's refusal, raised through a Python
    // call as a binding raises it.
    static std::string refusal(const std::string& expression) {
        const pyb::cpp_function reader([](const pyb::object& o) { geodesy::solar_time_from_dict(o); });
        try {
            reader(make(expression));
        } catch (pyb::error_already_set& e) {
            return pyb::str(e.type().attr("__name__")).cast<std::string>() + ": " +
                   pyb::str(e.value()).cast<std::string>();
        }
        return "";
    }
};

TEST_F(SolarTimeDict, EveryFieldOfADict) {
    const geo::solar::SolarTime t = read(
        "{'utc': (2003, 10, 17, 12, 30, 30.5), 'delta_t': 67, 'tz_offset_hours': -7, 'observer_lat': 39.742476,"
        " 'observer_lon': -105.1786, 'observer_elev_m': 1830.14, 'pressure_mbar': 820, 'temperature_c': 11}");
    EXPECT_EQ(t.year, 2003);
    EXPECT_EQ(t.month, 10u);
    EXPECT_EQ(t.day, 17u);
    EXPECT_EQ(t.hour, 12u);
    EXPECT_EQ(t.minute, 30u);
    EXPECT_EQ(t.second, 30.5);
    EXPECT_EQ(t.delta_t_seconds, 67.0);
    EXPECT_EQ(t.tz_offset_hours, -7.0);
    EXPECT_EQ(t.latitude, 39.742476);
    EXPECT_EQ(t.longitude, -105.1786);
    EXPECT_EQ(t.elevation_m, 1830.14);
    EXPECT_EQ(t.pressure_mbar, 820.0);
    EXPECT_EQ(t.temperature_c, 11.0);
}

TEST_F(SolarTimeDict, DefaultsAndTheDeltaTFallback) {
    const geo::solar::SolarTime t = read("{'utc': (2020, 1, 1, 0, 0, 0), 'observer_lat': 1, 'observer_lon': 2}");
    EXPECT_EQ(t.delta_t_seconds, 69.0);
    EXPECT_EQ(t.tz_offset_hours, 0.0);
    EXPECT_EQ(t.elevation_m, 0.0);
    EXPECT_EQ(t.pressure_mbar, 1013.25);
    EXPECT_EQ(t.temperature_c, 15.0);
    EXPECT_EQ(read("{'utc': (2020, 1, 1, 0, 0, 0), 'observer_lat': 1, 'observer_lon': 2, 'delta_t': None,"
                   " 'delta_t_seconds': 64.5}")
                  .delta_t_seconds,
              64.5);
    EXPECT_EQ(read("{'utc': (2020, 1, 1, 0, 0, 0), 'observer_lat': 1, 'observer_lon': 2, 'delta_t': 70,"
                   " 'delta_t_seconds': 64.5}")
                  .delta_t_seconds,
              70.0);
}

TEST_F(SolarTimeDict, AnObjectSuppliesItsFieldsAsAttributes) {
    const geo::solar::SolarTime t = read("NS(utc=(2020, 6, 21, 12, 0, 0), observer_lat=-33.9, observer_lon=18.4,"
                                    " temperature_c=25)");
    EXPECT_EQ(t.month, 6u);
    EXPECT_EQ(t.latitude, -33.9);
    EXPECT_EQ(t.temperature_c, 25.0);
    EXPECT_EQ(t.delta_t_seconds, 69.0);
}

TEST_F(SolarTimeDict, Refusals) {
    EXPECT_EQ(refusal("{'observer_lat': 1, 'observer_lon': 2}"), "ValueError: solar_time is missing \"utc\"");
    EXPECT_EQ(refusal("{'utc': (2020, 1, 1, 0, 0, 0), 'observer_lat': 1}"),
              "ValueError: solar_time is missing \"observer_lon\"");
    EXPECT_EQ(refusal("NS(utc=(2020, 1, 1, 0, 0, 0), observer_lon=2)"),
              "ValueError: solar_time is missing \"observer_lat\"");
    EXPECT_EQ(refusal("{'utc': [2020, 1, 1, 0, 0, 0], 'observer_lat': 1, 'observer_lon': 2}"),
              "ValueError: solar_time['utc'] must be (year, month, day, hour, minute, second)");
    EXPECT_EQ(refusal("{'utc': (2020, 1, 1, 0, 0, 0), 'observer_lat': 'north', 'observer_lon': 2}").rfind(
                  "TypeError: ", 0),
              0u);
}

}  // namespace
}  // namespace qv::py::geodesy
