#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "terrain/globe/globe_frame.hpp"

namespace qv::terrain::globe {
namespace {

// The frame's arithmetic as it was first written, on plain arrays with the
// basis held as rows. Planetary vertices were placed with these formulas;
// the math library's vectors and column-major matrix must give the same
// bits for every anchor and point.
namespace arrays {

using V = std::array<double, 3>;

double dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const V& v) { return std::sqrt(dot(v, v)); }

struct Frame {
    V anchor;
    std::array<V, 3> rows;  // east, north, up
};

Frame make(const V& anchor) {
    const double len = length(anchor);
    const V u{anchor[0] / len, anchor[1] / len, anchor[2] / len};
    const double lon = std::atan2(u[1], u[0]);
    const double lat = std::asin(std::clamp(u[2], -1.0, 1.0));
    const double sin_lon = std::sin(lon), cos_lon = std::cos(lon);
    const double sin_lat = std::sin(lat), cos_lat = std::cos(lat);
    return {anchor, {V{-sin_lon, cos_lon, 0.0}, V{-sin_lat * cos_lon, -sin_lat * sin_lon, cos_lat}, u}};
}

// Position and up of `point` in the frame, in binary32.
std::array<float, 6> camera_relative(const Frame& f, const V& point) {
    const V d{point[0] - f.anchor[0], point[1] - f.anchor[1], point[2] - f.anchor[2]};
    V l{dot(f.rows[0], d), dot(f.rows[1], d), dot(f.rows[2], d)};
    for (int i = 0; i < 3; ++i) l[i] = (l[i] + f.anchor[i]) - f.anchor[i];
    const double plen = length(point);
    const V n{point[0] / plen, point[1] / plen, point[2] / plen};
    const std::array<float, 3> up32{static_cast<float>(dot(f.rows[0], n)), static_cast<float>(dot(f.rows[1], n)),
                                    static_cast<float>(dot(f.rows[2], n))};
    const float up_len = std::sqrt(up32[0] * up32[0] + up32[1] * up32[1] + up32[2] * up32[2]);
    return {static_cast<float>(l[0]), static_cast<float>(l[1]), static_cast<float>(l[2]),
            up32[0] / up_len,         up32[1] / up_len,         up32[2] / up_len};
}

}  // namespace arrays

TEST(GlobeFrameBits, MathLibraryFrameGivesTheArrayBits) {
    std::mt19937_64 rng(6371000);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> offset(-5.0e4, 5.0e4);
    constexpr double kEarth = 6371000.0;
    for (int trial = 0; trial < 5000; ++trial) {
        const arrays::V dir{unit(rng), unit(rng), unit(rng)};
        const double scale = (kEarth + offset(rng)) / arrays::length(dir);
        const arrays::V anchor{dir[0] * scale, dir[1] * scale, dir[2] * scale};
        const arrays::V point{anchor[0] + offset(rng), anchor[1] + offset(rng), anchor[2] + offset(rng)};

        const arrays::Frame old = arrays::make(anchor);
        const auto frame = GlobeFrame::globe({anchor[0], anchor[1], anchor[2]}, kEarth);
        ASSERT_TRUE(frame.ok());
        const foundation::math::DVec3 rows[3] = {frame->east(), frame->north(), frame->up()};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(old.rows[r][c]), std::bit_cast<std::uint64_t>(rows[r][c]))
                    << trial << ": " << r << "," << c;

        const std::array<float, 6> want = arrays::camera_relative(old, point);
        const auto got = frame->camera_relative({point[0], point[1], point[2]});
        ASSERT_TRUE(got.ok());
        const float have[6] = {got->position.x, got->position.y, got->position.z, got->up.x, got->up.y, got->up.z};
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(want[i]), std::bit_cast<std::uint32_t>(have[i])) << trial << ": " << i;
    }
}

}  // namespace
}  // namespace qv::terrain::globe
